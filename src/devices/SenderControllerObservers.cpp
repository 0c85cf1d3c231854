// The sender controller's watch on this login session: whether it is in front on the console, and whether
// the screen is locked. Both come from the login manager's notices; the lock monitor re-reads the lock
// state while any session runs.
#include "devices/SenderController.h"
#include "foundation/Log.h"
#include "platform/LoginSessionConsole.h"

namespace velkora {

void SenderController::installLoginSessionObservers() {
    std::weak_ptr<SenderController*> weak = self_;
    if (services_.loginSessionEvents) {
        loginSessionObserver_ = services_.loginSessionEvents->listen([weak, &main = main_](ScreenPrivacy privacy) {
            // An unreadable state says nothing about who is in front.
            if (privacy == ScreenPrivacy::unknown) return;
            main.post([weak, onConsole = privacy != ScreenPrivacy::switchedOut] {
                if (auto self = weak.lock()) (**self).loginSessionChanged(onConsole);
            });
        });
    }
    if (services_.makeLockMonitor) {
        lockMonitor_ = services_.makeLockMonitor([weak](ScreenPrivacy privacy) {
            if (auto self = weak.lock()) (**self).hostLockStateChanged(privacy);
        });
        if (lockMonitor_) {
            lockMonitor_->startObserving();
            lockMonitor_->setLockPolling(!devices_.sessions().empty());
        }
    }
}

void SenderController::loginSessionChanged(bool onConsole) {
    LoginSessionConsole& console = services_.console ? *services_.console : LoginSessionConsole::shared();
    if (console.isActive() == onConsole) return;
    console.set(onConsole);
    log(std::string("sessionDebug: this login session is ") + (onConsole ? "on the console" : "switched out"));
    if (services_.displayAwake) services_.displayAwake->setOnConsole(onConsole);
    // Nobody at this computer's console may keep the devices' input: all of it is let go.
    if (!onConsole) forEachSender([](SessionSender& sender) { sender.revokeInputGrant(); });
    updatePairingAdvertisement();
}

void SenderController::hostLockStateChanged(ScreenPrivacy privacy) {
    bool locked = privacy != ScreenPrivacy::unlocked;
    forEachSender([locked](SessionSender& sender) { sender.resetInputState(locked); });
}

}  // namespace velkora
