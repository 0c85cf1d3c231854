#pragma once
// The text styles shared by the shell's views: the secondary colour, and the text of a control that
// reads "&" as the mark of its shortcut letter.
#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <string>

namespace velkora {

// The window text colour at 60 % strength: secondary, still readable on light and dark themes.
inline QColor secondaryTextColor(const QPalette& palette) {
    QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    QColor window = palette.color(QPalette::Active, QPalette::Window);
    return QColor::fromRgbF(text.redF() * 0.6 + window.redF() * 0.4, text.greenF() * 0.6 + window.greenF() * 0.4,
                            text.blueF() * 0.6 + window.blueF() * 0.4);
}

inline void makeSecondary(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    label->setPalette(palette);
}

// The text for a button, check box, tool button, menu item or tab, shown as written: such a control takes a
// lone "&" for the mark of the letter after it ("Wake & Connect" would show as "Wake _Connect"), and "&&"
// for one "&". Every text such a control shows goes through here.
inline QString controlText(const QString& text) {
    QString shown = text;
    return shown.replace(QLatin1Char('&'), QLatin1String("&&"));
}
inline QString controlText(const std::string& text) { return controlText(QString::fromStdString(text)); }
inline QString controlText(const char* text) { return controlText(QString::fromUtf8(text)); }

}  // namespace velkora
