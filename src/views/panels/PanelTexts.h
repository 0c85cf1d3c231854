#pragma once
// The texts of the owner's floating panels: a bold centred heading (plain text, as a device's name in it is
// the device's own bytes) and a quieter centred note under it, both wrapped to the panel's width.
#include <QLabel>
#include <QString>

namespace velkora {

inline QLabel* panelHeading(const QString& text, QWidget* parent) {
    auto* heading = new QLabel(text, parent);
    heading->setObjectName("heading");
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    heading->setAlignment(Qt::AlignCenter);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    return heading;
}

inline QLabel* panelNote(const QString& text, QWidget* parent) {
    auto* note = new QLabel(text, parent);
    note->setObjectName("note");
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    return note;
}

}  // namespace velkora
