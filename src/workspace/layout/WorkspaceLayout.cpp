/*
 * Edits a workspace layout by value: an edit copies the layout, changes the copy and returns it,
 * and a request that does not apply returns the layout as it was. Tiles live in a map, while the
 * split tree and the float list refer to them by id. Edits that add, remove or move tiles finish
 * with normalize, which brings the three back into agreement. Lookups go through visitOrder, so
 * the first match in the tree wins over one in a float.
 */
#include "workspace/layout/WorkspaceLayout.h"

#include <algorithm>
#include <set>
#include <utility>

namespace velkora {

namespace {

// The tab list, when there is one, stands for everything the tile holds; otherwise the single
// source does.
std::vector<WorkspaceSource> contents(const WorkspaceTile& tile) {
    if (!tile.tabs.empty()) return tile.tabs;
    if (tile.source) return {*tile.source};
    return {};
}

void dropFloatsOf(std::vector<WorkspaceFloat>& floats, const std::string& id) {
    std::erase_if(floats, [&](const WorkspaceFloat& f) { return f.tile == id; });
}

}  // namespace

// Leaves each tile in exactly one place. The tree is walked before the floats, so a tile found in
// both keeps its slot and loses its float, and a repeated id keeps its first place.
void WorkspaceLayout::normalize() {
    std::set<std::string> seen;
    root = root.mapSlots([&](const std::optional<std::string>& id) -> std::optional<std::string> {
        if (!id || !tiles.count(*id) || seen.count(*id)) return std::nullopt;
        seen.insert(*id);
        return id;
    });
    std::vector<WorkspaceFloat> kept;
    for (const auto& f : floats) {
        if (!tiles.count(f.tile) || seen.count(f.tile)) continue;
        seen.insert(f.tile);
        kept.push_back(f.clamped());
    }
    floats = std::move(kept);
    // A tile with no slot and no float is deleted here, so an edit must place a new tile before it
    // normalizes.
    std::erase_if(tiles, [&](const auto& entry) { return !seen.count(entry.first); });
    root = root.compacted();
    if (maximized && !tiles.count(*maximized)) maximized.reset();
}

WorkspaceLayout WorkspaceLayout::adding(const WorkspaceTile& tile, bool landscape) const {
    // An id already in use, or a full layout, refuses the tile.
    if (tiles.count(tile.id) || tiles.size() >= kMaxTiles) return *this;
    WorkspaceLayout out = *this;
    out.tiles[tile.id] = tile;
    const int slots = out.root.slotCount();
    bool placed = false;
    for (int i = 0; i < slots && !placed; ++i) {
        // A slot that exists but holds no tile is filled before anything is split.
        if (auto held = out.root.slotTile(i); held && !*held) {
            out.root = out.root.settingSlot(i, tile.id);
            placed = true;
        }
    }
    // With no free slot, the last slot is split and the new tile goes to its right, or below it
    // when not landscape.
    if (!placed)
        out.root = out.root.splittingSlot(slots - 1, landscape ? WorkspaceEdge::right : WorkspaceEdge::bottom, tile.id);
    out.maximized.reset();
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::showingTab(const std::string& id, size_t index) const {
    auto found = tiles.find(id);
    // A tile without tabs has a tab count of 0, so any index is refused for it.
    if (found == tiles.end() || index >= found->second.tabs.size()) return *this;
    WorkspaceLayout out = *this;
    WorkspaceTile& tile = out.tiles[id];
    tile.setSource(tile.tabs[index], true);
    return out;
}

WorkspaceLayout WorkspaceLayout::removing(const std::string& id) const {
    if (!tiles.count(id)) return *this;
    WorkspaceLayout out = *this;
    out.tiles.erase(id);
    out.root = out.root.removingTile(id);
    dropFloatsOf(out.floats, id);
    if (out.maximized == id) out.maximized.reset();
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::maximizing(const std::string& id) const {
    if (!tiles.count(id)) return *this;
    WorkspaceLayout out = *this;
    out.maximized = id;
    return out;
}

// Changes what a tile shows and keeps its tab list in step. No source closes the shown tab; a new
// source takes that tab's place. A source equal to the present one returns early and so keeps the
// zoom, which a real change clears.
WorkspaceLayout WorkspaceLayout::settingSource(const std::string& id, const std::optional<WorkspaceSource>& source) const {
    auto found = tiles.find(id);
    if (found == tiles.end() || found->second.source == source) return *this;
    WorkspaceLayout out = *this;
    WorkspaceTile& tile = out.tiles[id];
    tile.zoom.reset();
    if (!tile.tabs.empty() && tile.source) {
        auto at = std::find(tile.tabs.begin(), tile.tabs.end(), *tile.source);
        if (at != tile.tabs.end()) {
            const auto index = size_t(at - tile.tabs.begin());
            if (!source) {
                tile.tabs.erase(at);
                // After the erase, the same index is the next tab. With tabs A, B, C, closing B
                // shows C, and closing C shows B because the index is cut to the last tab.
                if (!tile.tabs.empty()) tile.setSource(tile.tabs[std::min(index, tile.tabs.size() - 1)], false);
                else tile.source.reset();
                // A single remaining tab is held as the plain source with no list.
                if (tile.tabs.size() < 2) {
                    tile.tabs.clear();
                    tile.tabViews.clear();
                }
                // Must return here: falling through would overwrite the newly chosen tab's source
                // with none.
                return out;
            }
            tile.tabs[index] = *source;
            // The new source may match another tab, and then the first of the two stays. Replacing
            // B by C in A, B, C leaves A, C; if only one tab remains, the list is dropped.
            std::vector<WorkspaceSource> unique;
            for (const auto& tab : tile.tabs)
                if (std::none_of(unique.begin(), unique.end(),
                                 [&](const auto& kept) { return WorkspaceSource::isSameContent(kept, tab); }))
                    unique.push_back(tab);
            tile.tabs = unique.size() < 2 ? std::vector<WorkspaceSource>{} : std::move(unique);
        }
    }
    tile.source = source;
    if (source) tile.emptied = false;
    return out;
}

WorkspaceLayout WorkspaceLayout::settingZoom(const std::string& id, const std::optional<WorkspacePaneZoom>& zoom) const {
    auto found = tiles.find(id);
    if (found == tiles.end()) return *this;
    // An identity zoom is stored as none, so setting it on an unzoomed tile counts as no change.
    const std::optional<WorkspacePaneZoom> kept = zoom && !zoom->isIdentity() ? zoom : std::nullopt;
    if (found->second.zoom == kept) return *this;
    WorkspaceLayout out = *this;
    out.tiles[id].zoom = kept;
    return out;
}

// The temporary copy selects the rvalue overload below, which does the work.
WorkspaceLayout WorkspaceLayout::droppingEmptyTiles() const& { return WorkspaceLayout(*this).droppingEmptyTiles(); }

WorkspaceLayout WorkspaceLayout::droppingEmptyTiles() && {
    WorkspaceLayout out = std::move(*this);
    // A tile without a source stays if it is marked emptied.
    std::erase_if(out.tiles, [](const auto& entry) { return !entry.second.source && !entry.second.emptied; });
    // Clears the slots of the tiles just erased, so it has to run before the tree is pruned. If
    // pruning leaves no tree, one empty slot becomes the root.
    out.normalize();
    out.root = out.root.pruned().value_or(WorkspaceNode::slot());
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::floatingTile(const WorkspaceTile& tile, const WorkspaceRect& frame) const {
    if (tiles.count(tile.id) || tiles.size() >= kMaxTiles) return *this;
    WorkspaceLayout out = *this;
    out.tiles[tile.id] = tile;
    out.floats.push_back({tile.id, frame, std::nullopt});
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::dockingFloat(const std::string& id, bool onRight) const {
    auto found = tiles.find(id);
    if (found == tiles.end() || !isFloatingTile(id, floats)) return *this;
    const WorkspaceTile tile = found->second;
    WorkspaceLayout out = *this;
    dropFloatsOf(out.floats, id);
    // The tile has to leave the map first, because adding refuses an id that is already there.
    out.tiles.erase(id);
    if (out.maximized == id) out.maximized.reset();
    out.normalize();
    // While the tree still holds a tile, docking follows the same placement as adding. Otherwise
    // the float becomes the whole tree.
    if (!out.root.tileIDs().empty()) return out.adding(tile, onRight);
    out.tiles[id] = tile;
    out.root = WorkspaceNode::slot(id);
    out.normalize();
    return out;
}

// Merges a float into a pane of the tree as its last and shown tab. The result carries the float's
// id and takes the pane's slot: a pane with tabs A and B plus a float showing C becomes A, B, C
// with C shown. If the pane has no source, the float's tile simply moves into its slot.
WorkspaceLayout WorkspaceLayout::tabbingFloat(const std::string& floatID, const std::string& target) const {
    auto x = tiles.find(floatID);
    auto y = tiles.find(target);
    const auto tree = root.tileIDs();
    if (floatID == target || x == tiles.end() || y == tiles.end() || !isFloatingTile(floatID, floats) ||
        !x->second.source || std::find(tree.begin(), tree.end(), target) == tree.end())
        return *this;
    const WorkspaceTile& floating = x->second;
    const WorkspaceTile& pane = y->second;
    WorkspaceLayout out = *this;
    WorkspaceTile merged = floating;
    if (pane.source) {
        merged = pane;
        const std::string paneKey = pane.source->tabKey();
        // The pane's live view is filed under its source, as that source is about to become a
        // background tab. A default view is stored by leaving the entry out.
        if (pane.liveView().isDefault()) merged.tabViews.erase(paneKey);
        else merged.tabViews[paneKey] = pane.liveView();
        std::vector<WorkspaceSource> tabs = pane.tabs.empty() ? std::vector{*pane.source} : pane.tabs;
        // Drops a pane tab for the float's own window so that it is not listed twice. If it was
        // the only one, the merged tile needs no tab list.
        std::erase_if(tabs, [&](const WorkspaceSource& tab) {
            return tab.host == floating.source->host && tab.windowID == floating.source->windowID;
        });
        const bool wasEmpty = tabs.empty();
        tabs.push_back(*floating.source);
        merged.tabs = wasEmpty ? std::vector<WorkspaceSource>{} : tabs;
        // Views are kept only for listed tabs. The shown tab has no entry, since its rotation, fit
        // and zoom are set on the tile itself just below.
        std::set<std::string> keys;
        for (const auto& tab : merged.tabs) keys.insert(tab.tabKey());
        std::erase_if(merged.tabViews, [&](const auto& entry) { return !keys.count(entry.first); });
        merged.tabViews.erase(floating.source->tabKey());
        merged.id = floatID;
        merged.source = floating.source;
        merged.rotation = floating.rotation;
        merged.fit = floating.fit;
        merged.zoom = floating.zoom;
    }
    dropFloatsOf(out.floats, floatID);
    out.tiles.erase(target);
    out.tiles[floatID] = merged;
    // The slot must name the new id before normalize runs, or the slot would be emptied and the
    // merged tile deleted.
    out.root = out.root.replacingTile(target, floatID);
    if (out.maximized == floatID || out.maximized == target) out.maximized.reset();
    out.normalize();
    return out;
}

// Ids without a tile are left out, which lets the lookups below call tiles.at without a miss.
std::vector<std::string> WorkspaceLayout::visitOrder() const {
    std::vector<std::string> order;
    for (const auto& id : root.tileIDs())
        if (tiles.count(id)) order.push_back(id);
    for (const auto& id : floatTileIDs(floats))
        if (tiles.count(id)) order.push_back(id);
    return order;
}

std::optional<std::string> WorkspaceLayout::tileHolding(const WorkspaceSource& source) const {
    for (const auto& id : visitOrder())
        for (const auto& shown : contents(tiles.at(id)))
            if (WorkspaceSource::isSameContent(shown, source)) return id;
    return std::nullopt;
}

std::optional<std::string> WorkspaceLayout::tileShowing(const std::string& host, uint32_t windowID) const {
    for (const auto& id : visitOrder())
        for (const auto& shown : contents(tiles.at(id)))
            if (shown.host == host && shown.windowID == windowID) return id;
    return std::nullopt;
}

// Points sources whose window is gone at another listed window with the same bundle id. With
// windows 7 and 8 of one app, 7 already shown and a source on a vanished 3, that source moves to
// 8.
WorkspaceLayout WorkspaceLayout::rebindingWindows(const std::vector<WindowOfApp>& windows) const {
    if (windows.empty()) return *this;
    // Ids with the top bit set do not count as windows and are never rebound.
    auto isWindow = [](uint32_t id) { return (id & 0x80000000u) == 0; };
    std::set<uint32_t> available;
    for (const auto& w : windows) available.insert(w.window);
    // Windows already held by any tile are reserved before the first assignment, so a vanished
    // source cannot take one that a later tile holds.
    std::set<uint32_t> used;
    for (const auto& [id, tile] : tiles)
        for (const auto& source : contents(tile))
            if (isWindow(source.windowID) && available.count(source.windowID)) used.insert(source.windowID);
    // Keyed by the old id, so sources sharing a vanished window move together to one new window.
    std::map<uint32_t, uint32_t> moved;
    for (const auto& id : visitOrder()) {
        for (const auto& source : contents(tiles.at(id))) {
            if (!isWindow(source.windowID) || available.count(source.windowID) || moved.count(source.windowID) ||
                !source.bundleID)
                continue;
            for (const auto& w : windows) {
                if (w.bundleID != *source.bundleID || used.count(w.window)) continue;
                moved[source.windowID] = w.window;
                used.insert(w.window);
                break;
            }
        }
    }
    if (moved.empty()) return *this;
    WorkspaceLayout out = *this;
    auto rebind = [&](WorkspaceSource& source) {
        if (!isWindow(source.windowID)) return;
        if (auto to = moved.find(source.windowID); to != moved.end()) source.windowID = to->second;
    };
    for (auto& [id, tile] : out.tiles) {
        // The shown source and the tabs change together, because settingSource finds the shown tab
        // by comparing the two.
        if (tile.source) rebind(*tile.source);
        for (auto& tab : tile.tabs) rebind(tab);
    }
    return out;
}

}  // namespace velkora
