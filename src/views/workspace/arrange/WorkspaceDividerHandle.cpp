/*
 * Lets the pointer or a screen reader move one divider. Pointer moves go through drag_ as the
 * whole offset from the press once the threshold is reached, and release or destruction closes the
 * drag. A screen reader's actions arrive at step, which wraps a single nudge in a gesture of its
 * own. place supplies the divider, picture and capsule that painting, dragging and the accessible
 * interface read, so it has to run before they are of use.
 */
#include "views/workspace/arrange/WorkspaceDividerHandle.h"

#include <cmath>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>

#include "views/workspace/arrange/ArrangePlacement.h"
#include "views/workspace/arrange/DividerCapsuleLook.h"
#include "workspace/client/faces/WorkspaceArrangeSource.h"

namespace velkora {

namespace {

// The handle as a screen reader sees it: a slider-like grip that steps up and down.
class DividerHandleAccessible final : public QAccessibleWidget {
public:
    explicit DividerHandleAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Slider, "Resize tiles") {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) return "Swipe up or down to move the divider.";
        return QAccessibleWidget::text(t);
    }
    // Where it is drawn: the capsule, which the whole touch area around it takes presses for.
    QRect rect() const override {
        // The cast holds because the factory below makes this interface only for objects that
        // passed its dynamic_cast.
        auto* handle = static_cast<WorkspaceDividerHandle*>(widget());
        const QRect capsule = handle->capsule().toAlignedRect();
        return QRect(handle->mapToGlobal(capsule.topLeft()), capsule.size());
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        auto* handle = static_cast<WorkspaceDividerHandle*>(widget());
        if (name == increaseAction()) handle->step(1);
        else if (name == decreaseAction()) handle->step(-1);
    }
};

// The class name alone matches plain widgets of every kind, so the dynamic_cast picks out the
// handles. Returning null leaves the object to Qt's other ways of finding an interface.
QAccessibleInterface* dividerHandleAccessible(const QString& className, QObject* object) {
    // The handle has no meta-object of its own, so it is asked for as a plain widget.
    if (className != "QWidget") return nullptr;
    auto* handle = dynamic_cast<WorkspaceDividerHandle*>(object);
    return handle ? new DividerHandleAccessible(handle) : nullptr;
}

}  // namespace

WorkspaceDividerHandle::WorkspaceDividerHandle(std::shared_ptr<WorkspaceArrangeSource> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    // The factory serves the whole program, and the static's initializer runs once however many
    // handles are made.
    static const bool installed = [] {
        QAccessible::installFactory(dividerHandleAccessible);
        return true;
    }();
    (void)installed;
    setAccessibleName("Resize tiles");
    setToolTip(dividerToolTip(false));
}

WorkspaceDividerHandle::~WorkspaceDividerHandle() { endDrag(); }

void WorkspaceDividerHandle::place(const WorkspaceDivider& divider, const QRectF& picture, const std::vector<QRectF>& obstacles) {
    const QRect hit = dividerHitRect(divider.hitRect, picture).toAlignedRect();
    const QRectF grab = dividerGrabArea(QRectF(hit), divider.axis, obstacles);
    // The capsule is worked out in the parent's coordinates and moved into the handle's own: at x
    // 203, with the hit rectangle starting at 190, it is drawn at 13.
    const QRectF capsule = dividerCapsuleRect(grab, divider.axis).translated(-QPointF(hit.topLeft()));
    if (capsule != capsule_) update();
    capsule_ = capsule;
    const Qt::CursorShape shape = divider.axis == WorkspaceAxis::horizontal ? Qt::SplitHCursor : Qt::SplitVCursor;
    // Until a cursor is set, cursor() gives the parent's, which may happen to have this shape; the
    // attribute tells whether the handle has one of its own.
    if (!testAttribute(Qt::WA_SetCursor) || cursor().shape() != shape) setCursor(shape);
    divider_ = divider;
    picture_ = picture;
    if (geometry() != hit) setGeometry(hit);
}

void WorkspaceDividerHandle::step(int direction) {
    // Other directions are turned away before the gesture opens, so they leave no empty undo step.
    if (!model_ || (direction != 1 && direction != -1)) return;
    // Every step is an undo step of its own.
    model_->beginLayoutGesture();
    drag_.nudge(*model_, divider_, direction * kStep);
    model_->endLayoutGesture();
}

void WorkspaceDividerHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintDividerCapsule(painter, capsule_, dividerCapsuleBody());
}

void WorkspaceDividerHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    pressed_ = true;
    pressedAt_ = event->globalPosition();
}

void WorkspaceDividerHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !model_) return;
    event->accept();
    const QPointF translation = event->globalPosition() - pressedAt_;
    // The threshold applies only to the start: offsets of 6 and 8 make exactly 10 and begin the
    // drag, and after that the pointer may come back close to the press and still be followed. The
    // offset passed on includes those first 10 points.
    if (!drag_.underway() && std::hypot(translation.x(), translation.y()) < kDragThreshold) return;
    drag_.move(*model_, divider_, picture_, translation);
}

void WorkspaceDividerHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    event->accept();
    endDrag();
}

// A plain click comes through here on release too, with no drag underway.
void WorkspaceDividerHandle::endDrag() {
    drag_.end(model_.get());
    pressed_ = false;
}

}  // namespace velkora
