#pragma once
// The application side of the shell in Qt: dock entry, menu-bar item, settings window, alerts, watched
// descriptors and the end of the program.
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "settings/receiver/ReceiverSettingsWindowModel.h"
#include "settings/sender/SettingsWindowModel.h"
#include "shell/ApplicationHost.h"

class QSocketNotifier;

namespace velkora {

class MenuBarPresenceController;
class ReceiverController;
class ReceiverSettingsWindow;
class SenderController;
class SettingsWindow;

class QtApplicationHost final : public QObject, public ApplicationHost {
public:
    using ModelFactory = std::function<std::unique_ptr<SettingsWindowModel>()>;
    explicit QtApplicationHost(ModelFactory makeSettingsModel);
    ~QtApplicationHost() override;

    void setActivationPolicy(ActivationPolicy policy) override;
    void updateMenuBarPresence(AppPresentation presentation) override;
    void showSettingsWindow() override;
    void activateIgnoringOtherApps() override;
    int runModalAlert(const ModalAlert& alert) override;
    void watchReadable(int fd, std::function<void()> onReadable) override;
    void quitEventLoop() override;
    void exitProcess(int status) override;

    // The sender controller the menu-bar item follows, and what its "Quit" does.
    void setSenderController(std::function<SenderController*()> controller) { senderController_ = std::move(controller); }
    void setQuitHandler(std::function<void()> quit);
    // The receiver role's controller, whose session the menu-bar item's quick view shows too.
    void setReceiverController(ReceiverController* receiver);

    // The receiver role's own settings window, made once from `makeModel` and kept when closed; the tray's
    // quick view offers it while the receiver runs.
    using ReceiverModelFactory = std::function<std::unique_ptr<ReceiverSettingsWindowModel>()>;
    void setReceiverSettingsModel(ReceiverModelFactory makeModel);
    void showReceiverSettingsWindow();
    ReceiverSettingsWindow* receiverSettingsWindow() const { return receiverSettingsWindow_.get(); }

    ActivationPolicy activationPolicy() const { return policy_; }
    SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
    MenuBarPresenceController& menuBarPresence() { return *menuBar_; }

private:
    // Makes the window with `make` the first time, then shows it in front.
    template <class Window, class Make>
    void present(std::unique_ptr<Window>& window, Make make);

    ModelFactory makeSettingsModel_;
    std::function<SenderController*()> senderController_;
    std::function<void()> quit_;
    ActivationPolicy policy_ = ActivationPolicy::regular;
    std::unique_ptr<MenuBarPresenceController> menuBar_;
    std::unique_ptr<SettingsWindow> settingsWindow_;
    ReceiverModelFactory makeReceiverSettingsModel_;
    std::unique_ptr<ReceiverSettingsWindow> receiverSettingsWindow_;
    std::vector<std::unique_ptr<QSocketNotifier>> watchers_;
};

}  // namespace velkora
