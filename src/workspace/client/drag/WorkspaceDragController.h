#pragma once
// The person's gestures over the workspace picture and what they leave behind: the one drag under way (what
// is dragged, where, whether it lands as a pane or a float, the circle that switches that with its fading
// ring, an app drop handed on), the picture and drop-zone frames the views report, a float moved by its
// label (where it was grabbed, whether it docks now, the layout it began from), and per pane what the
// chrome reports of it and a float's lift out of the sender's picture, with the tiles' backdrops. The
// layout stays with its owner, reached through `Link`: this reads it and commits edits of it there.
//
// Runs on the main queue the model lives on (its timers run there too); holds no lock.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "workspace/client/catalog/CatalogItems.h"
#include "workspace/client/pictures/TileBackdrops.h"
#include "workspace/client/events/WorkspaceEvent.h"
#include "workspace/client/drag/WorkspaceDrag.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceCircleGesture.h"
#include "workspace/layout/WorkspaceFloat.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

class UserDefaults;

class WorkspaceDragController {
public:
    static constexpr const char* kDefaultPlacementKey = "workspace.defaultPlacement";
    static constexpr const char* kCircleTipShownKey = "workspace.circleTipShown";
    // The tile ID that stands for the sender's whole desktop as a drop target outside Window view.
    static inline const std::string kDesktopTile = std::string(1, '\0') + "desktop";
    // The tab row band every caller resolves drops with, in points.
    static constexpr double kDropRowUnit = 30;
    // How often a float being moved is told to the sender.
    static constexpr Duration kFloatMoveSendInterval = std::chrono::milliseconds(33);
    // How long a landing float waits once the sender composed its view again.
    static constexpr Duration kLandingSettle = std::chrono::milliseconds(100);

    // What the gestures need of the layout's owner and of the placing of windows.
    struct Link {
        virtual ~Link() = default;
        // The layouts: the user's own, fitted to the canvas, and the one drawn; the arrangement of the one
        // drawn on the canvas; the canvas size and how many panes it holds.
        virtual const WorkspaceLayout& saved() const = 0;
        virtual const WorkspaceLayout& arranged() const = 0;
        virtual const WorkspaceLayout& layout() const = 0;
        virtual WorkspaceArrangement arrangement() const = 0;
        virtual WorkspaceSize size() const = 0;
        virtual int capacity() const = 0;
        virtual bool windowMode() const = 0;
        // A zoom gesture runs on the tile.
        virtual bool zooming(const std::string& tile) const = 0;
        // Floats may be used on this computer (its setting); floats may be made now; the sender lifts them.
        virtual bool floatsAllowedHere() const = 0;
        virtual bool floatsAvailable() const = 0;
        virtual bool canLiftFloats() const = 0;
        virtual UserDefaults* defaults() const = 0;
        // One edit of the canvas's layout, one undo step; false when it changed nothing.
        virtual bool commit(const std::function<WorkspaceLayout(const WorkspaceLayout&)>& edit) = 0;
        // The user's layout becomes `layout` and is laid out again, with no undo step and not stored.
        virtual void replaceSaved(WorkspaceLayout layout) = 0;
        // A float's move ends with `result` as the user's layout: one undo step back to `before` when that
        // is given and differs; stored, laid out again and sent 60 ms later.
        virtual void endGesture(WorkspaceLayout result, const std::optional<WorkspaceLayout>& before) = 0;
        // The last undo step goes when it holds the user's layout as it is.
        virtual void dropUndoStepIfUnchanged() = 0;
        virtual void scheduleSend(bool immediate) = 0;
        virtual void sendLayoutNow() = 0;
        virtual bool send(const nlohmann::ordered_json& message) = 0;
        virtual void focus(const std::string& tile, bool raise) = 0;
        virtual void moveFocusOffFloat(const std::string& tile) = 0;
        // The local full screen ends when it shows `tile`.
        virtual void leaveLocalFullscreen(const std::string& tile) = 0;
        // The view epoch last given to the tile, none for a tile never given one.
        virtual std::optional<int64_t> viewEpoch(const std::string& tile) const = 0;
        // Placing what a drop carries.
        virtual bool canFloatPane(const std::string& tile, std::optional<int> tab) const = 0;
        virtual void floatPane(const std::string& tile, std::optional<int> tab, std::optional<WorkspacePoint> at) = 0;
        virtual void floatWindow(const CatalogWindowItem& window, std::optional<WorkspacePoint> at) = 0;
        virtual bool placeWindowAtTarget(const CatalogWindowItem& item, const WorkspaceWindowDrop& target) = 0;
        virtual void movePaneContent(const std::string& tile, std::optional<int> tab, bool wholePane,
                                     const WorkspaceWindowDrop& target) = 0;
        virtual bool canPlaceWindow(const CatalogWindowItem& window) const = 0;
        // The mirrored display in one pane, none without a sender or a display; whether a display entry
        // may be dropped beside it (the sender still lists it and it is another real display).
        virtual std::optional<WorkspaceLayout> singleDisplayLayout() const = 0;
        virtual bool displayMayJoinMirror(const CatalogWindowItem& display) const = 0;
        // The catalog's windows of the app.
        virtual std::vector<CatalogWindowItem> appWindows(const SenderAppItem& app) const = 0;
        // The width over height of what is dragged, when known.
        virtual std::optional<double> itemAspect(const WorkspaceDrag::Item& item) const = 0;
        // Seconds on the model's clock and on the media clock the gesture times are read on.
        virtual double now() const = 0;
        virtual double mediaNow() const = 0;
        virtual void log(const std::string& line) = 0;
        virtual void announceChange() = 0;
    };

    WorkspaceDragController(Scheduler& main, std::unique_ptr<Link> link);
    ~WorkspaceDragController();
    WorkspaceDragController(const WorkspaceDragController&) = delete;
    WorkspaceDragController& operator=(const WorkspaceDragController&) = delete;

    // ---- The drag: begun by the label and the picker, moved with every pointer move (`time` on the media
    // clock), finished on release (true when the drop changed something or was handed on).
    void beginDrag(const WorkspaceDrag::Item& item, std::optional<WorkspacePlacement> placement, WorkspacePoint location);
    void moveDrag(WorkspacePoint to, double time);
    bool switchPlacement();
    bool finishDrag();
    // Ends every gesture the sender's change made impossible, with one "drag: abandoned" line naming
    // `reason`; nothing without a gesture under way.
    void abandonDrag(const std::string& reason);
    WorkspacePlacement defaultPlacement(const WorkspaceDrag::Item& item) const;
    bool allowsPlacement(const WorkspaceDrag::Item& item, WorkspacePlacement placement) const;
    bool canFloatDrag() const;
    bool canRemoveDrag() const;
    bool canRemoveTile(const std::string& tile) const;
    bool isOverRemoveZone(WorkspacePoint point) const;
    bool isOverFloatZone(WorkspacePoint point) const;
    bool isOverCancelZone(WorkspacePoint point) const;
    std::optional<WorkspaceWindowDrop> resolveDropTarget(WorkspacePoint point, double rowUnit) const;
    std::optional<WorkspaceWindowDrop> paneDropTarget(WorkspacePoint point, double unit) const;
    // Where the drag would float when dropped at `point` (window coordinates); none unless it floats there.
    std::optional<WorkspaceRect> floatDropFrame(const WorkspaceDrag& drag, WorkspacePoint point) const;
    std::optional<WorkspaceRect> floatDropPreview(WorkspacePoint point) const;
    // The edits a drop makes of the layout, each one commit.
    void removeFloat(const std::string& tile);
    bool reorderTab(const std::string& tile, int tab, double x);
    void dockFloat(const std::string& tile, WorkspaceWindowDrop target);

    const std::optional<WorkspaceDrag>& drag() const { return drag_; }
    bool placementTipVisible() const { return placementTipVisible_; }
    double placementSwitchProgress() const { return placementSwitchProgress_; }
    const std::optional<WorkspaceAppDrop>& appDrop() const { return appDrop_; }
    // The app handed on by a drop is no longer to be opened (the sender locked).
    void forgetAppDrop();
    const WorkspaceCircleGesture& circling() const { return circling_; }
    // The frames the views report in window coordinates (a zone of zero width is not shown).
    void setPictureGlobal(const WorkspaceRect& rect) { pictureGlobal_ = rect; }
    void setDesktopPictureGlobal(const WorkspaceRect& rect) { desktopPictureGlobal_ = rect; }
    void setDropZones(const WorkspaceRect& cancel, const WorkspaceRect& floatZone, const WorkspaceRect& remove);
    const WorkspaceRect& pictureGlobal() const { return pictureGlobal_; }
    const WorkspaceRect& desktopPictureGlobal() const { return desktopPictureGlobal_; }
    const WorkspaceRect& cancelZoneGlobal() const { return cancelZoneGlobal_; }
    const WorkspaceRect& floatZoneGlobal() const { return floatZoneGlobal_; }
    const WorkspaceRect& removeZoneGlobal() const { return removeZoneGlobal_; }
    void setTabLabelFrames(const std::string& tile, std::map<int, WorkspaceRect> frames);
    void setTabRowOffset(const std::string& tile, std::optional<double> offset);
    // Where the pane's tab row lies below its top, as a share of the picture's height; none without a row.
    std::optional<double> tabRowOffset(const std::string& tile) const {
        const PaneState* state = pane(tile);
        return state ? state->tabRowOffset : std::nullopt;
    }

    // ---- A floating window's move by its label (points in window coordinates, media-clock times).
    void beginFloatMove(const std::string& tile);
    void endFloatMove(const std::string& tile, std::optional<WorkspaceRect> frame);
    void grabFloat(const std::string& tile, WorkspacePoint at, double time);
    void moveFloat(WorkspacePoint to, double time);
    bool finishFloatMove();
    void cancelFloatDocking(const std::string& tile);
    const std::optional<WorkspaceFloatMove>& floatMove() const { return floatMove_; }
    const std::optional<std::string>& dockingFloat() const { return dockingFloat_; }
    const std::optional<std::string>& floatGesture() const { return floatGesture_; }
    // The float move under way is forgotten without an end (the floats were all docked).
    void forgetFloatMove();
    // A drag that would have floated lands as a pane (floats were switched off here).
    void keepDragInPanes();

    // ---- Backdrops of the tiles and floats lifted over them.
    void askForBackdrop(const std::string& tile);
    const TileBackdrop* backdrop(const std::string& tile) const;
    bool hasFreshBackdrop(const std::string& tile) const;
    void liftFloat(const std::string& tile);
    bool isViewComposed(const std::string& tile) const;
    bool isLifted(const std::string& tile) const;
    std::set<std::string> liftedFloats() const;
    // By tile, when its landing began (on the model's clock).
    std::map<std::string, double> landingFloats() const;
    const TileBackdrops& backdrops() const { return backdrops_; }
    // The newest view epoch the sender reported composing for each tile.
    const std::map<std::string, int64_t>& composedViewEpochs() const { return composedViewEpochs_; }
    void applyBackdrop(const WorkspaceEvent::Backdrop& backdrop);
    void applyViewReport(const std::map<std::string, int64_t>& epochs);
    // The float is gone from the layout: its backdrop and lift go.
    void forgetFloat(const std::string& tile);
    void forgetBackdrops() { backdrops_.clear(); }
    // The connection ended: the drag, the float move, every lift and landing and the backdrops go.
    void endSession();
    void forgetComposedViews() { composedViewEpochs_.clear(); }

private:
    // What the chrome reports of one pane and where a float is in its lift out of the sender's picture.
    struct PaneState {
        std::map<int, WorkspaceRect> tabLabelFrames;
        std::optional<double> tabRowOffset;
        bool liftWanted = false;
        bool lifted = false;
        std::optional<double> landingSince;  // on the model's clock
        bool holdsNothing() const {
            return tabLabelFrames.empty() && !tabRowOffset && !liftWanted && !lifted && !landingSince;
        }
    };
    const PaneState* pane(const std::string& tile) const;
    // The tile's record goes once it holds nothing.
    void prune(const std::string& tile);
    void dropFloatLift(const std::string& tile);

    // A drop on the mirrored desktop's picture: the desktop starts as one pane showing the display, and
    // the pointer's place on it decides as over a pane.
    std::optional<WorkspaceWindowDrop> desktopDropTarget(WorkspacePoint point, double rowUnit) const;
    struct SlotDropRules {
        bool tabRowOffsets = false;  // a pane's tab row may sit below its top
        bool splitsAllowed = false;
        WorkspaceSize canvas;  // in points, for the edge test
    };
    // The slot under `point` (normalised to the canvas) and what a drop there does.
    std::optional<WorkspaceWindowDrop> slotDropTarget(const WorkspaceLayout& layout, const WorkspaceArrangement& arrangement,
                                                      WorkspacePoint point, double unit, const SlotDropRules& rules) const;
    bool floatDraggedItem(const WorkspaceDrag::Item& item, std::optional<WorkspacePoint> at, bool useDefault);
    void publishAppDrop(const SenderAppItem& app, std::vector<CatalogWindowItem> windows, WorkspaceWindowDrop target,
                        std::optional<WorkspacePoint> floatAt);
    void restartRingFade();
    void endDrag();
    void switchFloatDocking(WorkspacePoint at);
    void restoreGrabbedFloat(const WorkspaceFloatMove& move);

    Scheduler& main_;
    std::unique_ptr<Link> link_;
    std::shared_ptr<WorkspaceDragController*> self_ = std::make_shared<WorkspaceDragController*>(this);

    std::optional<WorkspaceDrag> drag_;
    bool placementTipVisible_ = false;
    double placementSwitchProgress_ = 0;
    WorkspaceCircleGesture circling_;
    Timer ringFade_;
    std::optional<WorkspaceAppDrop> appDrop_;
    WorkspaceRect pictureGlobal_;
    WorkspaceRect desktopPictureGlobal_;
    WorkspaceRect cancelZoneGlobal_;
    WorkspaceRect floatZoneGlobal_;
    WorkspaceRect removeZoneGlobal_;

    // A person's move of a float: where it began, where the float was grabbed, whether it docks now; the
    // float whose move is under way and the user's layout when it began.
    std::optional<WorkspaceFloatMove> floatMove_;
    WorkspacePoint floatGrab_;
    WorkspaceRect floatGrabFrame_;
    std::optional<std::string> dockingFloat_;
    std::optional<std::string> floatGesture_;
    std::optional<WorkspaceLayout> floatGestureStart_;
    bool throttledSendPending_ = false;
    Timer floatMoveSend_;

    std::map<std::string, PaneState> panes_;
    TileBackdrops backdrops_;
    std::map<std::string, int64_t> composedViewEpochs_;
};

}  // namespace velkora
