#pragma once
// The menu-bar item: a system tray icon that exists exactly while the presentation shows it, whose image
// follows whether any device uses this computer as a display, whose click opens or closes the quick view
// below it, and whose menu opens the settings or quits.
#include <QObject>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <memory>

#include "shell/AppPresentation.h"

class QMenu;
class QSystemTrayIcon;


namespace velkora {

class SenderController;
class ReceiverController;

class MenuBarPresenceController final : public QObject {
public:
    MenuBarPresenceController();
    ~MenuBarPresenceController() override;

    // Shows, refreshes or removes the item; `controller` is the sender controller it follows.
    void update(AppPresentation presentation, SenderController* controller = nullptr);
    // The receiver role's controller, whose session the quick view shows too.
    void setReceiverController(ReceiverController* receiver) { receiver_ = receiver; }
    // The quick view's "Quit".
    void setQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
    // What the quick view's "Receiver Settings…" opens; none: it is not offered.
    void setOpenReceiverSettings(std::function<void()> open) { openReceiverSettings_ = std::move(open); }

    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    // The item's menu, for trays that show only a menu: "Open Settings…" and "Quit".
    QMenu* contextMenu() const { return contextMenu_.get(); }
    QFrame* popover() const { return popover_; }
    bool iconActive() const { return iconActive_; }
    // The item's click.
    void showOrClosePopover();

private:
    void observe(SenderController* controller);
    void stopObserving();
    void removeStatusItem();
    void refreshIcon();

    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<QMenu> contextMenu_;
    QPointer<QFrame> popover_;
    SenderController* observedController_ = nullptr;
    ReceiverController* receiver_ = nullptr;
    std::weak_ptr<SenderController*> observedAlive_;
    uint64_t observation_ = 0;
    bool iconActive_ = false;
    std::function<void()> quit_;
    std::function<void()> openReceiverSettings_;
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace velkora
