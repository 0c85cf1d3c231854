/*
 * Keeps a child widget as large as its parent by watching the parent's resize events, since no
 * layout does it.
 */
#include "views/receiver/ReceiverWindowLayer.h"

#include <QEvent>

namespace velkora {

ReceiverWindowLayer::ReceiverWindowLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    takeClicks(false);
    if (parent) {
        setGeometry(parent->rect());
        parent->installEventFilter(this);
    }
    // Shown with its parent, also when the parent is already on screen.
    show();
}

bool ReceiverWindowLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    // The base returns false, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// While set, the attribute keeps mouse events from the layer's children too.
void ReceiverWindowLayer::takeClicks(bool takes) { setAttribute(Qt::WA_TransparentForMouseEvents, !takes); }

}  // namespace velkora
