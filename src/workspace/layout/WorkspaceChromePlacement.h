#pragma once
// Where the controls drawn over the streamed workspace go so that they stay clear of the host's own
// controls, of each other and of the screen's divisions: the free stretches a list of obstacles leaves
// along a span, a strip along the top of an area, a panel placed near a wanted height and lifted above
// what it would touch, and whether a rectangle overlaps any of a list. Plain
// functions of rectangles in points of the device's view (origin top-left, y downwards). An obstacle
// that is not finite or has no area counts for nothing.
#include <optional>
#include <vector>

#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

enum class WorkspaceAlong { x, y };

// The strip of `bounds` (within `clip` when the two overlap) that the free-space search finds clear of the
// obstacles; when it finds none, the top of that area cut to 40 points high.
WorkspaceRect freeStripAvoiding(const std::optional<WorkspaceRect>& clip, const std::vector<WorkspaceRect>& obstacles,
                                const WorkspaceRect& bounds);

// True when `rect` overlaps some rectangle of `rects` by more than `margin` both ways (rectangles that
// only touch do not overlap at margin 0).
bool overlapsAny(const std::vector<WorkspaceRect>& rects, const WorkspaceRect& rect, double margin);

// The stretches of `span` along `along` that the obstacles meeting it (overlapping it with positive
// extent both ways) leave free, each at least `minLength` long, in increasing order, each across the
// span's whole thickness. With no obstacle meeting the span the whole span is one stretch.
std::vector<WorkspaceRect> freeIntervals(WorkspaceAlong along, const std::vector<WorkspaceRect>& obstacles,
                                         const WorkspaceRect& span, double minLength);

// A panel of `width` (at most the area's) and `height` centred across the area (the bounds, or the bounds
// within `clip` when the two overlap), its middle at `centreY` but its bottom at least 8 points above the
// area's; while it comes within 7.5 points of obstacles it moves up to 8 points above the highest of
// them, never closer than 8 points to the area's top (it stays where it was instead).
WorkspaceRect placePanelAvoiding(const std::optional<WorkspaceRect>& clip, const std::vector<WorkspaceRect>& obstacles,
                                 double width, double height, double centreY, const WorkspaceRect& bounds);

// A 40-point strip at least `minWidth` wide below `anchor` (from 31 points under its top), in `area`
// (within `clip` when the two overlap), 8 points clear of the obstacles: rows of `rowHeight` are scanned
// down from there, each left to right. When no row has room, the strip under the anchor itself when it is
// wide enough and fits; else none.
std::optional<WorkspaceRect> freeStripBelow(const std::optional<WorkspaceRect>& clip, const std::vector<WorkspaceRect>& obstacles,
                                            const WorkspaceRect& area, const WorkspaceRect& anchor, double minWidth,
                                            double rowHeight);

// A bar of `width` (at most the bounds') and `height`, centred in `bounds` at `top` when that is clear;
// else, row by row down from `top`, the place nearest the centre just beside an obstacle of the row (8
// points off it, 8 inside the bounds' sides) that keeps 7.5 points clear of them all. The centred bar at
// `top` when no row holds one.
WorkspaceRect placeBarAvoiding(const std::vector<WorkspaceRect>& obstacles, double width, double height,
                               const WorkspaceRect& bounds, double top);

// `panel` itself when it overlaps no obstacle; else the smallest move that puts it just beside one of
// the obstacles it overlaps (left, right, above or below), inside `bounds` and clear of the obstacles and
// of `further`; `panel` unchanged when no such place exists.
WorkspaceRect nudgePanelAvoiding(const WorkspaceRect& panel, const std::vector<WorkspaceRect>& obstacles,
                                 const std::vector<WorkspaceRect>& further, const WorkspaceRect& bounds);

}  // namespace velkora
