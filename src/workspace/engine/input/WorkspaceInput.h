#pragma once
// The Window-mode workspace's side of device input: where each pointer event lands among this computer's
// windows (through the tile under it, its rotation, fit and zoom; a press brings that window forward
// first and a point another window covers is not clicked), whether a key may go to the active tile's
// window, the pane cameras the pointer pans, the overview's camera and this computer's cursor over it.
// The engine feeds it the tiles, their window frames, the focus and the captured extents on its queue,
// and reads the active tile and the keyboard verdict for its state; the session's input injector calls
// the mapper methods on its own thread.
//
// Guarded by its own mutex, which is never held across a call to the window manager (`HostWindows`), the
// desktop's pointer (`DesktopPointer`), the host or a sleep: a pointer event or key check works out what
// to ask under the lock, asks with it released (a raise waits up to 0.25 s for the window to come
// forward) and takes it again to store the verdict, only where nothing it was worked out from changed
// meanwhile. The engine's queue is never kept waiting for the window manager by device input.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/InputTargetMapper.h"
#include "workspace/engine/input/PaneCameras.h"
#include "workspace/engine/TileAssignments.h"
#include "workspace/engine/WorkspaceEngineRecords.h"
#include "workspace/engine/input/WorkspaceInputCover.h"
#include "workspace/engine/input/WorkspaceInputTargeting.h"
#include "workspace/layout/OverviewPaneLayout.h"
#include "workspace/layout/WorkspaceRequestFields.h"

namespace velkora {

class DesktopPointer;
class HostWindows;

class WorkspaceInput final : public InputTargetMapper {
public:
    // What the input side asks of the engine. Called with no lock held, from the injector's thread or
    // the engine's queue; each "posts" call only puts the engine's work on its queue.
    class Host {
    public:
        virtual ~Host() = default;
        // The engine's clock: seconds of system uptime.
        virtual double now() const = 0;
        // The frames of the displays the window browser lists, in screen points.
        virtual std::vector<WorkspaceRect> displayFrames() const = 0;
        // Posts: a window was brought forward for device input; the captures follow the new focus and
        // the device hears of it.
        virtual void focusMoved() = 0;
        // Posts: the keyboard verdict changed; the device shows whether its keys reach the window.
        virtual void keyboardVerdictChanged() = 0;
        // Posts: the pointer panned zoomed panes; the engine draws `takePaneCameras()` into its tiles.
        virtual void panesPanned() = 0;
        // Posts: the pointer panned the overview; the engine takes `settleOverviewZoom` into its tile.
        virtual void overviewPanned() = 0;
        virtual void log(std::string_view line) = 0;
    };

    struct Services {
        // This computer's windows; none: no pointer event finds a window and no key goes.
        std::shared_ptr<HostWindows> windows;
        // Where this computer's pointer is, for the overview's cursor; none: where it was last put.
        std::shared_ptr<DesktopPointer> pointer;
    };

    WorkspaceInput(Host& host, Services services);

    // Device input, on the injector's thread.
    std::optional<Point> targetPointer(const PointerEvent& event) override;
    bool checkKeyboardTarget() override;
    Point mapScrollDelta(double dx, double dy) override;
    std::optional<Point> mapProbePoint(double x, double y) override;
    void clearPointerTarget() override;
    void setAutoPan(bool autoPan) override;
    std::optional<Rect> mapCaretRect(const Rect& screen) override;
    std::optional<PaneCursor> cursorInPane(bool inputLive, const Point& screen) override;
    std::optional<OffPaneCursor> offPaneCursor(bool inputLive, const Point& screen) override;
    bool autoPan() const;
    // Device pointer input drives the workspace's pointer (the device is in trackpad mode).
    void setPointerDriven(bool pointerDriven);
    bool pointerDriven() const;
    void markDesktopTrackpadUse() override;
    std::optional<double> lastDesktopTrackpadInput() const;

    // What the engine feeds in, on its queue.
    void setCanvas(WorkspaceSize canvas);
    // A request's tiles: their zooms settled against the pane cameras (written into `tiles`), the
    // request's window frames over those known, its auto-pan and its focus, when it names one. True
    // when the tile holding the pointer went.
    bool takeRequest(std::vector<WorkspaceTileAssignment>& tiles, const std::map<uint32_t, WorkspaceRect>& frames,
                     const WorkspaceAutoPanWire& autoPan, const std::optional<std::string>& focus);
    // The same tiles moved to other windows: zooms settled as above; true when the held tile went.
    bool setAssignments(std::vector<WorkspaceTileAssignment>& tiles);
    void setWindowFrames(std::map<uint32_t, WorkspaceRect> frames);
    // The newest window listing: when it came, the windows it listed (for the input check's log) and the
    // dialogs it found on each.
    void noteListing(double at, std::set<uint32_t> listed, std::map<uint32_t, std::set<uint32_t>> sheets = {});
    // The device's focus; without `raise` the window is raised when the next key finds it unfocused.
    void focus(const std::optional<std::string>& tile, bool raise);
    // Each tiled window's captured area larger than its frame; the verdicts of `changed` windows go.
    void setContentExtents(std::map<uint32_t, WorkspaceRect> extents, const std::vector<uint32_t>& changed);
    // The zooms the pointer panned panes to, as the engine draws them.
    PaneCameras takePaneCameras();
    // The same, left as they are.
    PaneCameras paneCameras() const;
    // The overview's camera: the displays it shows and the overview tile, each time either may have
    // changed; the zoom to draw, none when the overview has no layout. `resetOnViewChange`: a changed
    // view or zoom of the tile starts the camera over.
    std::optional<WorkspacePaneZoom> syncOverviewCamera(std::vector<OverviewPaneLayout::Display> displays,
                                                        const WorkspaceTileAssignment& tile, bool resetOnViewChange);
    void clearOverviewCamera();
    // The zoom the pointer panned the overview tile to, settled; none when it has no layout.
    std::optional<WorkspacePaneZoom> settleOverviewZoom(const WorkspaceTileAssignment& tile);

    // What the engine reads, on its queue.
    std::optional<std::string> activeTile() const;
    // The active tile when its window's frame is known.
    std::optional<std::string> placedActiveTile() const;
    struct FocusFacts {
        std::optional<std::string> activeTile;  // placed
        KeyboardDecision hostFocus = KeyboardDecision::noActiveTile;  // with a raise put off counted in
    };
    FocusFacts focusFacts() const;
    std::map<uint32_t, WorkspaceRect> windowFrames() const;
    std::optional<WorkspaceRect> windowFrame(uint32_t window) const;
    // A copy of the tiles, frames and pointer for one compose pass.
    WorkspaceInputTargeting targeting() const;

private:
    // What a locked step leaves for the host, told once the lock is released.
    struct Tell {
        bool panesPanned = false;
        bool overviewPanned = false;
    };
    void tell(Tell& told);
    // The tile the target was aimed at still holds the same assignment (lock held).
    bool stillAimed(const WorkspaceInputTargeting::Target& target) const;
    // The steps of a window target once the tile's point is known, with the lock released; none: the
    // event is dropped.
    std::optional<Point> reachWindow(Phase phase, WorkspaceInputTargeting::Target target);
    // Whether a device event at `point` reaches `window` and no other window above it; lock released.
    bool pointReachesWindow(uint32_t window, bool useCache, WorkspacePoint point);
    // Asks the window manager to bring the window, known at `frame`, forward and make it active.
    void raiseWindow(uint32_t window, int32_t pid, const WorkspaceRect& frame);
    KeyboardDecision decideKeyboardGate(const WorkspaceTileAssignment* active,
                                        const std::map<uint32_t, WorkspaceRect>& frames) const;
    // The target's dialogs into `inputs.ownWindows`: those the window manager says are its own, those the
    // latest listing found on it, those found here before that still show, and those of its process over
    // the point that the dialog matching confirms now (logged the first time); lock released.
    void addSheets(const std::vector<ListedWindow>& stacked, const ListedWindow* target, WorkspaceInputCover::Inputs& inputs,
                   double at);
    // Each covered verdict of a window is explained once: true for the first (lock held).
    bool firstCover(uint32_t window, const WorkspaceInputCover::Verdict& verdict);
    void logInputCheck(const WorkspaceInputCover::Inputs& inputs, const WorkspaceInputCover::Verdict& verdict);
    // The raised surface filling the display under the point, over which the window manager's own hit
    // test decided, explained once per program and layer.
    void logDisplayWideSurface(const WorkspaceInputCover::Inputs& inputs);
    // The tile holding the pointer, or else the active one, when it is the overview.
    const WorkspaceTileAssignment* heldOverview() const;
    // The overview holds the pointer and its cursor starts from this computer's pointer at `at`.
    bool overviewNeedsPointer(double at) const;
    // The overview's camera and this computer's cursor over it (lock held).
    WorkspaceRect paneRect(const WorkspaceTileAssignment& tile) const;
    std::optional<OverviewPaneLayout> overviewLayout(const WorkspaceTileAssignment& tile, const WorkspacePaneZoom& zoom) const;
    static WorkspacePaneZoom paneZoom(const OverviewPaneLayout& layout);
    // The overview's displays in the tile's pane at the zoom the camera drew (lock held).
    OverviewPaneLayout currentOverviewLayout(const WorkspaceTileAssignment& tile) const;
    // `asked`: this computer's pointer, read with the lock released, when the cursor was not put lately.
    WorkspacePoint overviewCursorPoint(const OverviewPaneLayout& layout, const std::optional<WorkspacePoint>& asked,
                                       double at) const;
    std::optional<WorkspacePoint> moveOverviewCursor(const WorkspaceTileAssignment& tile, double dx, double dy,
                                                     const std::optional<WorkspacePoint>& asked, double at, Tell& told);
    void applyOverviewCamera(const OverviewPaneLayout& layout, const std::string& tileID);
    bool overviewCursorRecent(double at) const;

    Host& host_;
    const Services services_;

    // Guarded by lock_.
    mutable std::mutex lock_;
    struct Targeting : WorkspaceInputTargeting {
        std::optional<double> lastDesktopTrackpadInput;
        bool pointerDriven = false;
        std::optional<std::string> placedActiveTile() const;
    } targeting_;
    KeyboardDecision keyboardDecision_ = KeyboardDecision::noActiveTile;
    WorkspaceDeferredRaise deferredRaise_;
    double keyboardCheckedAt_ = 0;
    // Counts the focus changes and requests that force the next key to check again: a check that saw
    // another count than at its start stores nothing.
    uint64_t keyboardResets_ = 0;
    PaneCameras paneCameras_;
    bool paneCameraPending_ = false;
    struct PointVerdict {
        double at = 0;
        WorkspaceRect rect;
        bool reaches = false;
    };
    std::map<uint32_t, PointVerdict> pointVerdicts_;  // by window number
    // Counts the times verdicts were dropped for new extents: a verdict asked for before is not kept.
    uint64_t verdictResets_ = 0;
    std::set<std::string> loggedCovers_;
    std::optional<OverviewCamera> overviewCamera_;
    std::set<std::string> loggedSurfaces_;
    std::pair<double, std::set<uint32_t>> lastListing_{0, {}};  // when it came, and the windows it listed
    std::map<uint32_t, std::set<uint32_t>> listedSheets_;       // by window: its dialogs in that listing
    // By window: dialogs of it found at a pointer's point since, with their bounds; kept while they show.
    std::map<uint32_t, std::map<uint32_t, WorkspaceRect>> liveSheets_;
    std::optional<std::pair<WorkspacePoint, double>> overviewCursor_;  // where the cursor was put, and when
    std::vector<OverviewPaneLayout::Display> overviewDisplayList_;      // as last given to the camera
};

}  // namespace velkora
