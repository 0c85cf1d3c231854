#pragma once
// The secondary text style shared by the shell's small views.
#include <QColor>
#include <QLabel>
#include <QPalette>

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

}  // namespace velkora
