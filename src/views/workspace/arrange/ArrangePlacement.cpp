#include "views/workspace/arrange/ArrangePlacement.h"

#include <algorithm>

namespace velkora {

QRectF dividerHitRect(const WorkspaceRect& hitRect, const QRectF& picture) {
    return QRectF(picture.x() + hitRect.x * picture.width(), picture.y() + hitRect.y * picture.height(),
                  hitRect.width * picture.width(), hitRect.height * picture.height());
}

QRectF dividerCapsuleRect(const QRectF& hit, WorkspaceAxis axis) {
    const QSizeF size = axis == WorkspaceAxis::horizontal ? QSizeF(6, 44) : QSizeF(44, 6);
    return QRectF(hit.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

double dividerMoveFraction(WorkspaceAxis axis, QPointF delta, const QRectF& picture) {
    const bool sideways = axis == WorkspaceAxis::horizontal;
    const double moved = sideways ? delta.x() : delta.y();
    return moved / std::max(1.0, sideways ? picture.width() : picture.height());
}

QRectF arrangeBarRect(QSizeF size, const QRectF& picture) {
    if (size.isEmpty()) size = QSizeF(260, 36);
    const double width = std::min(size.width(), std::max(0.0, picture.width()));
    const double x = std::clamp(picture.center().x() - width / 2, picture.left(), std::max(picture.left(), picture.right() - width));
    const double centreY = picture.bottom() - 44;
    const double y = std::min(centreY - size.height() / 2, picture.bottom() - 8 - size.height());
    return QRectF(x, y, width, size.height());
}

}  // namespace velkora
