#pragma once
// A text of a security panel: centred, wrapping, shown as plain text (a device's name is its own bytes),
// in the secondary style when asked.
#include <QLabel>

namespace velkora {

inline QLabel* securityPanelText(const QString& text, bool secondary, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    if (secondary) l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

}  // namespace velkora
