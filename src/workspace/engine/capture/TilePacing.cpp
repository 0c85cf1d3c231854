/*
 * Decides capture rates from what the user can see of each tile. floatCoverage measures how much
 * of each pane lies under floats, tileFrameRate turns that and the tile count into one tile's
 * rate, and workspaceBeatRate takes the fastest of these. Nothing is stored between calls, so
 * coverage must be computed again when the assignments change.
 */
#include "workspace/engine/capture/TilePacing.h"

#include <algorithm>

namespace velkora {

int64_t tileFrameRate(const WorkspaceTileAssignment& tile, const std::optional<std::string>& activeTile,
                      const std::map<std::string, double>& coverage, bool visible, int64_t streamFPS, size_t tiles) {
    if (!visible) return 0;
    // Tested ahead of the coverage, so the active tile keeps the full rate even when floats hide
    // it.
    if ((activeTile && *activeTile == tile.tileID) || tiles == 1) return streamFPS;
    const int64_t cap = tiles <= 3 ? std::min<int64_t>(streamFPS, 30)
                        : tiles <= 6 ? std::min<int64_t>(streamFPS, 15)
                                     : std::min<int64_t>(streamFPS, 10);
    // With eight tiles and a 60 fps stream the cap is 10 and a float gets 15; with a 12 fps stream
    // it gets 12.
    if (tile.isFloat) return std::max(cap, std::min<int64_t>(streamFPS, 15));
    if (const auto hidden = coverage.find(tile.tileID); hidden != coverage.end() && hidden->second >= 0.9)
        return std::min<int64_t>(streamFPS, 2);
    return cap;
}

int64_t workspaceBeatRate(const std::vector<WorkspaceTileAssignment>& assignments,
                          const std::optional<std::string>& activeTile, const std::map<std::string, std::string>& tileStates,
                          int64_t streamFPS) {
    const auto coverage = floatCoverage(assignments);
    int64_t fastest = 0;
    for (const auto& tile : assignments) {
        if (tile.isLifted) continue;
        const auto state = tileStates.find(tile.tileID);
        // A tile with no recorded state counts as visible.
        const bool visible = state == tileStates.end() || state->second != "offscreen";
        fastest = std::max(fastest, tileFrameRate(tile, activeTile, coverage, visible, streamFPS, assignments.size()));
    }
    return fastest > 0 ? std::min(fastest, streamFPS) : streamFPS;
}

std::map<std::string, double> floatCoverage(const std::vector<WorkspaceTileAssignment>& assignments) {
    std::map<std::string, double> coverage;
    std::vector<const WorkspaceTileAssignment*> floats;
    for (const auto& tile : assignments)
        if (tile.isFloat && !tile.isLifted) floats.push_back(&tile);
    // An empty map is enough: tileFrameRate reads a missing pane as not covered.
    if (floats.empty()) return coverage;
    constexpr int kGrid = 16;
    for (const auto& pane : assignments) {
        if (pane.isFloat) continue;
        int hits = 0;
        for (int row = 0; row < kGrid; ++row)
            for (int column = 0; column < kGrid; ++column) {
                const WorkspacePoint at{pane.rect.x + (column + 0.5) / kGrid * pane.rect.width,
                                        pane.rect.y + (row + 0.5) / kGrid * pane.rect.height};
                // any_of counts a point once however many floats overlap there, so the share
                // cannot pass 1. A float over the left half of a pane hits 8 of 16 columns, 128 of
                // 256 points, giving 0.5.
                if (std::any_of(floats.begin(), floats.end(), [&](const auto* f) { return f->rect.contains(at); })) ++hits;
            }
        coverage[pane.tileID] = hits / double(kGrid * kGrid);
    }
    return coverage;
}

}  // namespace velkora
