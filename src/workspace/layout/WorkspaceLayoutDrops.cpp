// The layout edits behind dropping, moving and floating dragged content: tabs added, removed and
// reordered, panes swapped and moved to a split or an empty slot, new panes made at a drop, and panes,
// tabs and floats moved between the tree and the float list.
#include <algorithm>

#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {

namespace {

// Stands in an empty target slot while a tile moves beside it, so the slot is found again once the moved
// tile's own slot has gone; no tile ID begins with a NUL.
const std::string kTargetMark = std::string(1, '\0') + "target";

// A tile in the table may sit in the tree or in the float list, so finding it in `tiles` does not
// answer this. The edits that take a pane out of the tree ask here first.
bool inTree(const WorkspaceNode& root, const std::string& id) {
    const auto ids = root.tileIDs();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Takes out every entry with the ID, so a float pushed for it afterwards is its single one. The
// tile stays in `tiles`.
void dropFloatsHolding(std::vector<WorkspaceFloat>& floats, const std::string& id) {
    std::erase_if(floats, [&](const WorkspaceFloat& f) { return f.tile == id; });
}

// Only a source among the tabs keeps a saved view; a single tab is no tab row.
void settleTabs(WorkspaceTile& tile) {
    // With fewer than two tabs the list goes and the content lives on in `source` alone: tabs A
    // and B with A shown, B removed, leaves [A], which is cleared here.
    if (tile.tabs.size() < 2) {
        tile.tabs.clear();
        tile.tabViews.clear();
        return;
    }
    // Views are stored under their tab's key, so one whose key matches no remaining tab is left
    // over from a removed tab.
    std::erase_if(tile.tabViews, [&](const auto& entry) {
        return std::none_of(tile.tabs.begin(), tile.tabs.end(), [&](const auto& tab) { return tab.tabKey() == entry.first; });
    });
}

}  // namespace

// Works on a list of its own and installs it at the end. A tile showing A without tabs gains B as
// [A], then [A, B]. Adding A's content to that same tile empties the list, so the tile stays
// without tabs and just takes the new source.
WorkspaceLayout WorkspaceLayout::addingTab(const std::string& id, const WorkspaceSource& source) const {
    auto found = tiles.find(id);
    if (found == tiles.end()) return *this;
    if (!found->second.source) return settingSource(id, source);
    WorkspaceLayout out = *this;
    WorkspaceTile& tile = out.tiles[id];
    std::vector<WorkspaceSource> list = tile.tabs.empty() ? std::vector{*tile.source} : tile.tabs;
    // A shown source that the tabs lack joins them first; otherwise it would be lost when the
    // added one replaces it as the tile's source.
    if (std::none_of(list.begin(), list.end(),
                     [&](const auto& tab) { return WorkspaceSource::isSameContent(tab, *tile.source); }))
        list.push_back(*tile.source);
    // The added window is always the last tab, whatever tab held its content before.
    std::erase_if(list, [&](const auto& tab) { return WorkspaceSource::isSameContent(tab, source); });
    // Taken before the push, after which the list holds at least the added source.
    const bool alone = list.empty();
    list.push_back(source);
    tile.tabs = alone ? std::vector<WorkspaceSource>{} : std::move(list);
    tile.setSource(source, true);
    return out;
}

WorkspaceLayout WorkspaceLayout::removingTab(const std::string& id, int index) const {
    auto found = tiles.find(id);
    if (found == tiles.end() || index < 0 || size_t(index) >= found->second.tabs.size()) return *this;
    WorkspaceLayout out = *this;
    WorkspaceTile& tile = out.tiles[id];
    // A copy, because the erase below shifts the elements and the removed tab's key and value are
    // still needed after it.
    const WorkspaceSource removed = tile.tabs[size_t(index)];
    tile.tabs.erase(tile.tabs.begin() + index);
    tile.tabViews.erase(removed.tabKey());
    if (tile.tabs.empty()) {
        tile.source.reset();
        tile.zoom.reset();
    } else if (tile.source == removed) {
        // After the erase `index` names the right-hand neighbour, and the minimum falls back to
        // the left one at the end. From A, B, C, removing shown B (1) leaves [A, C] and shows C;
        // removing shown C (2) leaves [A, B] and shows B at min(2, 1) = 1.
        tile.setSource(tile.tabs[std::min(size_t(index), tile.tabs.size() - 1)], false);
    }
    settleTabs(tile);
    return out;
}

WorkspaceLayout WorkspaceLayout::movingTab(const std::string& id, int from, int to) const {
    auto found = tiles.find(id);
    if (found == tiles.end()) return *this;
    const int count = int(found->second.tabs.size());
    if (from < 0 || from >= count) return *this;
    // `from` passed its check, so there is at least one tab and the range 0 to count - 1 is valid.
    to = std::clamp(to, 0, count - 1);
    if (to == from) return *this;
    WorkspaceLayout out = *this;
    auto& tabs = out.tiles[id].tabs;
    const WorkspaceSource moved = tabs[size_t(from)];
    tabs.erase(tabs.begin() + from);
    // `to` is the tab's final index, since the tab has already left the list: moving 0 to 2 in A,
    // B, C gives [B, C], then [B, C, A]. The shown tab is known by the tile's `source`, not by
    // position, so it needs no update.
    tabs.insert(tabs.begin() + to, moved);
    return out;
}

WorkspaceLayout WorkspaceLayout::removingWindow(const WorkspaceSource& source) const {
    auto holder = tileHolding(source);
    if (!holder) return *this;
    const WorkspaceTile& tile = tiles.at(*holder);
    if (tile.tabs.size() >= 2) {
        // If no tab matches, the index passed on equals the list's size, which `removingTab`
        // answers with an unchanged layout.
        auto tab = std::find_if(tile.tabs.begin(), tile.tabs.end(),
                                [&](const auto& t) { return WorkspaceSource::isSameContent(t, source); });
        return removingTab(*holder, int(tab - tile.tabs.begin()));
    }
    return removing(*holder);
}

// Only the IDs trade places. A float entry keeps its frame and tuck under the other tile's ID, and
// `maximized` stays with the ID it names.
WorkspaceLayout WorkspaceLayout::swappingTiles(const std::string& a, const std::string& b) const {
    if (a == b || !tiles.count(a) || !tiles.count(b)) return *this;
    WorkspaceLayout out = *this;
    out.root = root.swappingTiles(a, b);
    for (auto& f : out.floats) {
        // One branch per entry: two separate tests would turn a into b and straight back into a.
        if (f.tile == a) f.tile = b;
        else if (f.tile == b) f.tile = a;
    }
    return out;
}

WorkspaceLayout WorkspaceLayout::movingTile(const std::string& id, const WorkspaceWindowDrop& target) const {
    if (!tiles.count(id) || isFloatingTile(id, floats) || !inTree(root, id)) return *this;
    WorkspaceLayout out = *this;
    if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&target.value)) {
        // The answer is optional twice over: no outer value means there is no such slot, an empty
        // inner value means the slot is there but holds no tile.
        const auto held = root.slotTile(split->index);
        if (!held || *held == id) return *this;
        // The target is known by what it holds, since taking the moved tile out of the tree may shift the
        // slot indexes.
        const std::string mark = held->value_or(kTargetMark);
        // The mark must be in place before the tile is removed. With A, B, C in slots 0 to 2 and A
        // moving beside C, the mark is C's own ID; once A's slot has gone, C is found in slot 1
        // and that slot is split.
        WorkspaceNode tree = *held ? root : root.settingSlot(split->index, kTargetMark);
        tree = tree.removingTile(id);
        std::optional<int> at;
        for (int i = 0, slots = tree.slotCount(); i < slots && !at; ++i)
            if (const auto slot = tree.slotTile(i); slot && *slot == mark) at = i;
        if (!at) return *this;
        tree = tree.splittingSlot(*at, split->edge, id);
        // Takes the mark out again, so a target that was empty ends as an empty slot beside the
        // moved tile.
        out.root = *held ? tree : tree.replacingTile(kTargetMark, std::nullopt);
        // A pane moved to an edge changes the tree's shape: nothing stays shown alone over it.
        out.maximized.reset();
    } else if (auto* empty = std::get_if<WorkspaceWindowDrop::EmptySlot>(&target.value)) {
        const auto held = root.slotTile(empty->index);
        if (!held) return *this;
        // This return leaves `maximized` as it is, unlike a move to a split.
        if (*held) return swappingTiles(id, **held);
        // The tile's old slot stays where it was, empty, so no slot index moves.
        out.root = root.emptyingTile(id).settingSlot(empty->index, id);
    } else {
        return *this;
    }
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::splitting(int index, WorkspaceEdge edge, const WorkspaceTile& tile) const {
    // The last test asks only whether the slot exists; an empty slot may be split too.
    if (tiles.size() >= kMaxTiles || tiles.count(tile.id) || !root.slotTile(index)) return *this;
    WorkspaceLayout out = *this;
    // The tile must be in both the table and the tree before `normalize`, which drops tiles that
    // neither the tree nor the float list holds.
    out.tiles[tile.id] = tile;
    out.root = root.splittingSlot(index, edge, tile.id);
    out.maximized.reset();
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::fillingEmptySlot(int index, const WorkspaceTile& tile) const {
    // No count check: the slot exists already, so filling it adds no pane to the tree.
    auto held = root.slotTile(index);
    if (!held || *held || tiles.count(tile.id)) return *this;
    WorkspaceLayout out = *this;
    out.tiles[tile.id] = tile;
    out.root = root.settingSlot(index, tile.id);
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::floatingPane(const std::string& id, const WorkspaceRect& frame) const {
    if (!tiles.count(id) || !inTree(root, id)) return *this;
    WorkspaceLayout out = *this;
    // `normalize` keeps an ID once, the tree before the floats and earlier floats before later
    // ones. A place left in the tree or an old float entry would therefore win over the new float,
    // so both go first.
    out.root = root.removingTile(id);
    dropFloatsHolding(out.floats, id);
    out.floats.push_back({id, frame, std::nullopt});
    if (out.maximized == id) out.maximized.reset();
    out.normalize();
    return out;
}

// Two ways, depending on whether the tab is the shown one. A hidden tab leaves as a new tile with
// `newID` and the pane stays put; the shown tab takes the pane's ID along, and the remaining tabs
// stay in the slot under `newID`.
WorkspaceLayout WorkspaceLayout::tearingOffTab(const std::string& pane, int index, const std::string& newID,
                                               const WorkspaceRect& frame) const {
    auto found = tiles.find(pane);
    if (found == tiles.end() || !inTree(root, pane) || index < 0 || size_t(index) >= found->second.tabs.size() ||
        tiles.count(newID) || tiles.size() >= kMaxTiles)
        return *this;
    const WorkspaceTile& original = found->second;
    const WorkspaceSource torn = original.tabs[size_t(index)];
    if (original.source != torn) {
        WorkspaceTile lifted;
        lifted.id = newID;
        lifted.source = torn;
        // A hidden tab's rotation, fit and zoom come from its saved view; without one the new tile
        // keeps its defaults.
        if (auto view = original.tabViews.find(torn.tabKey()); view != original.tabViews.end()) {
            lifted.rotation = view->second.rotation;
            lifted.fit = view->second.fit;
            lifted.zoom = view->second.zoom;
        }
        return removingTab(pane, index).floatingTile(lifted, frame);
    }
    // The shown tab keeps the pane's ID with the window; the pane left behind takes the new one.
    WorkspaceTile lifted;
    lifted.id = pane;
    lifted.source = original.source;
    lifted.rotation = original.rotation;
    lifted.fit = original.fit;
    lifted.zoom = original.zoom;
    WorkspaceTile rest = original;
    rest.id = newID;
    rest.tabs.erase(rest.tabs.begin() + index);
    rest.tabViews.erase(torn.tabKey());
    // The neighbour is chosen before `settleTabs`, which may clear the list. From A and B with A
    // torn off, [B] is left: B becomes the source, then the single tab is dropped.
    if (!rest.tabs.empty()) rest.setSource(rest.tabs[std::min(size_t(index), rest.tabs.size() - 1)], false);
    settleTabs(rest);
    WorkspaceLayout out = *this;
    out.tiles[pane] = lifted;
    out.tiles[newID] = rest;
    out.root = root.replacingTile(pane, newID);
    dropFloatsHolding(out.floats, pane);
    out.floats.push_back({pane, frame, std::nullopt});
    // The maximized state follows the slot: the pane left behind stays maximized under its new ID,
    // not the float.
    if (out.maximized == pane) out.maximized = newID;
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::landingFloat(const std::string& id, const WorkspaceWindowDrop& target) const {
    if (!isFloatingTile(id, floats)) return *this;
    if (auto pane = target.tile()) return tabbingFloat(id, *pane);
    WorkspaceNode placed;
    if (auto* split = std::get_if<WorkspaceWindowDrop::Split>(&target.value)) {
        auto held = root.slotTile(split->index);
        if (!held) return *this;
        // On an empty slot a split drop simply fills it, where `movingTile` would split it and
        // keep an empty half.
        placed = *held ? root.splittingSlot(split->index, split->edge, id) : root.settingSlot(split->index, id);
    } else {
        const auto& empty = std::get<WorkspaceWindowDrop::EmptySlot>(target.value);
        auto held = root.slotTile(empty.index);
        if (!held || *held) return *this;
        placed = root.settingSlot(empty.index, id);
    }
    WorkspaceLayout out = *this;
    dropFloatsHolding(out.floats, id);
    if (out.maximized == id) out.maximized.reset();
    out.root = placed;
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::movingFloat(const std::string& id, const WorkspaceRect& frame) const {
    auto found = std::find_if(floats.begin(), floats.end(), [&](const WorkspaceFloat& f) { return f.tile == id; });
    if (found == floats.end() || found->frame == frame) return *this;
    WorkspaceLayout out = *this;
    // `found` points into this layout's list, so its position is carried over to the copy.
    out.floats[size_t(found - floats.begin())].frame = frame;
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::raisingFloat(const std::string& id) const {
    auto found = std::find_if(floats.begin(), floats.end(), [&](const WorkspaceFloat& f) { return f.tile == id; });
    if (found == floats.end() || found + 1 == floats.end()) return *this;
    WorkspaceLayout out = *this;
    const WorkspaceFloat raised = *found;
    // The last entry is drawn in front, so raising means moving it to the end; frames and tucks
    // are untouched.
    out.floats.erase(out.floats.begin() + (found - floats.begin()));
    out.floats.push_back(raised);
    return out;
}

WorkspaceLayout WorkspaceLayout::placingFloat(const std::string& id, const std::optional<WorkspaceRect>& frame) const {
    auto found = std::find_if(floats.begin(), floats.end(), [&](const WorkspaceFloat& f) { return f.tile == id; });
    if (found == floats.end()) return *this;
    WorkspaceLayout out = *this;
    WorkspaceFloat& placed = out.floats[size_t(found - floats.begin())];
    // Clamped here because `raisingFloat` does not run `normalize`.
    if (frame) placed.frame = WorkspaceFloat{id, *frame, std::nullopt}.clamped().frame;
    placed.tuck.reset();
    // Called on the edited copy: a float already in front comes back with its new frame and
    // without its tuck.
    return out.raisingFloat(id);
}

WorkspaceLayout WorkspaceLayout::restoringFloatMove(const WorkspaceFloatMove& move) const {
    auto found = std::find_if(floats.begin(), floats.end(), [&](const WorkspaceFloat& f) { return f.tile == move.id; });
    if (found == floats.end()) return *this;
    WorkspaceFloat restored = *found;
    restored.frame = move.frame;
    WorkspaceLayout out = *this;
    out.floats.erase(out.floats.begin() + (found - floats.begin()));
    // The index applies to the list without the float, so it restores the old order: B, dragged
    // from place 1 of A, B, C and raised, gives A, C, B; with B out, inserting at 1 gives A, B, C.
    // A negative index means the back, one past the end the front.
    const size_t at = std::min(size_t(std::max<int64_t>(move.index, 0)), out.floats.size());
    out.floats.insert(out.floats.begin() + std::ptrdiff_t(at), restored);
    out.normalize();
    return out;
}

WorkspaceLayout WorkspaceLayout::mergingFloats(const std::map<std::string, WorkspaceTile>& from,
                                               const std::vector<WorkspaceFloat>& list) const {
    if (list.empty()) return *this;
    WorkspaceLayout out = *this;
    // The list is replaced, not extended: a former float missing from `list` loses its tile in
    // `normalize`. If every given entry is skipped, no floats remain.
    out.floats.clear();
    for (const auto& f : list) {
        auto tile = from.find(f.tile);
        if (tile == from.end() || inTree(root, f.tile)) continue;
        // The given tile replaces the one this layout had under the same ID.
        out.tiles[f.tile] = tile->second;
        out.floats.push_back(f);
    }
    out.normalize();
    return out;
}

}  // namespace velkora
