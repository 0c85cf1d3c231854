#pragma once
// The one search the chrome's strips and the guarded divider move rest on: inside an area, the first
// horizontal strip from the top that is wide enough and keeps 8 points clear of a set of obstacles, and
// the free pieces obstacles leave of one row. Points of the device's view, origin top-left, y downwards.
#include <optional>
#include <vector>

#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

// The parts of the row from `x0` to `x0 + width` (at `y`, `height` high) that the horizontal ranges of
// `rowObstacles` leave free, left to right. The caller picks the obstacles that cross the row.
std::vector<WorkspaceRect> workspaceFreeSegments(const std::vector<WorkspaceRect>& rowObstacles, double x0, double y,
                                                 double width, double height);

// The first strip, scanning rows down from the top of `area` (within `clip` when the two overlap), at
// most 40 points high and at least 160 points wide (60 in a second pass; never more than the area's
// width), that keeps 8 points clear of every obstacle with an area. None when neither pass finds one, or
// for an area without a finite, positive size.
std::optional<WorkspaceRect> workspaceFreeRowAvoiding(const std::optional<WorkspaceRect>& clip,
                                                      const std::vector<WorkspaceRect>& obstacles,
                                                      const WorkspaceRect& area);

}  // namespace velkora
