// Where picked and dropped windows land in the receiver's layout: placing a window or display picked in
// the picker or dropped at a target, moving a pane or one of its tabs, floating windows, panes and tabs,
// the frames new floats take, and a display or the sender's overview put into a pane. This is where the
// catalog feed, the drag controller and the layout core meet; every change is one commit of the layout
// core (one undo step).
#include <algorithm>

#include <nlohmann/json.hpp>

#include "foundation/Overloaded.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/TileContentTransform.h"

namespace velkora {

namespace {

// Turns picks, drops and drags into new layouts: each step takes a layout by const reference and
// returns a changed one, which core_ then stores. A placement builds a source from the catalog
// item, notes its generation, may stop to ask about leaving an extended display, asks for Window
// view, changes the layout and last moves the focus. In Window view it works on the layout core_
// holds; a drop or float made while mirroring starts from singleDisplayLayout() instead.
// replacingTile_ is the claim of one pane on the next pick: it is set before pickWindow, which
// uses it up.
bool isLandscapeCanvas(WorkspaceSize size) { return size.width >= size.height; }

bool isWindowID(uint32_t id) { return WorkspaceSource::kindOf(id) == WorkspaceSource::Kind::window; }

// A pane's sources in tab order. A pane without tabs counts as one entry, its source, and an empty
// pane gives an empty list, which callers read as nothing to drag.
std::vector<WorkspaceSource> contentsOf(const WorkspaceTile& tile) {
    if (!tile.tabs.empty()) return tile.tabs;
    if (tile.source) return {*tile.source};
    return {};
}

// The slot of `after` that is slot `index` of `before`, where `after` is `before` with panes gone: a pane's
// slot by its tile, an empty slot by how many empty slots come before it; none when that slot went.
std::optional<int> slotLeftAfterRemoval(const WorkspaceNode& before, const WorkspaceNode& after, int index) {
    // Two levels of optional: the outer one is empty when there is no slot at index, the inner one
    // when the slot is there but holds no tile.
    const auto held = before.slotTile(index);
    if (!held) return std::nullopt;
    int emptiesBefore = 0;
    if (!*held)
        for (int i = 0; i < index; ++i)
            if (auto slot = before.slotTile(i); slot && !*slot) ++emptiesBefore;
    // With A, empty, B, empty before and A gone after, slot 2 is found by its tile B at slot 1.
    // Slot 3 is empty with one empty slot before it, so the second empty slot of the rest matches,
    // which is slot 2. empties counts up only on empty slots, because the right side of && is
    // skipped for the others.
    for (int i = 0, empties = 0; i < after.slotCount(); ++i) {
        const auto slot = after.slotTile(i);
        if (!slot) continue;
        if (*held ? *slot == *held : !*slot && empties++ == emptiesBefore) return i;
    }
    return std::nullopt;
}

// Width over height, so 1600 by 900 gives about 1.78. A zero or negative side gives no ratio
// rather than a division by zero or a meaningless shape.
std::optional<double> ratio(double width, double height) {
    if (width > 0 && height > 0) return width / height;
    return std::nullopt;
}

}  // namespace

// The injected clock wins when one is set. The fallback is the steady clock in seconds, which does
// not jump when the wall time is changed; its origin is arbitrary, so only differences between
// readings mean something.
double WorkspaceModel::mediaNow() const {
    if (mediaClock) return mediaClock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bundle ID is filled in for real windows only; displays are told apart by their UUID. Without
// a host the source keeps its default host, so the callers here check host_ before they use the
// result.
WorkspaceSource WorkspaceModel::sourceFor(const CatalogWindowItem& item) const {
    WorkspaceSource source;
    if (host_) source.host = *host_;
    source.windowID = item.id;
    if (isWindowID(item.id)) source.bundleID = item.bundleID;
    source.displayUUID = item.displayUUID;
    return source;
}

// Works out a placement without storing it: the result is the new layout and the tile to focus, or
// no tile when nothing was placed. A source the layout already holds is dealt with first and taken
// out of its old place, so that it does not end up in two panes. The one lasting effect is on
// core_, whose tile numbers a split or an empty slot uses up.
WorkspaceModel::Placed WorkspaceModel::placingSource(const WorkspaceSource& source, const WorkspaceWindowDrop& target,
                                                      const WorkspaceLayout& layout, int paneLimit, bool useCapacity) {
    WorkspaceLayout start = layout;
    WorkspaceWindowDrop placed = target;
    if (auto holder = layout.tileHolding(source)) {
        if (auto* tab = std::get_if<WorkspaceWindowDrop::Tab>(&target.value); tab && tab->tile == *holder) {
            const WorkspaceTile& tile = layout.tiles.at(*holder);
            auto same = std::find_if(tile.tabs.begin(), tile.tabs.end(),
                                     [&](const auto& t) { return WorkspaceSource::isSameContent(t, source); });
            // Dropped as a tab on the pane that already has it: the tab comes to the front instead
            // of being added twice.
            if (same != tile.tabs.end()) return {layout.showingTab(*holder, size_t(same - tile.tabs.begin())), holder};
            return {layout, holder};
        }
        if (auto* replace = std::get_if<WorkspaceWindowDrop::Replace>(&target.value); replace && replace->tile == *holder)
            return {layout, holder};
        start = layout.removingWindow(source);
        // The window's old pane going renumbers the slots after it: the drop keeps to the slot it named, and
        // a pane's only window dropped on its own edge stays where it is.
        int* index = nullptr;
        if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&placed.value)) index = &split->index;
        else if (auto* empty = std::get_if<WorkspaceWindowDrop::EmptySlot>(&placed.value)) index = &empty->index;
        if (index) {
            const auto kept = slotLeftAfterRemoval(layout.root, start.root, *index);
            // The slot went together with the window's old pane, so there is nowhere left to drop.
            // The untouched layout is returned, not start, which has already lost the window.
            if (!kept) return {layout, holder};
            *index = *kept;
        }
    }
    return std::visit(
        Overloaded{
            [&](const WorkspaceWindowDrop::Replace& d) -> Placed { return {start.settingSource(d.tile, source), d.tile}; },
            [&](const WorkspaceWindowDrop::Tab& d) -> Placed { return {start.addingTab(d.tile, source), d.tile}; },
            [&](const WorkspaceWindowDrop::Split& d) -> Placed {
                // The number is taken even when the split turns into a tab.
                const WorkspaceTile tile = core_.newTile(source);
                // During a drop on the mirrored desktop the caller passes a limit worked out from
                // the desktop picture; in Window view the capacity of core_ counts.
                const int limit = useCapacity ? core_.capacity() : paneLimit;
                // The count is taken after the old pane has gone. With a limit of 4 and 4 panes, a
                // window that was alone in one of them leaves 3, so it can still split; a window
                // new to the layout finds 4 and becomes a tab of the pane in that slot.
                if (int(start.root.tileIDs().size()) < limit && start.tiles.size() < WorkspaceLayout::kMaxTiles)
                    return {start.splitting(d.index, d.edge, tile), tile.id};
                auto held = start.root.slotTile(d.index);
                if (!held || !*held) return {start, std::nullopt};
                return {start.addingTab(**held, source), **held};
            },
            [&](const WorkspaceWindowDrop::EmptySlot& d) -> Placed {
                const WorkspaceTile tile = core_.newTile(source);
                return {start.fillingEmptySlot(d.index, tile), tile.id};
            },
        },
        placed.value);
}

// Places the item in the layout Window view shows, or brings Window view back first and places it
// in the layout core_ has. Noting the generation comes before the question about the extended
// display, and doing so again when the placement is repeated does no harm.
void WorkspaceModel::placeInWorkspace(const CatalogWindowItem& item, const WorkspaceWindowDrop& target) {
    if (!host_) return;
    const WorkspaceSource source = sourceFor(item);
    if (isWindowID(item.id)) setWindowGeneration(source, item.generation);
    // Window view ends an extended display: the user says so first, and the placement runs again then.
    if (askToLeaveExtend([weak = std::weak_ptr<WorkspaceModel*>(self_), item, target] {
            // The answer may come after the model is gone. The weak pointer then fails to lock and
            // the placement is dropped, where a captured this would dangle.
            if (auto self = weak.lock()) (*self)->placeInWorkspace(item, target);
        }))
        return;
    if (!windowMode_) {
        flow_.dropReturnMode();
        requestWindowMode();
    }
    // The edit hands back only a layout, so the tile to focus is carried out of it through this
    // variable. Focusing waits until after the commit, when a newly made tile exists.
    std::optional<std::string> placed;
    core_.commit([&](const WorkspaceLayout& layout) {
        Placed result = placingSource(source, target, layout, core_.capacity(), true);
        placed = result.tile;
        return result.layout;
    });
    if (placed) focusTile(*placed, true);
}

// The size at which the mirrored desktop is drawn, or nothing while it has no area. Callers either
// fall back to core_.size() themselves or pass the empty value on to newFloatFrame, which then
// does so.
std::optional<WorkspaceSize> WorkspaceModel::desktopCanvas() const {
    const WorkspaceRect& picture = dragController_->desktopPictureGlobal();
    if (picture.width > 0 && picture.height > 0) return WorkspaceSize{picture.width, picture.height};
    return std::nullopt;
}

// Returns false when the user is asked about the extended display first or when there is no host,
// and true once the item has been handed on or placed. The answer of the repeated call is not
// passed back to the first caller.
bool WorkspaceModel::placeWindowAtTarget(const CatalogWindowItem& item, const WorkspaceWindowDrop& target) {
    // The whole desktop names no pane: a window meant for it is placed as picked.
    if (auto* replace = std::get_if<WorkspaceWindowDrop::Replace>(&target.value); replace && replace->tile == kDesktopTile) {
        placePickedWindow(item);
        return true;
    }
    if (windowMode_) {
        placeInWorkspace(item, target);
        return true;
    }
    if (askToLeaveExtend([weak = std::weak_ptr<WorkspaceModel*>(self_), item, target] {
            if (auto self = weak.lock()) (*self)->placeWindowAtTarget(item, target);
        }))
        return false;
    // The workspace starts from the mirrored display in one pane, and the window joins it there.
    const std::optional<WorkspaceLayout> start = singleDisplayLayout();
    // No starting layout means no host or no current display. The item is then handled as an
    // ordinary pick and the target is ignored.
    if (!start) {
        placePickedWindow(item);
        return true;
    }
    if (!host_) return false;
    const WorkspaceSource source = sourceFor(item);
    if (isWindowID(item.id)) setWindowGeneration(source, item.generation);
    // The starting pane took the next number; new tiles take the ones after it.
    core_.takeTileID();
    // Window view is not up yet, so the room for panes is judged by the desktop picture the user
    // dropped on, and by core_.size() only when that has no area.
    const WorkspaceSize canvas = desktopCanvas().value_or(core_.size());
    const int limit = workspaceMaxTileCount(std::nullopt, canvas.width, canvas.height);
    const Placed result = placingSource(source, target, *start, limit, false);
    core_.startFrom(result.layout);
    flow_.dropReturnMode();
    requestWindowMode();
    if (result.tile) focusTile(*result.tile, true);
    return true;
}

// Picks without a target: a window already floating is placed again as a float and focused, a
// window whose default is to float becomes one, and the rest go to a pane through pickWindow.
void WorkspaceModel::placePickedWindow(const CatalogWindowItem& item) {
    if (windowMode_ && host_) {
        if (auto shown = core_.layout().tileShowing(*host_, item.id); shown && isFloatingTile(*shown, core_.layout().floats)) {
            core_.commit([&](const WorkspaceLayout& layout) { return layout.placingFloat(*shown, std::nullopt); });
            focusTile(*shown, false);
            return;
        }
    }
    if (floatsAvailable() && defaultPlacementIsFloat() && isWindowID(item.id) && host_) {
        // A window already in a pane of Window view is not lifted out by the default; the pick
        // goes on to pickWindow. While mirroring, the layout kept from before does not count as
        // showing it.
        const bool inPane = windowMode_ && core_.layout().tileShowing(*host_, item.id);
        if (!inPane) {
            floatWindow(item, std::nullopt);
            return;
        }
    }
    // The pane the picker was opened for keeps its claim.
    if (!replacingTile_ || !core_.layout().tiles.count(*replacingTile_)) setReplacingTile(replaceableTile());
    pickWindow(item, false);
}

// The pane to give up when none was named: the focused one, else a lone pane, else the first that
// is missing or empty, else the last. With w1, w2 and w3, no focus and w2 missing, it is w2; with
// all three in order, it is w3.
std::optional<std::string> WorkspaceModel::replaceableTile() const {
    if (auto focused = focusTileID(); focused && core_.layout().tiles.count(*focused)) return focused;
    const auto tree = core_.layout().root.tileIDs();
    if (tree.empty()) return std::nullopt;
    if (tree.size() == 1) return tree.front();
    for (const auto& id : tree) {
        auto tile = core_.layout().tiles.find(id);
        if (missing().count(id) || (tile != core_.layout().tiles.end() && !tile->second.source)) return id;
    }
    return tree.back();
}

// While mirroring, a float needs a current display, because that display becomes the pane
// underneath it.
bool WorkspaceModel::floatsAvailable() const {
    return canFloat_ && floatsAllowedHere_ && (windowMode_ || (mirroring() && currentDisplayItem()));
}

// Without a settings store, or with any stored value other than "float", picks go to panes.
bool WorkspaceModel::defaultPlacementIsFloat() const {
    return floatsAllowedHere_ && defaults_ && defaults_->optionalString(kDefaultPlacementKey) == "float";
}

WorkspaceLayout WorkspaceModel::movingPaneContent(const WorkspaceLayout& layout, const WorkspaceWindowDrop& target,
                                                  const std::string& tile, const std::vector<WorkspaceSource>& dragged,
                                                  std::optional<int> tab, bool wholePane) {
    // Without a tab index the whole pane is meant, whatever wholePane says. The split below relies
    // on this when it dereferences tab.
    const bool whole = wholePane || !tab;
    auto intoTabs = [&](const std::string& other) {
        WorkspaceLayout out = layout;
        // Each source is removed before it is added, so it is not held by the old pane and the new
        // one at once. Going through them in order keeps the order of the tabs.
        for (const auto& source : dragged) out = out.removingWindow(source).addingTab(other, source);
        return out;
    };
    return std::visit(
        Overloaded{
            [&](const WorkspaceWindowDrop::Tab& d) { return d.tile == tile ? layout : intoTabs(d.tile); },
            [&](const WorkspaceWindowDrop::Replace& d) {
                if (d.tile == tile) return layout;
                // A whole pane dropped on another trades places with it. A single tab joins the
                // other pane's tabs, so what that pane shows is not pushed out.
                return whole ? layout.swappingTiles(tile, d.tile) : intoTabs(d.tile);
            },
            [&](const WorkspaceWindowDrop::Split& d) {
                // A tab makes a pane of its own while there is room for one; otherwise its pane moves.
                if (!whole && int(layout.root.tileIDs().size()) < core_.capacity())
                    return layout.removingTab(tile, *tab).splitting(d.index, d.edge, core_.newTile(dragged.front()));
                return layout.movingTile(tile, target);
            },
            [&](const WorkspaceWindowDrop::EmptySlot&) { return layout.movingTile(tile, target); },
        },
        target.value);
}

// The dragged sources are copied out before the commit, as found points into the layout that the
// commit replaces. An unknown tile, an empty pane or a tab index out of range returns early and
// leaves no empty undo step.
void WorkspaceModel::movePaneContent(const std::string& tile, std::optional<int> tab, bool wholePane,
                                     const WorkspaceWindowDrop& target) {
    auto found = core_.layout().tiles.find(tile);
    if (found == core_.layout().tiles.end()) return;
    std::vector<WorkspaceSource> dragged;
    if (wholePane || !tab) {
        dragged = contentsOf(found->second);
    } else if (*tab >= 0 && size_t(*tab) < found->second.tabs.size()) {
        dragged = {found->second.tabs[size_t(*tab)]};
    }
    if (dragged.empty()) return;
    core_.commit([&](const WorkspaceLayout& layout) {
        return movingPaneContent(layout, target, tile, dragged, tab, wholePane);
    });
}

bool WorkspaceModel::canFloatPane(const std::string& tile, std::optional<int> tab) const {
    if (!canFloat_ || !floatsAllowedHere_) return false;
    auto found = core_.layout().tiles.find(tile);
    if (found == core_.layout().tiles.end() || isFloatingTile(tile, core_.layout().floats)) return false;
    // Lifting out a tab makes one more tile, so there must be room under kMaxTiles. A whole pane
    // keeps its tile, so that limit is not asked about below.
    if (tab) return core_.layout().tiles.size() < WorkspaceLayout::kMaxTiles && *tab >= 0 && size_t(*tab) < found->second.tabs.size();
    // The last pane of the tree may float only if it has more than one tab; a lone pane with a
    // single source stays.
    return found->second.source && (core_.layout().root.tileIDs().size() > 1 || found->second.tabs.size() > 1);
}

// The shape of the window as it is turned in the pane, so a rotated pane floats in the shape the
// user sees. Nothing when the pane is empty or the catalog has no usable size for its source.
std::optional<double> WorkspaceModel::tileWindowAspect(const std::string& tile) const {
    auto found = core_.layout().tiles.find(tile);
    if (found == core_.layout().tiles.end() || !found->second.source) return std::nullopt;
    auto item = sourceItem(*found->second.source);
    if (!item || item->width < 1 || item->height <= 0) return std::nullopt;
    TileContentTransform turned;
    turned.source = {double(item->width), double(item->height)};
    turned.rotation = found->second.rotation;
    const WorkspaceSize size = turned.rotatedSize();
    return ratio(size.width, size.height);
}

// Prefers the shape of the named tab, which may differ from that of the tab in front. If that tab
// is not listed or has no usable size, the shape of the pane's shown window stands in.
std::optional<double> WorkspaceModel::paneFloatAspect(std::optional<int> tab, const std::string& tile) const {
    auto found = core_.layout().tiles.find(tile);
    if (tab && found != core_.layout().tiles.end() && *tab >= 0 && size_t(*tab) < found->second.tabs.size()) {
        if (auto item = sourceItem(found->second.tabs[size_t(*tab)]))
            if (auto shape = ratio(double(item->width), double(item->height))) return shape;
    }
    return tileWindowAspect(tile);
}

// A given point decides the position, measured on the given screen or else on the workspace. With
// a screen alone the default place on that screen is used. With neither, the frame is chosen to
// avoid the floats already there, and tucked floats are left out of that.
WorkspaceRect WorkspaceModel::newFloatFrame(std::optional<double> aspect, std::optional<WorkspacePoint> at,
                                            std::optional<WorkspaceSize> screen) const {
    if (at) {
        const WorkspaceSize on = screen.value_or(core_.size());
        return WorkspaceFloat::defaultFrame(aspect, 0, at, on.width, on.height);
    }
    if (screen) return WorkspaceFloat::defaultFrame(aspect, 0, std::nullopt, screen->width, screen->height);
    std::vector<WorkspaceRect> frames;
    for (const auto& f : core_.layout().floats)
        if (!f.tuck) frames.push_back(f.frame);
    return WorkspaceFloat::defaultFrameAvoiding(aspect, frames, core_.size().width, core_.size().height);
}

void WorkspaceModel::floatPane(const std::string& tile, std::optional<int> tab, std::optional<WorkspacePoint> at) {
    if (!canFloatPane(tile, tab)) return;
    // A copy, not a reference: the tabs are compared again after the commit, when the layout this
    // pane came from has been replaced.
    const WorkspaceTile pane = core_.layout().tiles.at(tile);
    const WorkspaceRect frame = newFloatFrame(paneFloatAspect(tab, tile), at, std::nullopt);
    std::string focused = tile;
    // With fewer than two tabs there is nothing to tear off from, so the pane itself floats even
    // when a tab was named.
    if (!tab || pane.tabs.size() < 2) {
        core_.leaveLocalFullscreen(tile);
        core_.commit([&](const WorkspaceLayout& layout) { return layout.floatingPane(tile, frame); });
    } else {
        const std::string lifted = core_.takeTileID();
        core_.commit([&](const WorkspaceLayout& layout) { return layout.tearingOffTab(tile, *tab, lifted, frame); });
        // The shown tab floats under the pane's own ID; any other under the new one.
        if (pane.source != pane.tabs[size_t(*tab)]) focused = lifted;
    }
    focusTile(focused, false);
}

// Floats a window from wherever it is now: over the mirrored display, as a float placed again,
// lifted out of its pane or tab, or as a new tile. Nothing happens without a host or while floats
// are not available.
void WorkspaceModel::floatWindow(const CatalogWindowItem& window, std::optional<WorkspacePoint> at) {
    if (!floatsAvailable() || !host_) return;
    const WorkspaceSource source = sourceFor(window);
    if (isWindowID(window.id)) setWindowGeneration(source, window.generation);
    const std::optional<double> aspect =
        window.width >= 1 && window.height >= 1 ? std::optional(double(window.width) / double(window.height)) : std::nullopt;
    if (!windowMode_) {
        // While mirroring, the mirrored display becomes the pane and the window floats over it.
        const std::optional<WorkspaceLayout> base = singleDisplayLayout();
        if (!base) return;
        // The base pane already bears the next number but has not used it up. Taking it here gives
        // the floating tile an ID of its own.
        core_.takeTileID();
        WorkspaceTile tile = core_.newTile(source);
        const WorkspaceRect frame = newFloatFrame(aspect, at, desktopCanvas());
        core_.startFrom(base->floatingTile(tile, frame));
        flow_.dropReturnMode();
        requestWindowMode();
        focusTile(tile.id, false);
        return;
    }
    auto shown = core_.layout().tileShowing(*host_, window.id);
    // The saved layout is searched as well, so a window it holds but the current layout does not
    // show is not given a second tile.
    if (!shown) shown = core_.saved().tileShowing(*host_, window.id);
    if (shown && (isFloatingTile(*shown, core_.layout().floats) || isFloatingTile(*shown, core_.saved().floats))) {
        core_.commit([&](const WorkspaceLayout& layout) { return layout.placingFloat(*shown, std::nullopt); });
        focusTile(*shown, false);
        return;
    }
    if (shown) {
        // The tab index is set only for a pane with two or more tabs. For a pane with one window
        // it stays empty, which makes canFloatPane and floatPane treat the pane as a whole.
        std::optional<int> tab;
        if (auto pane = core_.layout().tiles.find(*shown); pane != core_.layout().tiles.end() && pane->second.tabs.size() >= 2) {
            const auto& tabs = pane->second.tabs;
            auto entry = std::find_if(tabs.begin(), tabs.end(), [&](const auto& t) { return t.windowID == window.id; });
            if (entry != tabs.end()) tab = int(entry - tabs.begin());
        }
        // When the pane may not float, for instance because it is the only one, the window is
        // focused where it is.
        if (canFloatPane(*shown, tab)) floatPane(*shown, tab, at);
        else focusTile(*shown, false);
        return;
    }
    // Checked before newTile, so that a full layout does not use up a tile number.
    if (core_.layout().tiles.size() >= WorkspaceLayout::kMaxTiles) return;
    const WorkspaceTile tile = core_.newTile(source);
    const WorkspaceRect frame = newFloatFrame(aspect, at, std::nullopt);
    core_.commit([&](const WorkspaceLayout& layout) { return layout.floatingTile(tile, frame); });
    focusTile(tile.id, false);
}

// The shape of what is being dragged, for windows and panes; other items have none. Unlike
// paneFloatAspect, a valid tab without a known size gives nothing here and does not fall back to
// the shape of the pane.
std::optional<double> WorkspaceModel::dragItemAspect(const WorkspaceDrag::Item& item) const {
    return std::visit(Overloaded{
                          [](const WorkspaceDrag::Window& w) { return ratio(double(w.window.width), double(w.window.height)); },
                          [this](const WorkspaceDrag::Pane& p) {
                              auto found = core_.layout().tiles.find(p.tile);
                              if (p.tab && found != core_.layout().tiles.end() && *p.tab >= 0 &&
                                  size_t(*p.tab) < found->second.tabs.size()) {
                                  auto entry = sourceItem(found->second.tabs[size_t(*p.tab)]);
                                  return entry ? ratio(double(entry->width), double(entry->height)) : std::nullopt;
                              }
                              return tileWindowAspect(p.tile);
                          },
                          [](const auto&) -> std::optional<double> { return std::nullopt; },
                      },
                      item);
}

// Keeps the order of the catalog, and is empty while there is no catalog.
std::vector<CatalogWindowItem> WorkspaceModel::appWindows(const SenderAppItem& app) const {
    std::vector<CatalogWindowItem> out;
    if (!catalog()) return out;
    for (const auto& window : catalog()->windows)
        if (window.bundleID == app.bundleID) out.push_back(window);
    return out;
}

// A window must match in both ID and generation, so an item kept from an older catalog is refused
// when its ID now stands for another generation. Anything that is not a window needs a host and a
// display the feed still knows.
bool WorkspaceModel::canPlaceWindow(const CatalogWindowItem& window) const {
    if (!catalog()) return false;
    if (WorkspaceSource::kindOf(window.id) != WorkspaceSource::Kind::window)
        return host_ && feed_.catalogDisplay(sourceFor(window)).has_value();
    return std::any_of(catalog()->windows.begin(), catalog()->windows.end(), [&](const CatalogWindowItem& listed) {
        return listed.id == window.id && listed.generation == window.generation;
    });
}

// Brings a picked item into a pane. A source held as a hidden tab has that tab shown, one in front
// of a pane is focused or trades places with the target pane, and one not found in either way is
// placed by the other placePickedWindow.
void WorkspaceModel::pickWindow(const CatalogWindowItem& item, bool newPane) {
    if (!host_) return;
    WorkspaceSource source;
    source.host = *host_;
    source.windowID = item.id;
    source.displayUUID = item.displayUUID;
    const bool window = WorkspaceSource::kindOf(item.id) == WorkspaceSource::Kind::window;
    bool renumbered = false;
    if (window) {
        source.bundleID = item.bundleID;
        // The comparison must come before the new generation is stored on the next line; the other
        // way round it would never differ.
        renumbered = windowGeneration(source) != item.generation;
        setWindowGeneration(source, item.generation);
    }
    // Window view ends an extended display: the user says so first, and the pick runs again then.
    if (askToLeaveExtend([weak = std::weak_ptr<WorkspaceModel*>(self_), item, newPane] {
            if (auto self = weak.lock()) (*self)->pickWindow(item, newPane);
        }))
        return;
    // Only a sender with a side strip of windows lists one there.
    if (window && item.inStageStrip && defaults_ && defaults_->boolean(kBringStripWindowsForwardKey, false) &&
        inputAllowed())
        send(nlohmann::ordered_json{
            {"type", "windowAction"}, {"action", "activate"}, {"window", item.id}, {"gen", item.generation}});
    // Copied here because the claim is cleared just below. Both happen after the question about
    // the extended display, so a repeated pick still finds the claim.
    const std::optional<std::string> replaced = replacingTile_;
    // A window picked outright ends an app opening under way.
    cancelAppOpening();
    feed_.closeOverview();
    replacingTile_.reset();
    // A pick that brings Window view back finds the saved layout as it was left.
    const bool returning = !windowMode_;
    if (returning) {
        flow_.dropReturnMode();
        requestWindowMode();
    }

    if (auto holder = core_.layout().tileHolding(source)) {
        const WorkspaceTile& tile = core_.layout().tiles.at(*holder);
        // The pane holds the source but shows something else, so its tab is brought forward. This
        // comes before any look at the claimed pane, which is left as it was.
        if (!(tile.source && WorkspaceSource::isSameContent(*tile.source, source))) {
            auto tab = std::find_if(tile.tabs.begin(), tile.tabs.end(),
                                    [&](const auto& t) { return WorkspaceSource::isSameContent(t, source); });
            if (tab != tile.tabs.end()) {
                const size_t index = size_t(tab - tile.tabs.begin());
                const std::string id = *holder;
                core_.edit([&](const WorkspaceLayout& layout) { return layout.showingTab(id, index); });
                focusTile(id, true);
                return;
            }
        }
    }
    std::optional<std::string> shown;
    for (const auto& id : core_.layout().root.tileIDs()) {
        auto tile = core_.layout().tiles.find(id);
        if (tile != core_.layout().tiles.end() && tile->second.source &&
            WorkspaceSource::isSameContent(*tile->second.source, source)) {
            shown = id;
            break;
        }
    }
    if (shown) {
        std::optional<std::string> target = replaced;
        // Back in Window view the picked window stays in its own pane, which takes the focus: the pane
        // focused before the mirror does not trade its window for it.
        if (!target && !newPane && !returning) target = focusTileID();
        if (!target || *target == *shown) {
            // The pane already holds the window: one the sender refused, or knew by another generation, is
            // asked for again as picked.
            if (renumbered || (remote_ && remote_->rejected.contains(*shown))) core_.scheduleSend(true);
            focusTile(*shown, true);
            return;
        }
        auto targetTile = core_.layout().tiles.find(*target);
        if (targetTile == core_.layout().tiles.end() || !targetTile->second.source) {
            focusTile(*target, true);
            return;
        }
        // The two panes trade what they show.
        const std::optional<WorkspaceSource> former = targetTile->second.source;
        const std::string x = *shown, r = *target;
        // If w1 shows A and the target w3 shows C, picking A leaves A in w3 and C in w1. former is
        // a copy taken beforehand, because the first settingSource overwrites what the target
        // shows.
        core_.edit([&](const WorkspaceLayout& layout) { return layout.settingSource(r, source).settingSource(x, former); });
        focusTile(r, true);
        return;
    }
    placePickedWindow(replaced, newPane, source);
    announceChange();
}

// Places a source that pickWindow did not find in a pane. It goes into the given pane, or into the
// focused or lone one unless a new pane is wanted; after that it takes the last pane of a full
// tree or a new pane.
void WorkspaceModel::placePickedWindow(const std::optional<std::string>& given, bool newPane,
                                       const WorkspaceSource& source) {
    const bool onRight = isLandscapeCanvas(core_.size());
    core_.edit([&](const WorkspaceLayout& layout) {
        const auto tree = layout.root.tileIDs();
        std::optional<std::string> target = given;
        if (!target && !newPane) target = focusTileID();
        // A lone pane takes a picked window, unless the window is added beside what the pane shows.
        if (!target && tree.size() == 1) {
            const auto lone = layout.tiles.find(tree.front());
            if (!newPane || lone == layout.tiles.end() || !lone->second.source) target = tree.front();
        }
        // A target whose tile has gone is passed over, and the window is placed as if no pane had
        // been named.
        if (target && layout.tiles.count(*target)) return layout.settingSource(*target, source);
        // A full tree takes the window into its last pane rather than growing.
        if (int(tree.size()) >= core_.capacity() || layout.tiles.size() > 8) {
            // A tree without panes has no last pane to take the window, so the layout stays as it
            // is.
            if (tree.empty()) return layout;
            return layout.settingSource(tree.back(), source);
        }
        WorkspaceTile tile;
        // The number is taken only on the path that really adds a pane.
        tile.id = core_.takeTileID();
        tile.source = source;
        WorkspaceLayout out = layout.adding(tile, onRight);
        std::vector<std::string> order = out.root.tileIDs();
        const size_t count = order.size();
        // Only the order of the panes carries over. The tree is built anew from the preset for the
        // new count, so a third pane gives the arrangement for three, and splits made by hand
        // before do not survive it.
        out.root = workspacePresetTree(order, workspacePresetForTileCount(int(count), onRight));
        return out;
    });
}

// ---- Displays and the overview in panes ----

void WorkspaceModel::pickDisplay(const CatalogDisplayItem& display, std::optional<std::string> tile) {
    const CatalogWindowItem item = CatalogWindowItem::forDisplay(display);
    // The pane that shows the display already takes the focus instead of a second one.
    if ((host_ && core_.layout().tileHolding(WorkspaceCatalogFeed::displaySource(*host_, display))) || canAddPane()) {
        pickWindow(item, true);
        return;
    }
    // There is no room for another pane, so the display takes over the given one. Without a tile
    // pickWindow falls back to the focused pane, then to a lone or the last one.
    setReplacingTile(std::move(tile));
    pickWindow(item, false);
}

void WorkspaceModel::showOverviewHere(const std::string& tile) {
    // The claim has to be set first, because pickWindow reads it and clears it.
    setReplacingTile(tile);
    pickWindow(overviewItem(), false);
}

void WorkspaceModel::addOverviewAsTab(const std::string& tile) {
    if (!windowMode_ || !showsOverviewDisplayChoices() || !host_) return;
    auto pane = core_.layout().tiles.find(tile);
    if (pane == core_.layout().tiles.end()) return;
    const WorkspaceSource overview{*host_, WorkspaceSource::kOverviewID, std::nullopt, WorkspaceSource::Follow::window,
                                   std::nullopt};
    std::vector<WorkspaceSource> contents = pane->second.tabs;
    if (contents.empty() && pane->second.source) contents.push_back(*pane->second.source);
    // all_of is also true for an empty list, so an empty pane is turned away here just like one
    // that shows nothing but the overview.
    if (std::all_of(contents.begin(), contents.end(), [](const auto& s) { return s.windowID == WorkspaceSource::kOverviewID; }))
        return;
    // The holder is looked up in the saved layout but must also be in the current one. If it is
    // only in the saved layout, nothing changes.
    const auto holder = core_.saved().tileShowing(*host_, WorkspaceSource::kOverviewID);
    if (!holder) {
        core_.commit([&](const WorkspaceLayout& layout) { return layout.addingTab(tile, overview); });
        focusTile(tile, false);
        return;
    }
    auto shown = core_.layout().tiles.find(*holder);
    if (shown == core_.layout().tiles.end()) return;
    const auto& tabs = shown->second.tabs;
    auto tab = std::find_if(tabs.begin(), tabs.end(), [](const auto& s) { return s.windowID == WorkspaceSource::kOverviewID; });
    // The overview is a tab already, perhaps of another pane. That tab is brought forward and its
    // pane focused, rather than the overview being moved to the pane asked for.
    if (tab != tabs.end()) {
        const size_t index = size_t(tab - tabs.begin());
        const std::string id = *holder;
        core_.commit([&](const WorkspaceLayout& layout) { return layout.showingTab(id, index); });
        focusTile(id, false);
        return;
    }
    // The pane that showed only the overview goes; the overview is a tab here now.
    core_.commit([&](const WorkspaceLayout& layout) { return layout.removingWindow(overview).addingTab(tile, overview); });
    focusTile(tile, false);
}

}  // namespace velkora
