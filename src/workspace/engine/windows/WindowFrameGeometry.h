#pragma once
// Where a window filling its monitor goes, and what came of a frame change: the monitor a window belongs
// to, how much of a rectangle still lies on the monitors, the frame a fill gives a window (the monitor's
// usable area less the window's decorations, trimmed to the sizes its program takes), and the naming of
// a fill's outcome. Plain functions of their inputs.
#include <optional>
#include <vector>

#include "platform/desktop/HostWindowFrames.h"
#include "wire/WireEnumerations.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

// The smallest usable area a fill is made into.
constexpr double kSmallestFillWidth = 200, kSmallestFillHeight = 150;

WorkspaceRect workspaceRectOf(const PixelRect& rect);

// The screen holding the largest part of `rect`; ties go to the one listed first; none when no screen
// holds any of it.
std::optional<FrameScreen> bestScreen(const WorkspaceRect& rect, const std::vector<FrameScreen>& screens);

// The share of `rect` lying on `rects`, 0 to 1 (overlapping rectangles count twice before the cap); 0 for
// a rectangle without area.
double screenCoverage(const WorkspaceRect& rect, const std::vector<WorkspaceRect>& rects);

// The client frame that fills `screen`'s usable area with the decorations of `sizing` around it, its size
// the largest at or below that one which the program's size steps and maximum allow, with whole-point
// edges; none when the usable area is below 200 x 150 points.
std::optional<WorkspaceRect> fillTarget(const FrameScreen& screen, const WindowSizing& sizing);

// A fill that moved the window: `filled` when it reached the target, `notResizable` when it is still where
// it was, `limited` when it got the target's corner, or at least half of it lies in the target, but not its
// size, `failed` otherwise (also without a frame).
WindowFrameResult classifyFrameChange(const std::optional<WorkspaceRect>& reached, const WorkspaceRect& before,
                                      const WorkspaceRect& target);

}  // namespace velkora
