// Consent: each device's input policy, the per-peer session policy, and the local user's answers to
// sessions that wait for approval.
#include <algorithm>

#include "devices/SenderController.h"
#include "foundation/Log.h"
#include "receiver/SessionInvitations.h"

namespace velkora {

bool SenderController::setPeerInputPolicy(PeerInputRequestPolicy policy, const std::string& peerID) {
    if (policy == PeerInputRequestPolicy::alwaysAllow && isInputControlActive()) {
        // The views re-read, so a toggle that asked for it snaps back.
        willChange();
        return false;
    }
    peerpolicy::storeInputPolicy(defaults_, peerID, policy);
    willChange();
    // A hand-off ticket of the peer is consumed by the change, so none can match below.
    for (const auto& s : devices_.sessions()) {
        if (s->deviceID != peerID || !s->sender) continue;
        s->sender->setLockScreenPermit(peerpolicy::inputPolicy(defaults_, peerID),
                                       peerpolicy::lockScreenControlAllowed(defaults_, peerID), false);
    }
    return true;
}

bool SenderController::setIncomingSessionPolicy(std::optional<IncomingSessionPeerPolicy> policy, const std::string& peerID) {
    if (policy == IncomingSessionPeerPolicy::alwaysAllow && isInputControlActive()) return false;
    peerpolicy::storeIncomingSessionPolicy(defaults_, peerID, policy);
    if (policy == IncomingSessionPeerPolicy::blocked) {
        auto current = devices_.sessions();
        for (const auto& s : current) {
            if (sessionPeer(*s) != peerID || s->invitation.initiator != SessionRole::receiver) continue;
            log("sessionInvite: peer " + peerID + " blocked \u2014 ending its session " + s->id);
            if (s->awaitingLocalApproval && s->sender) s->sender->resolveSenderApproval(false);
            endSessionExplicitly(s);
        }
    }
    willChange();
    return true;
}

void SenderController::answerSessionApproval(const PendingSessionApproval& approval, SenderApprovalDecision decision) {
    const auto& sessions = devices_.sessions();
    auto found = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s->invitation.id == approval.id; });
    std::shared_ptr<DeviceSession> session = found == sessions.end() ? nullptr : *found;
    if (!session || session->failed || !isCurrentSession(session)) {
        log("sessionInvite: approval for ended session ignored id=" + approval.id);
        return;
    }
    auto reject = [this, &session] {
        if (session->sender) session->sender->resolveSenderApproval(false);
        endSessionExplicitly(session);
    };
    const std::string& peer = approval.peerID;
    bool pinned = services_.isPinned && services_.isPinned(peer);
    if (!pinned || peerpolicy::incomingSessionPolicy(defaults_, peer) == IncomingSessionPeerPolicy::blocked) {
        log("sessionInvite: late answer for revoked peer " + peer + " ignored id=" + approval.id);
        return reject();
    }
    SenderApprovalEffect effect = effectOf(decision);
    if (effect.policyToStore && !setIncomingSessionPolicy(effect.policyToStore, peer))
        log("sessionInvite: refused to persist Always Allow for peer " + peer + " \u2014 a session has effective input");
    if (!effect.allowsSession) return reject();
    // The blocking store above may have ended the session already.
    if (!devices_.contains(session)) return;

    CaptureMode mode = effect.mode.value_or(approval.mode == "extend" ? CaptureMode::extend : CaptureMode::mirror);
    willChange();
    session->awaitingLocalApproval = false;
    bool showsMirror = session->displayAssignment.mode == CaptureMode::mirror;
    bool wantsMirror = mode == CaptureMode::mirror;
    if (showsMirror != wantsMirror && canUseMode(mode)) {
        displayModes().requestMode(mode, session->id, checkUsablePhysicalDisplay());
    }
    auto live = displayModes().live().find(session->id);
    if (live != displayModes().live().end() && !live->second.assignment.isEquivalent(session->displayAssignment)) {
        session->invitation.mode =
            live->second.assignment.mode == CaptureMode::extend ? InvitationDisplayMode::extend : InvitationDisplayMode::mirror;
        devices_.rebuildSoon(session);
        return;
    }
    if (session->sender) session->sender->resolveSenderApproval(true);
}

}  // namespace velkora
