#pragma once
// What a panel shows: its visible buttons and labels by their text.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace velkora::testing {

inline QPushButton* visibleButton(QWidget* panel, const QString& text) {
    for (auto* b : panel->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(panel)) return b;
    return nullptr;
}

inline bool showsLabel(QWidget* panel, const QString& text) {
    for (auto* l : panel->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(panel)) return true;
    return false;
}

}  // namespace velkora::testing
