// The overview tile: this computer's displays side by side as they are arranged, in the first overview
// tile's pane. The capture set streams each display; the pane's camera and the compose pass place them.
#include <algorithm>

#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {

const WorkspaceTileAssignment* WindowWorkspaceEngine::overviewTile() const {
    if (!running_) return nullptr;
    const auto found = std::find_if(assignments_.begin(), assignments_.end(), [](const auto& a) { return a.isOverview; });
    return found == assignments_.end() ? nullptr : &*found;
}

std::vector<OverviewPaneLayout::Display> WindowWorkspaceEngine::overviewDisplays() const {
    std::vector<OverviewPaneLayout::Display> displays;
    if (services_.browser)
        for (const auto& display : services_.browser->listedDisplays()) displays.push_back({display.displayID, display.frame});
    return displays;
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::overviewLayout(const WorkspaceTileAssignment& tile) const {
    return overviewLayout(tile, tile.zoom, overviewDisplays());
}

std::optional<OverviewPaneLayout> WindowWorkspaceEngine::overviewLayout(const WorkspaceTileAssignment& tile,
                                                                        const WorkspacePaneZoom& zoom,
                                                                        const std::vector<OverviewPaneLayout::Display>& displays) const {
    if (displays.empty() || !(canvasWidth_ > 0) || !(canvasHeight_ > 0)) return std::nullopt;
    const WorkspaceRect pane{tile.rect.x * canvasWidth_, tile.rect.y * canvasHeight_, tile.rect.width * canvasWidth_,
                             tile.rect.height * canvasHeight_};
    auto layout = OverviewPaneLayout::make(displays, tile.fit, pane, zoom);
    if (!layout.unionRect) return std::nullopt;
    return layout;
}

}  // namespace velkora
