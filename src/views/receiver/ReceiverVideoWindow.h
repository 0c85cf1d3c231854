#pragma once
// The receiver's video window and its life on the main actor: it opens when a picture is streamed, fits
// the picture into most of the screen with the stream's aspect ratio, goes full screen when the user's
// last choice says so (and remembers a change the user makes while it is open: F11, Escape while its keys
// are not sent to the other computer, the control at the top of the window, the window manager's own
// request), and closes 2 s after the picture stops unless the picture comes back first. Decoded pictures
// arrive through `pictureSink`.
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "foundation/UserDefaults.h"
#include "receiver/window/ReceiverVideoOutput.h"
#include "receiver/window/ReceiverWindowLifecycle.h"
#include "views/receiver/ReceiverVideoView.h"
#include "views/receiver/ReceiverWindowOverlays.h"
#include "views/receiver/SenderWorkspaceTitlebar.h"

class QWidget;
class QImage;
class QLabel;
class QPushButton;

namespace velkora {


class ReceiverVideoWindow final : public ReceiverVideoOutput {
public:
    static constexpr const char* kTitle = "Velkora";
    // The full-screen control at the leading end of the indicator's row, by the window's state.
    static constexpr const char* kExitFullScreenTitle = "Exit Full Screen";
    static constexpr const char* kEnterFullScreenTitle = "Full Screen";
    // The input indicator's row above the picture: the control status, its hint and its one button.
    static constexpr int kIndicatorHeight = 28;

    ReceiverVideoWindow(Scheduler& main, UserDefaults& defaults);
    ~ReceiverVideoWindow() override;

    std::shared_ptr<VideoPictureSink> pictureSink() override;
    void setStreamActivity(bool streaming) override;
    void setVideoSize(int width, int height) override;
    void setCursor(double x, double y, bool visible) override;
    void setCursorImage(const ReceiverCursorImage& image) override;
    void setCursorOffDisplay(const std::optional<CursorLocatorTarget>& target) override;
    void setWindowMode(bool windowMode) override;
    void closeVideoWindow() override;
    void setInputController(ReceiverInputController* input) override;
    void setSenderLock(std::optional<ScreenPrivacy> state) override;
    void setPerfStats(const PerfStats& stats) override;
    void measurePresentation(std::shared_ptr<StreamDiagnosticsRecorder> diagnostics) override;
    // The receiver controller's workspace model, which the title bar's accessory and the workspace layer
    // follow (set once, before the first window).
    void setWorkspace(std::shared_ptr<WorkspaceModel> workspace) { workspace_ = std::move(workspace); }
    // How the workspace names the other computer: the label of a pinned peer (set once, before the first
    // window).
    void setPinnedName(SenderWorkspaceOverlay::PinnedName pinnedName) { pinnedName_ = std::move(pinnedName); }

    // Opens the window when a picture is streamed and none is open, and brings it forward.
    void showVideoWindow();
    // Closes the window 2 s from now unless a picture comes back first.
    void scheduleVideoWindowClose();
    // Puts the open window into full screen or out of it, as F11, Escape, the window's control and the
    // "Open in Full Screen" setting ask; no window: nothing (the next one reads the setting).
    void setFullScreen(bool fullScreen);

    // The initial content size for a stream of `video` on a screen area of `available` (none: no screen).
    static QSize initialContentSize(QSize video, std::optional<QSize> available);

    std::function<void(bool)> onVideoWindowVisibilityChanged;
    // The window entered (true) or left full screen, whoever asked, the window manager too; while the user
    // has the window, the change is stored as the user's choice first.
    std::function<void(bool)> onFullScreenChanged;
    bool streaming() const { return streaming_; }
    QWidget* window() const;
    ReceiverVideoView* view() const { return view_; }
    const ReceiverWindowLifecycle& lifecycle() const { return lifecycle_; }
    // The layers over the picture and the title bar's workspace accessory, while a window is open.
    ReceiverPerfOverlay* perfOverlay() const { return perfOverlay_; }
    // The bubble that shows the input controller's hint over the picture.
    ReceiverControlHintOverlay* controlHint() const { return statusHint_; }
    SenderWorkspaceOverlay* workspaceOverlay() const { return workspaceOverlay_; }
    ReceiverSenderLockedCover* lockCover() const { return lockCover_; }
    SenderWorkspaceTitlebar* workspaceTitlebar() const { return titlebar_; }
    QPushButton* fullScreenButton() const { return fullScreenButton_; }

private:
    class Frame;
    class Surface;
    void createWindow();
    void applyAspectRatio();
    void userClosedWindow();
    void pictureArrived(DecodedPictureRef picture);
    void showInputStatus();
    void fullScreenShown(bool fullScreen);
    void showFullScreenControl(bool fullScreen);
    void windowGone();

    Scheduler& main_;
    UserDefaults& defaults_;
    ReceiverWindowLifecycle lifecycle_;
    std::shared_ptr<Surface> sink_;
    QPointer<Frame> window_;
    QPointer<ReceiverVideoView> view_;
    QPointer<QLabel> statusTitle_;
    QPointer<ReceiverControlHintOverlay> statusHint_;
    QPointer<QPushButton> controlButton_;
    QPointer<ReceiverPerfOverlay> perfOverlay_;
    QPointer<SenderWorkspaceOverlay> workspaceOverlay_;
    QPointer<ReceiverSenderLockedCover> lockCover_;
    QPointer<SenderWorkspaceTitlebar> titlebar_;
    QPointer<QPushButton> fullScreenButton_;
    std::shared_ptr<WorkspaceModel> workspace_;
    SenderWorkspaceOverlay::PinnedName pinnedName_;
    std::optional<ScreenPrivacy> senderLock_;
    std::optional<PerfStats> perfStats_;
    ReceiverInputController* input_ = nullptr;
    bool streaming_ = false;
    // The user closed the window while the stream went on: its next show says the window is back.
    bool closedByUserWhileStreaming_ = false;
    QSize videoSize_;
    DecodedPictureRef lastPicture_;  // shown again by a window opened later
    struct CursorState {
        double x = 0.5, y = 0.5;
        bool visible = false;
    } cursor_;
    std::optional<CursorLocatorTarget> cursorOffDisplay_;
    bool windowMode_ = false;
    std::shared_ptr<const QImage> cursorImage_;
    ReceiverCursorImage cursorSprite_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
