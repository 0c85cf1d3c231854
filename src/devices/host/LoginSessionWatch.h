#pragma once
// The sender role's watch on this login session (main actor): whether it is in front on the console, and
// whether the screen is locked. Both come from the login manager's notices. Leaving the console lets go of
// every device's input; a lock change resets every session's input to the new state. The lock monitor
// re-reads the lock state while any session runs.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Executor.h"
#include "platform/power/DisplayAwakeHolds.h"
#include "platform/lock/HostLockMonitor.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/session/LoginSessionEvents.h"

namespace velkora {

class SessionSender;

// What the watch asks of its owner.
class LoginSessionWatchOwner {
public:
    // Runs `step` with the sender of each live session.
    virtual void forEachSender(const std::function<void(SessionSender&)>& step) const = 0;
    // Announces the pairing listener's record afresh (it carries the console state).
    virtual void updatePairingAdvertisement() = 0;
    // Whether the lock state can be read changed: what the owner shows of it is stale.
    virtual void lockStateReadabilityChanged() = 0;
    // Nobody is in front of this computer now (its screen locked, or this login session left the
    // console): the control the owner allowed devices for their sessions ends.
    virtual void endSessionControlGrants() = 0;

protected:
    ~LoginSessionWatchOwner() = default;
};

class LoginSessionWatch {
public:
    struct Services {
        // The login manager's notices about this login session; none: the console state never changes.
        LoginSessionEvents* loginSessionEvents = nullptr;
        // Makes the lock monitor, which hands each new lock state to its argument; none: no monitor.
        std::function<std::unique_ptr<HostLockMonitor>(std::function<void(ScreenPrivacy)>)> makeLockMonitor;
        // The display-awake ledger, told when the login session leaves or returns to the console.
        std::shared_ptr<DisplayAwakeHolds> displayAwake;
    };

    // `console`: whether this login session is on the console; none: the process-wide record.
    LoginSessionWatch(LoginSessionWatchOwner& owner, Scheduler& main, Services services, LoginSessionConsole* console);
    LoginSessionWatch(const LoginSessionWatch&) = delete;
    LoginSessionWatch& operator=(const LoginSessionWatch&) = delete;

    // Installs the observer and the lock monitor; the monitor polls from the start when sessions run.
    void start(bool sessionsRunning);
    // The session list changed: the lock is polled while any session runs.
    void sessionsChanged(bool sessionsRunning);
    // The login session came to the console (true) or was switched out.
    void loginSessionChanged(bool onConsole);
    // The lock monitor's change.
    void hostLockStateChanged(ScreenPrivacy privacy);
    HostLockMonitor* lockMonitor() const { return lockMonitor_.get(); }
    bool onConsole() const { return console_.isActive(); }
    // Whether the screen is known to be unlocked; without a lock monitor nothing locks it.
    bool screenUnlocked() const { return !lockMonitor_ || lockMonitor_->state() == ScreenPrivacy::unlocked; }
    // The lock state as the monitor's gate holds it, and the gate's lock episode; without a lock monitor
    // the screen counts as unlocked, in episode 0.
    ScreenPrivacy privacy() const { return lockMonitor_ ? lockMonitor_->gate().value() : ScreenPrivacy::unlocked; }
    uint64_t lockEpisode() const { return lockMonitor_ ? lockMonitor_->gate().episode() : 0; }

private:
    LoginSessionWatchOwner& owner_;
    Scheduler& main_;
    Services services_;
    LoginSessionConsole& console_;
    std::shared_ptr<void> loginSessionObserver_;
    std::unique_ptr<HostLockMonitor> lockMonitor_;
    // Reached weakly by the notices, which may arrive after the watch is gone.
    std::shared_ptr<LoginSessionWatch*> self_ = std::make_shared<LoginSessionWatch*>(this);
};

}  // namespace velkora
