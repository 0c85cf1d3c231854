#pragma once
// The settings window's right pane: the page of the navigation model's current page, built anew (with
// nothing kept from the old one) whenever the page or its root generation changes, and redrawn in place
// when the objects it shows announce a change. Over it, the receiver role's mirror offer while the
// receiver controller makes it. Main thread only.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "settings/receiver/MirrorUnavailableOffer.h"
#include "settings/window/SettingsNavigationModel.h"
#include "settings/sender/SettingsPages.h"

class QMessageBox;
class QScrollArea;

namespace velkora {

class ReceiverController;
class SettingsPageView;

class SettingsDetailPane final : public QWidget {
public:
    static constexpr int kMinimumWidth = 500;
    static constexpr int kMinimumHeight = 450;

    // Where another window's pages come from.
    struct Pages {
        std::function<SettingsPage(SettingsCategory)> page;
        // The question a page asks over itself now, if any.
        std::function<std::optional<SettingsAlert>(SettingsCategory)> alert;
        // Whether a page is drawn again when the receiver role publishes a change.
        std::function<bool(SettingsCategory)> followsReceiver;
        // Makes the block an embedded row names; none when there is no such block.
        std::function<QWidget*(const std::string& name, QWidget* parent)> embed;
    };

    // The sender window's pages. `receiver`: whose mirror offer shows over the pane; none: no offer shows.
    SettingsDetailPane(SettingsPageContext context, ReceiverController* receiver, QWidget* parent = nullptr);
    SettingsDetailPane(SettingsNavigationModel& navigation, Pages pages, ReceiverController* receiver,
                       QWidget* parent = nullptr);
    ~SettingsDetailPane() override;

    // The shown page's objects changed: the page is made again from them, in place.
    void refresh();
    // The receiver controller changed: the offer shows or goes.
    void refreshAlert();
    // The receiver role published a change: its page is drawn again while it shows.
    void receiverChanged();
    SettingsDetailIdentity identity() const { return identity_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // Builds the page anew from its objects and shows it, with its alert when it has one.
    void showPage();
    void leaveSystemPage();
    // Scrolls to the row the navigation's anchor names, once the page is laid out, and takes the anchor.
    void showAnchor();
    // Runs the timers that re-read what announces nothing only while a page that shows it is open.
    void paceRefreshes();

    SettingsNavigationModel& navigation_;
    // The sender window's; none in a window with pages of its own.
    std::optional<SettingsPageContext> context_;
    Pages pages_;
    ReceiverController* receiver_;
    SettingsDetailIdentity identity_;
    QScrollArea* scroll_;
    SettingsPageView* page_ = nullptr;
    std::optional<SettingsAlert> alert_;
    QPointer<QMessageBox> alertBox_;
    std::optional<SettingsAlert> pageAlert_;
    QPointer<QMessageBox> pageAlertBox_;
    std::shared_ptr<void> navigationToken_;
    QTimer* usageTimer_ = nullptr;
    QTimer* permissionTimer_ = nullptr;
};

}  // namespace velkora
