#pragma once
// Uses a settings window drawn offscreen as a person does: its sidebar's rows and search field, the
// toolbar's buttons and title.
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkora::testing {

// Lets queued redraws and announcements run, as the main loop does.
inline void spinEvents() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The sidebar's rows as shown; none while the "No Results" note shows instead.
inline std::vector<std::string> sidebarRows(QWidget* window) {
    std::vector<std::string> out;
    auto* list = window->findChild<QListWidget*>();
    if (!list->isVisible()) return out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
    return out;
}

inline void clickSidebarRow(QWidget* window, const std::string& title) {
    auto* list = window->findChild<QListWidget*>();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().toStdString() == title) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(i)).center());
            spinEvents();
            return;
        }
    ADD_FAILURE() << "no row " << title;
}

// Replaces the search field's text by typing `text`.
inline void typeSearch(QWidget* window, const QString& text) {
    auto* search = window->findChild<QLineEdit*>();
    search->clear();
    QTest::keyClicks(search, text);
    spinEvents();
}

inline std::string toolbarTitle(QWidget* window) { return window->findChild<QLabel*>("DetailTitle")->text().toStdString(); }

// The shown tool button assistive technology calls `name`.
inline QToolButton* toolButtonNamed(QWidget* window, const QString& name) {
    for (auto* button : window->findChildren<QToolButton*>())
        if (button->accessibleName() == name && button->isVisible()) return button;
    return nullptr;
}

}  // namespace velkora::testing
