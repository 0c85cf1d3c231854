// Arranging the receiver's layout in the workspace model: presets filled from the sender's catalog,
// divider moves, undo and redo, layouts saved under a name for each sender, swapping two panes, removing
// one, and a pane's own view on this computer (filling or fitted, turned, zoomed).
// Every edit of the arrangement goes through the model's commit; undo, redo and saved layouts replace
// the user's layout directly and then store, publish and send it the same way.
#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "foundation/UUIDText.h"
#include "foundation/UserDefaults.h"
#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceDividerMove.h"

namespace velkora {

namespace {

// Every source a tile shows: its tabs, else its one source.
std::vector<WorkspaceSource> shownSources(const WorkspaceTile& tile) {
    if (!tile.tabs.empty()) return tile.tabs;
    if (tile.source) return {*tile.source};
    return {};
}

// The layout's windows that the catalog no longer lists take a listed window of the same app that no
// other source of the layout shows; the ones it lists stay as they are.
WorkspaceLayout reboundToCatalog(const WorkspaceLayout& layout, const std::string& host,
                                 const std::vector<CatalogWindowItem>& windows) {
    std::set<uint32_t> listed;
    for (const auto& window : windows) listed.insert(window.id);
    std::set<uint32_t> used;
    for (const auto& [id, tile] : layout.tiles)
        for (const auto& source : shownSources(tile))
            if (source.host == host && WorkspaceSource::kindOf(source.windowID) == WorkspaceSource::Kind::window)
                used.insert(source.windowID);
    auto rebind = [&](WorkspaceSource& source) {
        if (source.host != host || WorkspaceSource::kindOf(source.windowID) != WorkspaceSource::Kind::window ||
            listed.count(source.windowID) || !source.bundleID)
            return;
        for (const auto& window : windows) {
            if (window.bundleID != *source.bundleID || used.count(window.id)) continue;
            used.insert(window.id);
            source.windowID = window.id;
            return;
        }
    };
    WorkspaceLayout out = layout;
    for (auto& [id, tile] : out.tiles) {
        const WorkspaceTile& original = layout.tiles.at(id);
        for (auto& tab : tile.tabs) rebind(tab);
        if (!tile.source) continue;
        // The shown source is one of the tabs when there are tabs: it follows that tab.
        auto shownTab = std::find(original.tabs.begin(), original.tabs.end(), *original.source);
        if (shownTab != original.tabs.end()) tile.source = tile.tabs[size_t(shownTab - original.tabs.begin())];
        else rebind(*tile.source);
    }
    return out;
}

// `base` with the floats of `from` and their tiles, skipping tiles it already holds.
WorkspaceLayout mergingFloats(WorkspaceLayout base, const WorkspaceLayout& from) {
    for (const auto& f : from.floats) {
        auto tile = from.tiles.find(f.tile);
        if (tile == from.tiles.end() || base.tiles.count(f.tile)) continue;
        base.tiles[f.tile] = tile->second;
        base.floats.push_back(f);
    }
    base.normalize();
    return base;
}

}  // namespace

WorkspaceLayout WorkspaceModel::presetLayout(const WorkspaceLayout& layout, WorkspacePreset preset) {
    const size_t panes = size_t(workspacePresetPaneCount(preset));
    std::vector<WorkspaceTile> tiles;
    for (const auto& id : layout.root.tileIDs())
        if (auto tile = layout.tiles.find(id); tile != layout.tiles.end()) tiles.push_back(tile->second);
    if (tiles.size() < panes && catalog() && host_) {
        std::set<uint32_t> shown;
        for (const auto& [id, tile] : layout.tiles)
            for (const auto& source : shownSources(tile)) shown.insert(source.windowID);
        for (const auto& window : catalog()->windows) {
            if (tiles.size() >= panes) break;
            if (window.minimized || shown.count(window.id)) continue;
            WorkspaceTile tile;
            tile.id = "w" + std::to_string(nextTile_++);
            WorkspaceSource source{*host_, window.id, std::nullopt, WorkspaceSource::Follow::window, window.displayUUID};
            if (WorkspaceSource::kindOf(window.id) == WorkspaceSource::Kind::window) {
                source.bundleID = window.bundleID;
                setWindowGeneration(source, window.generation);
            }
            tile.source = std::move(source);
            shown.insert(window.id);
            tiles.push_back(std::move(tile));
        }
    }
    return mergingFloats(workspaceLayoutApplyingPreset(preset, tiles), layout);
}

void WorkspaceModel::applyPreset(WorkspacePreset preset) {
    editLayout([this, preset](const WorkspaceLayout& layout) { return presetLayout(layout, preset); });
}

void WorkspaceModel::moveDivider(const WorkspaceDivider& divider, double shift, const std::optional<WorkspaceRect>& safeArea,
                                 const std::vector<WorkspaceRect>& obstacles) {
    const double w = size_.width, h = size_.height;
    auto inPoints = [w, h](const WorkspaceRect& r) { return WorkspaceRect{r.x * w, r.y * h, r.width * w, r.height * h}; };
    std::optional<WorkspaceRect> clip;
    if (safeArea) clip = inPoints(*safeArea);
    std::vector<WorkspaceRect> reserved;
    reserved.reserve(obstacles.size());
    for (const WorkspaceRect& r : obstacles) reserved.push_back(inPoints(r));
    editLayout([&](const WorkspaceLayout& layout) {
        return workspaceLayoutMovingDivider(layout, divider, hinge_, clip, reserved, w, h, shift);
    });
}

void WorkspaceModel::finishLayoutReplacement(bool tilesChanged) {
    if (tilesChanged) feed_.updateMissingWindows();
    saveLayout();
    refreshLayout();
    scheduleSend(false);
    announceChange();
}

void WorkspaceModel::undoLayout() {
    auto shown = history_.undo(saved_);
    if (!shown) return;
    saved_ = closedOnSender().empty() ? std::move(*shown) : feed_.withoutClosedWindows(*shown).layout;
    finishLayoutReplacement(true);
}

void WorkspaceModel::redoLayout() {
    auto shown = history_.redo(saved_);
    if (!shown) return;
    saved_ = closedOnSender().empty() ? std::move(*shown) : feed_.withoutClosedWindows(*shown).layout;
    finishLayoutReplacement(true);
}

void WorkspaceModel::loadSavedLayouts() {
    savedLayouts_.clear();
    if (host_ && defaults_) savedLayouts_ = WorkspaceSavedLayout::decodeList(defaults_->value(kSavedLayoutsKeyPrefix + *host_));
}

void WorkspaceModel::storeSavedLayouts(std::vector<WorkspaceSavedLayout> list) {
    savedLayouts_ = std::move(list);
    if (host_ && defaults_)
        if (auto encoded = WorkspaceSavedLayout::encodeList(savedLayouts_))
            defaults_->set(kSavedLayoutsKeyPrefix + *host_, *encoded);
    announceChange();
}

void WorkspaceModel::saveLayoutAs(const std::string& name) {
    if (!host_) return;
    WorkspaceSavedLayout entry{randomUUIDText(), WorkspaceSavedLayout::nameFor(name, savedLayouts_), saved_};
    storeSavedLayouts(WorkspaceSavedLayout::inserting(savedLayouts_, std::move(entry)));
}

void WorkspaceModel::deleteSavedLayout(const std::string& id) {
    if (!host_) return;
    auto kept = savedLayouts_;
    std::erase_if(kept, [&](const auto& entry) { return entry.id == id; });
    storeSavedLayouts(std::move(kept));
}

void WorkspaceModel::applySavedLayout(const std::string& id) {
    auto entry = std::find_if(savedLayouts_.begin(), savedLayouts_.end(), [&](const auto& e) { return e.id == id; });
    if (entry == savedLayouts_.end()) return;
    WorkspaceLayout layout = entry->layout;
    if (catalog() && host_) layout = reboundToCatalog(layout, *host_, catalog()->windows);
    layout = layout.droppingEmptyTiles();
    if (layout == saved_) return;
    history_.record(saved_);
    saved_ = std::move(layout);
    raiseNextTileAbove(saved_);
    finishLayoutReplacement(true);
}

void WorkspaceModel::swapTiles(const std::string& tile) {
    if (!saved_.tiles.count(tile)) return;
    std::optional<std::string> partner = focusTileID();
    if (!partner || !layout_.tiles.count(*partner)) {
        const auto tree = layout_.root.tileIDs();
        if (tree.empty()) return;
        partner = tree.back();
    }
    if (*partner == tile) return;
    history_.record(saved_);
    WorkspaceLayout swapped = saved_;
    swapped.root = saved_.root.swappingTiles(tile, *partner);
    for (auto& f : swapped.floats) {
        if (f.tile == tile) f.tile = *partner;
        else if (f.tile == *partner) f.tile = tile;
    }
    saved_ = std::move(swapped);
    finishLayoutReplacement(false);
}

void WorkspaceModel::removeTile(const std::string& tile) {
    editLayout([&](const WorkspaceLayout& layout) { return layout.removing(tile); });
}

// ---- A pane's own view ----

bool WorkspaceModel::tileFillsPane(const std::string& tile) const {
    auto found = layout_.tiles.find(tile);
    return found != layout_.tiles.end() && found->second.fit == WorkspaceFit::fill;
}

void WorkspaceModel::setTileFill(const std::string& tile, bool fill) {
    editLayout([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end())
            found->second.fit = fill ? WorkspaceFit::fill : WorkspaceFit::fit;
        return out;
    });
}

void WorkspaceModel::resetTileView(const std::string& tile) {
    editLayout([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end()) {
            found->second.rotation = WorkspaceRotation{};
            found->second.fit = WorkspaceFit::fit;
            found->second.zoom.reset();
        }
        return out;
    });
}

void WorkspaceModel::rotateTile(const std::string& tile) {
    editLayout([&](const WorkspaceLayout& layout) {
        WorkspaceLayout out = layout;
        if (auto found = out.tiles.find(tile); found != out.tiles.end())
            found->second.rotation = WorkspaceRotation::normalizing(double((found->second.rotation.rawValue / 90 + 1) * 90));
        return out;
    });
}

}  // namespace velkora
