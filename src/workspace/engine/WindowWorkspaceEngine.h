#pragma once
// The workspace engine behind one sender session's Window mode. It holds the tiles the device asked for
// (validated into assignments with their generations), each tile's state, the newest window listing of
// the session's window browser, and the two timers that drive composing and listing; it answers the
// device's workspace requests and tells it the workspace's state in "workspaceState". Everything it does
// runs on its own serial queue ("drox.workspace.engine"): the session's calls only post work there and
// return. Device input is the input component's (`WorkspaceInput`, with its own lock, taken from the
// injector's thread), which the engine feeds the tiles, their window frames and the focus; the captures
// the browser reads live pictures from sit behind a lock of their own. In Window mode the session's input
// injector maps device input through the engine (`InputTargetMapper`), which hands it to that component.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <set>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/PixelBuffer.h"
#include "foundation/loglines/LogThrottle.h"
#include "input/InputTargetMapper.h"
#include "workspace/engine/CurrencyCheck.h"
#include "workspace/engine/session/DesktopModeHooks.h"
#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/WindowAudioSources.h"
#include "workspace/engine/windows/WindowGoneTracker.h"
#include "workspace/engine/capture/WindowTileCapture.h"
#include "workspace/engine/capture/TileCaptureSet.h"
#include "workspace/engine/compose/CaptureExtents.h"
#include "workspace/engine/capture/WorkspaceCaptureSizing.h"
#include "workspace/engine/compose/WorkspaceCompositor.h"
#include "workspace/catalog/WindowBrowserService.h"
#include "workspace/engine/WorkspaceEngineRecords.h"
#include "workspace/engine/input/PaneCameras.h"
#include "workspace/engine/input/WorkspaceInputCover.h"
#include "workspace/engine/input/WorkspaceInputTargeting.h"
#include "workspace/engine/input/WorkspaceInput.h"
#include "workspace/engine/windows/WindowFrameMemory.h"
#include "workspace/layout/TileContentTransform.h"
#include "workspace/engine/windows/AppMenuRequests.h"
#include "workspace/engine/windows/BackdropRequests.h"
#include "workspace/engine/windows/WindowActionRequests.h"
#include "workspace/engine/windows/WindowFrameRequests.h"
#include "workspace/engine/windows/WindowRequestHost.h"

namespace velkora {

class AppMenus;
class DesktopPointer;
class HostWindowFrames;
class HostWindows;
class StreamDiagnosticsRecorder;
class WindowCaptureService;

class WindowWorkspaceEngine : public std::enable_shared_from_this<WindowWorkspaceEngine>, public InputTargetMapper {
public:
    static constexpr const char* kQueueLabel = "drox.workspace.engine";
    static constexpr double kRefreshInterval = 1.0;  // seconds between window listings
    static constexpr double kStaticResend = 1.0;     // seconds after which an unchanged canvas is sent again
    static constexpr double kRecentFrame = 2.0;      // seconds a complete frame counts as recent

    // Asked right before the engine acts on this computer's windows (see CurrencyCheck.h).
    using CurrencyCheck = velkora::CurrencyCheck;

    // What the session sets when it builds an engine.
    struct Configuration {
        std::string hostID;
        double canvasWidth = 0, canvasHeight = 0;
        int streamFPS = 1;  // below 2: 1
        bool allowFloats = false;
    };
    // What the engine works with; each may be none but the four queues of the window requests.
    struct Services {
        std::shared_ptr<WindowBrowserService> browser;  // the session's window browser
        std::shared_ptr<StageManagerCoordinating> stageManager;
        std::shared_ptr<MissionControlMonitor> missionControl;
        std::function<void(std::string_view)> log;
        // Streams of single windows and displays for the tiles; none: no tile is captured.
        std::shared_ptr<WindowCaptureService> windowCapture;
        // Where captures deliver their samples; none: a serial queue of each capture's own.
        std::shared_ptr<Executor> captureOutput;
        // Brings a minimised window of the listing back into view, later and elsewhere; none: windows stay
        // where they are.
        std::function<void(const WindowCatalogEntry& window)> bringBack;
        // This computer's windows, for aiming device input at them and closing them; none: no pointer
        // event finds a window and no window is closed.
        std::shared_ptr<HostWindows> windows;
        // Where closes run (the program's one close queue); never none.
        std::shared_ptr<Scheduler> closeQueue;
        // Minimises a listed window, later and elsewhere, asking `current` right before; none: windows
        // stay where they are.
        std::function<void(const WindowCatalogEntry& window, CurrencyCheck current)> minimise;
        // Opens the application the device names by its identifier, asking `current` right before; none:
        // nothing is opened.
        std::function<void(const std::string& bundle, CurrencyCheck current)> launchApp;
        // Moves and resizes this computer's windows for "windowFrame" (with `windows`); none: every fill
        // and restore fails.
        std::shared_ptr<HostWindowFrames> windowFrames;
        // Where fills and restores run (the program's one frame queue); never none.
        std::shared_ptr<Scheduler> frameQueue;
        // What fills remember; none: the program's memory.
        std::shared_ptr<WindowFrameMemory> frameMemory;
        // Waits between the settle passes of a frame change; none: the frame queue sleeps.
        std::function<void(Duration)> frameSettleWait;
        // Where this computer's pointer is, for the overview's cursor; none: where the engine last put it.
        std::shared_ptr<DesktopPointer> pointer;
        // Where backdrop pictures are scaled and encoded (the program's one backdrop queue); never none.
        std::shared_ptr<Executor> backdropQueue;
        // The programs' menus, for the device's menu bar; none: every menu read answers that menus
        // cannot be read.
        std::shared_ptr<AppMenus> menus;
        // Where menus are read and pressed (the program's one menu queue); never none.
        std::shared_ptr<Executor> menuQueue;
        // The session's stream diagnostics, told of each tile's picture and each composite; none: nothing
        // is recorded.
        std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
    };
    // How the engine reaches its session; installed once, before `start`; called on the engine's queue.
    struct Callbacks {
        // `unchanged`: the canvas composed again with nothing changed since the frame before, so that a
        // frame lost on the way heals.
        std::function<void(const PixelBuffer& frame, bool unchanged)> deliverFrame;
        std::function<void(const nlohmann::ordered_json& message)> sendMessage;
        std::function<void()> releaseHeldInput;
        // Whose sound the workspace streams changed (the programs of the windows it shows now).
        std::function<void(const WindowAudioSources& sources)> audioSourcesChanged;
    };

    // `queue` runs the engine's work (the program passes a SerialQueue labelled kQueueLabel); its clock
    // gives the system uptime.
    static std::shared_ptr<WindowWorkspaceEngine> create(std::shared_ptr<Scheduler> queue, Configuration configuration,
                                                         Services services);
    ~WindowWorkspaceEngine() override;

    const Configuration& configuration() const { return configuration_; }
    Scheduler& queue() const { return *queue_; }
    void setCallbacks(Callbacks callbacks);
    // The engine's way back to the session: each goes to the installed callback, if any.
    void deliverFrame(const PixelBuffer& frame, bool unchanged = false) const;
    void sendMessage(const nlohmann::ordered_json& message) const;
    void releaseHeldInput() const;
    void reportAudioSources(const WindowAudioSources& sources) const;

    // Device pointer input drives the workspace's pointer (the device is in trackpad mode).
    void setPointerDriven(bool pointerDriven) { input_.setPointerDriven(pointerDriven); }
    bool pointerDriven() const { return input_.pointerDriven(); }

    void markDesktopTrackpadUse() override { input_.markDesktopTrackpadUse(); }
    std::optional<double> lastDesktopTrackpadInput() const { return input_.lastDesktopTrackpadInput(); }

    // Posted to the engine's queue, in order; each job holds the engine until it has run.
    void start();
    void setPaused(bool paused);
    void resizeCanvas(double width, double height, int frameRate);
    void stop(std::function<void()> completion = {});
    // A workspace message of the device: "workspaceRequest", "workspaceFocus", "workspaceRetry",
    // "windowAction", "windowFrame", "workspaceBackdropRequest", "menuRequest" or "menuPress"; `control`: the session may control this computer now; `current` asked again right
    // before a window is acted on. Dropped unless the engine runs.
    void handleEngineRequest(std::string type, nlohmann::json message, bool control, CurrencyCheck current);

    // Device input mapped through the workspace by the input component: each pointer event lands on the
    // window of the tile under it, through the tile's rotation, fit and zoom, a press brings that window
    // forward first, and a point another window covers is not clicked. Keys go only while the active
    // tile's window has the keyboard.
    std::optional<Point> targetPointer(const PointerEvent& event) override { return input_.targetPointer(event); }
    bool checkKeyboardTarget() override { return input_.checkKeyboardTarget(); }
    Point mapScrollDelta(double dx, double dy) override { return input_.mapScrollDelta(dx, dy); }
    std::optional<Point> mapProbePoint(double x, double y) override { return input_.mapProbePoint(x, y); }
    void clearPointerTarget() override { input_.clearPointerTarget(); }
    void setAutoPan(bool autoPan) override { input_.setAutoPan(autoPan); }
    std::optional<Rect> mapCaretRect(const Rect& screen) override { return input_.mapCaretRect(screen); }
    // This computer's pointer on the workspace picture, for the sender's cursor reports: in the tile that
    // shows it (right after trackpad use on this computer the workspace's pointer follows it there), or
    // at the device's pointer while the device drives it; else where the active tile would draw it.
    std::optional<PaneCursor> cursorInPane(bool inputLive, const Point& screen) override {
        return input_.cursorInPane(inputLive, screen);
    }
    std::optional<OffPaneCursor> offPaneCursor(bool inputLive, const Point& screen) override {
        return input_.offPaneCursor(inputLive, screen);
    }
    bool autoPan() const { return input_.autoPan(); }

    // The engine's bookkeeping, read on the engine's queue (tests drain the queue first).
    struct State {
        bool running = false;
        bool stopped = false;
        bool dirty = true;
        double canvasWidth = 0, canvasHeight = 0;
        int streamFPS = 1;
        uint64_t nextGeneration = 1;
        bool composeTimer = false, refreshTimer = false;
        uint64_t restarts = 0;  // tile streams replaced since the start, for the stream diagnostics
        uint64_t reconfigurations = 0;  // stream configurations retunes applied in place
    };
    State state() const;
    const std::vector<WorkspaceTileAssignment>& assignments() const { return assignments_; }
    const std::map<std::string, std::string>& tileStates() const { return tileState_; }
    // The capture each tile has now.
    std::map<std::string, std::shared_ptr<WindowTileCapture>> captures() const { return captureSet_.captures(); }
    // The capture of the dialog over each tile's window, where one runs.
    std::map<std::string, std::shared_ptr<WindowTileCapture>> sheetCaptures() const { return captureSet_.sheetCaptures(); }
    // The display captures of each overview tile, by display.
    std::map<std::string, std::map<uint32_t, std::shared_ptr<WindowTileCapture>>> overviewCaptures() const {
        return captureSet_.overviewCaptures();
    }
    // The first dialog the newest listing shows over the tile's window.
    std::optional<uint32_t> firstAttachedSheet(const WorkspaceTileAssignment& tile) const;

    // The part of the screen a tile's source covers, in points; none for a window the listing lacks.
    std::optional<WorkspaceRect> sourceRect(const WorkspaceTileAssignment& tile) const;
    // The pixel size to capture a tile's source at.
    WorkspaceCaptureSizing::PixelSize captureSize(const WorkspaceTileAssignment& tile) const;
    std::optional<std::string> activeTile() const;

private:
    WindowWorkspaceEngine(std::shared_ptr<Scheduler> queue, Configuration configuration, Services services);
    void post(std::function<void(WindowWorkspaceEngine&)> job);
    Callbacks callbacks() const;
    // The lines of one type of the device's messages logged in ten seconds, whatever the device sends.
    static constexpr int kDeviceLineBurst = 64;
    void log(const std::string& line) const;
    double now() const { return queue_->uptimeSeconds(); }

    void startNow();
    void pauseNow();
    void resumeNow();
    void stopNow(std::function<void()> completion);
    void startTimers();
    void scheduleCompose(uint64_t generation);
    void armCompose(uint64_t generation, Instant due);
    // Between two ticks: the workspace's beat (its fastest tile's interval) while only new pictures wait
    // to be drawn, the stream's interval for any other change.
    Duration composeInterval() const;
    void armResend(uint64_t generation, double after);
    void runPass();
    // Something the next pass draws changed: it comes at the next beat of the stream, and checks whether
    // the workspace state changed with it.
    void markDirty();
    // A new picture of a tile and nothing else: the pass it brings need not look at the state. One of the
    // tile with the keyboard (or of a lone tile) is drawn at once, a stream interval after the pass before at
    // the earliest, whatever the beat of the others: what is typed into it waits for no beat.
    void markPictureChanged(bool keyboardTile = false);
    // Whether `tile` is the one whose pictures are drawn as they come.
    bool drawnAtOnce(const std::string& tile) const;
    void scheduleRefreshTick(uint64_t generation);
    void cancelTimers();
    void composeTick();
    // The pane view of each tile a pass draws (neither lifted nor the overview): none for a pane the
    // device asked no zoom of.
    using PaneViews = std::map<std::string, std::optional<DrawnPaneView>>;
    PaneViews paneViews() const;
    // Sends a composed frame and echoes the views it shows; the state tells the device of a pane zoom
    // once a frame drew it.
    void presentComposed(const PixelBuffer& frame, const std::map<std::string, int64_t>& drawn, bool unchanged,
                         const PaneViews& views);
    // A pass that brought no frame: one that should have drawn a new pane view is made again.
    void composeFailed(const PaneViews& views);
    void refreshTick();
    void applyListing(const WindowCatalogSnapshot& snapshot);
    // The display streams leave this program's own windows (its settings, panels and shield) out.
    void leaveOwnWindowsOut();
    void missionControlChanged(bool open);
    void scheduleFollowUpRefreshes();
    // Hands a device message to the handler its type names in a table; other types are dropped.
    void handleNow(const std::string& type, const nlohmann::json& message, bool control, const CurrencyCheck& current);
    // Tiles that follow a program move to its frontmost window on screen that the listing has.
    void retargetFollowedApps();
    void applyWorkspaceRequest(const nlohmann::json& message);
    // Whether the last request named a window it was refused as unavailable that is listed now.
    bool refusedWindowListedNow() const;
    // The device's focus; a raise of the focused tile's window needs `control`, and `current` right before.
    void focus(const nlohmann::json& message, bool control, const CurrencyCheck& current);
    void raiseActiveWindow(const CurrencyCheck& current);
    void retry(const nlohmann::json& message);
    void sendWorkspaceState(bool force);
    std::map<uint32_t, WorkspaceRect> displayFrames() const;

    // Captures: the running streams brought to the sizes and rates the tiles ask for now.
    void retuneCaptures();
    std::optional<std::string> placedActive() const;
    // A tile whose dialog capture turned out to be drawn by its window's own capture already.
    using SheetDrop = std::pair<std::string, uint32_t>;
    // Whether the tile shows its window's dialog in place of the window (one too large for the window's place).
    bool followsSheet(const WorkspaceTileAssignment& tile, const WorkspaceInputTargeting& targeting) const;
    std::optional<WorkspaceCompositor::Overlay> sheetOverlay(const WorkspaceTileAssignment& tile,
                                                             const WorkspaceInputTargeting& targeting,
                                                             std::vector<SheetDrop>& drops) const;
    // The overview tile: the first one, while the engine runs; its displays and its pane's layout.
    const WorkspaceTileAssignment* overviewTile() const;
    std::vector<OverviewPaneLayout::Display> overviewDisplays() const;
    std::optional<OverviewPaneLayout> overviewLayout(const WorkspaceTileAssignment& tile) const;
    std::optional<OverviewPaneLayout> overviewLayout(const WorkspaceTileAssignment& tile, const WorkspacePaneZoom& zoom,
                                                     const std::vector<OverviewPaneLayout::Display>& displays) const;
    // Brings the running display streams to the sizes and rates the pane's zoom asks for, in place.
    void retuneOverview();
    // The overview's displays into the input's camera, the camera into the overview tile, and a camera
    // change into the display streams and the state.
    void updateOverviewDisplays(bool resetOnViewChange);
    void commitOverviewCamera();
    // The compose pass's per-tile work.
    WorkspaceCompositor::Item composeItem(const WorkspaceTileAssignment& tile, const WorkspaceInputTargeting& targeting,
                                          std::map<std::string, int64_t>& drawn, std::vector<SheetDrop>& drops) const;
    bool viewNotEchoed(const std::string& tileID, int64_t viewEpoch) const;

    const std::shared_ptr<Scheduler> queue_;
    const Configuration configuration_;
    const Services services_;

    mutable std::mutex callbackLock_;
    Callbacks callbacks_;  // guarded by callbackLock_

    // The engine's queue only.
    // Lines the device's messages cause are kept to a budget per message type, as long as the engine
    // handles the message; what that message starts later (a capture that restarts) is bounded by its own
    // back-off.
    mutable PeerLineBudget deviceLines_{kDeviceLineBurst, 10.0};
    std::optional<std::string_view> handling_;  // the type of the device's message being handled
    double canvasWidth_ = 0, canvasHeight_ = 0;
    int streamFPS_ = 1;
    bool running_ = false;
    bool stopped_ = false;
    bool dirty_ = true;
    bool resendDue_ = false;  // the resend timer asks for the unchanged canvas again
    bool overviewStatePending_ = false;  // a state message for a camera change is on its way
    std::optional<WindowCatalogSnapshot> snapshot_;
    std::map<uint32_t, WindowCatalogEntry> catalog_;
    std::vector<WorkspaceTileAssignment> assignments_;
    std::map<std::string, std::string> tileState_;
    std::map<std::string, std::string> rejected_;
    std::unique_ptr<const nlohmann::json> lastRequest_;  // taken again when a window it was refused comes
    // Which tile saw which window generation: an offscreen window is brought back once per key.
    std::set<std::tuple<std::string, uint32_t, uint64_t>> restoreLedger_;
    std::set<WindowGoneTracker::Watch> watchedByReceiver_;  // the last request's own watch list
    WindowGoneTracker goneTracker_;
    // The windows watched for closing: those the tiles follow, and the device's own list.
    std::set<WindowGoneTracker::Watch> watches() const;
    std::unique_ptr<WorkspaceCanvasCompositor> compositor_;
    double lastComposeAt_ = 0;
    std::map<std::string, int64_t> echoedViews_;
    std::map<std::string, DrawnPaneView> drawnPaneViews_;
    bool paneStateAfterFrame_ = false;  // a state is due once a frame with new pane views went out
    double lastPaneStateAt_ = 0;
    // The frame of each tile's window from the catalog, of each display tile's display: by window number.
    std::map<uint32_t, WorkspaceRect> tileFrames(const std::map<uint32_t, WorkspaceRect>& displays) const;
    uint64_t nextGeneration_ = 1;
    AudioSourcesReport audioSources_;
    // The beat of the next pass, armed while something waits to be drawn; the resend of an unchanged
    // canvas, armed all the while the engine runs.
    Timer composeTimer_, resendTimer_, refreshTimer_;
    uint64_t composeGeneration_ = 0, refreshGeneration_ = 0;  // ticks of older ones were cancelled
    Instant lastBeat_{};   // the beat of the last tick; the next comes a compose interval after it
    Instant armedBeat_{};  // the beat the armed compose tick is for
    bool passUnderway_ = false;
    std::string lastStateSent_;
    // A change other than a new picture came since the state was last checked, and when that was.
    bool stateCheckDue_ = true;
    double stateCheckedAt_ = 0;
    StageManagerCoordinating::Hold stageManagerHold_;
    MissionControlMonitor::Watch missionControlWatch_;
    bool missionControlOpen_ = false;

    // The tiles' captures, reaching the engine through `captureHost_` on the engine's queue.
    struct CaptureHost final : TileCaptureSet::Host {
        explicit CaptureHost(WindowWorkspaceEngine& engine) : engine(engine) {}
        TileCaptureSet::Inputs inputs() const override;
        std::weak_ptr<void> keepAlive() override;
        void picturesChanged(const std::string& tile) override;
        void drawingChanged() override;
        void tileStateChanged(const std::string& tile, std::string_view state) override;
        void stateMayHaveChanged() override;
        void followUpListings() override;
        void log(std::string_view line) override;
        std::optional<WorkspaceRect> sourceRect(const WorkspaceTileAssignment& tile) const override;
        WorkspaceCaptureSizing::PixelSize captureSize(const WorkspaceTileAssignment& tile) const override;
        std::map<uint32_t, WorkspaceRect> displayFrames() const override;
        std::optional<std::string> placedActive() const override;
        std::vector<OverviewPaneLayout::Display> overviewDisplays() const override;
        std::optional<OverviewPaneLayout> overviewLayout(const WorkspaceTileAssignment& tile) const override;
        WindowWorkspaceEngine& engine;
    } captureHost_{*this};
    TileCaptureSet captureSet_;

    // The device's requests on this computer's windows and programs, one handler per message family,
    // reaching the engine through `requestHost_`.
    struct RequestHost final : WindowRequestHost {
        explicit RequestHost(WindowWorkspaceEngine& engine) : engine(engine) {}
        const WorkspaceTileAssignment* tile(const std::string& tileID) const override;
        bool showsWindow(uint32_t window, uint64_t generation) const override;
        std::optional<WindowCatalogEntry> listed(uint32_t window, uint64_t generation) const override;
        std::optional<WindowTileCapture::Frame> latestPicture(const WorkspaceTileAssignment& tile) const override;
        bool tilePaused(const std::string& tileID) const override;
        bool running() const override;
        bool missionControlOpen() const override;
        double now() const override;
        void sendMessage(const nlohmann::ordered_json& message) override;
        void followUpListings() override;
        void sendStateNow() override;
        void log(const std::string& line) override;
        EngineWayBack wayBack() override;
        WindowWorkspaceEngine& engine;
    } requestHost_{*this};
    WindowActionRequests windowActions_;
    WindowFrameRequests windowFrames_;
    AppMenuRequests appMenus_;
    BackdropRequests backdrops_;

    // Device input: the input component, and how it reaches the engine (posts to the queue, the clock,
    // the listed displays, the log).
    struct InputHost final : WorkspaceInput::Host {
        explicit InputHost(WindowWorkspaceEngine& engine) : engine(engine) {}
        double now() const override;
        std::vector<WorkspaceRect> displayFrames() const override;
        void focusMoved() override;
        void keyboardVerdictChanged() override;
        void panesPanned() override;
        void overviewPanned() override;
        void log(std::string_view line) override;
        WindowWorkspaceEngine& engine;
    };
    InputHost inputHost_{*this};
    WorkspaceInput input_{inputHost_, {services_.windows, services_.pointer}};

    // Each tiled window's captured area when its picture is larger than its frame because of the dialogs
    // over it, worked out before each pass; a change goes into the input's targeting, the log, the
    // captures and a forced state.
    struct ExtentsHost final : CaptureExtents::Host {
        explicit ExtentsHost(WindowWorkspaceEngine& engine) : engine(engine) {}
        double now() const override;
        std::optional<WindowTileCapture::Frame> latestPicture(const WorkspaceTileAssignment& tile) const override;
        void log(std::string_view line) override;
        void extentsChanged(const std::map<uint32_t, WorkspaceRect>& extents, const std::vector<uint32_t>& changed) override;
        void followUpListings() override;
        void capturedAreaChanged() override;
        WindowWorkspaceEngine& engine;
    };
    ExtentsHost extentsHost_{*this};
    CaptureExtents captureExtents_{extentsHost_, services_.windows, services_.log};
};

}  // namespace velkora
