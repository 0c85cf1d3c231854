/*
 * Turns a long press on a divider's line into a drag of that divider. A left press starts the
 * single-shot timer hold_; if it fires while the button is still down, takeHold opens the drag,
 * later moves pass to the model through drag_, and release or destruction ends it. place can come
 * in the middle of a drag: it renews the divider and the picture but leaves the press and the hold
 * alone. held_ decides the mask, the look of the capsule and the area that touchArea reports.
 */
#include "views/workspace/arrange/WorkspaceDividerGrip.h"

#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>

#include "views/workspace/arrange/ArrangePlacement.h"
#include "views/workspace/arrange/DividerCapsuleLook.h"
#include "views/workspace/chrome/ChromeGeometry.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"

namespace velkora {

WorkspaceDividerGrip::WorkspaceDividerGrip(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    hold_.setSingleShot(true);
    hold_.setInterval(kHoldTime);
    setToolTip(dividerToolTip(true));
    QObject::connect(&hold_, &QTimer::timeout, this, [this] { takeHold(); });
}

WorkspaceDividerGrip::~WorkspaceDividerGrip() { drag_.end(model_.get()); }

QRectF WorkspaceDividerGrip::restingCapsule(const QRectF& capsule) const {
    // Half as long as the held one and a point thinner, on the free stretch nearest the middle.
    const bool across = divider_.axis == WorkspaceAxis::horizontal;
    // A horizontal axis means the divider moves sideways, so the capsule's long side is its
    // height: 6 by 60 becomes 5 by 30.
    QRectF resting = capsule;
    if (across) resting.setHeight(capsule.height() / 2), resting.setWidth(std::max(3.0, capsule.width() - 1));
    else resting.setWidth(capsule.width() / 2), resting.setHeight(std::max(3.0, capsule.height() - 1));
    // Setting width or height keeps the top left corner, so the smaller capsule has to be centred
    // again.
    resting.moveCenter(capsule.center());
    if (free_.isEmpty() || free_.contains(resting.center().toPoint())) return resting;
    QRect nearest;
    double best = -1;
    for (const QRect& stretch : free_) {
        const double distance = across ? std::abs(stretch.center().y() - capsule.center().y()) : std::abs(stretch.center().x() - capsule.center().x());
        // Distance is measured to a stretch's centre: with the middle at 50, centres at 20 and 90
        // give 30 and 40, and 20 wins. On a tie the first stretch stays.
        if (best < 0 || distance < best) best = distance, nearest = stretch;
    }
    resting.moveCenter(across ? QPointF(capsule.center().x(), nearest.center().y()) : QPointF(nearest.center().x(), capsule.center().y()));
    return resting;
}

void WorkspaceDividerGrip::place(const WorkspaceDivider& divider, const QRectF& picture, const std::vector<QRectF>& obstacles) {
    divider_ = divider;
    picture_ = picture;
    const QRect strip = dividerGripStrip(dividerHitRect(divider.hitRect, picture), divider.axis).toAlignedRect();
    QRegion free;
    // Strip and obstacles are in the parent's coordinates and free_ in the grip's own; nothing is
    // translated here, so the segments have to come back relative to the strip.
    for (const QRectF& segment : dividerGripSegments(QRectF(strip), divider.axis, obstacles)) free += segment.toAlignedRect();
    // The exchange stands first because || stops at the first true operand: placed_ is set on each
    // call, and the first call counts as a change. The comparison needs the old free_ and
    // geometry, so it comes before both are replaced.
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
    // A mask clips painting as well as presses, so the held capsule shows whole only without it.
    if (held_) clearMask();
    else if (!free_.isEmpty()) setMask(free_);
    // Nothing of a divider under the floats takes a press.
    setVisible(held_ || !free_.isEmpty());
    update();
    // Told last, because touchArea reads the visibility set above.
    if (touchAreaChanged) touchAreaChanged();
}

void WorkspaceDividerGrip::paintEvent(QPaintEvent*) {
    // At rest a small capsule on the line says where the divider can be taken; held, the accent fills it.
    QPainter painter(this);
    const QRectF capsule = dividerCapsuleRect(QRectF(rect()), divider_.axis);
    paintDividerCapsule(painter, held_ ? capsule : restingCapsule(capsule), held_ ? workspaceAccent() : dividerCapsuleBody());
}

void WorkspaceDividerGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    pressed_ = true;
    // lastAt_ is set as well, so a hold with no move at all starts from the press.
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
        // Moving by 6 and 8 gives exactly 10 and keeps the timer running; 7 and 8 stops it.
        // pressed_ stays set, so the remaining moves are swallowed until release.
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
    // Measured from the latest position, so a drift of 4 points during the wait does not make the
    // divider jump.
    heldAt_ = lastAt_;
    // The drag starts where the hold was taken: the group opens, nothing moves yet.
    drag_.move(*model_, divider_, picture_, {});
    applyTouchArea();
}

void WorkspaceDividerGrip::letGo() {
    hold_.stop();
    pressed_ = false;
    drag_.end(model_.get());
    // The strip shrinks back to its free stretches, and a grip that has none is hidden.
    if (std::exchange(held_, false)) applyTouchArea();
}

}  // namespace velkora
