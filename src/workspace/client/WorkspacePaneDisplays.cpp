// The sender's displays and the overview of all of them as the contents of panes: whether the overview
// offers a choice of displays, dropping a display beside the mirrored desktop, the one-pane layout of the
// current display, and putting a display or the overview into a pane from the label menu. Which display
// is the default and the current one is the catalog feed's. Each change of the layout is one commit (one
// undo step).
#include <algorithm>

#include "workspace/client/WorkspaceModel.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

namespace {

WorkspaceSource displaySource(const std::string& host, const CatalogDisplayItem& display) {
    return {host, WorkspaceSource::displayWindowID(display.id), std::nullopt, WorkspaceSource::Follow::window,
            display.displayUUID};
}

}  // namespace

bool WorkspaceModel::showsOverviewDisplayChoices() const { return canShowOverviewPane_ && tileDisplays().size() > 1; }

bool WorkspaceModel::canDropDisplayOnMirror(const CatalogDisplayItem& display) const {
    if (!available_ || senderLocked_ || windowMode_ || !mirroring() || display.isVirtual) return false;
    const auto current = currentDisplayItem();
    if (!current || current->id == display.id) return false;
    const auto offered = tileDisplays();
    return std::any_of(offered.begin(), offered.end(), [&](const CatalogDisplayItem& d) {
        return d.id == display.id && d.displayUUID == display.displayUUID;
    });
}

std::optional<WorkspaceLayout> WorkspaceModel::singleDisplayLayout() const {
    const auto display = currentDisplayItem();
    if (!host_ || !display) return std::nullopt;
    WorkspaceTile tile;
    tile.id = "w" + std::to_string(nextTile_);
    tile.source = displaySource(*host_, *display);
    return workspaceLayoutApplyingPreset(WorkspacePreset::single, {tile});
}

bool WorkspaceModel::canAddPane() const {
    return int(layout_.root.tileIDs().size()) < capacity_ && layout_.tiles.size() < WorkspaceLayout::kMaxTiles;
}

void WorkspaceModel::pickDisplay(const CatalogDisplayItem& display, std::optional<std::string> tile) {
    const CatalogWindowItem item = CatalogWindowItem::forDisplay(display);
    // The pane that shows the display already takes the focus instead of a second one.
    if ((host_ && layout_.tileHolding(displaySource(*host_, display))) || canAddPane()) {
        pickWindow(item, true);
        return;
    }
    setReplacingTile(std::move(tile));
    pickWindow(item, false);
}

void WorkspaceModel::showOverviewHere(const std::string& tile) {
    setReplacingTile(tile);
    pickWindow(overviewItem(), false);
}

void WorkspaceModel::addOverviewAsTab(const std::string& tile) {
    if (!windowMode_ || !showsOverviewDisplayChoices() || !host_) return;
    auto pane = layout_.tiles.find(tile);
    if (pane == layout_.tiles.end()) return;
    const WorkspaceSource overview{*host_, WorkspaceSource::kOverviewID, std::nullopt, WorkspaceSource::Follow::window,
                                   std::nullopt};
    std::vector<WorkspaceSource> contents = pane->second.tabs;
    if (contents.empty() && pane->second.source) contents.push_back(*pane->second.source);
    if (std::all_of(contents.begin(), contents.end(), [](const auto& s) { return s.windowID == WorkspaceSource::kOverviewID; }))
        return;
    const auto holder = saved_.tileShowing(*host_, WorkspaceSource::kOverviewID);
    if (!holder) {
        commitEdit([&](const WorkspaceLayout& layout) { return layout.addingTab(tile, overview); });
        focusTile(tile, false);
        return;
    }
    auto shown = layout_.tiles.find(*holder);
    if (shown == layout_.tiles.end()) return;
    const auto& tabs = shown->second.tabs;
    auto tab = std::find_if(tabs.begin(), tabs.end(), [](const auto& s) { return s.windowID == WorkspaceSource::kOverviewID; });
    if (tab != tabs.end()) {
        const size_t index = size_t(tab - tabs.begin());
        const std::string id = *holder;
        commitEdit([&](const WorkspaceLayout& layout) { return layout.showingTab(id, index); });
        focusTile(id, false);
        return;
    }
    // The pane that showed only the overview goes; the overview is a tab here now.
    commitEdit([&](const WorkspaceLayout& layout) { return layout.removingWindow(overview).addingTab(tile, overview); });
    focusTile(tile, false);
}

}  // namespace velkora
