/*
 * Switches the application-wide cursor flash time between the value read at construction and 0. A
 * single-shot timer measures the quiet time: its expiry sets 0, and input seen by the filter on
 * the application object restarts it. resting_ tells that the 0 is in force, so the saved value is
 * put back just once, by the next input or by the destructor.
 */
#include "views/qt/CaretBlinkTimeout.h"

#include <QEvent>
#include <QGuiApplication>
#include <QStyleHints>

namespace velkora {

CaretBlinkTimeout::CaretBlinkTimeout(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    if (flashTime_ <= 0) return;  // the desktop keeps the caret still already
    idle_.setSingleShot(true);
    idle_.setInterval(int(timeout.count()));
    connect(&idle_, &QTimer::timeout, this, [this] { rest(); });
    qApp->installEventFilter(this);
    idle_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
    if (resting_) QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::InputMethod:
        wake();
        break;
    default:
        break;
    }
    // Input is only observed here; the base class result lets it travel on to its receiver.
    return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::rest() {
    resting_ = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkTimeout::wake() {
    if (resting_) {
        resting_ = false;
        QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
    }
    idle_.start();  // from now
}

}  // namespace velkora
