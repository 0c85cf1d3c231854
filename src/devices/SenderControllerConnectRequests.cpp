// Receivers that ask to be dialled back: the rate limit, the automatic-request rule, admission by the
// incoming-session policy, and the dial-back routes tried in turn.
#include <algorithm>

#include "devices/SenderController.h"
#include "foundation/Log.h"
#include "shell/RolePreferences.h"

namespace velkora {

namespace {
// Answers receivers that ask this sender to connect to them, whether by a token in their
// advertisement or by a direct request. Both kinds pass through admitReceiverRequest, which
// applies the peer's policy and settles what happens to a session already under way. Advertised
// requests must come from a pinned peer and try Wi-Fi before a saved remote endpoint. Direct
// requests are rate-limited and then walk the routes given by dialRoutes until one is taken. The
// sessions started here record the receiver as initiator, which sets them apart from this side's
// own automatic attempts.
const char* text(bool value) { return value ? "true" : "false"; }
}  // namespace

// Filters out this computer's own receiver before anything reads the list, so it can be neither
// shown nor dialled. Dial requests are handled before the automatic pass is scheduled, which gives
// a person's request the first claim on the device.
void SenderController::handleBrowseResults(std::vector<BrowseResult> results) {
    setDiscovered(filterBrowseResults(std::move(results), ownReceiverExclusion(defaults_), [](const BrowseResult& r) {
        return r.txt ? &*r.txt : nullptr;
    }));
    handleReceiverDialRequests(connect_.discovered());
    if (services_.receiversChanged) services_.receiversChanged();
    watchWithdrawnReceivers();
    scheduleAutoConnect();
}

void SenderController::handleReceiverDialRequests(const std::vector<BrowseResult>& results) {
    // A token is kept only while its peer is pinned or still advertised, so the table cannot grow with
    // every identifier a network shows.
    std::erase_if(handledConnectRequestTokens_, [&](const auto& entry) {
        bool advertised = std::any_of(results.begin(), results.end(), [&](const auto& r) { return r.txtValue("id") == entry.first; });
        return !advertised && !(services_.isPinned && services_.isPinned(entry.first));
    });
    // An advertisement shows the same token in browse after browse, so each peer's last token is
    // remembered and answered once. With token "a" stored, a further result showing "a" is
    // skipped, while "b" counts as a new request.
    for (const auto& result : results) {
        auto token = result.txtValue("cr");
        auto peer = result.txtValue("id");
        if (!token || !peer) continue;
        auto handled = handledConnectRequestTokens_.find(*peer);
        if (handled != handledConnectRequestTokens_.end() && handled->second == *token) continue;
        // Stored before the pinning and policy checks, so a turned-down token is used up as well
        // and is not logged or judged again with the next browse result. The receiver has to show
        // a different token to be considered anew.
        handledConnectRequestTokens_[*peer] = *token;
        if (!services_.isPinned || !services_.isPinned(*peer)) {
            log("connectDebug: receiverConnectRequestRejected reason=untrustedPeer");
            continue;
        }
        log("connectDebug: receiverConnectRequestAccepted peer=" + *peer);
        // A token request is a person's on the receiver; the dial pins the peer's key.
        auto needsApproval = admitReceiverRequest(*peer, SessionInvitationIntent::manual);
        // No value means the request was dropped or a session is already under way. A contained
        // false is a go-ahead without approval, so the test must be on the optional and not on the
        // bool inside.
        if (!needsApproval) continue;
        auto started = startExplicitSession(WifiTarget{result}, SessionRole::receiver, *needsApproval);
        // Only a refusal leads on to the remote endpoint; any other outcome means the Wi-Fi start
        // has dealt with the request.
        if (started != ExplicitStart::refused) continue;
        if (services_.hasRemoteEndpoint && services_.hasRemoteEndpoint(*peer))
            startExplicitSession(RemoteTarget{*peer}, SessionRole::receiver, *needsApproval);
    }
}

// Handles a direct request in a fixed order: rate limit, automatic-request rule, policy, then
// routes. The cheap checks come first because admission can already remove a waiting session.
void SenderController::handleConnectRequest(const ConnectRequest& request) {
    const std::string& peer = request.peerID;
    if (!connectRequestRateLimit_.accept(peer, main_.now())) {
        log("routeDebug: remote connect-request peer=" + peer + " ignored (rate-limited)");
        return;
    }
    bool manual = request.intent == SessionInvitationIntent::manual;
    log("routeDebug: remote connect-request peer=" + peer + " intent=" + (manual ? "manual" : "automatic") +
        " overTunnel=" + text(request.overTunnel) + " viaRelay=" + text(request.viaRelay));
    // Automatic requests are subject to Auto-Reconnect and to the user's suppression of that
    // device; a manual request passes both, since a person asked for it on the receiver.
    if (!manual && (!settings_.values().autoReconnectEnabled || connect_.policy().suppressedIdentifiers.contains("install:" + peer))) {
        log("routeDebug: automatic remote connect-request peer=" + peer + " ignored (suppressed or Auto-Reconnect off)");
        return;
    }
    auto needsApproval = admitReceiverRequest(peer, request.intent);
    if (!needsApproval) return;

    // The first route that connects, or already has a live session, ends the request. A false
    // result from connectOnRequestRoute moves on to the next route, and the closing log line is
    // reached only after all of them have been tried.
    for (DialRoute route : dialRoutes(request.viaRelay, request.overTunnel)) {
        switch (route) {
            case DialRoute::localBonjour: {
                auto found = std::find_if(connect_.discovered().begin(), connect_.discovered().end(),
                                          [&](const BrowseResult& r) { return r.txtValue("id") == peer; });
                if (found != connect_.discovered().end() &&
                    connectOnRequestRoute(WifiTarget{*found}, "local Bonjour", peer, request.intent, *needsApproval))
                    return;
                break;
            }
            case DialRoute::savedHint:
                if (services_.hasRemoteEndpoint && services_.hasRemoteEndpoint(peer) &&
                    connectOnRequestRoute(RemoteTarget{peer}, "persisted Remote hint", peer, request.intent, *needsApproval))
                    return;
                break;
            case DialRoute::observedSource:
                // Needs a source address in the request; without one the route is passed over. The
                // callback target carries the peer ID along with the host, so targetPeer still
                // gives the session its install identity.
                if (request.observedHost &&
                    connectOnRequestRoute(RemoteCallbackTarget{peer, *request.observedHost, 9001},
                                          "observed source " + *request.observedHost + (request.overTunnel ? " (tunnel)" : ""),
                                          peer, request.intent, *needsApproval))
                    return;
                break;
            case DialRoute::relay: {
                auto live = session("remote:" + peer);
                if (live && !live->failed) {
                    log("routeDebug: remote connect-request peer=" + peer + " already connecting/connected \u2014 no relay tunnel opened");
                    return;
                }
                // No relay hub runs in this build: the route yields no dial.
                break;
            }
        }
    }
    log("routeDebug: remote connect-request peer=" + peer + " has no usable route");
}

// Gives three answers: no value to drop the request, false to connect at once, true to connect
// with the local user's approval. It is not a pure check, as it may remove a waiting automatic
// session on the way.
std::optional<bool> SenderController::admitReceiverRequest(const std::string& peerID, SessionInvitationIntent intent) {
    auto decision = decideIncomingSession(peerpolicy::incomingSessionPolicy(defaults_, peerID),
                                          settings_.values().automaticallyAllowConnections, intent);
    if (decision == IncomingSessionDecision::decline || decision == IncomingSessionDecision::block) {
        log("sessionInvite: receiver request dropped peer=" + peerID + " reason=policy");
        return std::nullopt;
    }
    const auto& sessions = devices_.sessions();
    // Matches the authenticated ID as well as the intended one, so a session still being set up is
    // found before the peer has proven itself. Failed sessions do not count.
    auto existing = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) {
        return !s->failed && (s->deviceID == peerID || s->intendedPeerID == peerID);
    });
    if (existing != sessions.end()) {
        // Copies the shared pointer because removing the session changes the list that the
        // iterator points into; the copy keeps the record valid during the removal.
        auto session = *existing;
        // Only this side's own automatic attempt that was never admitted gives way. A manual
        // session, one started by the receiver or one already admitted stays, and the new request
        // is dropped as already connecting.
        bool replaceable = session->invitation.initiator == SessionRole::sender &&
                           session->invitation.intent == SessionInvitationIntent::automatic && !session->invitationAdmitted;
        if (!replaceable) {
            log("connectDebug: senderStartRequested peer=" + peerID + " alreadyConnecting=true");
            return std::nullopt;
        }
        log("sessionInvite: replacing unadmitted automatic session for peer=" + peerID + " with its explicit request");
        removeSessionNow(session);
    }
    return decision == IncomingSessionDecision::askUser;
}

// True means that the request is settled on this route, either by a session already live under its
// key or by a new one. The caller then stops trying further routes.
bool SenderController::connectOnRequestRoute(const ConnectionTarget& target, const std::string& label, const std::string& peerID,
                                             SessionInvitationIntent intent, bool needsApproval) {
    std::string key = sessionKey(target);
    if (auto live = session(key); live && !live->failed) {
        log("routeDebug: remote connect-request peer=" + peerID + " already connecting/connected via " + label);
        return true;
    }
    log("routeDebug: remote connect-request peer=" + peerID + " resolved via " + label);
    std::string identity = identityKey(target);
    // Automatic requests just replace the attempt under the device's identity, while manual ones
    // go through the explicit path. Intent also sets explicitConnect below, so connect still
    // refuses an automatic request while the device is pairing.
    AutoConnectPolicy::Attempt attempt = intent == SessionInvitationIntent::automatic
                                             ? connect_.policy().replaceAttempt(identity)
                                             : connect_.beginExplicitAttempt(target);
    ConnectAttempt request{target, identity, attempt};
    request.explicitConnect = intent == SessionInvitationIntent::manual;
    request.initiator = SessionRole::receiver;
    request.needsApproval = needsApproval;
    // The new session's invitation: started by the receiver, with the request's intent.
    return connect(std::move(request));
}

}  // namespace velkora
