/*
 * Keeps two progress values, the one last asked for and the one now drawn, and animates the second
 * towards the first. `show` sets the goal and either jumps or starts the animation, each step of
 * which stores the drawn value and calls `changed_` so that the owner repaints. `paint` reads only
 * the drawn value and leaves the painter as it found it.
 */
#include "views/workspace/drop/WorkspacePlacementRing.h"

#include <algorithm>

#include <QPainterPath>

#include "views/workspace/chrome/ChromeGeometry.h"

namespace velkora {

namespace {

// The two destinations, drawn in white inside a 14-point square about `centre`.
void paintPlacementSymbol(QPainter& painter, QPointF centre, bool toFloating) {
    const double side = 14;
    // The box is 14 by 10.92 and sits 1 point low, which makes room for the floating window that
    // rises about 3 points above it.
    const QRectF box(centre.x() - side / 2, centre.y() - side / 2 + 1, side, side * 0.78);
    painter.setPen(QPen(Qt::white, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 2, 2);
    if (toFloating) {
        // A window lifted off the screen: filled, over its upper right.
        const QRectF window(box.x() + box.width() * 0.38, box.y() - box.height() * 0.28, box.width() * 0.72, box.height() * 0.62);
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.55f), 1.2));
        painter.drawRoundedRect(window, 1.5, 1.5);
    } else {
        painter.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    }
}

}  // namespace

WorkspacePlacementRing::WorkspacePlacementRing(std::function<void()> changed) : changed_(std::move(changed)) {
    animation_.setDuration(kProgressMilliseconds);
    animation_.setEasingCurve(QEasingCurve::Linear);
    // The callback holds `this` without a context object. That works because the animation is a
    // member and ends with the ring.
    QObject::connect(&animation_, &QVariantAnimation::valueChanged, [this](const QVariant& value) {
        shown_ = value.toDouble();
        if (changed_) changed_();
    });
}

void WorkspacePlacementRing::show(double progress, bool toFloating, bool reduceMotion) {
    toFloating_ = toFloating;
    const double target = std::clamp(progress, 0.0, 1.0);
    // A repeated progress does not restart the animation or call `changed_`. The new symbol is
    // stored above all the same, and shows at the owner's next repaint.
    if (target == target_) return;
    target_ = target;
    animation_.stop();
    // From 0 to 0.3 the ring appears at 0.3 and from 0.5 to 0 it vanishes at once; only a move
    // such as 0.3 to 0.5 is animated.
    if (reduceMotion || !(shown_ > 0) || !(target > 0)) {
        // A ring that appears starts where the gesture is; one that goes, goes at once.
        shown_ = target;
        if (changed_) changed_();
        return;
    }
    // Starting from the drawn value, not the former goal, keeps the arc from jumping when progress
    // changes in mid-animation.
    animation_.setStartValue(shown_);
    animation_.setEndValue(target);
    animation_.start();
}

void WorkspacePlacementRing::paint(QPainter& painter, QPointF centre) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = kDiameter / 2;
    // The shadow, a soft dark edge around the disc.
    for (int step = 2; step >= 1; --step) {
        painter.setPen(Qt::NoPen);
        // Each disc has alpha 0.15. They overlap up to radius 24, giving about 0.28 there, and
        // leave 0.15 out to 25.
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f / 3));
        painter.drawEllipse(centre, radius + step, radius + step);
    }
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.55f));
    painter.drawEllipse(centre, radius, radius);
    // Without this the disc's brush would also fill the paths drawn next.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.25f), PlacementRing::kLineWidth, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(PlacementRing::track(centre));
    painter.setPen(QPen(Qt::white, PlacementRing::kLineWidth, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(PlacementRing::progressArc(centre, shown_));
    paintPlacementSymbol(painter, centre, toFloating_);
    painter.restore();
}

}  // namespace velkora
