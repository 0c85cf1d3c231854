/*
 * Decides what happens to each session invitation: accept it, ask the user, decline it or block
 * the sender. Invitations on the session connection are answered directly and open or close the
 * media gate; those of a sender waiting on another connection are judged first, and an accepted
 * connection is adopted and replays its invitation. The stored policy, pending approvals, the
 * user's own outgoing request and short-lived pre-approvals feed these decisions. Callbacks in
 * `effects_` and `policies_` do the outside work and may be empty, so they are tested before use.
 */
#include "receiver/invitations/ReceiverSessionInvitations.h"

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "receiver/invitations/SessionInviteMessages.h"
#include "receiver/invitations/WaitingSenderFrames.h"
#include "foundation/WireJSON.h"
#include "wire/ControlMessageParse.h"

namespace velkora {
namespace {

const char* nameOf(ReceiverSessionInvitations::Decision decision) {
    switch (decision) {
        case ReceiverSessionInvitations::Decision::accept: return "accept";
        case ReceiverSessionInvitations::Decision::askUser: return "askUser";
        case ReceiverSessionInvitations::Decision::decline: return "decline";
        case ReceiverSessionInvitations::Decision::block: return "block";
    }
    return "decline";
}

const char* modeName(InvitationDisplayMode mode) { return mode == InvitationDisplayMode::mirror ? "mirror" : "extend"; }

bool isOwnManualRequest(const SessionInvitation& invitation) {
    return invitation.initiator == SessionRole::receiver && invitation.intent == SessionInvitationIntent::manual;
}

}  // namespace

ReceiverSessionInvitations::ReceiverSessionInvitations(Scheduler& queue,
                                                       std::shared_ptr<ReceiverMediaAdmissionGate> gate,
                                                       Policies policies, Effects effects)
    : queue_(queue), gate_(std::move(gate)), policies_(std::move(policies)), effects_(std::move(effects)) {}

ReceiverSessionInvitations::~ReceiverSessionInvitations() = default;

// The first match wins. A stored policy comes before the automatic setting, so a blocked peer
// stays blocked even when automatic sessions are allowed; without either, a manual invitation asks
// the user and an automatic one is declined.
ReceiverSessionInvitations::Decision ReceiverSessionInvitations::decide(std::optional<StoredPolicy> policy,
                                                                        bool automaticallyAllowed,
                                                                        SessionInvitationIntent intent) {
    if (policy == StoredPolicy::alwaysAllow) return Decision::accept;
    if (policy == StoredPolicy::blocked) return Decision::block;
    if (automaticallyAllowed) return Decision::accept;
    return intent == SessionInvitationIntent::manual ? Decision::askUser : Decision::decline;
}

std::optional<ReceiverSessionInvitations::StoredPolicy> ReceiverSessionInvitations::storedPolicy(
    const std::string& peer) const {
    return policies_.stored ? policies_.stored(peer) : std::nullopt;
}

ReceiverSessionInvitations::Decision ReceiverSessionInvitations::decideFor(const std::string& peer,
                                                                           const SessionInvitation& invitation) const {
    const bool automatic = policies_.automaticallyAllowed && policies_.automaticallyAllowed();
    return decide(storedPolicy(peer), automatic, invitation.intent);
}

void ReceiverSessionInvitations::handleInvite(const nlohmann::json& message) {
    auto invitation = parseSessionInviteMessage(message);
    if (!invitation) return;
    const std::string& id = invitation->id;
    // Recorded before the decision, so a later cancel recognises this invitation whatever the
    // answer was.
    currentInvitationID_ = id;
    auto peer = effects_.sessionPeer ? effects_.sessionPeer() : std::nullopt;
    if (!peer) {
        log("sessionInvite: id=" + id + " declined reason=noPinnedPeer");
        return refuseSession(id, SessionInvitationResult::declined);
    }
    auto decision = decideFor(*peer, *invitation);
    // The overrides may lift a decline or a question to an accept, but not a block. They are also
    // tried when the decision is already accept, because they use up a matching pre-approval or
    // outgoing request.
    if (decision != Decision::block && overridesToAccept(*peer, *invitation)) decision = Decision::accept;
    log("sessionInvite: id=" + id +
        " initiator=" + (invitation->initiator == SessionRole::sender ? "sender" : "receiver") +
        " intent=" + (invitation->intent == SessionInvitationIntent::manual ? "manual" : "automatic") +
        " decision=" + nameOf(decision));
    switch (decision) {
        case Decision::accept: {
            // Admission comes before the answer, so the gate is already open when the sender
            // learns that it was accepted. Older prompts of this peer are dropped without an
            // answer of their own.
            admit(id, *peer);
            approvals_.removeAll(*peer);
            answer(id, SessionInvitationResult::accepted);
            std::optional<std::string> awaited;
            // The published name tells that the sender's side must still approve; it is none when
            // no approval is awaited and an empty string when no name lookup is set.
            if (invitation->awaitingSenderApproval)
                awaited = effects_.peerName ? effects_.peerName(*peer) : std::string();
            return publish(awaited);
        }
        case Decision::askUser:
            // If this id is already listed, the list stays as it is and the sender is still told
            // that the answer is pending.
            listApproval(approvalFor(*peer, *invitation));
            answer(id, SessionInvitationResult::pending);
            return publish();
        case Decision::decline: return refuseSession(id, SessionInvitationResult::declined);
        case Decision::block: return refuseSession(id, SessionInvitationResult::blocked);
    }
}

bool ReceiverSessionInvitations::overridesToAccept(const std::string& peer, const SessionInvitation& invitation) {
    // An invitation accepted earlier is accepted again when the same peer repeats it, for example
    // after a reconnect, since `resetForNewConnection` keeps these two fields.
    if (admission_.acceptedInvitationID == invitation.id && admission_.acceptedPeerID == peer) return true;
    if (preApproved_ && preApproved_->id == invitation.id && preApproved_->peerID == peer &&
        queue_.now() < preApproved_->until) {
        // A pre-approval works once; id, peer and deadline must all match.
        preApproved_.reset();
        return true;
    }
    if (answersOwnRequest(peer, invitation, false)) {
        clearOutgoingRequest();
        return true;
    }
    return false;
}

// The invitation must be a manual one started by the receiver, and the user's request must not
// have reached its deadline. A request that names no peer matches any sender on the session
// connection, but not a waiting sender, for which `requestMustNamePeer` is true.
bool ReceiverSessionInvitations::answersOwnRequest(const std::string& peer, const SessionInvitation& invitation,
                                                   bool requestMustNamePeer) const {
    if (!isOwnManualRequest(invitation) || !outgoing_ || !(queue_.now() < outgoing_->until)) return false;
    if (!outgoing_->peerID) return !requestMustNamePeer;
    return *outgoing_->peerID == peer;
}

void ReceiverSessionInvitations::clearOutgoingRequest() {
    outgoing_.reset();
    if (effects_.clearRequestedMode) effects_.clearRequestedMode();
}

// Opens the gate and, on the first admission of a connection, sends "kf", reports the peer and
// clears an outgoing request it fulfils. Without an invitation id, as for a legacy sender, the
// record of the last accepted invitation stays as it was.
void ReceiverSessionInvitations::admit(const std::optional<std::string>& invitationID, const std::string& peer) {
    const bool wasAdmitted = admission_.admitted;
    admission_.admitted = true;
    if (invitationID) {
        admission_.acceptedInvitationID = invitationID;
        admission_.acceptedPeerID = peer;
    }
    gate_->setAdmitted(true);
    // Another accept on an admitted session stops here, so "kf" and the first-admission callback
    // are not repeated.
    if (wasAdmitted) return;
    if (effects_.send) effects_.send(nlohmann::ordered_json{{"type", "kf"}}, nullptr, {});
    if (effects_.firstAdmission) effects_.firstAdmission(peer);
    if (outgoing_ && (!outgoing_->peerID || outgoing_->peerID == peer)) clearOutgoingRequest();
}

void ReceiverSessionInvitations::withdrawAdmission() {
    // Forgets the accepted invitation as well as the admission, so a repeat of it is judged
    // afresh.
    admission_ = ReceiverSessionAdmission{};
    gate_->setAdmitted(false);
}

PendingSessionApproval ReceiverSessionInvitations::approvalFor(const std::string& peer,
                                                               const SessionInvitation& invitation) const {
    PendingSessionApproval approval;
    approval.id = invitation.id;
    approval.peerID = peer;
    approval.peerName = effects_.peerName ? effects_.peerName(peer) : std::string();
    approval.localRole = "receiver";
    approval.mode = modeName(invitation.mode);
    approval.createdAt = std::chrono::duration<double>(queue_.now().time_since_epoch()).count();
    return approval;
}

void ReceiverSessionInvitations::listApproval(const PendingSessionApproval& approval) {
    // A duplicate id starts no second timer; the one set for the listed approval still runs.
    if (!approvals_.add(approval)) return;
    // The expiry answers this approval only: a later one under the same id has its own.
    std::weak_ptr<int> alive = alive_;
    queue_.schedule(kApprovalLifetime, [this, alive, approval] {
        // The task can outlive this object, so it checks the weak handle before it touches any
        // member.
        if (!alive.lock()) return;
        const auto& entries = approvals_.entries();
        for (const auto& entry : entries)
            if (entry == approval) return applyAnswer(approval.id, ReceiverApprovalDecision::rejectForSession);
    });
}

void ReceiverSessionInvitations::answer(const std::string& id, SessionInvitationResult result) {
    if (effects_.send) effects_.send(makeSessionInviteResponseMessage(id, result), nullptr, {});
}

void ReceiverSessionInvitations::refuseSession(const std::string& id, SessionInvitationResult result) {
    // A refused sender does not stay connected: its connection closes once the answer has left.
    auto connection = effects_.sessionConnection ? effects_.sessionConnection() : nullptr;
    // Captures copies of the callback and the connection instead of `this`, because it may run
    // after this call has returned.
    auto close = [close = effects_.closeSession, connection] {
        if (close && connection) close(connection);
    };
    // The close is passed along with the answer; with nothing to send through, the connection is
    // closed at once.
    if (effects_.send) effects_.send(makeSessionInviteResponseMessage(id, result), connection, close);
    else close();
}

void ReceiverSessionInvitations::applyAnswer(const std::string& id, ReceiverApprovalDecision decision) {
    // Taking the approval off the list first makes each one answerable once: a second click, or an
    // expiry after the click, finds nothing.
    auto approval = approvals_.remove(id);
    if (!approval) return;
    // An approval of a waiting sender belongs to its own connection, not to the session's. `held_`
    // is emptied before any callback runs, so `waitingSenderEnded` called from inside one finds
    // nothing left to remove.
    if (held_ && held_->approval.id == id && held_->approval.peerID == approval->peerID) {
        auto connection = std::exchange(held_, std::nullopt)->connection;
        return applyWaitingSenderAnswer(*approval, connection, decision);
    }
    const std::string& peer = approval->peerID;
    // Policy and pinning are read again, because either may have changed while the prompt was
    // open; a revoked or blocked peer is refused even if the user chose to allow it.
    const auto policy = storedPolicy(peer);
    const bool pinned = effects_.isPeerPinned && effects_.isPeerPinned(peer);
    if (!pinned || policy == StoredPolicy::blocked) {
        log("sessionInvite: id=" + id + " answer ignored reason=revoked");
        refuseSession(id, policy == StoredPolicy::blocked ? SessionInvitationResult::blocked
                                                          : SessionInvitationResult::declined);
        return publish();
    }
    SessionInvitationResult result = SessionInvitationResult::declined;
    switch (decision) {
        case ReceiverApprovalDecision::rejectPermanently:
            // A permanent choice is stored in addition to its effect now, so the next invitation
            // is decided by `decide` without a prompt.
            if (policies_.store) policies_.store(peer, StoredPolicy::blocked);
            result = SessionInvitationResult::blocked;
            break;
        case ReceiverApprovalDecision::rejectForSession: break;
        case ReceiverApprovalDecision::allowPermanently:
            if (policies_.store) policies_.store(peer, StoredPolicy::alwaysAllow);
            [[fallthrough]];
        case ReceiverApprovalDecision::allow:
            admit(id, peer);
            result = SessionInvitationResult::accepted;
            break;
    }
    // An accepted sender keeps its connection, while every other result also closes it.
    if (result == SessionInvitationResult::accepted) answer(id, result);
    else refuseSession(id, result);
    publish();
}

void ReceiverSessionInvitations::cancelAwaitingSenderApproval() {
    clearOutgoingRequest();
    // Uses `answer` rather than `refuseSession`: the sender hears of the cancellation and its
    // connection is left open.
    if (currentInvitationID_) answer(*currentInvitationID_, SessionInvitationResult::cancelled);
    withdrawAdmission();
    publish();
}

void ReceiverSessionInvitations::handleInviteCancel(const std::string& id) {
    const bool removed = approvals_.remove(id).has_value();
    // The id may name a waiting prompt, the current invitation or both. Only the current one
    // touches the admission, so withdrawing another sender's prompt does not stop a running
    // session.
    const bool current = currentInvitationID_ == id;
    if (!removed && !current) return;
    log("sessionInvite: withdrawn by the sender id=" + id);
    if (current) {
        clearOutgoingRequest();
        withdrawAdmission();
    }
    publish();
}

void ReceiverSessionInvitations::admitLegacySender() {
    auto peer = effects_.sessionPeer ? effects_.sessionPeer() : std::nullopt;
    if (peer) {
        const bool automatic = policies_.automaticallyAllowed && policies_.automaticallyAllowed();
        // A sender without an invitation is judged as automatic, which cannot lead to a prompt. It
        // gets in only through a stored allow or the automatic setting; otherwise its connection
        // is closed without an answer.
        if (decide(storedPolicy(*peer), automatic, SessionInvitationIntent::automatic) == Decision::accept)
            return admit(std::nullopt, *peer);
    }
    log("sessionInvite: closing legacy sender peer=" + peer.value_or("unknown") + " reason=policy");
    auto connection = effects_.sessionConnection ? effects_.sessionConnection() : nullptr;
    if (effects_.closeSession && connection) effects_.closeSession(connection);
}

void ReceiverSessionInvitations::revokePeer(const std::string& peer, SessionInvitationResult result) {
    // Dropped first, so that a connection adopted after an earlier "allow" cannot use it any more.
    if (preApproved_ && preApproved_->peerID == peer) preApproved_.reset();
    auto sessionPeer = effects_.sessionPeer ? effects_.sessionPeer() : std::nullopt;
    auto removed = approvals_.removeAll(peer);
    bool changed = false;
    // Only the session's own peer is sent an answer, since `answer` names no connection; prompts
    // of other peers just leave the list.
    if (sessionPeer == peer) {
        for (const auto& approval : removed) answer(approval.id, result);
        if (admission_.admitted) {
            admission_.admitted = false;
            changed = true;
        }
    }
    // Checked apart from the session peer, because the record outlives a connection. Left in
    // place, it would accept a repeat of the invitation despite the revocation.
    if (admission_.acceptedPeerID == peer) {
        admission_.acceptedInvitationID.reset();
        admission_.acceptedPeerID.reset();
        changed = true;
    }
    gate_->setAdmitted(admission_.admitted);
    if (!changed && removed.empty()) return;
    log("sessionInvite: revoked peer=" + peer + " prompts=" + std::to_string(removed.size()) +
        " admission=" + (changed ? "true" : "false"));
    publish();
}

void ReceiverSessionInvitations::resetForNewConnection(const Link& connection) {
    // Only the admission flag is cleared; the accepted id and peer stay, so the same sender can
    // reconnect without a new prompt.
    admission_.admitted = false;
    // A pre-approval survives only if it was given for the connection that now becomes the
    // session.
    if (preApproved_ && preApproved_->connection != connection) preApproved_.reset();
    approvals_.clear();
    // The list was just cleared, so a sender still waiting on another connection is put back. It
    // goes in through `add` and not `listApproval`, because the timer from its first listing is
    // still running.
    if (held_) {
        if (held_->connection == connection) held_.reset();
        else approvals_.add(held_->approval);
    }
    currentInvitationID_.reset();
    publish();
}

void ReceiverSessionInvitations::noteOutgoingRequest(std::optional<std::string> peer) {
    outgoing_ = OutgoingRequest{std::move(peer), queue_.now() + kOutgoingRequestLifetime};
}

void ReceiverSessionInvitations::withdrawOutgoingRequest(const std::string& peer) {
    // A request that names no peer is withdrawn for any peer. The requested mode is left alone
    // here, unlike in `clearOutgoingRequest`.
    if (outgoing_ && (!outgoing_->peerID || outgoing_->peerID == peer)) outgoing_.reset();
}

void ReceiverSessionInvitations::judgeWaitingSender(const Link& connection, const std::string& peer,
                                                    const std::string& buffer) {
    // The first invitation among the messages read so far is the one judged.
    std::optional<SessionInvitation> invitation;
    // Other messages and frames that do not parse are skipped. The search ends at the first
    // "sessionInvite" even if its content is invalid, which leaves `invitation` empty.
    for (const auto& frame : extractJSONFrames(buffer)) {
        auto message = wire::parseControlMessage(std::string_view(frame));
        if (!message || !wire::hasType(*message, "sessionInvite")) continue;
        invitation = parseSessionInviteMessage(*message);
        break;
    }
    const bool pinned = effects_.isPeerPinned && effects_.isPeerPinned(peer);
    if (!invitation || !pinned) {
        // Without a valid invitation from a pinned peer the connection gets `false` and no answer
        // is sent.
        if (effects_.adoptWaitingSender) effects_.adoptWaitingSender(connection, false);
        return;
    }
    auto decision = decideFor(peer, *invitation);
    // The outgoing request is matched but not cleared, so it can still accept the invitation when
    // the adopted connection replays it.
    if (decision != Decision::block && answersOwnRequest(peer, *invitation, true)) decision = Decision::accept;
    log("sessionInvite: waiting computer id=" + invitation->id + " peer=" + peer + " decision=" + nameOf(decision));
    switch (decision) {
        case Decision::accept:
            if (effects_.adoptWaitingSender) effects_.adoptWaitingSender(connection, true);
            return;
        case Decision::askUser: {
            auto approval = approvalFor(peer, *invitation);
            // Remembers which connection the prompt belongs to, so the user's answer goes there
            // and not to the current session. There is room for one held approval at a time.
            held_ = HeldApproval{connection, approval};
            listApproval(approval);
            if (effects_.send)
                effects_.send(makeSessionInviteResponseMessage(approval.id, SessionInvitationResult::pending), connection,
                              {});
            return publish();
        }
        case Decision::decline:
            return refuseWaitingSender(connection, invitation->id, SessionInvitationResult::declined);
        case Decision::block: return refuseWaitingSender(connection, invitation->id, SessionInvitationResult::blocked);
    }
}

void ReceiverSessionInvitations::refuseWaitingSender(const Link& connection, const std::string& id,
                                                     SessionInvitationResult result) {
    // The connection is handed over with `false` only after the answer, or at once when there is
    // no way to send one.
    auto close = [adopt = effects_.adoptWaitingSender, connection] {
        if (adopt) adopt(connection, false);
    };
    if (effects_.send) effects_.send(makeSessionInviteResponseMessage(id, result), connection, close);
    else close();
}

void ReceiverSessionInvitations::applyWaitingSenderAnswer(const PendingSessionApproval& approval,
                                                          const Link& connection, ReceiverApprovalDecision decision) {
    const std::string& peer = approval.peerID;
    const auto policy = storedPolicy(peer);
    const bool pinned = effects_.isPeerPinned && effects_.isPeerPinned(peer);
    // This default stands when the peer was unpinned or blocked in the meantime; the user's choice
    // is then neither applied nor stored.
    auto result = policy == StoredPolicy::blocked ? SessionInvitationResult::blocked : SessionInvitationResult::declined;
    if (pinned && policy != StoredPolicy::blocked) {
        switch (decision) {
            case ReceiverApprovalDecision::allowPermanently:
                if (policies_.store) policies_.store(peer, StoredPolicy::alwaysAllow);
                [[fallthrough]];
            case ReceiverApprovalDecision::allow:
                // The adopted connection replays the invitation; the pre-approval answers it then.
                preApproved_ = PreApproval{approval.id, peer, connection, queue_.now() + kPreApprovalLifetime};
                // The pre-approval is already set at this point, so it is found even if the
                // invitation is replayed during this call. No answer is sent here; `handleInvite`
                // sends it on the replay.
                if (effects_.adoptWaitingSender) effects_.adoptWaitingSender(connection, true);
                return publish();
            case ReceiverApprovalDecision::rejectForSession: result = SessionInvitationResult::declined; break;
            case ReceiverApprovalDecision::rejectPermanently:
                if (policies_.store) policies_.store(peer, StoredPolicy::blocked);
                result = SessionInvitationResult::blocked;
                break;
        }
    }
    refuseWaitingSender(connection, approval.id, result);
    publish();
}

void ReceiverSessionInvitations::waitingSenderEnded(const Link& connection) {
    // A pre-approval is tied to its connection and ends with it, as does the prompt below, since
    // there is no one left to answer.
    if (preApproved_ && preApproved_->connection == connection) preApproved_.reset();
    if (!held_ || held_->connection != connection) return;
    auto approval = std::exchange(held_, std::nullopt)->approval;
    if (approvals_.remove(approval.id)) publish();
}

void ReceiverSessionInvitations::publish(std::optional<std::string> awaitedName) {
    // Publishes the oldest prompt, or none, each time. Calls without a name pass none, which
    // replaces an awaited name published earlier.
    if (effects_.publish) effects_.publish(approvals_.first(), std::move(awaitedName));
}

}  // namespace velkora
