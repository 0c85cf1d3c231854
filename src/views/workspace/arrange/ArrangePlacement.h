#pragma once
// Where the arranging controls and the divider grips sit over the stream's picture and what a pointer drag
// on a divider asks for: plain geometry in the workspace layer's coordinates, free of widgets.
#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

// A divider's touch area: its unit hit rectangle laid over the picture.
QRectF dividerHitRect(const WorkspaceRect& hitRect, const QRectF& picture);
// The 60-point stretch of the touch area `hit` where the capsule is drawn: its middle along the line,
// or, when an obstacle overlaps that by more than half a point, the free stretch of at least 60 points
// nearest the middle (the upper or left one on a tie); the middle again when no stretch is free.
QRectF dividerGrabArea(const QRectF& hit, WorkspaceAxis axis, const std::vector<QRectF>& obstacles);
// The visible capsule, 6 x 44 across a side-by-side split and 44 x 6 across a stacked one, centred on
// `area`.
QRectF dividerCapsuleRect(const QRectF& area, WorkspaceAxis axis);
// The line grip outside arranging: a strip at most 14 points thick along the middle of the touch area,
// and the stretches of it, at least 24 points long, left free by `obstacles`, in the strip's own
// coordinates.
QRectF dividerGripStrip(const QRectF& hit, WorkspaceAxis axis);
std::vector<QRectF> dividerGripSegments(const QRectF& strip, WorkspaceAxis axis, const std::vector<QRectF>& obstacles);
// The share of the picture a drag of `delta` moves the divider by: only the movement across the divider
// counts, over the picture's extent along the split (at least 1 point).
double dividerMoveFraction(WorkspaceAxis axis, QPointF delta, const QRectF& picture);
// The arrange bar of `size` (260 x 36 before it was measured) centred across the picture (within the safe
// area when there is one), its middle 44 points above the bottom of both, its bottom at least 8 points
// above it, lifted clear of `obstacles` (the host's controls and the screen's divisions).
QRectF arrangeBarRect(QSizeF size, const QRectF& picture, const std::optional<QRectF>& safeArea,
                      const std::vector<QRectF>& obstacles);

}  // namespace velkora
