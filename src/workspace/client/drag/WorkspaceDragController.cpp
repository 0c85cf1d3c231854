// The drag over the workspace picture: how it begins, which drop zones apply to it, the drop target under
// the pointer (the same for the overlay's preview and the drop), the circle that switches it between a
// pane and a floating window with its ring, and the drop that ends it. A floating window moved by a
// person: grabbed by its label, it follows the pointer over the picture and lands where it is let go, one
// undo step; a circle drawn on the way turns the move into docking, a drag of the float that is dropped as
// the tile drags are, and a second circle turns it back into a move. The backdrops of the tiles and the
// floats lifted over them: asking the sender for a tile's still, keeping the answer while the tile still
// shows that window, lifting a float that is wanted lifted once its still is fresh, and ending a float's
// landing once the sender has composed its view again.
#include "workspace/client/drag/WorkspaceDragController.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/Overloaded.h"
#include "foundation/text/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/catalog/WorkspaceListRules.h"

namespace velkora {

namespace {

// A zone tested with this much room around it, so a finger near its edge still counts.
constexpr double kZoneSlack = 8;

WorkspaceRect grown(const WorkspaceRect& r) {
    return {r.x - kZoneSlack, r.y - kZoneSlack, r.width + 2 * kZoneSlack, r.height + 2 * kZoneSlack};
}

// The width is tested on the zone as it was set, before the slack is added: an empty rectangle at
// (0, 0) would otherwise grow to 16 by 16 and catch the pointer in that corner. A zone at x 100
// with a width of 40 reaches from 92 to 148.
bool zoneHolds(const WorkspaceRect& zone, WorkspacePoint p) { return zone.width > 0 && grown(zone).contains(p); }

WorkspacePlacement otherPlacement(WorkspacePlacement placement) {
    return placement == WorkspacePlacement::pane ? WorkspacePlacement::floating : WorkspacePlacement::pane;
}

const WorkspaceDrag::Pane* paneItem(const WorkspaceDrag::Item& item) { return std::get_if<WorkspaceDrag::Pane>(&item); }
const WorkspaceDrag::Float* floatItem(const WorkspaceDrag::Item& item) { return std::get_if<WorkspaceDrag::Float>(&item); }

bool showsOverview(const WorkspaceTile& tile) {
    return tile.source && tile.source->windowID == WorkspaceSource::kOverviewID;
}

}  // namespace

WorkspaceDragController::WorkspaceDragController(Scheduler& main, std::unique_ptr<Link> link)
    : main_(main), link_(std::move(link)) {}

WorkspaceDragController::~WorkspaceDragController() {
    if (ringFade_) ringFade_->cancel();
}

// Null when nothing is held for the tile. The pointer leads into `panes_`, so it must not be used
// after a call that may prune the same tile.
const WorkspaceDragController::PaneState* WorkspaceDragController::pane(const std::string& tile) const {
    auto found = panes_.find(tile);
    return found == panes_.end() ? nullptr : &found->second;
}

// Called after something in an entry was cleared, so that `panes_` does not collect entries that
// hold nothing. It may erase the entry: iterators, pointers and references to it are dead
// afterwards.
void WorkspaceDragController::prune(const std::string& tile) {
    auto found = panes_.find(tile);
    if (found != panes_.end() && found->second.holdsNothing()) panes_.erase(found);
}

// ---- The drag.

void WorkspaceDragController::setDropZones(const WorkspaceRect& cancel, const WorkspaceRect& floatZone,
                                           const WorkspaceRect& remove) {
    // The rectangles are in the coordinates of the drag's location. One without width switches its
    // zone off, as `zoneHolds` refuses it.
    cancelZoneGlobal_ = cancel;
    floatZoneGlobal_ = floatZone;
    removeZoneGlobal_ = remove;
}

void WorkspaceDragController::setTabLabelFrames(const std::string& tile, std::map<int, WorkspaceRect> frames) {
    // An empty map clears what is there and never makes an entry, whereas frames for a tile not
    // seen before do make one. `reorderTab` needs these frames and changes nothing without them.
    if (frames.empty()) {
        if (auto found = panes_.find(tile); found != panes_.end()) found->second.tabLabelFrames.clear();
        prune(tile);
        return;
    }
    panes_[tile].tabLabelFrames = std::move(frames);
}

void WorkspaceDragController::setTabRowOffset(const std::string& tile, std::optional<double> offset) {
    // An offset of 0 is a value and is kept; only an absent one clears the field and lets the
    // entry go.
    if (offset) {
        panes_[tile].tabRowOffset = *offset;
        return;
    }
    if (auto found = panes_.find(tile); found != panes_.end()) found->second.tabRowOffset.reset();
    prune(tile);
}

WorkspacePlacement WorkspaceDragController::defaultPlacement(const WorkspaceDrag::Item& item) const {
    // Panes and floats start as panes whatever the stored preference says; it counts only for
    // windows, displays and apps from outside the layout. Text other than "float", or no text,
    // also means a pane.
    if (paneItem(item) || floatItem(item)) return WorkspacePlacement::pane;
    UserDefaults* defaults = link_->defaults();
    if (!link_->floatsAllowedHere() || !defaults) return WorkspacePlacement::pane;
    return defaults->optionalString(kDefaultPlacementKey) == "float" ? WorkspacePlacement::floating
                                                                      : WorkspacePlacement::pane;
}

bool WorkspaceDragController::allowsPlacement(const WorkspaceDrag::Item& item, WorkspacePlacement placement) const {
    // A pane is allowed for each item, so only the way to a floating window is ever refused. A
    // float is refused too: dragging one as an item means docking it, and its way back to floating
    // is the second circle seen in `moveFloat`.
    if (placement != WorkspacePlacement::floating) return true;
    if (!link_->floatsAvailable()) return false;
    return std::visit(Overloaded{
                          [](const WorkspaceDrag::Window& w) {
                              return WorkspaceSource::kindOf(w.window.id) == WorkspaceSource::Kind::window;
                          },
                          [this](const WorkspaceDrag::Pane& p) { return link_->canFloatPane(p.tile, p.tab); },
                          [](const WorkspaceDrag::App&) { return true; },
                          [](const WorkspaceDrag::Float&) { return false; },
                      },
                      item);
}

void WorkspaceDragController::beginDrag(const WorkspaceDrag::Item& item, std::optional<WorkspacePlacement> placement,
                                        WorkspacePoint location) {
    WorkspaceDrag drag{item, location, std::nullopt, placement.value_or(defaultPlacement(item))};
    // For a tab, its source is noted along with its index. The layout can change during the drag
    // and put another tab at that index; `finishDrag` and `canRemoveDrag` compare the two before
    // they act on it.
    if (auto* pane = paneItem(item); pane && pane->tab) {
        const WorkspaceLayout& layout = link_->layout();
        auto tile = layout.tiles.find(pane->tile);
        if (tile != layout.tiles.end() && *pane->tab >= 0 && size_t(*pane->tab) < tile->second.tabs.size())
            drag.tabSource = tile->second.tabs[size_t(*pane->tab)];
    }
    // A floating start, whether asked for or taken from the default, falls back to a pane when the
    // item may not float, so the rest of the drag can rely on its placement being an allowed one.
    if (drag.placement == WorkspacePlacement::floating && !allowsPlacement(item, WorkspacePlacement::floating))
        drag.placement = WorkspacePlacement::pane;
    drag_ = std::move(drag);
    circling_ = circling_.reset();
    placementSwitchProgress_ = 0;
    if (ringFade_) ringFade_->cancel();
    ringFade_.reset();
    // The tip is the first such drag's only.
    placementTipVisible_ = false;
    UserDefaults* defaults = link_->defaults();
    // The flag is stored as soon as the tip is shown, not when the drag ends, so a cancelled drag
    // uses it up as well. A drag of something that cannot float leaves the flag alone and the tip
    // waits for a later drag.
    if (allowsPlacement(item, WorkspacePlacement::floating) && defaults && !defaults->boolean(kCircleTipShownKey, false)) {
        defaults->setBool(kCircleTipShownKey, true);
        placementTipVisible_ = true;
    }
    link_->log("drag: begin " + WorkspaceDrag::describe(item) + " placement=" + std::string(rawValue(drag_->placement)));
    link_->announceChange();
}

void WorkspaceDragController::moveDrag(WorkspacePoint to, double time) {
    if (!drag_) return;
    drag_->location = to;
    // The point is added even when no switch is allowed, so the path stays whole. Progress is
    // passed on only when the switch could happen; otherwise the ring would fill for a circle that
    // does nothing. That is the case for a dragged float, whose circles `moveFloat` follows
    // separately.
    const bool circled = circling_.add(to.x, to.y, time);
    const bool mayFlip = allowsPlacement(drag_->item, otherPlacement(drag_->placement));
    placementSwitchProgress_ = mayFlip ? circling_.progress : 0;
    if (placementSwitchProgress_ > 0) restartRingFade();
    if (circled && mayFlip) switchPlacement();
    link_->announceChange();
}

bool WorkspaceDragController::switchPlacement() {
    if (!drag_) return false;
    const WorkspacePlacement target = otherPlacement(drag_->placement);
    // Checked here as well as in `moveDrag`, so that a caller without a circle behind it cannot
    // give the drag a placement its item does not allow. False means that nothing changed.
    if (!allowsPlacement(drag_->item, target)) return false;
    drag_->placement = target;
    link_->log("drag: placement " + std::string(rawValue(target)) + " " + WorkspaceDrag::describe(drag_->item));
    link_->announceChange();
    return true;
}

// Clears the ring once the pointer has rested. No further move comes in from a still pointer, so
// without this task the ring would stay at its last progress. A new step of the circle cancels the
// pending task and starts the wait over.
void WorkspaceDragController::restartRingFade() {
    if (ringFade_) ringFade_->cancel();
    const double quiet = circling_.quiet;
    // The extra 0.05 s makes the task run after the quiet time is over, not on its edge. With a
    // quiet time of 1 s it runs at about 1.05 s, finds the newest point older than 1 s and clears
    // the ring.
    const auto after = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(quiet + 0.05));
    // The task holds only a weak pointer to `self_`: when that can no longer be locked it returns
    // without touching the controller.
    ringFade_ = main_.schedule(after, [weak = std::weak_ptr<WorkspaceDragController*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceDragController& drags = **self;
        const double newest = drags.circling_.path.empty() ? -std::numeric_limits<double>::infinity()
                                                           : drags.circling_.path.back().t;
        // A point added after the task was scheduled means the pointer is still moving, so the
        // ring stays. The comparison holds only if the times given to `moveDrag` come from the
        // same clock as `mediaNow()`. An empty path counts as infinitely old and clears the ring.
        if (drags.link_->mediaNow() - newest <= drags.circling_.quiet) return;
        drags.placementSwitchProgress_ = 0;
        drags.link_->announceChange();
    });
}

bool WorkspaceDragController::canFloatDrag() const {
    return link_->windowMode() && drag_ && drag_->placement == WorkspacePlacement::pane && !floatItem(drag_->item) &&
           allowsPlacement(drag_->item, WorkspacePlacement::floating);
}

// Only what is already in the layout can be removed, so a window or an app from outside never
// qualifies. A single tab needs a second one beside it and must still be the tab that was grabbed;
// a whole pane or a float is decided by `canRemoveTile`.
bool WorkspaceDragController::canRemoveDrag() const {
    if (!link_->windowMode() || !drag_) return false;
    if (auto* f = floatItem(drag_->item)) return canRemoveTile(f->tile);
    auto* pane = paneItem(drag_->item);
    if (!pane) return false;
    if (!pane->tab) return canRemoveTile(pane->tile);
    const WorkspaceLayout& layout = link_->layout();
    auto tile = layout.tiles.find(pane->tile);
    if (tile == layout.tiles.end()) return false;
    const auto& tabs = tile->second.tabs;
    const int index = *pane->tab;
    return tabs.size() > 1 && index >= 0 && size_t(index) < tabs.size() && drag_->tabSource &&
           tabs[size_t(index)] == *drag_->tabSource;
}

bool WorkspaceDragController::canRemoveTile(const std::string& tile) const {
    const WorkspaceLayout& arranged = link_->arranged();
    if (!arranged.tiles.count(tile)) return false;
    // A float can always go, but the last tile among the panes stays, however many floats lie over
    // it: with one docked tile and three floats, only the floats can be removed.
    if (isFloatingTile(tile, arranged.floats)) return true;
    return arranged.root.tileIDs().size() > 1;
}

bool WorkspaceDragController::isOverCancelZone(WorkspacePoint point) const { return zoneHolds(cancelZoneGlobal_, point); }

// The zones have an order: cancel comes before remove, and remove before float. With the slack
// around them, neighbouring zones can overlap, and without the order one point could count for
// two. `finishDrag` tests them in the same order.
bool WorkspaceDragController::isOverRemoveZone(WorkspacePoint point) const {
    return canRemoveDrag() && zoneHolds(removeZoneGlobal_, point) && !isOverCancelZone(point);
}

bool WorkspaceDragController::isOverFloatZone(WorkspacePoint point) const {
    return canFloatDrag() && zoneHolds(floatZoneGlobal_, point) && !isOverCancelZone(point) && !isOverRemoveZone(point);
}

std::optional<WorkspaceWindowDrop> WorkspaceDragController::resolveDropTarget(WorkspacePoint point, double rowUnit) const {
    // None covers both "over a zone" and "lands nowhere". A floating drag has no target here
    // either; its landing comes from `floatDropFrame`.
    if (isOverCancelZone(point) || isOverRemoveZone(point) || isOverFloatZone(point)) return std::nullopt;
    if (drag_ && drag_->placement == WorkspacePlacement::floating) return std::nullopt;
    if (!link_->windowMode()) return desktopDropTarget(point, rowUnit);
    const WorkspaceRect& picture = pictureGlobal_;
    if (!(picture.width > 0 && picture.height > 0) || !picture.contains(point)) return std::nullopt;
    // Targets are worked out in fractions of the picture. With a picture at x 100 and 800 wide, a
    // pointer at 500 becomes 0.5; a row unit of 20 on a height of 500 becomes 0.04. The check
    // above keeps both divisions away from zero.
    return paneDropTarget({(point.x - picture.x) / picture.width, (point.y - picture.y) / picture.height},
                          rowUnit / picture.height);
}

// The target on the single desktop picture, outside window mode. Only windows, displays and apps
// can land here. A display has conditions of its own: it must be allowed beside the mirrored one,
// and it never replaces what is shown.
std::optional<WorkspaceWindowDrop> WorkspaceDragController::desktopDropTarget(WorkspacePoint point, double rowUnit) const {
    if (!drag_ || paneItem(drag_->item) || floatItem(drag_->item)) return std::nullopt;
    const auto* window = std::get_if<WorkspaceDrag::Window>(&drag_->item);
    const bool displayDrag = window && WorkspaceSource::kindOf(window->window.id) != WorkspaceSource::Kind::window;
    if (displayDrag && !link_->displayMayJoinMirror(window->window)) return std::nullopt;
    const WorkspaceRect& picture = desktopPictureGlobal_;
    if (!(picture.width > 0) || !picture.contains(point)) return std::nullopt;
    const std::optional<WorkspaceLayout> desktop = link_->singleDisplayLayout();
    // Without a layout for the desktop there are no slots to look through, so the whole picture is
    // one target.
    if (!desktop) return WorkspaceWindowDrop{WorkspaceWindowDrop::Replace{kDesktopTile, {0, 0, 1, 1}}};
    const WorkspaceSize canvas =
        picture.height > 0 ? WorkspaceSize{picture.width, picture.height} : link_->size();
    const WorkspaceArrangement arrangement = arrangeWorkspace(*desktop, std::nullopt, canvas.width, canvas.height);
    // Tells whether the canvas has room for two tiles. A display may split only then, while a
    // window is offered splits either way.
    const bool twoFit = workspaceMaxTileCount(std::nullopt, canvas.width, canvas.height) >= 2;
    SlotDropRules rules;
    rules.splitsAllowed = !displayDrag || twoFit;
    rules.canvas = canvas;
    auto found = slotDropTarget(*desktop, arrangement,
                                {(point.x - picture.x) / picture.width, (point.y - picture.y) / picture.height},
                                rowUnit / picture.height, rules);
    if (!found || !displayDrag) return found;
    // A display beside the mirrored one takes half the desktop rather than replacing it.
    if (auto* replace = std::get_if<WorkspaceWindowDrop::Replace>(&found->value)) {
        // Without room for two halves, the display joins the tile as a tab.
        if (!twoFit) return WorkspaceWindowDrop{WorkspaceWindowDrop::Tab{replace->tile, replace->preview}};
        // The half is cut along the longer side: a picture of 1600 by 900 gives the right half,
        // one of 900 by 1600 the bottom half. The preview rectangle is in fractions of the
        // picture, like the slot frames.
        if (picture.width >= picture.height)
            return WorkspaceWindowDrop{WorkspaceWindowDrop::Split{0, WorkspaceEdge::right, {0.5, 0, 0.5, 1}}};
        return WorkspaceWindowDrop{WorkspaceWindowDrop::Split{0, WorkspaceEdge::bottom, {0, 0.5, 1, 0.5}}};
    }
    return found;
}

// Picks the target within the slot under the pointer, and the order of the tests decides: an empty
// slot first, then the bands that add a tab, then an edge that splits, and replacing for the rest
// of the frame. The tab bands must come before the edges, or the top edge could claim a split
// where the tabs are.
std::optional<WorkspaceWindowDrop> WorkspaceDragController::slotDropTarget(const WorkspaceLayout& layout,
                                                                           const WorkspaceArrangement& arrangement,
                                                                           WorkspacePoint point, double unit,
                                                                           const SlotDropRules& rules) const {
    const WorkspaceDrag::Float* draggedFloat = drag_ ? floatItem(drag_->item) : nullptr;
    auto slot = std::find_if(arrangement.slotFrames.begin(), arrangement.slotFrames.end(),
                             [&](const WorkspaceRect& r) { return r.contains(point); });
    if (slot == arrangement.slotFrames.end()) return std::nullopt;
    const int index = int(slot - arrangement.slotFrames.begin());
    const WorkspaceRect frame = *slot;
    // The result has two layers: the outer one is empty when the layout has no slot of this index,
    // the inner one when the slot exists but holds no tile. Hence the double dereference further
    // down.
    auto held = layout.root.slotTile(index);
    if (!held) return std::nullopt;
    if (!*held) return WorkspaceWindowDrop{WorkspaceWindowDrop::EmptySlot{index, frame}};
    const std::string tileID = **held;
    auto tile = layout.tiles.find(tileID);
    // A float dropped on a pane joins it as a tab rather than replacing its window.
    auto onPane = [&](WorkspaceWindowDrop drop) {
        if (auto* replace = std::get_if<WorkspaceWindowDrop::Replace>(&drop.value); replace && draggedFloat)
            drop.value = WorkspaceWindowDrop::Tab{replace->tile, replace->preview};
        return drop;
    };
    // A tile that shows nothing is treated like an empty slot, except when it is marked as
    // emptied: then the tile itself is the target and keeps its ID in the drop.
    if (tile == layout.tiles.end() || !tile->second.source) {
        if (tile != layout.tiles.end() && tile->second.emptied)
            return onPane({WorkspaceWindowDrop::Replace{tileID, frame}});
        return WorkspaceWindowDrop{WorkspaceWindowDrop::EmptySlot{index, frame}};
    }
    // The tab band is 1.6 rows high, but at most a quarter of the pane, so that a low pane keeps
    // room for the other targets. With a unit of 0.04, a pane of height 1 gets 0.064 and a pane of
    // height 0.2 gets 0.05.
    const double band = std::min(0.25 * frame.height, 1.6 * unit);
    const PaneState* state = rules.tabRowOffsets ? pane(tileID) : nullptr;
    const std::optional<double> offset = state ? state->tabRowOffset : std::nullopt;
    const double shifted = offset && *offset > 0 ? std::max(band, 1.6 * unit) : band;
    double shift = 0;
    // When the tab row has been moved down, a second band follows it, held inside the pane. With a
    // height of 0.2 and a unit of 0.04 that band is 0.064 high: an offset of 0.05 puts it from
    // 0.05 to 0.114, and an offset of 0.3 is cut to 0.136, so it ends at the pane's bottom.
    // Without an offset it coincides with the top band.
    if (offset && *offset >= 0 && frame.height - shifted >= 0) shift = std::min(frame.height - shifted, *offset);
    if (point.y - frame.y <= band) return WorkspaceWindowDrop{WorkspaceWindowDrop::Tab{tileID, {frame.x, frame.y, frame.width, band}}};
    if (frame.y + shift <= point.y && point.y - (frame.y + shift) <= shifted)
        return WorkspaceWindowDrop{WorkspaceWindowDrop::Tab{tileID, {frame.x, frame.y + shift, frame.width, shifted}}};
    if (rules.splitsAllowed) {
        // The edge search looks at all slots at once, so near a seam it can answer with the
        // neighbour. A split counts only for the slot the pointer is in; otherwise the preview
        // would jump to another pane.
        auto edge = dropTarget(arrangement.slotFrames, std::nullopt, true, point, rules.canvas.width, rules.canvas.height);
        if (edge)
            if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&edge->value); split && split->index == index)
                return WorkspaceWindowDrop{*split};
    }
    return onPane({WorkspaceWindowDrop::Replace{tileID, frame}});
}

std::optional<WorkspaceWindowDrop> WorkspaceDragController::paneDropTarget(WorkspacePoint point, double unit) const {
    const WorkspaceLayout& layout = link_->layout();
    const WorkspaceSize size = link_->size();
    const WorkspaceArrangement arrangement = link_->arrangement();
    const WorkspaceDrag::Float* draggedFloat = drag_ ? floatItem(drag_->item) : nullptr;
    const WorkspaceDrag::Pane* draggedPane = drag_ ? paneItem(drag_->item) : nullptr;
    // Floats are searched from the last in the order to the first, so that where two overlap the
    // later one gets the drop, and all of them come before the panes they cover.
    for (auto id = arrangement.floatOrder.rbegin(); id != arrangement.floatOrder.rend(); ++id) {
        // The dragged float is passed over, or it would hide the panes beneath it from the drop.
        if (draggedFloat && draggedFloat->tile == *id) continue;
        auto frame = arrangement.frames.find(*id);
        if (frame == arrangement.frames.end() || !frame->second.contains(point)) continue;
        // A float cannot land on another float, and a floating tile cannot land on itself. The
        // answer is none rather than the pane underneath, which the person cannot see at that
        // point. Anything else replaces the float's content; floats offer no tab bands or splits.
        if (draggedFloat || (draggedPane && draggedPane->tile == *id)) return std::nullopt;
        return WorkspaceWindowDrop{WorkspaceWindowDrop::Replace{*id, frame->second}};
    }
    SlotDropRules rules;
    rules.tabRowOffsets = true;
    // At capacity no split is offered, and the edges of a pane then replace its window like the
    // middle does. Floats are not in the root and take up none of this room.
    rules.splitsAllowed = int(layout.root.tileIDs().size()) < link_->capacity();
    rules.canvas = size;
    return slotDropTarget(layout, arrangement, point, unit, rules);
}

// Gives the frame both for the preview and for the drop, so the two agree. It must run while
// `drag_` is still set: the test for the remove zone reads it, and with no drag that zone counts
// as not hit.
std::optional<WorkspaceRect> WorkspaceDragController::floatDropFrame(const WorkspaceDrag& drag, WorkspacePoint point) const {
    if (drag.placement != WorkspacePlacement::floating) return std::nullopt;
    if (isOverCancelZone(point) || isOverRemoveZone(point)) return std::nullopt;
    const bool windowMode = link_->windowMode();
    const WorkspaceRect picture = windowMode ? pictureGlobal_ : desktopPictureGlobal_;
    if (!(picture.width > 0 && picture.height > 0) || !picture.contains(point)) return std::nullopt;
    const WorkspacePoint unit{(point.x - picture.x) / picture.width, (point.y - picture.y) / picture.height};
    // The unit point and the frame are fractions of the picture, so the size in points is passed
    // along to turn the item's aspect into a width and a height.
    const WorkspaceSize screen = windowMode ? link_->size() : picture.size();
    return WorkspaceFloat::defaultFrame(link_->itemAspect(drag.item), 0, unit, screen.width, screen.height);
}

std::optional<WorkspaceRect> WorkspaceDragController::floatDropPreview(WorkspacePoint point) const {
    if (!drag_) return std::nullopt;
    return floatDropFrame(*drag_, point);
}

// Clears `drag_`, so a caller that still needs the item, the location or the zone tests has to
// copy or evaluate them first.
void WorkspaceDragController::endDrag() {
    drag_.reset();
    placementSwitchProgress_ = 0;
    placementTipVisible_ = false;
    if (ringFade_) ringFade_->cancel();
    ringFade_.reset();
    link_->announceChange();
}

void WorkspaceDragController::publishAppDrop(const SenderAppItem& app, std::vector<CatalogWindowItem> windows,
                                             WorkspaceWindowDrop target, std::optional<WorkspacePoint> floatAt) {
    // The fresh ID makes two drops of the same app in the same place unequal, so the second is
    // seen as a new one. An earlier app drop that was not taken up is replaced.
    appDrop_ = WorkspaceAppDrop{randomUUIDText(), app, std::move(windows), std::move(target), floatAt};
    link_->log("drag: app handed on bundle=" + app.bundleID + " windows=" + std::to_string(appDrop_->windows.size()));
    link_->announceChange();
}

void WorkspaceDragController::forgetAppDrop() {
    if (!appDrop_) return;
    appDrop_.reset();
    link_->announceChange();
}

bool WorkspaceDragController::floatDraggedItem(const WorkspaceDrag::Item& item, std::optional<WorkspacePoint> at,
                                               bool useDefault) {
    // With the default asked for, no point is passed on and the link chooses the place. Only the
    // app drop below names a centre, (0.5, 0.5), because it is carried out later from what it
    // holds.
    const std::optional<WorkspacePoint> point = useDefault ? std::nullopt : at;
    return std::visit(Overloaded{
                          [&](const WorkspaceDrag::Pane& p) {
                              link_->floatPane(p.tile, p.tab, point);
                              return true;
                          },
                          [&](const WorkspaceDrag::Window& w) {
                              link_->floatWindow(w.window, point);
                              return true;
                          },
                          [&](const WorkspaceDrag::App& a) {
                              auto windows = link_->appWindows(a.app);
                              if (windows.size() == 1) {
                                  link_->floatWindow(windows.front(), point);
                                  return true;
                              }
                              // Noted before the list is moved away. An app without windows is
                              // handed on all the same, but the result is false because nothing
                              // could land.
                              const bool any = !windows.empty();
                              publishAppDrop(a.app, std::move(windows),
                                             WorkspaceWindowDrop{WorkspaceWindowDrop::Replace{kDesktopTile, {0, 0, 1, 1}}},
                                             useDefault ? std::optional(WorkspacePoint{0.5, 0.5}) : at);
                              return any;
                          },
                          [](const WorkspaceDrag::Float&) { return false; },
                      },
                      item);
}

// Ends the drag and carries out what the pointer is over. The order is cancel, a tab that is no
// longer the one grabbed, remove, a floating drop, the float zone, and last a target in the
// layout. Each way out calls `endDrag` once, before the layout is changed. True means that
// something was done or handed on.
bool WorkspaceDragController::finishDrag() {
    placementSwitchProgress_ = 0;
    if (!drag_) return false;
    // A copy, because `endDrag` clears the member while the item is still needed for the drop.
    const WorkspaceDrag drag = *drag_;
    const WorkspacePoint p = drag.location;
    if (isOverCancelZone(p)) {
        link_->log("drag: cancelled " + WorkspaceDrag::describe(drag.item));
        endDrag();
        return false;
    }
    if (auto* pane = paneItem(drag.item); pane && pane->tab) {
        const WorkspaceLayout& layout = link_->layout();
        auto tile = layout.tiles.find(pane->tile);
        // An index in range is not enough: when a tab before it was closed, the same index names
        // its neighbour. The comparison with the source from the start of the drag keeps the drop
        // from moving or removing the wrong tab.
        const bool valid = tile != layout.tiles.end() && *pane->tab >= 0 && size_t(*pane->tab) < tile->second.tabs.size() &&
                           drag.tabSource == tile->second.tabs[size_t(*pane->tab)];
        if (!valid) {
            link_->log("drag: abandoned (tab changed) item=" + WorkspaceDrag::describe(drag.item));
            endDrag();
            return false;
        }
    }
    if (isOverRemoveZone(p)) {
        endDrag();
        if (auto* f = floatItem(drag.item)) {
            removeFloat(f->tile);
        } else if (auto* pane = paneItem(drag.item)) {
            const std::string id = pane->tile;
            if (pane->tab) {
                const int tab = *pane->tab;
                // The function captures locals by reference, so it is valid only while this call
                // runs. It gets the layout to change as its argument rather than using one read
                // earlier.
                link_->commit([&](const WorkspaceLayout& layout) { return layout.removingTab(id, tab); });
            } else {
                link_->commit([&](const WorkspaceLayout& layout) { return layout.removing(id); });
            }
        }
        return true;
    }
    if (drag.placement == WorkspacePlacement::floating) {
        // Evaluated before `endDrag`, since the zone tests inside need the drag.
        const auto frame = floatDropFrame(drag, p);
        endDrag();
        if (!frame) return false;
        // The centre of the previewed frame is passed on, not the pointer. A frame at 0.2 with a
        // width of 0.4 gives 0.4 across.
        return floatDraggedItem(drag.item, WorkspacePoint{frame->x + frame->width / 2, frame->y + frame->height / 2}, false);
    }
    if (isOverFloatZone(p) && allowsPlacement(drag.item, WorkspacePlacement::floating)) {
        endDrag();
        return floatDraggedItem(drag.item, std::nullopt, true);
    }
    // Also evaluated before `endDrag`: without `drag_` a float would get a replacing target
    // instead of a tab, and the desktop would offer no target at all.
    const auto target = resolveDropTarget(p, kDropRowUnit);
    endDrag();
    if (!target) return false;
    link_->log("drag: drop " + WorkspaceDrag::describe(drag.item) + " on " + target->description());
    return std::visit(Overloaded{
                          [&](const WorkspaceDrag::Pane& pane) {
                              // A floating tile's label drags the float itself: let go over the panes, it docks.
                              if (!pane.tab && isFloatingTile(pane.tile, link_->layout().floats)) {
                                  dockFloat(pane.tile, *target);
                                  return true;
                              }
                              // A tab let go on the tab row of its own pane changes places there;
                              // `p.x` is compared with the label frames, which must be in the same
                              // window coordinates. Dropped where it already stands, it changes
                              // nothing and the result is false.
                              if (auto* tab = std::get_if<WorkspaceWindowDrop::Tab>(&target->value);
                                  pane.tab && tab && tab->tile == pane.tile)
                                  return reorderTab(pane.tile, *pane.tab, p.x);
                              link_->movePaneContent(pane.tile, pane.tab, !pane.tab, *target);
                              return true;
                          },
                          [&](const WorkspaceDrag::App& a) {
                              auto windows = link_->appWindows(a.app);
                              // Only a single window can be placed directly. With none or several,
                              // the target is kept in the app drop, so that a window chosen later
                              // can still land where the app was let go.
                              if (windows.size() == 1) return link_->placeWindowAtTarget(windows.front(), *target);
                              const bool any = !windows.empty();
                              publishAppDrop(a.app, std::move(windows), *target, std::nullopt);
                              return any;
                          },
                          [&](const WorkspaceDrag::Float& f) {
                              dockFloat(f.tile, *target);
                              return true;
                          },
                          [&](const WorkspaceDrag::Window& w) {
                              return link_->canPlaceWindow(w.window) && link_->placeWindowAtTarget(w.window, *target);
                          },
                      },
                      drag.item);
}

void WorkspaceDragController::abandonDrag(const std::string& reason) {
    // Does nothing when neither a drag nor a float move is under way, so it can be called for
    // events that may or may not interrupt one.
    if (!floatGesture_ && !drag_ && !dockingFloat_) return;
    const std::string item = drag_ ? WorkspaceDrag::describe(drag_->item).substr(0, 40) : "-";
    link_->log("drag: abandoned (" + reason + ") item=" + item + " docking=" + dockingFloat_.value_or("-") +
               " float=" + floatGesture_.value_or("-"));
    if (dockingFloat_) cancelFloatDocking(*dockingFloat_);
    if (drag_) endDrag();
    if (!floatGesture_) return;
    // A copy, because `endFloatMove` takes the name by reference and resets `floatGesture_` while
    // it still needs it.
    const std::string tile = *floatGesture_;
    endFloatMove(tile, std::nullopt);
}

void WorkspaceDragController::removeFloat(const std::string& tile) {
    if (!isFloatingTile(tile, link_->layout().floats)) return;
    // Full screen is left while the tile still exists, and the focus moves once the layout no
    // longer has the float.
    link_->leaveLocalFullscreen(tile);
    link_->commit([&](const WorkspaceLayout& layout) { return layout.removing(tile); });
    link_->moveFocusOffFloat(tile);
}

bool WorkspaceDragController::reorderTab(const std::string& tile, int tab, double x) {
    const PaneState* state = pane(tile);
    const WorkspaceLayout& layout = link_->layout();
    auto found = layout.tiles.find(tile);
    if (!state || state->tabLabelFrames.empty() || found == layout.tiles.end() || found->second.tabs.size() < 2)
        return false;
    const std::map<int, WorkspaceRect>& frames = state->tabLabelFrames;
    std::vector<double> middles;
    // A middle is needed for each tab, in tab order, so one missing label gives up the whole
    // reorder rather than shifting the indexes. A label at x 100 with a width of 80 has its middle
    // at 140.
    for (size_t i = 0; i < found->second.tabs.size(); ++i) {
        auto frame = frames.find(int(i));
        if (frame == frames.end()) return false;
        middles.push_back(frame->second.x + frame->second.width / 2);
    }
    const int to = tabReorderIndex(tab, middles, x);
    // Returning here keeps a tab dropped in its own place from committing a layout that did not
    // change.
    if (to == tab) return false;
    return link_->commit([&](const WorkspaceLayout& layout) { return layout.movingTab(tile, tab, to); });
}

void WorkspaceDragController::dockFloat(const std::string& tile, WorkspaceWindowDrop target) {
    const WorkspaceLayout& layout = link_->layout();
    if (!isFloatingTile(tile, layout.floats)) return;
    // The layout is read again at the drop because it has to have room now. A split against a slot
    // without a tile is left as it is, since there is no pane to join.
    if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&target.value);
        split && int(layout.root.tileIDs().size()) >= link_->capacity()) {
        // No room for another pane: the float joins the pane it was split against.
        if (auto held = layout.root.slotTile(split->index); held && *held)
            target.value = WorkspaceWindowDrop::Tab{**held, split->preview};
    }
    link_->leaveLocalFullscreen(tile);
    link_->commit([&](const WorkspaceLayout& layout) { return layout.landingFloat(tile, target); });
    link_->focus(tile, false);
}

void WorkspaceDragController::keepDragInPanes() {
    // Unlike `switchPlacement`, this neither logs nor announces the change.
    if (drag_) drag_->placement = WorkspacePlacement::pane;
}

// ---- A float moved by its label.

void WorkspaceDragController::beginFloatMove(const std::string& tile) {
    // Notes the whole layout as it stands before the first step. `endFloatMove` hands it over as
    // the state to go back to, and `finishFloatMove` compares with it to tell whether anything
    // moved.
    const WorkspaceLayout& saved = link_->saved();
    if (!isFloatingTile(tile, saved.floats)) return;
    floatGesture_ = tile;
    floatGestureStart_ = saved;
    // The float is lifted out of the sender's picture while it moves, once a fresh still of it is here.
    liftFloat(tile);
    // `liftFloat` has already marked the lift as wanted, so the answer to this request, arriving
    // in `applyBackdrop`, completes it.
    if (!isLifted(tile)) askForBackdrop(tile);
    link_->announceChange();
}

void WorkspaceDragController::endFloatMove(const std::string& tile, std::optional<WorkspaceRect> frame) {
    // Without a frame the saved layout is taken as it is, because `moveFloat` has already written
    // each step into it. A given frame is fitted to the screen first.
    WorkspaceLayout result = link_->saved();
    if (frame) {
        const WorkspaceSize size = link_->size();
        result = result.movingFloat(tile, WorkspaceFloat::fittedToScreen(frame->x, frame->y, frame->width, frame->height,
                                                                         size.width, size.height));
    }
    // The whole move is one step back, to the layout it began from.
    std::optional<WorkspaceLayout> before;
    // The starting layout is used only when this tile owns the gesture; otherwise no earlier
    // layout is passed on. It has to be taken before the fields are reset just below.
    if (floatGesture_ == tile) before = std::move(floatGestureStart_);
    floatGesture_.reset();
    floatGestureStart_.reset();
    if (floatMove_ && floatMove_->id == tile) floatMove_.reset();
    if (dockingFloat_ == tile) dockingFloat_.reset();
    // Put down: it lands until the sender shows it in its picture again.
    if (auto found = panes_.find(tile); found != panes_.end()) {
        // With the wish withdrawn, a still that arrives late does not lift the float again. The
        // landing time is set only for a float that was really lifted; `applyViewReport` clears it
        // later. One that was never lifted has nothing to land from.
        found->second.liftWanted = false;
        if (found->second.lifted) {
            found->second.lifted = false;
            found->second.landingSince = link_->now();
        }
        prune(tile);
    }
    link_->endGesture(std::move(result), before);
    link_->announceChange();
}

void WorkspaceDragController::grabFloat(const std::string& tile, WorkspacePoint at, double time) {
    // One gesture at a time: a second grab would overwrite the start that the first one needs for
    // its undo step and for docking.
    if (floatGesture_ || drag_) return;
    const WorkspaceLayout& saved = link_->saved();
    auto own = std::find_if(saved.floats.begin(), saved.floats.end(), [&](const WorkspaceFloat& f) { return f.tile == tile; });
    if (own == saved.floats.end()) return;
    // The move starts from the frame shown, which the canvas may have fitted.
    const WorkspaceArrangement arranged = link_->arrangement();
    auto shown = arranged.frames.find(tile);
    floatGrabFrame_ = shown != arranged.frames.end() ? shown->second : own->frame;
    floatGrab_ = at;
    // Two frames are kept on purpose. `floatGrabFrame_` is the one shown and the base for each
    // step; the move holds the saved frame and the place in the list, which are what docking
    // restores. The move also has its own circle, apart from the one `beginDrag` resets.
    floatMove_ = WorkspaceFloatMove{tile, own->frame, int64_t(own - saved.floats.begin()), false, circling_.reset()};
    floatMove_->circling.add(at.x, at.y, time);
    link_->log("drag: begin float move " + tile);
    beginFloatMove(tile);
}

void WorkspaceDragController::moveFloat(WorkspacePoint to, double time) {
    if (!floatMove_ || floatGesture_ != floatMove_->id) return;
    // The point goes to the move's own circle in both states, which is how the second circle is
    // noticed while docking. The switch happens before the state is read below, so the same point
    // is already handled in the new way.
    if (floatMove_->circling.add(to.x, to.y, time)) switchFloatDocking(to);
    if (floatMove_->docking) {
        moveDrag(to, time);
        return;
    }
    const WorkspaceRect& picture = pictureGlobal_;
    if (!(picture.width > 0 && picture.height > 0)) return;
    const WorkspaceRect& from = floatGrabFrame_;
    const WorkspaceSize size = link_->size();
    // Each step is measured from the grab, not from the step before, so rounding and fitting do
    // not add up, and a pointer that overshot the edge finds the float under it again on the way
    // back. On a picture 1000 wide, moving from 400 to 500 takes a float at 0.2 to 0.3.
    const WorkspaceRect frame =
        WorkspaceFloat::fittedToScreen(from.x + (to.x - floatGrab_.x) / picture.width, from.y + (to.y - floatGrab_.y) / picture.height,
                                       from.width, from.height, size.width, size.height);
    // Moved where it lies in the stacking order: a float over it stays over it.
    WorkspaceLayout moved = link_->saved().movingFloat(floatMove_->id, frame);
    // A step that leaves the layout as it was, such as pushing on against an edge, is neither sent
    // nor announced.
    if (moved == link_->saved()) return;
    link_->replaceSaved(std::move(moved));
    // The sender follows the float while it moves, though not at every step of the pointer.
    if (!throttledSendPending_) {
        // The first step starts the wait and later ones find the flag set, so there is one send
        // per interval. It goes out at the end of the interval and therefore covers the steps made
        // in between.
        throttledSendPending_ = true;
        floatMoveSend_ = main_.schedule(kFloatMoveSendInterval, [weak = std::weak_ptr<WorkspaceDragController*>(self_)] {
            auto self = weak.lock();
            if (!self) return;
            (*self)->throttledSendPending_ = false;
            (*self)->link_->sendLayoutNow();
        });
    }
    link_->announceChange();
}

void WorkspaceDragController::switchFloatDocking(WorkspacePoint at) {
    // Requires `floatMove_` to be set. The gesture and its starting layout stay in place through
    // both directions; only the drag is begun or ended, so the person can circle back and forth
    // within one move.
    WorkspaceFloatMove& move = *floatMove_;
    move.docking = !move.docking;
    const WorkspaceDrag::Item item = WorkspaceDrag::Float{move.id};
    link_->log(std::string("drag: placement ") + (move.docking ? "pane " : "float ") + WorkspaceDrag::describe(item));
    if (move.docking) {
        dockingFloat_ = move.id;
        beginDrag(item, WorkspacePlacement::pane, at);
    } else {
        dockingFloat_.reset();
        endDrag();
    }
}

void WorkspaceDragController::restoreGrabbedFloat(const WorkspaceFloatMove& move) {
    const WorkspaceLayout& saved = link_->saved();
    if (!isFloatingTile(move.id, saved.floats)) return;
    // Puts the float back to the frame and place noted when it was grabbed, so that docking starts
    // from there. It must run while `floatGestureStart_` is still held, since the tuck is read
    // from it.
    WorkspaceLayout restored = saved.restoringFloatMove(move);
    // A float parked against an edge before it was grabbed is parked there again.
    if (floatGestureStart_)
        if (auto before = floatForTile(move.id, floatGestureStart_->floats))
            for (auto& f : restored.floats)
                if (f.tile == move.id) f.tuck = before->tuck;
    link_->replaceSaved(std::move(restored));
}

bool WorkspaceDragController::finishFloatMove() {
    if (!floatMove_) return false;
    const WorkspaceFloatMove move = *floatMove_;
    const std::string tile = move.id;
    if (!move.docking) {
        // Compared before `endFloatMove`, which gives the starting layout away. A grab without
        // movement returns false.
        const bool moved = floatGestureStart_ && !(*floatGestureStart_ == link_->saved());
        link_->log("drag: float move ended " + tile + (moved ? "" : " unmoved"));
        endFloatMove(tile, std::nullopt);
        return moved;
    }
    // Docked from where it was grabbed: the dock alone is the step back.
    floatMove_.reset();
    dockingFloat_.reset();
    restoreGrabbedFloat(move);
    const bool dropped = finishDrag();
    // The layout is asked, not `dropped`: a drop that was cancelled or found no target leaves the
    // tile floating, and its gesture then ends as a normal move would. Otherwise it was docked or
    // removed, and the gesture is cleared here with no landing to wait for.
    if (isFloatingTile(tile, link_->saved().floats)) {
        endFloatMove(tile, std::nullopt);
        return dropped;
    }
    floatGesture_.reset();
    floatGestureStart_.reset();
    dropFloatLift(tile);
    link_->announceChange();
    return dropped;
}

void WorkspaceDragController::cancelFloatDocking(const std::string& tile) {
    // Acts only when the docking and the move both belong to this tile.
    if (dockingFloat_ != tile || !floatMove_ || floatMove_->id != tile) return;
    const WorkspaceFloatMove move = *floatMove_;
    if (drag_) endDrag();
    // The float goes back first, so that the check of the undo step that follows sees the layout
    // with the restore already in it.
    restoreGrabbedFloat(move);
    link_->dropUndoStepIfUnchanged();
    dockingFloat_.reset();
    floatMove_.reset();
    if (isFloatingTile(tile, link_->saved().floats)) {
        endFloatMove(tile, std::nullopt);
        return;
    }
    dropFloatLift(tile);
    link_->endGesture(link_->saved(), std::nullopt);
    link_->announceChange();
}

void WorkspaceDragController::forgetFloatMove() {
    // Lets go of the move without finishing it: no undo step is made, the saved layout keeps the
    // last position, and the tile's lift is left for the caller.
    floatGesture_.reset();
    floatGestureStart_.reset();
    floatMove_.reset();
    dockingFloat_.reset();
}

void WorkspaceDragController::dropFloatLift(const std::string& tile) {
    // Clears the landing too, unlike `endFloatMove`, which starts one: a tile that is no longer
    // floating would otherwise count as landing.
    auto found = panes_.find(tile);
    if (found == panes_.end()) return;
    found->second.liftWanted = false;
    found->second.lifted = false;
    found->second.landingSince.reset();
    prune(tile);
}

// ---- Backdrops and lifted floats.

void WorkspaceDragController::askForBackdrop(const std::string& tile) {
    if (!link_->windowMode()) return;
    const WorkspaceLayout& layout = link_->layout();
    auto found = layout.tiles.find(tile);
    // A tile without a source, or one that shows the overview, is never asked for. `ask` can also
    // hold a request back, and then nothing is sent.
    if (found == layout.tiles.end() || !found->second.source || showsOverview(found->second)) return;
    if (auto request = backdrops_.ask(tile, link_->now())) link_->send(TileBackdrops::requestMessage(tile, *request));
}

const TileBackdrop* WorkspaceDragController::backdrop(const std::string& tile) const {
    const WorkspaceLayout& layout = link_->layout();
    auto found = layout.tiles.find(tile);
    if (found == layout.tiles.end() || !found->second.source) return nullptr;
    // The still is looked up together with the window the tile shows now, so one taken before the
    // tile changed its window is not returned. It can be old; `hasFreshBackdrop` adds the test for
    // age.
    return backdrops_.showing(tile, found->second.source->windowID);
}

bool WorkspaceDragController::hasFreshBackdrop(const std::string& tile) const {
    const TileBackdrop* held = backdrop(tile);
    return held && TileBackdrops::isFresh(*held, link_->now());
}

void WorkspaceDragController::liftFloat(const std::string& tile) {
    const WorkspaceLayout& layout = link_->layout();
    if (!isFloatingTile(tile, layout.floats)) return;
    auto found = layout.tiles.find(tile);
    if (found != layout.tiles.end() && showsOverview(found->second)) return;
    PaneState& state = panes_[tile];
    // The wish is recorded before the conditions are tested. When the still is missing or too old,
    // the function stops here, and `applyBackdrop` calls it again once a new one has arrived.
    state.liftWanted = true;
    if (!link_->canLiftFloats() || state.lifted || !hasFreshBackdrop(tile)) return;
    state.lifted = true;
    // A float picked up again while it lands stops landing. A settling task that is still pending
    // then finds a different start time and leaves it alone. Both fields are set before the layout
    // is sent, so the send already sees the float as lifted.
    state.landingSince.reset();
    link_->sendLayoutNow();
    link_->announceChange();
}

bool WorkspaceDragController::isViewComposed(const std::string& tile) const {
    auto given = link_->viewEpoch(tile);
    // A tile that was given no epoch has nothing to wait for and counts as composed. Otherwise the
    // last reported epoch must have reached the given one, and a tile without a report counts as
    // 0: with 5 given, 4 is not enough and 5 is.
    if (!given) return true;
    auto composed = composedViewEpochs_.find(tile);
    return (composed == composedViewEpochs_.end() ? 0 : composed->second) >= *given;
}

bool WorkspaceDragController::isLifted(const std::string& tile) const {
    const PaneState* state = pane(tile);
    return state && state->lifted;
}

std::set<std::string> WorkspaceDragController::liftedFloats() const {
    std::set<std::string> out;
    for (const auto& [tile, state] : panes_)
        if (state.lifted) out.insert(tile);
    return out;
}

std::map<std::string, double> WorkspaceDragController::landingFloats() const {
    std::map<std::string, double> out;
    for (const auto& [tile, state] : panes_)
        if (state.landingSince) out.emplace(tile, *state.landingSince);
    return out;
}

void WorkspaceDragController::applyBackdrop(const WorkspaceEvent::Backdrop& event) {
    // Stills are kept only for tiles of the layout: a peer naming other tiles fills no memory.
    const WorkspaceLayout& layout = link_->layout();
    auto tile = layout.tiles.find(event.tile);
    if (tile == layout.tiles.end()) return;
    const auto& source = tile->second.source;
    // A window ID of 0 names no window and is accepted for the tile as it is. Any other must match
    // the tile's present source, or a late answer would show a window that has since been
    // replaced.
    const bool sameWindow = event.windowID == 0 || (source && event.windowID == source->windowID);
    if (!sameWindow) return;
    // Decoding comes after the cheap checks and within a size limit. An image that does not decode
    // leaves the earlier still in place.
    SharedPicture image = decodeThumbnailImage(event.jpeg, TileBackdrops::kDecodeLimit);
    if (!image) return;
    const double at = link_->now();
    if (auto asked = backdrops_.askedAt(event.tile))
        link_->log("workspace: backdrop " + event.tile + " " + std::to_string(image->width) + "x" +
                   std::to_string(image->height) + " after " + std::to_string(int64_t((at - *asked) * 1000)) + " ms" +
                   (link_->zooming(event.tile) ? " (mid-gesture)" : ""));
    // Each new still is also the moment to drop those of tiles that have left the layout, so the
    // store does not outgrow it.
    backdrops_.keepOnly([&layout](const std::string& id) { return layout.tiles.count(id) > 0; });
    backdrops_.store(event.tile, TileBackdrop{event.windowID, std::move(image), event.stale, at});
    const PaneState* state = pane(event.tile);
    // Completes a lift that was waiting for this still, but only while the person still holds this
    // very float; one already let go stays in the sender's picture.
    if (floatGesture_ == event.tile && state && state->liftWanted) liftFloat(event.tile);
}

void WorkspaceDragController::applyViewReport(const std::map<std::string, int64_t>& epochs) {
    mergeComposedViewEpochs(composedViewEpochs_, epochs);
    // Kept only for tiles of the layout: a peer naming other tiles fills no memory.
    const WorkspaceLayout& layout = link_->layout();
    std::erase_if(composedViewEpochs_, [&layout](const auto& entry) { return !layout.tiles.count(entry.first); });
    for (const auto& [tile, state] : panes_) {
        // Only a tile named in this report can settle, and only when its epoch has caught up. An
        // older report leaves the landing open for the next one.
        if (!state.landingSince || !epochs.count(tile) || !isViewComposed(tile)) continue;
        // A landing begun again before this runs is not cut short.
        main_.schedule(kLandingSettle, [weak = std::weak_ptr<WorkspaceDragController*>(self_), tile = tile,
                                        began = *state.landingSince] {
            auto self = weak.lock();
            if (!self) return;
            WorkspaceDragController& drags = **self;
            auto found = drags.panes_.find(tile);
            // The entry is looked up anew because it may have been pruned during the wait. Several
            // reports can schedule several tasks for one landing: the first clears the time, and
            // the others no longer find the one they noted.
            if (found == drags.panes_.end() || found->second.landingSince != began) return;
            found->second.landingSince.reset();
            drags.prune(tile);
            drags.link_->announceChange();
        });
    }
}

void WorkspaceDragController::forgetFloat(const std::string& tile) {
    // The still goes along with the lift, so a tile that later uses the same ID has to ask for a
    // new one.
    backdrops_.forget(tile);
    if (auto found = panes_.find(tile); found != panes_.end()) {
        found->second.lifted = false;
        found->second.liftWanted = false;
        prune(tile);
    }
}

void WorkspaceDragController::endSession() {
    // The move is dropped without an undo step or a send. This comes before `endDrag`, so that
    // whoever reacts to its announcement finds no float move under way.
    forgetFloatMove();
    // What was dragged belonged to the connection: nothing is left to drop it on.
    if (drag_) endDrag();
    for (auto it = panes_.begin(); it != panes_.end();) {
        it->second.lifted = false;
        it->second.liftWanted = false;
        // Clearing the time also disarms settling tasks that are still scheduled. The entry itself
        // goes only when it is empty; one with tab label frames or a row offset stays.
        it->second.landingSince.reset();
        it = it->second.holdsNothing() ? panes_.erase(it) : std::next(it);
    }
    backdrops_.clear();
}

}  // namespace velkora
