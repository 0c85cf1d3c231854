#pragma once
// The focused pane's app menu bar: the top-level menus of the app behind the pane as the other computer
// reads them (the app's own menu first, in bold; the app's name and a spinner while they load), each
// opening a panel of its items under the bar (a submenu opens in its place, with a row back), an item
// pressed on the other computer; while there are no menus to show, a note says why. While a menu is open
// a catcher over the rest of the chrome closes every menu at a click. It draws the menu bar model's state
// and sends the user's choices to it; titles are the peer's plain text.
#include <string>
#include <vector>

#include <QPointer>
#include <QRegion>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace velkora {

class AppMenuModel;

class PaneAppMenuBar final : public QWidget {
public:
    static constexpr int kPanelWidth = 270;
    static constexpr int kPanelInset = 6;

    // The panel and the catcher go on the bar's parent, whose rectangle bounds them.
    PaneAppMenuBar(QWidget* parent, AppMenuModel& menus);
    ~PaneAppMenuBar() override;
    // Reads the model again (the chrome calls it on every change).
    void refresh();
    // The note shown instead of (or beside) the menus; empty while none shows.
    QString note() const;
    // Shown while the top level loads: the app's name and a spinner.
    QLabel* loadingName() const { return loadingName_; }
    QWidget* loadingSpinner() const { return loadingSpinner_; }
    // The top-level menus' buttons, in order.
    std::vector<QToolButton*> titles() const { return titles_; }
    // The panel of the open level, none while no menu is open.
    QWidget* openMenu() const;
    // Where the bar's open menu takes clicks in its parent: everywhere while a menu is open (a click
    // beside the panel closes it), else nowhere.
    QRegion menuRegion() const;

protected:
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void fillPanel();
    void placePanel();
    void closeAll();
    void dropPanel();

    AppMenuModel& menus_;
    QHBoxLayout* row_ = nullptr;
    QLabel* loadingName_ = nullptr;
    QWidget* loadingSpinner_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<QToolButton*> titles_;
    QPointer<QWidget> catcher_;
    QPointer<QWidget> panel_;
    std::string panelKey_;
};

}  // namespace velkora
