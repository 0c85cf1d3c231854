/*
 * Turns a left press and a long enough move on a watched widget into a drag in the model. Before
 * the drag, event filters on the watched widgets record the press and let clicks through. begin()
 * then puts a filter on the whole application, which feeds moves to the model until the left
 * button's release calls finish(). The hooks tell the owner when the drag starts, and whether it
 * landed.
 */
#include "views/workspace/picker/PickerDragSource.h"

#include <cmath>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>

#include "workspace/client/faces/WindowPickerSource.h"

namespace velkora {

PickerDragSource::PickerDragSource(QObject* parent, std::shared_ptr<WindowPickerSource> model, Hooks hooks)
    : QObject(parent), model_(std::move(model)), hooks_(std::move(hooks)) {}

PickerDragSource::~PickerDragSource() {
    if (dragging_) QCoreApplication::instance()->removeEventFilter(this);
}

void PickerDragSource::watch(QWidget* source, WorkspaceDrag::Item item) {
    // Watching a widget again replaces its item.
    sources_.insert_or_assign(source, std::move(item));
    source->installEventFilter(this);
    // The map is keyed by address, so a destroyed widget has to leave it before another object can
    // get the same address.
    connect(source, &QObject::destroyed, this, [this](QObject* gone) { sources_.erase(gone); });
}

// The model gets points relative to the window the press began in; with no such window, global
// points are used as they are.
WorkspacePoint PickerDragSource::windowPoint(QPointF global) const {
    if (!window_) return {global.x(), global.y()};
    const QPointF local = window_->mapFromGlobal(global);
    return {local.x(), local.y()};
}

void PickerDragSource::begin(QPointF global) {
    dragging_ = true;
    window_ = press_->source ? press_->source->window() : nullptr;
    // The press no longer clicks what it began on.
    if (auto* button = qobject_cast<QAbstractButton*>(press_->source.data())) button->setDown(false);
    QCoreApplication::instance()->installEventFilter(this);
    // Copied so that the item outlasts anything the began hook does to press_.
    const WorkspaceDrag::Item item = press_->item;
    if (hooks_.began) hooks_.began();
    model_->beginDrag(item, std::nullopt, windowPoint(global));
}

void PickerDragSource::finish(QPointF global) {
    // The filter and the drag state are cleared first, so whatever the model calls or the ended
    // hook set off finds no drag under way here.
    QCoreApplication::instance()->removeEventFilter(this);
    dragging_ = false;
    press_.reset();
    // Finishing may hand the item on as an app drop instead of landing it directly. Comparing ids
    // before and after tells a new drop from an old one: none or "a" before and "b" after counts
    // as landed, "a" both times doesn't.
    const std::optional<std::string> handedOn = model_->appDrop() ? std::optional(model_->appDrop()->id) : std::nullopt;
    bool landed = false;
    if (model_->drag()) {
        model_->moveDrag(windowPoint(global), model_->mediaNow());
        landed = model_->finishDrag();
    }
    if (model_->appDrop() && model_->appDrop()->id != handedOn) landed = true;
    if (hooks_.ended) hooks_.ended(landed);
}

bool PickerDragSource::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF global = mouse->globalPosition();
    if (dragging_) {
        // Every move and the release of the window belong to the drag, wherever the pointer is.
        auto* widget = qobject_cast<QWidget*>(watched);
        // The application filter also sees objects that aren't widgets, such as the QWindow that
        // gets a mouse event before its widget does. Letting those through keeps one move from
        // being handled twice.
        if (!widget || (window_ && widget->window() != window_)) return QObject::eventFilter(watched, event);
        if (type == QEvent::MouseMove) model_->moveDrag(windowPoint(global), model_->mediaNow());
        else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) finish(global);
        // Presses and other buttons' releases in the window are swallowed too, so nothing gets
        // clicked during the drag.
        return true;
    }
    auto source = sources_.find(watched);
    if (source == sources_.end()) return QObject::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        // Just noted, not swallowed, so a press without much movement still works as a click.
        press_ = Press{qobject_cast<QWidget*>(watched), source->second, global};
    } else if (type == QEvent::MouseMove && press_ && press_->source == watched && (mouse->buttons() & Qt::LeftButton)) {
        const QPointF moved = global - press_->at;
        // The straight distance counts: 3 across and 4 down is 5.
        if (std::hypot(moved.x(), moved.y()) > kDragDistance) {
            begin(global);
            return true;
        }
    } else if (type == QEvent::MouseButtonRelease) {
        press_.reset();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace velkora
