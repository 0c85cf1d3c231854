#include "views/workspace/arrange/WorkspaceDividerGrip.h"

#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>

#include "views/workspace/arrange/ArrangePlacement.h"
#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"

namespace velkora {

WorkspaceDividerGrip::WorkspaceDividerGrip(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    hold_.setSingleShot(true);
    hold_.setInterval(kHoldTime);
    QObject::connect(&hold_, &QTimer::timeout, this, [this] { takeHold(); });
}

WorkspaceDividerGrip::~WorkspaceDividerGrip() { drag_.end(model_.get()); }

void WorkspaceDividerGrip::place(const WorkspaceDivider& divider, const QRectF& picture, const std::vector<QRectF>& obstacles) {
    divider_ = divider;
    picture_ = picture;
    const QRect strip = dividerGripStrip(dividerHitRect(divider.hitRect, picture), divider.axis).toAlignedRect();
    QRegion free;
    for (const QRectF& segment : dividerGripSegments(QRectF(strip), divider.axis, obstacles)) free += segment.toAlignedRect();
    const bool changed = !std::exchange(placed_, true) || strip != geometry() || free != free_;
    free_ = free;
    setGeometry(strip);
    if (changed) applyTouchArea();
}

QRegion WorkspaceDividerGrip::touchArea() const {
    if (isHidden()) return {};
    return (held_ ? QRegion(rect()) : free_).translated(pos());
}

void WorkspaceDividerGrip::applyTouchArea() {
    if (held_) clearMask();
    else if (!free_.isEmpty()) setMask(free_);
    // Nothing of a divider under the floats takes a press.
    setVisible(held_ || !free_.isEmpty());
    update();
    if (touchAreaChanged) touchAreaChanged();
}

void WorkspaceDividerGrip::paintEvent(QPaintEvent*) {
    if (!held_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(workspaceAccent());
    const QRectF capsule = dividerCapsuleRect(QRectF(rect()), divider_.axis);
    const double radius = std::min(capsule.width(), capsule.height()) / 2;
    painter.drawRoundedRect(capsule, radius, radius);
}

void WorkspaceDividerGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    pressed_ = true;
    pressedAt_ = lastAt_ = event->globalPosition();
    hold_.start();
}

void WorkspaceDividerGrip::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_) return;
    event->accept();
    lastAt_ = event->globalPosition();
    if (!held_) {
        // A press that wanders before it was held long enough never takes the grip.
        const QPointF moved = lastAt_ - pressedAt_;
        if (hold_.isActive() && std::hypot(moved.x(), moved.y()) > kHoldSlack) hold_.stop();
        return;
    }
    if (model_) drag_.move(*model_, divider_, picture_, lastAt_ - heldAt_);
}

void WorkspaceDividerGrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    event->accept();
    letGo();
}

void WorkspaceDividerGrip::takeHold() {
    if (!pressed_ || !model_) return;
    held_ = true;
    heldAt_ = lastAt_;
    // The drag starts where the hold was taken: the group opens, nothing moves yet.
    drag_.move(*model_, divider_, picture_, {});
    applyTouchArea();
}

void WorkspaceDividerGrip::letGo() {
    hold_.stop();
    pressed_ = false;
    drag_.end(model_.get());
    if (std::exchange(held_, false)) applyTouchArea();
}

}  // namespace velkora
