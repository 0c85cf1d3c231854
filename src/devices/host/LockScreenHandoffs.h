#pragma once
// The sender role's lock-screen control hand-offs (main actor). A device whose session holds control
// while this computer is locked loses that session when it switches to Mirror: its new session starts
// without a grant, and a device whose policy is to ask cannot be asked in front of a locked screen. The
// switch therefore leaves a ticket, which the device's next request for control redeems (once) so that
// control is granted without asking; the new session's hello already tells its sender that the device
// may work the lock screen. A ticket counts for the same device key and lock episode only, while the
// screen stays locked on the console, for 10 s on the boot-time clock.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "platform/lock/LockScreenGrantHandoffs.h"

namespace velkora {

class LoginSessionWatch;
class UserDefaults;
struct DeviceSession;

class LockScreenHandoffs {
public:
    // `pinnedKeyOf`: the pinned public key of a paired peer; none when it is not paired.
    LockScreenHandoffs(const UserDefaults& defaults, const LoginSessionWatch& watch, const Clock& clock,
                       std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf);

    // What is known now about the peer for its hand-off.
    LockScreenGrantHandoffs::Check lockScreenHandoffCheck(const std::string& peerID) const;
    // Whether the peer holds a ticket that would be redeemed now.
    bool matches(const std::string& peerID) const;
    // The session's device switches to Mirror: its old ticket goes, and a new one is issued when the
    // screen is locked on the console, the device's policy is to ask, it may work the lock screen and the
    // session holds control.
    void issueMirrorSwitchHandoff(const DeviceSession& session);
    // The peer asks for control while the screen is locked: its ticket, if any, is used up. None when it
    // held none; else whether the hand-off was redeemed.
    std::optional<bool> redeem(const std::string& peerID);
    // The peer may no longer work the lock screen: its ticket goes.
    void discard(const std::string& peerID) { tickets_.remove(peerID); }

private:
    const UserDefaults& defaults_;
    const LoginSessionWatch& watch_;
    const Clock& clock_;
    std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf_;
    LockScreenGrantHandoffs tickets_;
};

}  // namespace velkora
