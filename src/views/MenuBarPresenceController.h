#pragma once
// The menu-bar item: a system tray icon that exists exactly while the presentation shows it.
#include <QObject>
#include <memory>

#include "shell/AppPresentation.h"

class QSystemTrayIcon;

namespace velkora {

class MenuBarPresenceController final : public QObject {
public:
    MenuBarPresenceController();
    ~MenuBarPresenceController() override;

    void update(AppPresentation presentation);
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }

private:
    std::unique_ptr<QSystemTrayIcon> statusItem_;
};

}  // namespace velkora
