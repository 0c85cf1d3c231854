// The sender controller's watch on this login session: whether it is in front on the console, and whether
// the screen is locked. Both come from the login manager's notices; the lock monitor re-reads the lock
// state while any session runs.
#include "devices/SenderController.h"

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
            lockMonitor_->setLockPolling(!sessions_.empty());
        }
    }
}

void SenderController::hostLockStateChanged(ScreenPrivacy privacy) {
    bool locked = privacy != ScreenPrivacy::unlocked;
    forEachSender([locked](SessionSender& sender) { sender.resetInputState(locked); });
}

}  // namespace velkora
