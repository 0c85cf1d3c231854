#pragma once
// The layers over the receiver window's picture, each a child of the video view that follows its
// size, bottom to top:
// - the performance layer: the stream's statistics at the bottom centre while the user's "showAnalytics"
//   setting is on; it never takes a click;
// - the control hint: the input controller's short-lived hint in a bubble at the top centre; it never
//   takes a click (a click there reaches the picture);
// - the workspace layer: takes the clicks on this computer (instead of sending them to the other one)
//   only while the window picker is open or the tiles are being arranged;
// - the lock cover: while the other computer is locked or in use by another user, an opaque black
//   cover with a short explanation that takes every click.
// Whether a layer takes clicks is read again on every change of what decides it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include "platform/session/ScreenPrivacy.h"
#include "receiver/media/ReceiverStatistics.h"
#include "views/receiver/ReceiverWindowLayer.h"

class QLabel;

namespace velkora {

class WorkspaceChromeView;
class WorkspaceDropOverlay;
class WorkspaceModel;
class PaneLabelsLayer;
class WindowOverviewView;
class DroppedAppOpening;

class BarGraph;
class FlowLayout;
struct PerfMetric;

// The statistics panel: a transport badge and the labelled figures in rows that wrap, over a graph of
// recent latencies and one of frame intervals (side by side where they fit), on a dark rounded panel 10
// points above the lower edge. Nothing of it takes a click.
class ReceiverPerfOverlay final : public ReceiverWindowLayer {
public:
    // `showAnalytics` is asked at every statistics update and paint.
    ReceiverPerfOverlay(QWidget* parent, std::function<bool()> showAnalytics);
    ~ReceiverPerfOverlay() override;
    void setStats(const PerfStats& stats);
    void setVideoSize(QSize pixels);
    // The figures shown, in order; none while the statistics are off or none arrived yet.
    std::vector<PerfMetric> metrics() const;
    // The panel; hidden while nothing shows.
    QWidget* panel() const { return panel_; }
    BarGraph* latencyGraph() const { return latency_; }
    BarGraph* intervalGraph() const { return interval_; }
    // Whether the two graphs stand side by side.
    bool graphsSideBySide() const { return sideBySide_; }

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void relayout();

    std::function<bool()> showAnalytics_;
    std::optional<PerfStats> stats_;
    QSize videoSize_;
    QWidget* panel_ = nullptr;
    QWidget* metricsRow_ = nullptr;
    FlowLayout* flow_ = nullptr;
    QLabel* badge_ = nullptr;
    BarGraph* latency_ = nullptr;
    BarGraph* interval_ = nullptr;
    QWidget* latencyBlock_ = nullptr;
    QWidget* intervalBlock_ = nullptr;
    bool sideBySide_ = true;
};

class ReceiverControlHintOverlay final : public ReceiverWindowLayer {
public:
    explicit ReceiverControlHintOverlay(QWidget* parent);
    // Empty: no bubble.
    void setHint(const QString& hint);
    const QString& hint() const { return hint_; }
    // Where the bubble is drawn; empty while there is no hint.
    QRect bubbleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hint_;
};

class WorkspaceArrangeControls;
class WorkspaceDividerGrips;
class WorkspaceLeaveExtendConfirmation;
class WorkspaceWindowShowStatus;

// The workspace over the picture: the views of the workspace lie in `pictureRect`; the question before
// leaving Extend and the show banner belong to it too. The show banner lies above the layer, as a sibling
// under the lock cover, so its button takes a press also while the layer lets clicks through.
class SenderWorkspaceOverlay final : public ReceiverWindowLayer {
public:
    // The other computer's name where no pinned peer names it.
    static constexpr const char* kUnnamedSender = "the other computer";
    // The label a pinned peer has, by its identifier; none: not pinned.
    using PinnedName = std::function<std::optional<std::string>(const std::string& peer)>;

    SenderWorkspaceOverlay(QWidget* parent, std::shared_ptr<WorkspaceModel> model, PinnedName pinnedName = {});
    ~SenderWorkspaceOverlay() override;
    // Whether the layer takes clicks now: the picker is open or the tiles are being arranged.
    bool interactive() const;
    void refresh();
    // The stream's size in pixels (empty while not known).
    void setVideoSize(QSize pixels);
    // Where the stream's picture lies in the layer: the video size fitted into the layer and centred, or
    // the whole layer while either size is empty.
    QRectF pictureRect() const;
    // The other computer as the workspace names it: its pinned label, else `kUnnamedSender`.
    std::string senderName() const;
    WorkspaceWindowShowStatus* showStatus() const;
    const WorkspaceLeaveExtendConfirmation& leaveExtend() const { return *leaveExtend_; }

    // The window picker, over the whole layer while it is open.
    WindowOverviewView* picker() const { return picker_; }
    DroppedAppOpening* droppedApp() const { return dropped_; }
    // The receiver window's own controls drawn over the picture, in the layer's coordinates; the arrange
    // bar and the divider capsules keep clear of them. Asked again at `hostControlsChanged`.
    void setHostControls(std::function<std::vector<QRectF>()> controls);
    void hostControlsChanged();
    // The divider grips outside arranging and the arranging controls.
    WorkspaceDividerGrips* dividerGrips() const { return grips_; }
    WorkspaceArrangeControls* arrangeControls() const { return arrange_; }

    bool event(QEvent* event) override;

private:
    std::shared_ptr<WorkspaceModel> model_;
    uint64_t observer_ = 0;
    PinnedName pinnedName_;
    mutable std::optional<std::pair<std::string, std::optional<std::string>>> namedSender_;
    QSize videoSize_;
    QPointer<WorkspaceWindowShowStatus> showStatus_;
    std::unique_ptr<WorkspaceLeaveExtendConfirmation> leaveExtend_;
    // The panes' labels; outside the picker and arranging only their own parts take clicks.
    PaneLabelsLayer* labels_ = nullptr;
    WorkspaceChromeView* chrome_ = nullptr;
    WorkspaceDropOverlay* drop_ = nullptr;
    std::function<std::vector<QRectF>()> hostControls_;
    std::vector<QRectF> controls_;
    WorkspaceArrangeControls* arrange_ = nullptr;
    WorkspaceDividerGrips* grips_ = nullptr;
    bool takesEverything_ = false;  // the picker is open, the tiles are arranged or something is dragged
    WindowOverviewView* picker_ = nullptr;
    DroppedAppOpening* dropped_ = nullptr;
};

class ReceiverSenderLockedCover final : public ReceiverWindowLayer {
public:
    explicit ReceiverSenderLockedCover(QWidget* parent);
    // The other computer's screen state while it is not unlocked; none: the cover is down.
    void setLock(std::optional<ScreenPrivacy> state);
    bool isCovering() const { return state_.has_value(); }
    // The cover's title and message for a state.
    static std::pair<std::string, std::string> texts(ScreenPrivacy state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<ScreenPrivacy> state_;
};

}  // namespace velkora
