#include "views/QtClipboardPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velkora {

QtClipboardPasteboard::QtClipboardPasteboard() {
    watch_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [this] { ++changes_; });
}

QtClipboardPasteboard::~QtClipboardPasteboard() { QObject::disconnect(watch_); }

}  // namespace velkora
