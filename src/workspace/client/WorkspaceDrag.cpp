// The drag over the workspace picture: how it begins, which drop zones apply to it, the drop target under
// the pointer (the same for the overlay's preview and the drop), the circle that switches it between a
// pane and a floating window with its ring, and the drop that ends it.
#include "workspace/client/WorkspaceDrag.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "foundation/Overloaded.h"
#include "foundation/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {

namespace {

// A zone tested with this much room around it, so a finger near its edge still counts.
constexpr double kZoneSlack = 8;

// Moves the corner out by the slack and adds it twice to each side, so the centre stays put: a
// zone at (10, 10) of 100 by 40 becomes one at (2, 2) of 116 by 56.
WorkspaceRect grown(const WorkspaceRect& r) {
    return {r.x - kZoneSlack, r.y - kZoneSlack, r.width + 2 * kZoneSlack, r.height + 2 * kZoneSlack};
}

// The width is tested before growing. A zone of no size would otherwise turn into one of 16 by 16
// around its corner and catch drops there.
bool zoneHolds(const WorkspaceRect& zone, WorkspacePoint p) { return zone.width > 0 && grown(zone).contains(p); }

WorkspacePlacement otherPlacement(WorkspacePlacement placement) {
    return placement == WorkspacePlacement::pane ? WorkspacePlacement::floating : WorkspacePlacement::pane;
}

// Null when the item is of another kind, so callers use the one result both as the test and as the
// access.
const WorkspaceDrag::Pane* paneItem(const WorkspaceDrag::Item& item) { return std::get_if<WorkspaceDrag::Pane>(&item); }
const WorkspaceDrag::Float* floatItem(const WorkspaceDrag::Item& item) { return std::get_if<WorkspaceDrag::Float>(&item); }

}  // namespace

// Text for the log only. A whole pane reads "pane w2", and its second tab "pane w2 tab 1", as tab
// indices start at 0.
std::string WorkspaceDrag::describe(const Item& item) {
    return std::visit(Overloaded{
                          [](const Window& w) { return "window " + std::to_string(w.window.id); },
                          [](const Pane& p) { return "pane " + p.tile + (p.tab ? " tab " + std::to_string(*p.tab) : ""); },
                          [](const App& a) { return "app " + a.app.bundleID; },
                          [](const Float& f) { return "float " + f.tile; },
                      },
                      item);
}

// The zones must be in the same coordinates as the drag's location, which is tested against them
// without conversion. A zone of zero width takes no drops.
void WorkspaceModel::setDropZones(const WorkspaceRect& cancel, const WorkspaceRect& floatZone, const WorkspaceRect& remove) {
    cancelZoneGlobal_ = cancel;
    floatZoneGlobal_ = floatZone;
    removeZoneGlobal_ = remove;
}

// Replaces all label frames of the tile at once. An empty map removes the entry, and reorderTab
// then refuses to move that tile's tabs.
void WorkspaceModel::setTabLabelFrames(const std::string& tile, std::map<int, WorkspaceRect> frames) {
    if (frames.empty()) tabLabelFrames_.erase(tile);
    else tabLabelFrames_[tile] = std::move(frames);
}

// The offset moves the second tab band in paneDropTarget down from the top of the pane, and is in
// the same unit as the pane frames there. Without a value only the band at the top remains.
void WorkspaceModel::setTabRowOffset(const std::string& tile, std::optional<double> offset) {
    if (offset) tabRowOffsets_[tile] = *offset;
    else tabRowOffsets_.erase(tile);
}

// Panes and floats begin as pane drags whatever the setting says, so that dragging one rearranges
// it. For windows and apps only the stored text "float" starts a floating drag; an unset or
// different value gives a pane.
WorkspacePlacement WorkspaceModel::defaultPlacement(const WorkspaceDrag::Item& item) const {
    if (paneItem(item) || floatItem(item)) return WorkspacePlacement::pane;
    if (!floatsAllowedHere_ || !defaults_) return WorkspacePlacement::pane;
    return defaults_->optionalString(kDefaultPlacementKey) == "float" ? WorkspacePlacement::floating
                                                                       : WorkspacePlacement::pane;
}

// Pane placement is allowed for every item. Floating needs floats to be available and then depends
// on the item. A dragged float gets false: it floats already, so circling has nothing to switch it
// to.
bool WorkspaceModel::allowsPlacement(const WorkspaceDrag::Item& item, WorkspacePlacement placement) const {
    if (placement != WorkspacePlacement::floating) return true;
    if (!floatsAvailable()) return false;
    return std::visit(Overloaded{
                          [](const WorkspaceDrag::Window& w) {
                              return WorkspaceSource::kindOf(w.window.id) == WorkspaceSource::Kind::window;
                          },
                          [this](const WorkspaceDrag::Pane& p) { return canFloatPane(p.tile, p.tab); },
                          [](const WorkspaceDrag::App&) { return true; },
                          [](const WorkspaceDrag::Float&) { return false; },
                      },
                      item);
}

// Starts from a clean state: circling, ring and fade timer left from an earlier drag are cleared.
// The placement comes from the caller or else from the setting, and is lowered to pane if the item
// may not float.
void WorkspaceModel::beginDrag(const WorkspaceDrag::Item& item, std::optional<WorkspacePlacement> placement,
                               WorkspacePoint location) {
    WorkspaceDrag drag{item, location, std::nullopt, placement.value_or(defaultPlacement(item))};
    // Keeps what the dragged tab shows, because its index alone can come to mean another tab if
    // the layout changes during the drag. canRemoveDrag and finishDrag compare against it. An
    // index out of range leaves it empty.
    if (auto* pane = paneItem(item); pane && pane->tab) {
        auto tile = layout_.tiles.find(pane->tile);
        if (tile != layout_.tiles.end() && *pane->tab >= 0 && size_t(*pane->tab) < tile->second.tabs.size())
            drag.tabSource = tile->second.tabs[size_t(*pane->tab)];
    }
    if (drag.placement == WorkspacePlacement::floating && !allowsPlacement(item, WorkspacePlacement::floating))
        drag.placement = WorkspacePlacement::pane;
    drag_ = std::move(drag);
    circling_ = circling_.reset();
    placementSwitchProgress_ = 0;
    if (ringFade_) ringFade_->cancel();
    ringFade_.reset();
    // Shown only for an item that can float, as the tip is of no use for others. The flag is
    // stored as the tip appears, so later drags do not bring it up again.
    if (allowsPlacement(item, WorkspacePlacement::floating) && defaults_ && !defaults_->boolean(kCircleTipShownKey, false)) {
        defaults_->setBool(kCircleTipShownKey, true);
        placementTipVisible_ = true;
    }
    if (log) log("drag: begin " + WorkspaceDrag::describe(item) + " placement=" + std::string(rawValue(drag_->placement)));
    announceChange();
}

// Each point goes into the circling path, even when a switch is not allowed. The progress shown
// stays 0 in that case, so no ring promises a switch that would not come.
void WorkspaceModel::moveDrag(WorkspacePoint to, double time) {
    if (!drag_) return;
    drag_->location = to;
    const bool circled = circling_.add(to.x, to.y, time);
    const bool mayFlip = allowsPlacement(drag_->item, otherPlacement(drag_->placement));
    placementSwitchProgress_ = mayFlip ? circling_.progress : 0;
    if (placementSwitchProgress_ > 0) restartRingFade();
    // mayFlip was worked out above for the placement before this point. switchPlacement checks
    // again, as it can also be called on its own.
    if (circled && mayFlip) switchPlacement();
    announceChange();
}

// Returns true only if the placement really changed. Without a drag, or when the item may not take
// the other placement, nothing is altered or announced.
bool WorkspaceModel::switchPlacement() {
    if (!drag_) return false;
    const WorkspacePlacement target = otherPlacement(drag_->placement);
    if (!allowsPlacement(drag_->item, target)) return false;
    drag_->placement = target;
    if (log) log("drag: placement " + std::string(rawValue(target)) + " " + WorkspaceDrag::describe(drag_->item));
    announceChange();
    return true;
}

// Called for each move that shows progress, so the timer keeps being pushed back and fires only
// once the circling has paused. With a quiet time of 0.5 seconds it is set for 0.55; the extra
// 0.05 lets the age test in the callback pass.
void WorkspaceModel::restartRingFade() {
    if (ringFade_) ringFade_->cancel();
    const double quiet = circling_.quiet;
    const auto after = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(quiet + 0.05));
    ringFade_ = main_.schedule(after, [weak = std::weak_ptr<WorkspaceModel*>(self_)] {
        auto self = weak.lock();
        if (!self) return;
        WorkspaceModel& model = **self;
        // An empty path counts as infinitely old, so the ring is cleared. back() is not called in
        // that case, since there would be no element to read.
        const double newest = model.circling_.path.empty() ? -std::numeric_limits<double>::infinity()
                                                           : model.circling_.path.back().t;
        // Moves that show no progress add points without restarting the timer, so one may be newer
        // than the timer assumes. The ring is then left as it is.
        if (model.mediaNow() - newest <= model.circling_.quiet) return;
        model.placementSwitchProgress_ = 0;
        model.announceChange();
    });
}

// Says whether the float zone applies. A drag already placed as floating is excluded, because
// letting go anywhere outside the cancel and remove zones floats it.
bool WorkspaceModel::canFloatDrag() const {
    return windowMode_ && drag_ && drag_->placement == WorkspacePlacement::pane && !floatItem(drag_->item) &&
           allowsPlacement(drag_->item, WorkspacePlacement::floating);
}

// A float or a whole pane follows canRemoveTile. A tab can be removed if the tile has at least two
// and the index still names the source noted when the drag began. Windows and apps dragged in are
// not in the layout, so there is nothing to remove.
bool WorkspaceModel::canRemoveDrag() const {
    if (!windowMode_ || !drag_) return false;
    if (auto* f = floatItem(drag_->item)) return canRemoveTile(f->tile);
    auto* pane = paneItem(drag_->item);
    if (!pane) return false;
    if (!pane->tab) return canRemoveTile(pane->tile);
    auto tile = layout_.tiles.find(pane->tile);
    if (tile == layout_.tiles.end()) return false;
    const auto& tabs = tile->second.tabs;
    const int index = *pane->tab;
    return tabs.size() > 1 && index >= 0 && size_t(index) < tabs.size() && drag_->tabSource &&
           tabs[size_t(index)] == *drag_->tabSource;
}

// A float can go at any time, but the last pane in the tree stays: with one pane and two floats,
// only the floats can be removed.
bool WorkspaceModel::canRemoveTile(const std::string& tile) const {
    if (!arranged_.tiles.count(tile)) return false;
    if (isFloatingTile(tile, arranged_.floats)) return true;
    return arranged_.root.tileIDs().size() > 1;
}

// Cancel comes before remove, and remove before float. The order is needed because the grown zones
// can overlap: two zones 10 apart each reach 8 further and share a strip of 6. A point there must
// mean one thing, for the preview and for the drop.
bool WorkspaceModel::isOverCancelZone(WorkspacePoint point) const { return zoneHolds(cancelZoneGlobal_, point); }

bool WorkspaceModel::isOverRemoveZone(WorkspacePoint point) const {
    return canRemoveDrag() && zoneHolds(removeZoneGlobal_, point) && !isOverCancelZone(point);
}

bool WorkspaceModel::isOverFloatZone(WorkspacePoint point) const {
    return canFloatDrag() && zoneHolds(floatZoneGlobal_, point) && !isOverCancelZone(point) && !isOverRemoveZone(point);
}

// Decides where a pane drop at this point would land. It reads drag_ through the zone tests and
// must run before the drag is ended. Empty means no target, which also covers floating drags, as
// they land on a frame and not on a pane.
std::optional<WorkspaceWindowDrop> WorkspaceModel::resolveDropTarget(WorkspacePoint point, double rowUnit) const {
    if (isOverCancelZone(point) || isOverRemoveZone(point) || isOverFloatZone(point)) return std::nullopt;
    if (drag_ && drag_->placement == WorkspacePlacement::floating) return std::nullopt;
    if (!windowMode_) return desktopDropTarget(point);
    const WorkspaceRect& picture = pictureGlobal_;
    if (!(picture.width > 0 && picture.height > 0) || !picture.contains(point)) return std::nullopt;
    // Turns the point into fractions of the picture, the unit of the slot frames: with the picture
    // at x 100 and 800 wide, x 500 becomes 0.5. The row unit is divided by the height because tab
    // bands are measured downwards.
    return paneDropTarget({(point.x - picture.x) / picture.width, (point.y - picture.y) / picture.height},
                          rowUnit / picture.height);
}

// Outside window mode only windows and apps have a target, and it is the mirrored desktop as a
// whole. The preview (0, 0, 1, 1) therefore covers the full picture, wherever in it the pointer
// is.
std::optional<WorkspaceWindowDrop> WorkspaceModel::desktopDropTarget(WorkspacePoint point) const {
    if (!drag_ || paneItem(drag_->item) || floatItem(drag_->item)) return std::nullopt;
    // A display goes beside the mirrored desktop only where that display's own pane is known, which this
    // receiver does not keep outside Window view.
    if (auto* w = std::get_if<WorkspaceDrag::Window>(&drag_->item);
        w && WorkspaceSource::kindOf(w->window.id) != WorkspaceSource::Kind::window)
        return std::nullopt;
    if (!(desktopPictureGlobal_.width > 0) || !desktopPictureGlobal_.contains(point)) return std::nullopt;
    return WorkspaceWindowDrop{WorkspaceWindowDrop::Replace{kDesktopTile, {0, 0, 1, 1}}};
}

// Floats are tested before slots because they lie over the panes. Within a pane the tab bands come
// first, then the edges that split it, and what remains replaces its content, or adds a tab when a
// float is dragged.
std::optional<WorkspaceWindowDrop> WorkspaceModel::paneDropTarget(WorkspacePoint point, double unit) const {
    const WorkspaceArrangement arrangement = arrangeWorkspace(layout_, hinge_, size_.width, size_.height);
    const WorkspaceDrag::Float* draggedFloat = drag_ ? floatItem(drag_->item) : nullptr;
    const WorkspaceDrag::Pane* draggedPane = drag_ ? paneItem(drag_->item) : nullptr;
    // Runs from the back of floatOrder, so where two floats overlap the later one gets the drop.
    for (auto id = arrangement.floatOrder.rbegin(); id != arrangement.floatOrder.rend(); ++id) {
        // The float being dragged lies under the pointer itself. Passing over it lets the pane
        // beneath be found.
        if (draggedFloat && draggedFloat->tile == *id) continue;
        auto frame = arrangement.frames.find(*id);
        if (frame == arrangement.frames.end() || !frame->second.contains(point)) continue;
        // A float cannot be dropped on another float, nor a pane on itself. Returning here also
        // keeps the drop from falling through to a pane hidden below.
        if (draggedFloat || (draggedPane && draggedPane->tile == *id)) return std::nullopt;
        return WorkspaceWindowDrop{WorkspaceWindowDrop::Replace{*id, frame->second}};
    }
    auto slot = std::find_if(arrangement.slotFrames.begin(), arrangement.slotFrames.end(),
                             [&](const WorkspaceRect& r) { return r.contains(point); });
    if (slot == arrangement.slotFrames.end()) return std::nullopt;
    const int index = int(slot - arrangement.slotFrames.begin());
    const WorkspaceRect frame = *slot;
    // Two levels of optional: the outer is empty when the tree has no such slot, the inner when
    // the slot is there but holds no tile.
    auto held = layout_.root.slotTile(index);
    if (!held) return std::nullopt;
    if (!*held) return WorkspaceWindowDrop{WorkspaceWindowDrop::EmptySlot{index, frame}};
    const std::string tileID = **held;
    auto tile = layout_.tiles.find(tileID);
    // A float dropped on a pane joins it as a tab rather than replacing its window.
    auto onPane = [&](WorkspaceWindowDrop drop) {
        if (auto* replace = std::get_if<WorkspaceWindowDrop::Replace>(&drop.value); replace && draggedFloat)
            drop.value = WorkspaceWindowDrop::Tab{replace->tile, replace->preview};
        return drop;
    };
    // A pane marked as emptied still counts as a tile to fill and keeps its ID. One without a
    // source that is not so marked is offered as an empty slot.
    if (tile == layout_.tiles.end() || !tile->second.source) {
        if (tile != layout_.tiles.end() && tile->second.emptied)
            return onPane({WorkspaceWindowDrop::Replace{tileID, frame}});
        return WorkspaceWindowDrop{WorkspaceWindowDrop::EmptySlot{index, frame}};
    }
    // The band is 1.6 row units high but at most a quarter of the pane. With a unit of 0.05, a
    // pane 0.5 high gets 0.08 and one 0.2 high gets 0.05, which leaves most of a low pane for the
    // other drops.
    const double band = std::min(0.25 * frame.height, 1.6 * unit);
    auto offset = tabRowOffsets_.find(tileID);
    const bool hasOffset = offset != tabRowOffsets_.end();
    // A row moved down from the top gets the full 1.6 units, even in a low pane where the band at
    // the top was cut to a quarter.
    const double shifted = hasOffset && offset->second > 0 ? std::max(band, 1.6 * unit) : band;
    double shift = 0;
    // Keeps the moved band inside the pane: with a height of 0.5, a band of 0.08 and an offset of
    // 0.45, the shift is held at 0.42. If the band is higher than the pane, the shift stays 0.
    if (hasOffset && offset->second >= 0 && frame.height - shifted >= 0) shift = std::min(frame.height - shifted, offset->second);
    // The top of the pane takes tabs even when the row has been moved, so this test comes before
    // the one for the moved band.
    if (point.y - frame.y <= band) return WorkspaceWindowDrop{WorkspaceWindowDrop::Tab{tileID, {frame.x, frame.y, frame.width, band}}};
    if (frame.y + shift <= point.y && point.y - (frame.y + shift) <= shifted)
        return WorkspaceWindowDrop{WorkspaceWindowDrop::Tab{tileID, {frame.x, frame.y + shift, frame.width, shifted}}};
    // Edges count only while the tree has room for another pane. In a full tree a drop at the edge
    // acts like one in the middle.
    if (int(layout_.root.tileIDs().size()) < capacity_) {
        auto edge = dropTarget(arrangement.slotFrames, std::nullopt, true, point, size_.width, size_.height);
        // The edge search looks at all slots and may answer with another one or another kind of
        // drop. Only a split of the slot under the pointer is taken.
        if (edge)
            if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&edge->value); split && split->index == index)
                return WorkspaceWindowDrop{*split};
    }
    return onPane({WorkspaceWindowDrop::Replace{tileID, frame}});
}

// The fade timer is cancelled too, so it cannot announce a change after the drag is over. drag_ is
// empty from here on, so whatever is needed from it has to be copied first.
void WorkspaceModel::endDrag() {
    drag_.reset();
    placementSwitchProgress_ = 0;
    if (ringFade_) ringFade_->cancel();
    ringFade_.reset();
    announceChange();
}

// Keeps the catalog's order. Without a catalog the list is empty, which callers treat like an app
// with no windows.
std::vector<CatalogWindowItem> WorkspaceModel::appWindows(const SenderAppItem& app) const {
    std::vector<CatalogWindowItem> out;
    if (!catalog()) return out;
    for (const auto& window : catalog()->windows)
        if (window.bundleID == app.bundleID) out.push_back(window);
    return out;
}

void WorkspaceModel::publishAppDrop(const SenderAppItem& app, std::vector<CatalogWindowItem> windows,
                                    WorkspaceWindowDrop target, std::optional<WorkspacePoint> floatAt) {
    // The fresh ID tells two drops of the same app on the same target apart.
    appDrop_ = WorkspaceAppDrop{randomUUIDText(), app, std::move(windows), std::move(target), floatAt};
    // The count is read from appDrop_ because windows has been moved into it.
    if (log) log("drag: app handed on bundle=" + app.bundleID + " windows=" + std::to_string(appDrop_->windows.size()));
    announceChange();
}

// With useDefault the point is withheld, so the float is placed without a position from the drag.
// An app with exactly one window floats it directly. With none or several it is handed on through
// appDrop_, and the result is true only if it had windows.
bool WorkspaceModel::floatDraggedItem(const WorkspaceDrag::Item& item, std::optional<WorkspacePoint> at, bool useDefault) {
    const std::optional<WorkspacePoint> point = useDefault ? std::nullopt : at;
    return std::visit(Overloaded{
                          [&](const WorkspaceDrag::Pane& p) {
                              floatPane(p.tile, p.tab, point);
                              return true;
                          },
                          [&](const WorkspaceDrag::Window& w) {
                              floatWindow(w.window, point);
                              return true;
                          },
                          [&](const WorkspaceDrag::App& a) {
                              auto windows = appWindows(a.app);
                              if (windows.size() == 1) {
                                  floatWindow(windows.front(), point);
                                  return true;
                              }
                              // Noted before the list is moved into publishAppDrop, after which it
                              // can no longer be asked.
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

// The checks run in order of precedence: cancel, a tab that has changed, remove, a floating drop,
// the float zone, and last a target among the panes. Zones and target are worked out while drag_
// is set, and each path ends the drag before it changes the layout. False means that nothing was
// placed.
bool WorkspaceModel::finishDrag() {
    placementSwitchProgress_ = 0;
    if (!drag_) return false;
    // A copy, because endDrag clears drag_ while the item is still needed to carry out the drop.
    const WorkspaceDrag drag = *drag_;
    const WorkspacePoint p = drag.location;
    if (isOverCancelZone(p)) {
        if (log) log("drag: cancelled " + WorkspaceDrag::describe(drag.item));
        endDrag();
        return false;
    }
    if (auto* pane = paneItem(drag.item); pane && pane->tab) {
        auto tile = layout_.tiles.find(pane->tile);
        // The tab must still be at its index and show what it did when the drag began. Otherwise
        // the edit would move or remove whichever tab has since taken its place.
        const bool valid = tile != layout_.tiles.end() && *pane->tab >= 0 && size_t(*pane->tab) < tile->second.tabs.size() &&
                           drag.tabSource == tile->second.tabs[size_t(*pane->tab)];
        if (!valid) {
            if (log) log("drag: abandoned (tab changed) item=" + WorkspaceDrag::describe(drag.item));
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
            // A dragged tab is removed alone and its tile stays. Without a tab index the whole
            // pane goes.
            if (pane->tab) {
                const int tab = *pane->tab;
                commitEdit([&](const WorkspaceLayout& layout) { return layout.removingTab(id, tab); });
            } else {
                commitEdit([&](const WorkspaceLayout& layout) { return layout.removing(id); });
            }
        }
        return true;
    }
    if (drag.placement == WorkspacePlacement::floating) {
        // The frame is worked out before the drag ends, and its centre is passed on as the
        // position: a frame at (0.2, 0.3) of 0.4 by 0.4 gives (0.4, 0.5). Without a frame the drop
        // does nothing.
        const auto frame = floatDropFrame(drag, p);
        endDrag();
        if (!frame) return false;
        return floatDraggedItem(drag.item, WorkspacePoint{frame->x + frame->width / 2, frame->y + frame->height / 2}, false);
    }
    if (isOverFloatZone(p) && allowsPlacement(drag.item, WorkspacePlacement::floating)) {
        endDrag();
        return floatDraggedItem(drag.item, std::nullopt, true);
    }
    // Resolved first because it reads drag_: after endDrag a dragged float would no longer be
    // recognised, and a drop on a pane would come out as a replacement and not as a tab.
    const auto target = resolveDropTarget(p, kDropRowUnit);
    endDrag();
    if (!target) return false;
    if (log) log("drag: drop " + WorkspaceDrag::describe(drag.item) + " on " + target->description());
    return std::visit(Overloaded{
                          [&](const WorkspaceDrag::Pane& pane) {
                              // A floating tile's label drags the float itself: let go over the panes, it docks.
                              if (!pane.tab && isFloatingTile(pane.tile, layout_.floats)) {
                                  dockFloat(pane.tile, *target);
                                  return true;
                              }
                              // A tab let go on a tab band of its own tile changes places within
                              // the row, and the pointer's x picks the place.
                              if (auto* tab = std::get_if<WorkspaceWindowDrop::Tab>(&target->value);
                                  pane.tab && tab && tab->tile == pane.tile)
                                  return reorderTab(pane.tile, *pane.tab, p.x);
                              movePaneContent(pane.tile, pane.tab, !pane.tab, *target);
                              return true;
                          },
                          [&](const WorkspaceDrag::App& a) {
                              // One window goes straight to the target. With several, or none, the
                              // app and the target are handed on through appDrop_.
                              auto windows = appWindows(a.app);
                              if (windows.size() == 1) return placeWindowAtTarget(windows.front(), *target);
                              const bool any = !windows.empty();
                              publishAppDrop(a.app, std::move(windows), *target, std::nullopt);
                              return any;
                          },
                          [&](const WorkspaceDrag::Float& f) {
                              dockFloat(f.tile, *target);
                              return true;
                          },
                          [&](const WorkspaceDrag::Window& w) {
                              // The list may have changed since the window was picked up, so it is
                              // checked against the current catalog before it is placed.
                              return canPlaceWindow(w.window) && placeWindowAtTarget(w.window, *target);
                          },
                      },
                      drag.item);
}

// Full screen is given up first if this float had it. Focus is moved after the edit, when the
// float is already out of the layout. An ID that is not a float is ignored.
void WorkspaceModel::removeFloat(const std::string& tile) {
    if (!isFloatingTile(tile, layout_.floats)) return;
    if (localFullscreen_ == tile) localFullscreen_.reset();
    commitEdit([&](const WorkspaceLayout& layout) { return layout.removing(tile); });
    moveFocusOffFloat(tile);
}

// A window must be listed with the same ID and generation: one picked up as 12 at generation 3 is
// refused once the catalog has 12 at generation 4. Other kinds have no generation to compare and
// need a listed display that matches.
bool WorkspaceModel::canPlaceWindow(const CatalogWindowItem& window) const {
    if (!catalog()) return false;
    if (WorkspaceSource::kindOf(window.id) != WorkspaceSource::Kind::window)
        return host_ && feed_.catalogDisplay(sourceFor(window)).has_value();
    return std::any_of(catalog()->windows.begin(), catalog()->windows.end(), [&](const CatalogWindowItem& listed) {
        return listed.id == window.id && listed.generation == window.generation;
    });
}

// Needs a label frame for each tab of the tile. If one is missing the places cannot be compared,
// and nothing is moved. The pointer's x has to be in the same coordinates as those frames. Letting
// go at the tab's own place returns false without an edit.
bool WorkspaceModel::reorderTab(const std::string& tile, int tab, double x) {
    auto frames = tabLabelFrames_.find(tile);
    auto found = layout_.tiles.find(tile);
    if (frames == tabLabelFrames_.end() || found == layout_.tiles.end() || found->second.tabs.size() < 2) return false;
    std::vector<double> middles;
    for (size_t i = 0; i < found->second.tabs.size(); ++i) {
        auto frame = frames->second.find(int(i));
        if (frame == frames->second.end()) return false;
        middles.push_back(frame->second.x + frame->second.width / 2);
    }
    const int to = tabReorderIndex(tab, middles, x);
    if (to == tab) return false;
    return commitEdit([&](const WorkspaceLayout& layout) { return layout.movingTab(tile, tab, to); });
}

// Moves a float into the tree under its own ID, which is why it can be focused by the same ID
// afterwards. A tile that is not a float is left alone.
void WorkspaceModel::dockFloat(const std::string& tile, WorkspaceWindowDrop target) {
    if (!isFloatingTile(tile, layout_.floats)) return;
    if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&target.value);
        split && int(layout_.root.tileIDs().size()) >= capacity_) {
        // No room for another pane: the float joins the pane it was split against.
        if (auto held = layout_.root.slotTile(split->index); held && *held)
            target.value = WorkspaceWindowDrop::Tab{**held, split->preview};
    }
    if (localFullscreen_ == tile) localFullscreen_.reset();
    commitEdit([&](const WorkspaceLayout& layout) { return layout.landingFloat(tile, target); });
    // Focused only after the edit, because focusTile looks the tile up in the layout and remembers
    // it as the last focused pane only if it is no longer a float.
    focusTile(tile, false);
}

}  // namespace velkora
