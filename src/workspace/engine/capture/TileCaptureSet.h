#pragma once
// The captures behind one workspace engine's tiles: one stream per window or display tile, one per dialog
// over a tiled window, and one per display shown in the overview tile, each within the program's capture
// budget. It starts what the tiles need, retunes size and rate in place, replaces a stream that stalls,
// stops or fails to start (1, 2, 4, 8 and 16 s apart, then gives up on a tile; the overview's displays keep
// trying every 16 s), and tells the engine what each tile's capture shows now as the tile's state word.
//
// Runs on the engine's queue and holds no lock: the captures' reports are handed on to that queue (a
// round of them costs it one job), and each such job first takes hold of the engine through
// `Host::keepAlive`, so none outlives it. The window browser reads the window tiles' captures from its own
// queue through `liveFrameSource`, behind the box's own lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "platform/capture/WindowCapture.h"
#include "workspace/engine/TileAssignments.h"
#include "workspace/catalog/WindowBrowserService.h"
#include "workspace/engine/capture/WindowTileCapture.h"
#include "workspace/engine/capture/WorkspaceCaptureSizing.h"
#include "workspace/engine/compose/WorkspaceCompositor.h"
#include "workspace/engine/WorkspaceEngineRecords.h"
#include "workspace/layout/OverviewPaneLayout.h"

namespace velkora {

class TileCaptureSet {
public:
    // The engine's facts a pass works from. The pointers are the engine's own, read as they stand while
    // the pass runs (the set changes tile states only through `Host::tileStateChanged`).
    struct Inputs {
        const std::vector<WorkspaceTileAssignment>* assignments = nullptr;
        const std::map<std::string, std::string>* tileStates = nullptr;  // the states the device is told
        const std::optional<WindowCatalogSnapshot>* snapshot = nullptr;   // the newest listing
        const std::map<uint32_t, WindowCatalogEntry>* catalog = nullptr;  // its windows by number
        const WorkspaceTileAssignment* overview = nullptr;  // the first overview tile while the engine runs
        bool running = false;
        bool stopped = false;
        bool missionControlOpen = false;
        double canvasWidth = 0, canvasHeight = 0;
        int streamFPS = 1;
    };
    // How the set reaches its engine; every call comes on the engine's queue.
    struct Host {
        virtual ~Host() = default;
        // The engine's facts as they stand now, for work the captures' own reports bring.
        virtual Inputs inputs() const = 0;
        // Held by every job the captures post while it runs; none once the engine is gone.
        virtual std::weak_ptr<void> keepAlive() = 0;
        // A new picture of `tile` and nothing else.
        virtual void picturesChanged(const std::string& tile) = 0;
        // Something the next pass draws changed, beyond a picture.
        virtual void drawingChanged() = 0;
        virtual void tileStateChanged(const std::string& tile, std::string_view state) = 0;
        // The workspace state may read differently now: it goes to the device when it does.
        virtual void stateMayHaveChanged() = 0;
        // The next listings come sooner, for a dialog whose stream changed.
        virtual void followUpListings() = 0;
        virtual void log(std::string_view line) = 0;
        // The engine's geometry: the tile's source and the pixel size to capture it at, the displays'
        // frames, the active tile once its window's frame is known, and the overview's pane layout.
        virtual std::optional<WorkspaceRect> sourceRect(const WorkspaceTileAssignment& tile) const = 0;
        virtual WorkspaceCaptureSizing::PixelSize captureSize(const WorkspaceTileAssignment& tile) const = 0;
        virtual std::map<uint32_t, WorkspaceRect> displayFrames() const = 0;
        virtual std::optional<std::string> placedActive() const = 0;
        virtual std::vector<OverviewPaneLayout::Display> overviewDisplays() const = 0;
        virtual std::optional<OverviewPaneLayout> overviewLayout(const WorkspaceTileAssignment& tile) const = 0;
    };
    // What the captures are made with.
    struct Sources {
        // Streams of single windows and displays; none: nothing is captured.
        std::shared_ptr<WindowCaptureService> windowCapture;
        // Where captures deliver their samples; none: a serial queue of each capture's own.
        std::shared_ptr<Executor> captureOutput;
        // The compositor draws pictures the display server keeps.
        bool serverPictures = false;
    };

    TileCaptureSet(std::shared_ptr<Scheduler> queue, Sources sources, Host& host);
    // Stops what still runs and gives its budget slots back.
    ~TileCaptureSet();
    TileCaptureSet(const TileCaptureSet&) = delete;
    TileCaptureSet& operator=(const TileCaptureSet&) = delete;

    // The capture pass: captures no tile holds any more go, the overview's displays are kept, and every
    // window or display tile without a capture gets one unless it waits out its back-off; the dialog
    // captures come last.
    void reconcile(const Inputs& inputs);
    // Brings the running streams to the sizes and rates the tiles ask for now, in place.
    void retune(const Inputs& inputs);
    // The overview's display streams alone.
    void retuneOverview(const Inputs& inputs);
    // How each tile's stream stands, after every listing and status report: stalls restart, suspended
    // streams read "paused".
    void checkHealth(const Inputs& inputs);
    // The window overview closed: the pause clock of every suspended restart starts again at `at`.
    void restartPauseClocks(double at);
    // The device asks for a fresh try: a tile whose capture runs (for the overview: any of its displays'),
    // or whose capture restarts within its back-off, stays as it is and false comes back; otherwise the
    // tile's record goes and the next pass starts it afresh.
    bool retry(const std::string& tileID);
    // Takes the tile's capture out and stops it in the background; its budget slot goes back.
    void drop(const std::string& tileID);
    // Records of tiles no longer assigned go.
    void keepOnly(const std::function<bool(const std::string& tileID)>& assigned);
    // The dialog capture of the tile, found drawn by its window's own capture already, goes.
    void dropSheet(const std::string& tileID, uint32_t sheetWindow);
    // Takes every capture out (their slots go back); the caller stops them.
    std::vector<std::shared_ptr<WindowTileCapture>> takeAll();
    // Stops `captures` one after another off the engine's queue, then calls `done`.
    static void stopInTurn(std::vector<std::shared_ptr<WindowTileCapture>> captures, std::function<void()> done);

    // The newest picture of the tile's capture, of the assignment generation given when one is.
    std::optional<WindowTileCapture::Frame> latest(const std::string& tileID,
                                                   std::optional<uint64_t> generation = std::nullopt) const;
    std::optional<WindowTileCapture::Health> health(const std::string& tileID) const;
    // The dialog capture over the tile's window, of the tile's assignment generation, with its newest picture.
    struct SheetPicture {
        uint32_t window = 0;
        WindowTileCapture::Frame frame;
        std::optional<WindowFrameStatus> status;
    };
    std::optional<SheetPicture> sheetOf(const WorkspaceTileAssignment& tile) const;
    // Each display of the overview where its pane shows it, with its newest picture.
    std::vector<WorkspaceCompositor::Part> overviewParts(const WorkspaceTileAssignment& tile,
                                                         const std::optional<OverviewPaneLayout>& layout) const;
    // Restart records by tile, for the state message.
    const std::map<std::string, TileCaptureRecovery>& recovery() const { return recovery_; }
    // Tile streams replaced since the start.
    uint64_t restarts() const { return restarts_; }
    // This program's own windows, which display streams leave out of their pictures (running ones from
    // their next picture on).
    void setOwnWindows(std::vector<uint32_t> windows, const Inputs& inputs);
    // The stream configurations retunes applied in place since the start.
    uint64_t reconfigurations() const { return reconfigurations_; }
    // A tiled window's newest picture, for the window browser's stills; read on the browser's queue.
    std::function<std::optional<WindowBrowserService::LiveWindowFrame>(uint32_t windowID)> liveFrameSource() const;

    // The first dialog `snapshot` shows over the tile's window.
    static std::optional<uint32_t> firstAttachedSheet(const std::optional<WindowCatalogSnapshot>& snapshot,
                                                      const WorkspaceTileAssignment& tile);

    // Read-outs for tests.
    std::map<std::string, std::shared_ptr<WindowTileCapture>> captures() const { return captures_; }
    std::map<std::string, std::shared_ptr<WindowTileCapture>> sheetCaptures() const { return sheetCaptures_; }
    std::map<std::string, std::map<uint32_t, std::shared_ptr<WindowTileCapture>>> overviewCaptures() const {
        return overviewCaptures_;
    }

private:
    class HandOn;
    // Brings a running stream to its requested settings in place; the configurations it applied are
    // counted on the engine's queue, and a failure is logged where `logFailure` says.
    void runRetune(const std::shared_ptr<WindowTileCapture>& capture, bool logFailure);
    double now() const { return queue_->uptimeSeconds(); }
    void log(const std::string& line) const { host_.log(line); }
    std::string stateOf(const Inputs& inputs, const std::string& tileID) const;
    void setState(const std::string& tileID, std::string_view state) { host_.tileStateChanged(tileID, state); }
    // Where window and dialog captures hand in their samples.
    std::shared_ptr<Executor> windowSampleQueue() const;
    void publishLiveCaptures();

    // Window and display tiles.
    void startCapture(const Inputs& inputs, const WorkspaceTileAssignment& tile, int64_t fps);
    void captureDelivered(const std::string& tileID, uint64_t generation);
    // The tile's current capture stopped by itself, or failed to start.
    void captureEnded(const std::string& tileID, const std::shared_ptr<WindowTileCapture>& capture, int code, bool started);
    void restartTileCapture(const Inputs& inputs, const std::string& tileID, const std::string& reason);
    void captureStatusChanged(const std::string& tileID, const std::shared_ptr<WindowTileCapture>& capture,
                              WindowFrameStatus status);
    // The window's listed state, to tell whether a fresh stream was already tried for it.
    static std::string pauseSignature(const Inputs& inputs, uint32_t windowID);

    // Dialogs over tiled windows: one capture per tile for the first dialog over its window, while the
    // tile's own capture runs; none while paused.
    void reconcileSheets(const Inputs& inputs);
    void startSheetCapture(const Inputs& inputs, const WorkspaceTileAssignment& tile, const AttachedSheet& sheet,
                           const std::optional<std::string>& active, const std::map<std::string, double>& coverage);
    void sheetCaptureFailed(const std::shared_ptr<WindowTileCapture>& capture, int code);
    void sheetCaptureStopped(const std::shared_ptr<WindowTileCapture>& capture);

    // The overview tile: one display stream per display shown in it (none while paused); a failed or
    // stopped one waits out its back-off.
    void reconcileOverview(const Inputs& inputs);
    std::map<uint32_t, OverviewPaneCapturePlan::Request> overviewCapturePlan(const Inputs& inputs,
                                                                             const WorkspaceTileAssignment& tile,
                                                                             const OverviewPaneLayout& layout) const;
    void startOverviewCapture(const WorkspaceTileAssignment& tile, uint32_t displayID,
                              const OverviewPaneCapturePlan::Request& request);
    void dropOverviewCapture(const std::string& tileID, uint32_t displayID);
    bool isCurrentOverview(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID) const;
    void overviewDisplayLive(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID);
    void restartOverviewDisplay(const std::shared_ptr<WindowTileCapture>& capture, uint32_t displayID, const std::string& reason);

    const std::shared_ptr<Scheduler> queue_;
    const Sources sources_;
    Host& host_;
    std::shared_ptr<HandOn> handOn_;  // how the window tiles' captures reach the queue
    std::map<std::string, TileCaptureRecovery> recovery_;
    std::map<std::string, std::shared_ptr<WindowTileCapture>> captures_;
    uint64_t restarts_ = 0;
    uint64_t reconfigurations_ = 0;
    std::vector<uint32_t> ownWindows_;  // sorted
    std::map<std::string, std::shared_ptr<WindowTileCapture>> sheetCaptures_;  // by tile
    std::set<uint32_t> sheetFailed_;  // dialogs whose capture failed to start: never captured again
    std::set<uint32_t> sheetInTree_;  // dialogs their window's own capture draws: told once
    std::map<std::string, std::map<uint32_t, std::shared_ptr<WindowTileCapture>>> overviewCaptures_;  // tile, display
    struct OverviewRetry {
        int64_t attempts = 0;
        double notBefore = 0;  // uptime before which the display is not started again
    };
    std::map<uint32_t, OverviewRetry> overviewRetry_;  // by display, until it delivers
    // The capture of each window tile's window, by window number, for the window browser's stills (read
    // on its queue).
    std::shared_ptr<LockBox<std::map<uint32_t, std::shared_ptr<WindowTileCapture>>>> liveCaptures_ =
        std::make_shared<LockBox<std::map<uint32_t, std::shared_ptr<WindowTileCapture>>>>();
};

}  // namespace velkora
