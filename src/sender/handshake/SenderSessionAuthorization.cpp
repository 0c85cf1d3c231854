/*
 * Ties the check of a device's identity to one transport connection and gathers both sides'
 * consent in a gate. verifyHello creates or refreshes the gate, applyInviteResponse and
 * applySenderDecision bring in the answers, and takeAdmissionAnnouncement reports an admission
 * once per verified generation. None of these methods replaces a refusal already in the gate.
 */
#include "sender/handshake/SenderSessionAuthorization.h"

namespace velkora {

HelloVerification SenderSessionAuthorizationState::verifyHello(uint64_t generation, const std::string& peerID,
                                                               const std::optional<std::string>& helloID,
                                                               const std::optional<std::string>& presentedKey,
                                                               const std::optional<std::string>& pinnedKey,
                                                               bool protocolAbove20, bool needsSenderApproval) {
    if (transportGeneration != generation) return HelloVerification::staleGeneration;
    if (!helloID || *helloID != peerID) return HelloVerification::identityMismatch;
    // A key missing on either side is a mismatch, so two absent keys do not count as equal.
    if (!presentedKey || !pinnedKey || *presentedKey != *pinnedKey) return HelloVerification::keyMismatch;
    if (verifiedGeneration == generation) return HelloVerification::repeated;
    // Recorded only after the checks above pass; a failed hello changes nothing, and a second good
    // one on this connection returns before touching the gate.
    verifiedGeneration = generation;
    if (!gate) {
        SessionAdmissionGate created;
        created.receiverAccepted = !protocolAbove20;
        created.senderApproved = !needsSenderApproval || earlySenderDecision == true;
        if (earlySenderDecision == false) created.refusal = SessionInvitationResult::declined;
        gate = created;
        return HelloVerification::created;
    }
    // On a later connection the receiver's acceptance is worked out afresh, while the sender's
    // approval carries over.
    if (!gate->refusal) {
        gate->receiverAccepted = !protocolAbove20;
        gate->receiverAskingUser = false;
    }
    return HelloVerification::refreshed;
}

bool SenderSessionAuthorizationState::applyInviteResponse(SessionInvitationResult result, uint64_t generation) {
    if (!gate || transportGeneration != generation || verifiedGeneration != generation) return false;
    if (gate->refusal) return false;
    switch (result) {
    case SessionInvitationResult::accepted:
        gate->receiverAccepted = true;
        gate->receiverAskingUser = false;
        break;
    case SessionInvitationResult::pending:
        // A pending that arrives after an acceptance does not undo it.
        if (!gate->receiverAccepted) gate->receiverAskingUser = true;
        break;
    case SessionInvitationResult::declined:
    case SessionInvitationResult::blocked:
    case SessionInvitationResult::cancelled: gate->refusal = result; break;
    }
    return true;
}

void SenderSessionAuthorizationState::applySenderDecision(bool approved) {
    if (!gate) {
        // Before the gate exists a decline is final: approve then decline ends declined, and
        // decline then approve stays declined.
        if (!earlySenderDecision || *earlySenderDecision) earlySenderDecision = approved;
        return;
    }
    if (approved && !gate->refusal) gate->senderApproved = true;
    if (!approved && !gate->refusal) gate->refusal = SessionInvitationResult::declined;
}

std::optional<SenderSessionAuthorizationState::Announcement> SenderSessionAuthorizationState::takeAdmissionAnnouncement() {
    if (!isAdmitted() || announcedAdmissionGeneration == verifiedGeneration) return std::nullopt;
    announcedAdmissionGeneration = verifiedGeneration;
    // Read before everAdmitted is set, so later announcements can be told from the first.
    const bool first = !everAdmitted;
    everAdmitted = true;
    return Announcement{*verifiedGeneration, first};
}

}  // namespace velkora
