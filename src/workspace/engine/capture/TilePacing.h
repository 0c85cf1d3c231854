#pragma once
// How often each tile's capture delivers: the tile with the keyboard, or a lone tile, at the stream's
// rate; the others at lower caps as the tiles grow in number; panes almost hidden under floating tiles at
// 2 a second; floats never below 15 unless the stream is; offscreen windows not at all. The workspace is
// drawn at the beat of its fastest tile. Pure.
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

// The workspace's beat in frames per second: the rate of its fastest tile drawn (lifted tiles are not), as
// `tileFrameRate` gives it with the tiles' states ("offscreen" ones are not captured); the stream's rate
// where no tile is captured. Pictures that come within one beat are drawn together.
int64_t workspaceBeatRate(const std::vector<WorkspaceTileAssignment>& assignments,
                          const std::optional<std::string>& activeTile, const std::map<std::string, std::string>& tileStates,
                          int64_t streamFPS);

// The share (0...1) of each pane hidden under floating tiles that take input, sampled on a 16 x 16 grid.
std::map<std::string, double> floatCoverage(const std::vector<WorkspaceTileAssignment>& assignments);

}  // namespace velkora
