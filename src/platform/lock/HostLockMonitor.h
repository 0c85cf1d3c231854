#pragma once
// Follows this computer's lock state: takes the login manager's notices as they come and, while polling is
// on, re-reads the state every half second as well, unless a live watch of the login manager delivers every
// change (then polling reads once when it starts, and once more when a locked notice's window closes, so a
// lock that no locker confirmed is undone without a timer running all the while). A locked notice counts at once; for 3 s after it an
// unlocked reading is the locker's lag and is ignored (see LockStateTracker). Every new state is stored in
// the privacy gate first (so the sender sessions read it from then on), logged as "hostLock: <state>" and
// then handed to `onChange`. A state that cannot be read
// at all (no system bus, no login session) is logged once per cause and told to the gap observer, so the
// owner can say why the screen is held back. Main actor only.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "platform/lock/LockStateTracker.h"
#include "platform/session/LoginSessionEvents.h"
#include "platform/lock/PrivacyGate.h"
#include "platform/session/ScreenPrivacy.h"

namespace velkora {

class HostLockMonitor {
public:
    struct Parts {
        std::shared_ptr<ScreenPrivacyReader> reader;  // reads the state now; none: only notices count
        PrivacyGate* gate = nullptr;                  // none: the process-wide gate
        LoginSessionEvents* events = nullptr;         // the login manager's notices; none: polling only
    };
    static constexpr Duration kPollInterval = std::chrono::milliseconds(500);

    // Reads the state once, stores it in the gate and logs "hostLock: starts <state>"; `onChange` is not called.
    HostLockMonitor(Parts parts, Scheduler& main, std::function<void(ScreenPrivacy)> onChange);
    ~HostLockMonitor();
    HostLockMonitor(const HostLockMonitor&) = delete;
    HostLockMonitor& operator=(const HostLockMonitor&) = delete;

    // Listens to the login manager's notices and reads the state once.
    void startObserving();
    // Starts or stops the repeating re-read; switching it on reads at once.
    void setLockPolling(bool on);
    bool isPolling() const { return polling_; }
    // One reading of the state, from a notice or a re-read; an unknown state changes nothing.
    void observe(ScreenPrivacy privacy);
    // The login manager's word that the screen locks or unlocks.
    void observeNotice(ScreenLockNotice notice);
    // Hears each change of the cause that keeps the state from being read (none: it reads again).
    void setGapObserver(std::function<void()> onGapChange) { onGapChange_ = std::move(onGapChange); }
    // The lock state as last settled.
    ScreenPrivacy state() const { return tracker_.state; }
    // The gate the states are stored in, with its count of lock episodes.
    const PrivacyGate& gate() const { return gate_; }
    // Why the screen is held back: the cause, while the state cannot be read and none was ever known.
    std::optional<LockStateGap> heldBackFor() const;

private:
    void readNow();
    void report();
    void noteGap(std::optional<LockStateGap> gap);
    void scheduleNextRead();
    void scheduleRead(Duration after);
    // Whether re-reading on a timer tells anything the login manager's watch does not.
    bool rereadsNeeded() const;

    Parts parts_;
    PrivacyGate& gate_;
    Scheduler& main_;
    std::function<void(ScreenPrivacy)> onChange_;
    std::function<void()> onGapChange_;
    std::optional<LockStateGap> gap_;
    LockStateTracker tracker_;
    std::shared_ptr<void> listening_;
    std::shared_ptr<void> listeningNotices_;
    bool polling_ = false;
    Timer pollTimer_;
    std::shared_ptr<HostLockMonitor*> self_;
};

}  // namespace velkora
