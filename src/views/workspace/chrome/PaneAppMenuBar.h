#pragma once
// The focused pane's app menu bar: the top-level menus of the app behind the pane as the other computer
// reads them, each opening a menu of its items (a submenu opens in its place, with a way back), an item
// pressed on the other computer; while there are no menus to show, a note says why. It draws the menu bar
// model's state and sends the user's choices to it; titles are the peer's plain text.
#include <vector>

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMenu;
class QToolButton;

namespace velkora {

class AppMenuModel;

class PaneAppMenuBar final : public QWidget {
public:
    PaneAppMenuBar(QWidget* parent, AppMenuModel& menus);
    ~PaneAppMenuBar() override;
    // Reads the model again (the chrome calls it on every change).
    void refresh();
    // The note shown instead of (or beside) the menus; empty while none shows.
    QString note() const;
    // The top-level menus' buttons, in order.
    std::vector<QToolButton*> titles() const { return titles_; }
    // The menu shown for the open level, none while no menu is open.
    QMenu* openMenu() const;

private:
    void fillMenu();
    void closeAll();

    AppMenuModel& menus_;
    QHBoxLayout* row_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<QToolButton*> titles_;
    QPointer<QMenu> menu_;
    bool filling_ = false;
    bool chose_ = false;  // a row of the menu was chosen as it hid
};

}  // namespace velkora
