#pragma once
// Where the arranging controls sit over the stream's picture and what a pointer drag on a divider asks
// for: plain geometry in the workspace layer's coordinates, free of widgets.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {

// A divider's touch area: its unit hit rectangle laid over the picture.
QRectF dividerHitRect(const WorkspaceRect& hitRect, const QRectF& picture);
// The visible grip, 6 x 44 across a side-by-side split and 44 x 6 across a stacked one, centred on the
// touch area.
QRectF dividerCapsuleRect(const QRectF& hit, WorkspaceAxis axis);
// The share of the picture a drag of `delta` moves the divider by: only the movement across the divider
// counts, over the picture's extent along the split (at least 1 point).
double dividerMoveFraction(WorkspaceAxis axis, QPointF delta, const QRectF& picture);
// The arrange bar of `size` (260 x 36 before it was measured) centred across the picture, its middle 44
// points above the picture's bottom and its bottom at least 8 points above it.
QRectF arrangeBarRect(QSizeF size, const QRectF& picture);

}  // namespace velkora
