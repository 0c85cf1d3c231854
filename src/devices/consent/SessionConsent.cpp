/*
 * Turns stored policies, the owner's answers and devices' requests to be dialed into sessions that
 * are started, let through or ended. Requests come in two ways, as tokens in browse results and
 * through the connect-request listener; both must pass admitReceiverRequest before anything is
 * dialed, and it also says whether the new session has to wait for approval. The answer to that
 * approval reaches answerSessionApproval, which stores a lasting policy, if there is one, before
 * it resolves or ends the session. The policy setters refuse the most permissive choice while
 * input control is active.
 */
#include "devices/consent/SessionConsent.h"

#include <algorithm>

#include "devices/connect/SenderConnect.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/settings/SenderSettingsStore.h"
#include "foundation/Log.h"
#include "receiver/invitations/SessionInvitations.h"

namespace velkora {

namespace {
const char* text(bool value) { return value ? "true" : "false"; }
}  // namespace

SessionConsent::SessionConsent(SessionConsentOwner& owner, SenderDevices& devices, SenderConnect& connect,
                               SenderSettingsStore& settings, UserDefaults& defaults, Scheduler& main, Services services,
                               std::function<bool(const std::string& peerID)> isPinned,
                               std::function<bool(const std::string& peerID)> hasRemoteEndpoint)
    : owner_(owner),
      devices_(devices),
      connect_(connect),
      settings_(settings),
      defaults_(defaults),
      main_(main),
      services_(std::move(services)),
      isPinned_(std::move(isPinned)),
      hasRemoteEndpoint_(std::move(hasRemoteEndpoint)),
      self_(std::make_shared<SessionConsent*>(this)) {}

void SessionConsent::startListening() {
    // Listening is optional: without a factory, or when the factory returns nothing, no listener
    // is kept and restartListener does nothing.
    if (!services_.makeConnectRequestListener) return;
    // The callback gets only a weak handle, so a request that arrives after this object is gone is
    // dropped.
    std::weak_ptr<SessionConsent*> weak = self_;
    connectRequestListener_ = services_.makeConnectRequestListener([weak](ConnectRequest request) {
        if (auto self = weak.lock()) (**self).handleConnectRequest(request);
    });
    if (connectRequestListener_) connectRequestListener_->start();
}

void SessionConsent::restartListener() {
    if (connectRequestListener_) connectRequestListener_->restart();
}

bool SessionConsent::setPeerInputPolicy(PeerInputRequestPolicy policy, const std::string& peerID) {
    // Only `alwaysAllow` is refused during active control; `ask` and `neverAllow` go through, so
    // the owner can tighten a policy at any time.
    if (policy == PeerInputRequestPolicy::alwaysAllow && devices_.isInputControlActive()) {
        // The views re-read, so a toggle that asked for it snaps back.
        owner_.willChange();
        return false;
    }
    // Stored before the permits are sent, because sendLockScreenPermits reads the policy back from
    // the defaults.
    peerpolicy::storeInputPolicy(defaults_, peerID, policy);
    owner_.willChange();
    sendLockScreenPermits(peerID);
    return true;
}

bool SessionConsent::setLockScreenControl(bool enabled, const std::string& peerID) {
    // Refuses only a real change from off to on. Turning it on when it is already allowed passes,
    // and so does turning it off.
    if (enabled && !peerpolicy::lockScreenControlAllowed(defaults_, peerID) && devices_.isInputControlActive()) {
        // The views re-read, so the switch snaps back.
        owner_.willChange();
        return false;
    }
    peerpolicy::storeLockScreenControl(defaults_, peerID, enabled);
    owner_.willChange();
    // The hand-off is discarded before the permits go out, since sendLockScreenPermits asks
    // whether one still matches; the other way round the sessions would be told of a hand-off
    // about to vanish.
    if (!enabled) owner_.discardLockScreenHandoff(peerID);
    sendLockScreenPermits(peerID);
    return true;
}

// Tells each session of the device that has a sender what is stored now, so it has to run after
// every change to either setting or to the hand-off.
void SessionConsent::sendLockScreenPermits(const std::string& peerID) {
    const bool handoff = owner_.lockScreenHandoffMatches(peerID);
    for (const auto& s : devices_.sessions()) {
        if (s->deviceID != peerID || !s->sender) continue;
        s->sender->setLockScreenPermit(peerpolicy::inputPolicy(defaults_, peerID),
                                       peerpolicy::lockScreenControlAllowed(defaults_, peerID), handoff);
    }
}

bool SessionConsent::setIncomingSessionPolicy(std::optional<IncomingSessionPeerPolicy> policy, const std::string& peerID) {
    // This refusal changes nothing and tells no view; the caller learns of it by the false result,
    // which answerSessionApproval only logs.
    if (policy == IncomingSessionPeerPolicy::alwaysAllow && devices_.isInputControlActive()) return false;
    peerpolicy::storeIncomingSessionPolicy(defaults_, peerID, policy);
    if (policy == IncomingSessionPeerPolicy::blocked) {
        owner_.dropSessionApprovals(peerID);
        // A copy of the list, so that ending a session cannot disturb the loop and each session
        // stays alive while it is handled.
        auto current = devices_.sessions();
        for (const auto& s : current) {
            // Blocking ends only what the device itself started. A session to the same device with
            // another initiator goes on.
            if (sessionPeer(*s) != peerID || s->invitation.initiator != SessionRole::receiver) continue;
            log("sessionInvite: peer " + peerID + " blocked \u2014 ending its session " + s->id);
            // A session still waiting for the owner gets its refusal before it is ended.
            if (s->awaitingLocalApproval && s->sender) s->sender->resolveSenderApproval(false);
            owner_.endSessionExplicitly(s);
        }
    }
    owner_.willChange();
    return true;
}

void SessionConsent::answerSessionApproval(const PendingSessionApproval& approval, SenderApprovalDecision decision) {
    const auto& sessions = devices_.sessions();
    // The approval is matched by the invitation's id, not the session's. The answer may come late,
    // so a session that is missing, failed or no longer current makes it void.
    auto found = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s->invitation.id == approval.id; });
    std::shared_ptr<DeviceSession> session = found == sessions.end() ? nullptr : *found;
    if (!session || session->failed || !connect_.isCurrentSession(session)) {
        log("sessionInvite: approval for ended session ignored id=" + approval.id);
        return;
    }
    auto reject = [this, &session] {
        if (session->sender) session->sender->resolveSenderApproval(false);
        owner_.endSessionExplicitly(session);
    };
    const std::string& peer = approval.peerID;
    // Trust is read again at the time of the answer, because the device may have been unpinned or
    // blocked while the question waited. Without an `isPinned_` function no device counts as
    // pinned, and every answer rejects.
    bool pinned = isPinned_ && isPinned_(peer);
    if (!pinned || peerpolicy::incomingSessionPolicy(defaults_, peer) == IncomingSessionPeerPolicy::blocked) {
        log("sessionInvite: late answer for revoked peer " + peer + " ignored id=" + approval.id);
        return reject();
    }
    SenderApprovalEffect effect = effectOf(decision);
    // A refused store does not turn the answer into a rejection: with allowPermanently during
    // active control this session still goes on, but the device will be asked about again unless
    // another setting admits it.
    if (effect.policyToStore && !setIncomingSessionPolicy(effect.policyToStore, peer))
        log("sessionInvite: refused to persist Always Allow for peer " + peer + " \u2014 a session has effective input");
    if (!effect.allowsSession) return reject();
    // The blocking store above may have ended the session already.
    if (!devices_.contains(session)) return;

    // The owner's explicit choice wins over the requested mode. After allowPermanently there is no
    // choice, so a request for "extend" gives extend and any other text gives mirror.
    CaptureMode mode = effect.mode.value_or(approval.mode == "extend" ? CaptureMode::extend : CaptureMode::mirror);
    owner_.willChange();
    session->awaitingLocalApproval = false;
    bool showsMirror = session->displayAssignment.mode == CaptureMode::mirror;
    bool wantsMirror = mode == CaptureMode::mirror;
    // A new mode is requested only when it differs from what the session shows and can be used;
    // otherwise the session keeps its present assignment.
    if (showsMirror != wantsMirror && devices_.canUseMode(mode)) {
        devices_.displayModes().requestMode(mode, session->id, devices_.checkUsablePhysicalDisplay());
    }
    auto live = devices_.displayModes().live().find(session->id);
    if (live != devices_.displayModes().live().end() && !live->second.assignment.isEquivalent(session->displayAssignment)) {
        // The mode is taken from the live assignment, which is what the session really got, and
        // not from what was asked for. It is set before the rebuild, and the present sender is not
        // resolved on this path.
        session->invitation.mode =
            live->second.assignment.mode == CaptureMode::extend ? InvitationDisplayMode::extend : InvitationDisplayMode::mirror;
        devices_.rebuildSoon(session);
        return;
    }
    if (session->sender) session->sender->resolveSenderApproval(true);
}

void SessionConsent::handleReceiverDialRequests(const std::vector<BrowseResult>& results) {
    // A token is kept only while its peer is pinned or still advertised, so the table cannot grow with
    // every identifier a network shows.
    std::erase_if(handledConnectRequestTokens_, [&](const auto& entry) {
        bool advertised = std::any_of(results.begin(), results.end(), [&](const auto& r) { return r.txtValue("id") == entry.first; });
        return !advertised && !(isPinned_ && isPinned_(entry.first));
    });
    for (const auto& result : results) {
        auto token = result.txtValue("cr");
        auto peer = result.txtValue("id");
        if (!token || !peer) continue;
        auto handled = handledConnectRequestTokens_.find(*peer);
        // Browse results repeat the same token, so each one counts once per peer: "cr" 7 seen
        // twice dials once, and a later 8 dials again.
        if (handled != handledConnectRequestTokens_.end() && handled->second == *token) continue;
        // Recorded before the pin check, so an untrusted peer is logged once per token. If it is
        // pinned later while still advertised, it needs a new token to be dialed.
        handledConnectRequestTokens_[*peer] = *token;
        if (!isPinned_ || !isPinned_(*peer)) {
            log("connectDebug: receiverConnectRequestRejected reason=untrustedPeer");
            continue;
        }
        log("connectDebug: receiverConnectRequestAccepted peer=" + *peer);
        // A token request is a person's on the receiver; the dial pins the peer's key.
        auto needsApproval = admitReceiverRequest(*peer, SessionInvitationIntent::manual);
        // Tests whether there is an answer, not its value: a contained false means dial without
        // asking the owner.
        if (!needsApproval) continue;
        auto started = connect_.startExplicitSession(WifiTarget{result}, SessionRole::receiver, *needsApproval);
        // The remote endpoint is tried only after a refusal; any other result means the local
        // start has dealt with the request.
        if (started != ExplicitStart::refused) continue;
        if (hasRemoteEndpoint_ && hasRemoteEndpoint_(*peer))
            connect_.startExplicitSession(RemoteTarget{*peer}, SessionRole::receiver, *needsApproval);
    }
}

void SessionConsent::handleConnectRequest(const ConnectRequest& request) {
    const std::string& peer = request.peerID;
    // The limit comes first, so a flood from one peer reaches neither the policies nor the
    // dialing.
    if (!connectRequestRateLimit_.admit(peer, main_.now())) {
        log("routeDebug: remote connect-request peer=" + peer + " ignored (rate-limited)");
        return;
    }
    bool manual = request.intent == SessionInvitationIntent::manual;
    log("routeDebug: remote connect-request peer=" + peer + " intent=" + (manual ? "manual" : "automatic") +
        " overTunnel=" + text(request.overTunnel) + " viaRelay=" + text(request.viaRelay));
    // These two checks hold back automatic requests only; a manual one passes even with
    // Auto-Reconnect off.
    if (!manual && (!settings_.values().autoReconnectEnabled || connect_.autoReconnectSuppressed("install:" + peer))) {
        log("routeDebug: automatic remote connect-request peer=" + peer + " ignored (suppressed or Auto-Reconnect off)");
        return;
    }
    auto needsApproval = admitReceiverRequest(peer, request.intent);
    if (!needsApproval) return;

    dialConnectRequestRoutes(request, *needsApproval, dialRoutes(request.viaRelay, request.overTunnel), 0);
}

// Tries the routes in order from `next` and stops at the first one that takes the request. The
// relay answers later, so the walk ends there and finishRelayDial takes it up again: with the
// relay at index 2, a failed dial goes on at index 3.
void SessionConsent::dialConnectRequestRoutes(const ConnectRequest& request, bool needsApproval,
                                              std::vector<DialRoute> routes, size_t next) {
    const std::string& peer = request.peerID;
    for (size_t index = next; index < routes.size(); ++index) {
        switch (routes[index]) {
            case DialRoute::localBonjour: {
                auto found = std::find_if(connect_.discovered().begin(), connect_.discovered().end(),
                                          [&](const BrowseResult& r) { return r.txtValue("id") == peer; });
                if (found != connect_.discovered().end() &&
                    connectOnRequestRoute(WifiTarget{*found}, "local mDNS", peer, request.intent, needsApproval))
                    return;
                break;
            }
            case DialRoute::savedHint:
                if (hasRemoteEndpoint_ && hasRemoteEndpoint_(peer) &&
                    connectOnRequestRoute(RemoteTarget{peer}, "persisted Remote hint", peer, request.intent, needsApproval))
                    return;
                break;
            case DialRoute::observedSource:
                // Without an observed host this route is passed over.
                if (request.observedHost &&
                    connectOnRequestRoute(RemoteCallbackTarget{peer, *request.observedHost, 9001},
                                          "observed source " + *request.observedHost + (request.overTunnel ? " (tunnel)" : ""),
                                          peer, request.intent, needsApproval))
                    return;
                break;
            case DialRoute::relay: {
                // Looks for a live session before dialing, so that no tunnel is opened for a
                // device that is already being served.
                auto live = devices_.session("remote:" + peer);
                if (live && !live->failed) {
                    log("routeDebug: remote connect-request peer=" + peer + " already connecting/connected \u2014 no relay tunnel opened");
                    return;
                }
                if (!services_.dialRelay) break;
                std::weak_ptr<SessionConsent*> weak = self_;
                // Request and routes are captured by value, because the caller's references may be
                // gone when the outcome arrives. If this object is gone by then, the callback has
                // to close the tunnel itself, as nobody else will use it.
                const bool started = services_.dialRelay(peer, [weak, request, needsApproval, routes, index](RelayDialOutcome outcome) {
                    auto self = weak.lock();
                    if (!self) {
                        if (outcome.closeTunnel) outcome.closeTunnel();
                        return;
                    }
                    (**self).finishRelayDial(request, needsApproval, routes, index + 1, std::move(outcome));
                });
                // False means no dial is under way, and the loop moves on at once. The callback
                // must not run in that case, or the remaining routes would be tried twice.
                if (started) return;
                break;
            }
        }
    }
    log("routeDebug: remote connect-request peer=" + peer + " has no usable route");
}

void SessionConsent::finishRelayDial(const ConnectRequest& request, bool needsApproval, std::vector<DialRoute> routes,
                                     size_t next, RelayDialOutcome outcome) {
    const std::string& peer = request.peerID;
    if (!outcome.localPort) {
        log("routeDebug: Velkora Relay did not reach peer=" + peer + ": " + outcome.failure);
        return dialConnectRequestRoutes(request, needsApproval, std::move(routes), next);
    }
    log("routeDebug: remote connect-request peer=" + peer + " resolved via Velkora Relay");
    // Checked again because a session may have come up by another way while the relay was dialing.
    if (auto live = devices_.session("remote:" + peer); live && !live->failed) {
        // Absorbed by the session that exists; the tunnel is left as it is.
        if (request.intent == SessionInvitationIntent::manual)
            log("connectDebug: explicitConnectAbsorbedByExistingSession session=" + live->id +
                " authenticated=" + (live->authenticated ? "true" : "false"));
        return;
    }
    // The session connects to the tunnel's local end on this computer. If it is refused, the
    // tunnel is closed before the next route is tried, so none is left open without a user.
    if (connectForRequest(RemoteCallbackTarget{peer, "127.0.0.1", *outcome.localPort}, request.intent, needsApproval)) return;
    if (outcome.closeTunnel) outcome.closeTunnel();
    dialConnectRequestRoutes(request, needsApproval, std::move(routes), next);
}

// The result has three meanings: none drops the request, true dials but waits for the owner's
// approval, false dials without a question. It also acts on an existing session of the device, so
// it should be called once per request, just before dialing.
std::optional<bool> SessionConsent::admitReceiverRequest(const std::string& peerID, SessionInvitationIntent intent) {
    auto decision = decideIncomingSession(peerpolicy::incomingSessionPolicy(defaults_, peerID),
                                          settings_.values().automaticallyAllowConnections, intent);
    if (decision == IncomingSessionDecision::decline || decision == IncomingSessionDecision::block) {
        log("sessionInvite: receiver request dropped peer=" + peerID + " reason=policy");
        return std::nullopt;
    }
    const auto& sessions = devices_.sessions();
    auto existing = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) {
        return !s->failed && (s->deviceID == peerID || s->intendedPeerID == peerID);
    });
    if (existing != sessions.end()) {
        // Holds its own reference, since removeNow may take the session out of the list that
        // `existing` points into.
        auto session = *existing;
        // Only an automatic session started from this side and not yet admitted gives way. A
        // manual one, or one already admitted, stays and is told to redial, and the new request
        // ends there.
        bool replaceable = session->invitation.initiator == SessionRole::sender &&
                           session->invitation.intent == SessionInvitationIntent::automatic && !session->invitationAdmitted;
        if (!replaceable) {
            log("connectDebug: senderStartRequested peer=" + peerID + " alreadyConnecting=true");
            // A session that waits to redial the device that asks dials it now.
            if (session->sender) session->sender->redialNow();
            return std::nullopt;
        }
        log("sessionInvite: replacing unadmitted automatic session for peer=" + peerID + " with its explicit request");
        devices_.removeNow(session);
    }
    return decision == IncomingSessionDecision::askUser;
}

// True ends the caller's walk through the routes, both when a live session already holds this
// target's key and when a new connection was accepted.
bool SessionConsent::connectOnRequestRoute(const ConnectionTarget& target, const std::string& label, const std::string& peerID,
                                             SessionInvitationIntent intent, bool needsApproval) {
    std::string key = sessionKey(target);
    if (auto live = devices_.session(key); live && !live->failed) {
        log("routeDebug: remote connect-request peer=" + peerID + " already connecting/connected via " + label);
        return true;
    }
    log("routeDebug: remote connect-request peer=" + peerID + " resolved via " + label);
    return connectForRequest(target, intent, needsApproval);
}

bool SessionConsent::connectForRequest(const ConnectionTarget& target, SessionInvitationIntent intent, bool needsApproval) {
    std::string identity = connect_.identityKey(target);
    // An automatic request replaces the attempt recorded for this identity, while a manual one
    // begins an explicit attempt.
    AutoConnectPolicy::Attempt attempt = intent == SessionInvitationIntent::automatic
                                             ? connect_.policy().replaceAttempt(identity)
                                             : connect_.beginExplicitAttempt(target);
    ConnectAttempt request{target, identity, attempt};
    request.explicitConnect = intent == SessionInvitationIntent::manual;
    request.initiator = SessionRole::receiver;
    request.needsApproval = needsApproval;
    // The new session's invitation: started by the receiver, with the request's intent.
    return connect_.connect(std::move(request));
}

}  // namespace velkora
