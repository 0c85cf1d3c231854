/*
 * Puts the application shell's requests into Qt terms: windows, the menu-bar item, modal alerts,
 * descriptor callbacks and the two ways to end. Both settings windows go through present(), which
 * makes them on first use and keeps them afterwards. policy_ decides whether they carry the tool
 * flag, both when they are made and when the policy changes later. The quit handler is shared by
 * the menu-bar item and the windows.
 */
#include "views/host/QtApplicationHost.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

#include "foundation/Log.h"
#include "views/tray/MenuBarPresenceController.h"
#include "views/settings/ReceiverSettingsWindow.h"
#include "views/settings/SettingsWindow.h"
#include "views/qt/ViewStyle.h"

namespace velkora {

QtApplicationHost::QtApplicationHost(ModelFactory makeSettingsModel)
    : makeSettingsModel_(std::move(makeSettingsModel)), menuBar_(std::make_unique<MenuBarPresenceController>()) {}

// Defined here because the unique_ptr members point to types the header only declares, and
// deleting them needs the full types.
QtApplicationHost::~QtApplicationHost() = default;

template <class Window, class Make>
void QtApplicationHost::present(std::unique_ptr<Window>& window, Make make) {
    if (!window) {
        window = make();
        window->setWindowFlag(Qt::Tool, policy_ == ActivationPolicy::accessory);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void QtApplicationHost::setActivationPolicy(ActivationPolicy policy) {
    // There is no dock on this desktop: an accessory program keeps its windows out of the task bar.
    policy_ = policy;
    const bool tool = policy == ActivationPolicy::accessory;
    for (QWidget* window : {static_cast<QWidget*>(settingsWindow_.get()), static_cast<QWidget*>(receiverSettingsWindow_.get())}) {
        // A window not made yet needs nothing, as present() reads policy_ when it makes one.
        if (!window || window->windowFlags().testFlag(Qt::Tool) == tool) continue;
        // Read before the flag changes, because setWindowFlag() hides the window. One that was
        // closed stays closed.
        bool wasVisible = window->isVisible();
        window->setWindowFlag(Qt::Tool, tool);
        if (!wasVisible) continue;
        // The new flag takes the window down and maps it again, over every other window: its own open
        // alerts too, which would wait unseen under the window they block. They go back over it.
        window->show();
        for (QWidget* child : window->findChildren<QWidget*>())
            if (child->isWindow() && child->isVisible()) child->raise();
    }
}

// The controller is fetched anew for each update, so a replaced one is picked up at the next call.
void QtApplicationHost::updateMenuBarPresence(AppPresentation presentation) {
    menuBar_->update(presentation, senderController_ ? senderController_() : nullptr);
}

// The windows look at quit_ when they need it, so a handler set after they were made still applies
// to them.
void QtApplicationHost::setQuitHandler(std::function<void()> quit) {
    quit_ = quit;
    menuBar_->setQuitHandler(std::move(quit));
}

void QtApplicationHost::setReceiverController(ReceiverController* receiver) { menuBar_->setReceiverController(receiver); }

void QtApplicationHost::showSettingsWindow() {
    present(settingsWindow_, [this] {
        return std::make_unique<SettingsWindow>(makeSettingsModel_(), [this] {
            if (quit_) quit_();
        });
    });
}

// An empty factory also clears the menu-bar item's action. A factory set once the window exists
// has no effect on that window, since present() makes it only once.
void QtApplicationHost::setReceiverSettingsModel(ReceiverModelFactory makeModel) {
    makeReceiverSettingsModel_ = std::move(makeModel);
    menuBar_->setOpenReceiverSettings(makeReceiverSettingsModel_ ? std::function<void()>([this] { showReceiverSettingsWindow(); })
                                                                 : std::function<void()>());
}

void QtApplicationHost::showReceiverSettingsWindow() {
    if (!makeReceiverSettingsModel_) return;
    present(receiverSettingsWindow_, [this] {
        return std::make_unique<ReceiverSettingsWindow>(makeReceiverSettingsModel_(), [this] {
            if (quit_) quit_();
        });
    });
}

void QtApplicationHost::activateIgnoringOtherApps() {
    if (settingsWindow_ && settingsWindow_->isVisible()) settingsWindow_->activateWindow();
}

int QtApplicationHost::runModalAlert(const ModalAlert& alert) {
    QMessageBox box;
    box.setText(QString::fromStdString(alert.message));
    box.setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (const auto& title : alert.buttons) buttons.push_back(box.addButton(controlText(title), QMessageBox::AcceptRole));
    if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    box.exec();
    // The result is the index in alert.buttons, found by pointer because the box may lay buttons
    // out in another order: the second title gives 1. Without titles QMessageBox adds its own OK
    // button, which is not in the list, so the answer is 0.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
    return 0;
}

// onReadable must not be empty and should read from fd, because the notifier fires again while
// data is waiting. Notifiers are kept as long as the host, so fd has to stay open that long.
void QtApplicationHost::watchReadable(int fd, std::function<void()> onReadable) {
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, this, [onReadable = std::move(onReadable)] { onReadable(); });
    watchers_.push_back(std::move(notifier));
}

void QtApplicationHost::quitEventLoop() { QCoreApplication::quit(); }

void QtApplicationHost::exitProcess(int status) {
    // _exit() runs no destructors or exit handlers and flushes no stdio buffers, so the log and
    // the C streams are written out first.
    logging::flush();
    std::fflush(nullptr);
    ::_exit(status);
}

}  // namespace velkora
