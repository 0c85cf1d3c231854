#pragma once
// The history controls a settings window shows over its pages: Ctrl+[ and Ctrl+] on the window, the
// toolbar's back and forward buttons (each enabled while its side of the history has a page) and the
// title of the page shown, all kept in step with the window's navigation model. Main thread only.
#include <QPointer>
#include <QWidget>
#include <memory>

#include "settings/window/SettingsNavigationModel.h"

class QLabel;
class QMainWindow;
class QSplitter;
class QToolButton;

namespace velkora {

// A toolbar item as wide as the sidebar, so that the items after it line up with the detail pane.
class SidebarTrackingSeparator final : public QWidget {
public:
    SidebarTrackingSeparator(QWidget* sidebar, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> sidebar_;
};

// Puts the sidebar and the detail pane side by side as `window`'s content: a wider or narrower window
// changes the detail pane, and the sidebar keeps its width.
void placeSettingsPanes(QMainWindow& window, QSplitter& splitter, QWidget* sidebar, QWidget* detail);

class SettingsNavigationChrome {
public:
    // The shortcuts go on `window`, which outlives this.
    SettingsNavigationChrome(SettingsNavigationModel& navigation, QWidget* window);

    // The toolbar item holding the back and forward buttons.
    QWidget* makeSegments(QWidget* parent);
    // The toolbar item with the page's title.
    QLabel* makeTitle(QWidget* parent);

private:
    void refresh();

    SettingsNavigationModel& navigation_;
    QPointer<QToolButton> back_;
    QPointer<QToolButton> forward_;
    QPointer<QLabel> title_;
    std::shared_ptr<void> navigationToken_;
};

}  // namespace velkora
