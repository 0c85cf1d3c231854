/*
 * Carries a device's control across a switch to Mirror by means of a ticket. Issuing and redeeming
 * each build a fresh check from the pinned key, the login session watch and the clock, and each
 * reads the lock-screen policy again, so a ticket is measured against the present state.
 */
#include "devices/host/LockScreenHandoffs.h"

#include "devices/sessions/DeviceSession.h"
#include "devices/host/LoginSessionWatch.h"
#include "devices/consent/PeerPolicyStore.h"
#include "foundation/Log.h"

namespace velkora {

LockScreenHandoffs::LockScreenHandoffs(const UserDefaults& defaults, const LoginSessionWatch& watch, const Clock& clock,
                                       std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf)
    : defaults_(defaults), watch_(watch), clock_(clock), pinnedKeyOf_(std::move(pinnedKeyOf)) {}

LockScreenGrantHandoffs::Check LockScreenHandoffs::lockScreenHandoffCheck(const std::string& peerID) const {
    LockScreenGrantHandoffs::Check check;
    check.peerID = peerID;
    // Without a lookup or a pinned key the field stays unset, and no ticket is issued.
    if (pinnedKeyOf_)
        if (auto key = pinnedKeyOf_(peerID)) check.pinnedKey = std::vector<uint8_t>(key->begin(), key->end());
    check.lockEpisode = watch_.lockEpisode();
    check.privacy = watch_.privacy();
    check.onConsole = watch_.onConsole();
    check.now = clock_.now();
    return check;
}

bool LockScreenHandoffs::matches(const std::string& peerID) const { return tickets_.matches(lockScreenHandoffCheck(peerID)); }

void LockScreenHandoffs::issueMirrorSwitchHandoff(const DeviceSession& session) {
    if (!session.deviceID) return;
    const std::string& peer = *session.deviceID;
    const LockScreenGrantHandoffs::Check check = lockScreenHandoffCheck(peer);
    const bool ask = peerpolicy::inputPolicy(defaults_, peer) == PeerInputRequestPolicy::ask;
    const bool lockScreenControl = peerpolicy::lockScreenControlAllowed(defaults_, peer);
    const bool granted = session.sender && session.sender->holdsInputGrant();
    // Removed before the conditions are tested, so a switch that does not qualify leaves no older
    // ticket behind.
    tickets_.remove(peer);
    if (!check.pinnedKey || check.pinnedKey->empty() || check.privacy != ScreenPrivacy::locked || !check.onConsole || !ask ||
        !lockScreenControl || !granted)
        return;
    tickets_.issue({peer, *check.pinnedKey, check.lockEpisode, check.now});
    log("lockScreen: control handoff issued for the switch to Mirror");
}

std::optional<bool> LockScreenHandoffs::redeem(const std::string& peerID) {
    // Matched first, because the removal below takes the ticket away even when it does not match:
    // a stale ticket is used up and gives false, while none at all gives nullopt.
    const bool matched = tickets_.matches(lockScreenHandoffCheck(peerID));
    if (!tickets_.remove(peerID)) return std::nullopt;
    // Permission withdrawn after the ticket was issued still refuses it.
    const bool redeemed = matched && peerpolicy::lockScreenControlAllowed(defaults_, peerID);
    log(std::string("lockScreen: control handoff ") + (redeemed ? "redeemed" : "refused"));
    return redeemed;
}

}  // namespace velkora
