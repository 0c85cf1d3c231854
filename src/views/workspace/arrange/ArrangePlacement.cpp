#include "views/workspace/arrange/ArrangePlacement.h"

#include <algorithm>
#include <cmath>

#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/layout/WorkspaceChromePlacement.h"

namespace velkora {

namespace {

constexpr double kGrabLength = 60;
constexpr double kGripThickness = 14;
constexpr double kGripSegment = 24;

// Along the line: down a side-by-side split's divider, across a stacked one's.
WorkspaceAlong alongLine(WorkspaceAxis axis) { return axis == WorkspaceAxis::horizontal ? WorkspaceAlong::y : WorkspaceAlong::x; }

}  // namespace

QRectF dividerHitRect(const WorkspaceRect& hitRect, const QRectF& picture) {
    return QRectF(picture.x() + hitRect.x * picture.width(), picture.y() + hitRect.y * picture.height(),
                  hitRect.width * picture.width(), hitRect.height * picture.height());
}

QRectF dividerGrabArea(const QRectF& hit, WorkspaceAxis axis, const std::vector<QRectF>& obstacles) {
    const bool down = axis == WorkspaceAxis::horizontal;
    auto centredOn = [&](double c) {
        return down ? QRectF(hit.left(), c - kGrabLength / 2, hit.width(), kGrabLength)
                    : QRectF(c - kGrabLength / 2, hit.top(), kGrabLength, hit.height());
    };
    const double middle = down ? hit.center().y() : hit.center().x();
    const QRectF grab = centredOn(middle);
    std::vector<QRectF> solid;
    for (const QRectF& o : obstacles)
        if (o.isValid() && !o.isEmpty()) solid.push_back(o);
    if (!overlapsAny(solid, grab, 0.5)) return grab;
    std::optional<double> best;
    for (const WorkspaceRect& stretch : freeIntervals(alongLine(axis), workspacePoints(solid), workspacePoints(hit), kGrabLength)) {
        const double from = down ? stretch.y : stretch.x, to = down ? stretch.maxY() : stretch.maxX();
        const double c = std::min(to - kGrabLength / 2, std::max(middle, from + kGrabLength / 2));
        if (!best || std::abs(c - middle) < std::abs(*best - middle)) best = c;
    }
    return best ? centredOn(*best) : grab;
}

QRectF dividerCapsuleRect(const QRectF& area, WorkspaceAxis axis) {
    const QSizeF size = axis == WorkspaceAxis::horizontal ? QSizeF(6, 44) : QSizeF(44, 6);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF dividerGripStrip(const QRectF& hit, WorkspaceAxis axis) {
    const QSizeF size = axis == WorkspaceAxis::horizontal ? QSizeF(std::min(kGripThickness, hit.width()), hit.height())
                                                          : QSizeF(hit.width(), std::min(kGripThickness, hit.height()));
    return QRectF(hit.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

std::vector<QRectF> dividerGripSegments(const QRectF& strip, WorkspaceAxis axis, const std::vector<QRectF>& obstacles) {
    std::vector<QRectF> segments;
    for (const WorkspaceRect& free : freeIntervals(alongLine(axis), workspacePoints(obstacles), workspacePoints(strip), kGripSegment))
        segments.push_back(viewRect(free).translated(-strip.topLeft()));
    return segments;
}

double dividerMoveFraction(WorkspaceAxis axis, QPointF delta, const QRectF& picture) {
    const bool sideways = axis == WorkspaceAxis::horizontal;
    const double moved = sideways ? delta.x() : delta.y();
    return moved / std::max(1.0, sideways ? picture.width() : picture.height());
}

QRectF arrangeBarRect(QSizeF size, const QRectF& picture, const std::optional<QRectF>& safeArea,
                      const std::vector<QRectF>& obstacles) {
    if (size.isEmpty()) size = QSizeF(260, 36);
    const double bottom = safeArea ? std::min(picture.bottom(), safeArea->bottom()) : picture.bottom();
    std::optional<WorkspaceRect> clip;
    if (safeArea) clip = workspacePoints(*safeArea);
    return viewRect(placePanelAvoiding(clip, workspacePoints(obstacles), size.width(), size.height(), bottom - 44, workspacePoints(picture)));
}

}  // namespace velkora
