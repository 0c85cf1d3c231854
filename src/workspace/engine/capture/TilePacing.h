#pragma once
// How often each tile's capture delivers: the tile with the keyboard, or a lone tile, at the stream's
// rate; the others at lower caps as the tiles grow in number; panes almost hidden under floating tiles at
// 2 a second; floats never below 15 unless the stream is; offscreen windows not at all. Pure.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "workspace/engine/TileAssignments.h"

namespace velkora {

// Frames per second for `tile`, 0: not to be captured now. `tiles` is the number of assignments.
int64_t tileFrameRate(const WorkspaceTileAssignment& tile, const std::optional<std::string>& activeTile,
                      const std::map<std::string, double>& coverage, bool visible, int64_t streamFPS, size_t tiles);

// The share (0...1) of each pane hidden under floating tiles that take input, sampled on a 16 x 16 grid.
std::map<std::string, double> floatCoverage(const std::vector<WorkspaceTileAssignment>& assignments);

}  // namespace velkora
