#pragma once
// What a panel shows: its visible buttons and labels by the text a person reads.
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace velkora::testing {

// The text a button shows: "&&" is a plain "&", a lone "&" marks the next letter as its shortcut.
inline QString shownButtonText(const QPushButton& button) {
    QString shown;
    const QString text = button.text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '&') shown += text[i];
        else if (i + 1 < text.size() && text[i + 1] == '&') shown += text[++i];
    }
    return shown;
}

inline QPushButton* visibleButton(QWidget* panel, const QString& text) {
    for (auto* b : panel->findChildren<QPushButton*>())
        if (shownButtonText(*b) == text && b->isVisibleTo(panel)) return b;
    return nullptr;
}

inline bool showsLabel(QWidget* panel, const QString& text) {
    for (auto* l : panel->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(panel)) return true;
    return false;
}

}  // namespace velkora::testing
