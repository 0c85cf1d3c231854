/*
 * Turns login session notices and lock monitor reports into calls on the owner and its senders.
 * Neither source is connected until start runs, and the callbacks hold the watch weakly. Console
 * notices are posted to the main scheduler before they act, while lock reports are handled where
 * the monitor delivers them.
 */
#include "devices/host/LoginSessionWatch.h"

#include <string>

#include "devices/sessions/DeviceSession.h"
#include "foundation/Log.h"

namespace velkora {

LoginSessionWatch::LoginSessionWatch(LoginSessionWatchOwner& owner, Scheduler& main, Services services,
                                     LoginSessionConsole* console)
    : owner_(owner), main_(main), services_(std::move(services)),
      console_(console ? *console : LoginSessionConsole::shared()) {}

void LoginSessionWatch::start(bool sessionsRunning) {
    std::weak_ptr<LoginSessionWatch*> weak = self_;
    if (services_.loginSessionEvents) {
        loginSessionObserver_ = services_.loginSessionEvents->listen([weak, &main = main_](ScreenPrivacy privacy) {
            // An unreadable state says nothing about who is in front.
            if (privacy == ScreenPrivacy::unknown) return;
            // Only switchedOut gives false; a locked screen still counts as on the console.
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
            lockMonitor_->setGapObserver([weak] {
                if (auto self = weak.lock()) (**self).owner_.lockStateReadabilityChanged();
            });
            lockMonitor_->startObserving();
            lockMonitor_->setLockPolling(sessionsRunning);
        }
    }
}

void LoginSessionWatch::sessionsChanged(bool sessionsRunning) {
    if (lockMonitor_) lockMonitor_->setLockPolling(sessionsRunning);
}

void LoginSessionWatch::loginSessionChanged(bool onConsole) {
    // Repeated notices stop here, so the revoking and the new advertisement happen once for each
    // change.
    if (console_.isActive() == onConsole) return;
    // Stored before the owner is called, since onConsole() reads this record and the advertisement
    // carries it.
    console_.set(onConsole);
    log(std::string("sessionDebug: this login session is ") + (onConsole ? "on the console" : "switched out"));
    if (services_.displayAwake) services_.displayAwake->setOnConsole(onConsole);
    // Nobody at this computer's console may keep the devices' input: all of it is let go.
    if (!onConsole) {
        owner_.endSessionControlGrants();
        owner_.forEachSender([](SessionSender& sender) { sender.revokeInputGrant(); });
    }
    owner_.updatePairingAdvertisement();
}

void LoginSessionWatch::hostLockStateChanged(ScreenPrivacy privacy) {
    // An unknown state counts as locked for the input reset, yet leaves the session grants alone:
    // the senders get true, but endSessionControlGrants is not called.
    const bool locked = privacy != ScreenPrivacy::unlocked;
    // A lock state that cannot be read says nothing of who is in front of the screen.
    if (privacy == ScreenPrivacy::locked || privacy == ScreenPrivacy::switchedOut) owner_.endSessionControlGrants();
    owner_.forEachSender([locked](SessionSender& sender) { sender.resetInputState(locked); });
}

}  // namespace velkora
