/*
 * Runs a connect request as at most two knocks: first at the peer's looked-up endpoint, then, when
 * that one does not get through, at the local port of a relay tunnel. send gathers what both need
 * in a shared Knock that the callbacks carry along. Once a knock or dial has started, the request
 * ends in report; the early ends in send run the completion themselves. The weak copy of alive_
 * tells a callback whether this object still exists before it touches a member.
 */
#include "receiver/reconnect/ReceiverConnectRequestSender.h"

#include <unistd.h>

#include "foundation/Log.h"
#include "transport/policy/LoopbackSource.h"

namespace velkora {

namespace {

constexpr const char* kRelayLoopbackHost = "127.0.0.1";

// The direct knock's ends after which the relay may still reach the sender.
bool relayMayReach(const RemoteKnockResult& result) {
    using K = RemoteKnockResult::Kind;
    // Kinds such as notAccepted and identityMismatch fall to default: there the address did
    // answer, so no second route is tried.
    switch (result.kind) {
    case K::timedOut:
    case K::refused:
    case K::unreachable:
    case K::dnsFailed:
    case K::failed: return true;
    default: return false;
    }
}

}  // namespace

// One request: what every step of its knocks needs.
struct ReceiverConnectRequestSender::Knock {
    std::string peer;
    SessionInvitationIntent intent;
    // The peer's key as it was pinned when send ran; the direct and the relay knock both use this
    // copy.
    std::string pinned;
    SendableSecIdentity identity;
    std::function<void(RemoteKnockResult)> completion;
};

ReceiverConnectRequestSender::ReceiverConnectRequestSender(SerialQueue& network, Scheduler& timers, TrustStore& trust,
                                                           EndpointLookup endpoints, RelayDial relay)
    : network_(network), timers_(timers), trust_(trust), endpoints_(std::move(endpoints)), relay_(std::move(relay)) {}

void ReceiverConnectRequestSender::send(const std::string& peer, SessionInvitationIntent intent,
                                        std::function<void(RemoteKnockResult)> completion) {
    // These early ends are not results of a knock: no result line.
    auto notSent = [&peer, &completion](const char* why) {
        log("routeDebug: remote connect-request not sent for peer=" + peer + " — " + why);
        if (completion) completion(RemoteKnockResult::of(RemoteKnockResult::Kind::failed));
    };
    auto pinned = trust_.pin(peer);
    auto identity = trust_.identity();
    // Tested before the endpoint lookup, so neither route is tried without both the key and the
    // identity.
    if (!pinned || !identity) return notSent("no trust available");
    auto knock = std::make_shared<Knock>(Knock{peer, intent, *pinned, {identity}, completion});
    auto endpoint = endpoints_ ? endpoints_(peer) : std::nullopt;
    if (!endpoint) {
        // No direct knock was made, so there is no earlier result to hand on; a failed dial is
        // then reported as unreachable.
        if (knockThroughRelay(knock, std::nullopt)) return;
        return notSent("no endpoint available");
    }
    log("routeDebug: remote connect-request knock peer=" + peer + " endpoint=" + endpoint->host + ":" +
        std::to_string(endpoint->port) + " intent=" + std::string(rawValue(intent)));
    std::weak_ptr<int> alive = alive_;
    knockAt(knock, endpoint->host, endpoint->port, -1, [this, alive, knock](RemoteKnockResult result) {
        // alive is tested first because knockThroughRelay uses members. When it returns true, the
        // relay path has taken over the duty to report. With the relay off, a timedOut knock is
        // reported as timedOut.
        if (!alive.expired() && relayMayReach(result) && knockThroughRelay(knock, result)) return;
        report(*knock, result);
    });
}

bool ReceiverConnectRequestSender::knockThroughRelay(const std::shared_ptr<Knock>& knock,
                                                     std::optional<RemoteKnockResult> earlier) {
    if (!relay_) return false;
    std::weak_ptr<int> alive = alive_;
    // The answer may come on any thread, so it is posted to the network queue and alive is looked
    // at only there. The queue's address is captured on its own because this object may be gone by
    // then.
    return relay_(knock->peer, [this, alive, knock, earlier, network = &network_](RelayKnockTunnel tunnel) {
        network->post([this, alive, knock, earlier, tunnel = std::move(tunnel)]() mutable {
            if (alive.expired()) {
                // Nobody is left to use the tunnel, so it is closed here. report is static and
                // needs only the knock, so the completion still runs.
                if (tunnel.close) tunnel.close();
                return report(*knock, RemoteKnockResult::of(RemoteKnockResult::Kind::cancelled));
            }
            relayDialed(knock, earlier, std::move(tunnel));
        });
    });
}

void ReceiverConnectRequestSender::relayDialed(const std::shared_ptr<Knock>& knock, std::optional<RemoteKnockResult> earlier,
                                               RelayKnockTunnel tunnel) {
    if (!tunnel.localPort) {
        log("routeDebug: Velkora Relay did not reach peer=" + knock->peer + ": " + tunnel.failure);
        // The direct knock's result wins over the relay's failure: refused followed by a failed
        // dial is reported as refused.
        return report(*knock, earlier.value_or(RemoteKnockResult::of(RemoteKnockResult::Kind::unreachable)));
    }
    log("routeDebug: remote connect-request knock peer=" + knock->peer + " through Velkora Relay intent=" +
        std::string(rawValue(knock->intent)));
    // The tunnel's port is anyone's to connect to: the knock leaves from a port bound first, which the
    // tunnel is told, and the tunnel carries only the connection from there.
    auto close = tunnel.close;
    // Both the failure below and the finished knock end through this function, which closes the
    // tunnel before the result is reported.
    auto ended = [knock, close](RemoteKnockResult result) {
        if (close) close();
        report(*knock, result);
    };
    auto source = bindLoopbackSource();
    // The tunnel has to know the source port before the knock connects from it. On this branch no
    // knock receives the bound socket, so it is closed here; the leading :: is needed because the
    // local close is the tunnel's function.
    if (!source || !tunnel.expectCaller || !tunnel.expectCaller(source->port)) {
        if (source) ::close(source->fd);
        log("routeDebug: Velkora Relay did not reach peer=" + knock->peer + ": " +
            (source ? std::string("the tunnel closed") : source.error().message));
        return ended(RemoteKnockResult::of(RemoteKnockResult::Kind::failed));
    }
    knockAt(knock, kRelayLoopbackHost, *tunnel.localPort, source->fd, std::move(ended));
}

void ReceiverConnectRequestSender::knockAt(const std::shared_ptr<Knock>& knock, const std::string& host, int port,
                                           int boundSocket, std::function<void(RemoteKnockResult)> ended) {
    // The lookup holds a bare pointer to the trust store, which therefore has to outlive the
    // knock.
    RemoteKnockRequest request{host, port, knock->identity, knock->pinned, knock->intent,
                               [trust = &trust_](const std::string& key) { return trust->pinsMatching(key); }, boundSocket};
    startRemoteKnock(std::move(request), network_, timers_, std::move(ended));
}

void ReceiverConnectRequestSender::report(const Knock& knock, RemoteKnockResult result) {
    std::string line = "routeDebug: remote connect-request result peer=" + knock.peer +
                       " result=" + std::string(remoteKnockResultName(result.kind));
    if (result.otherPeerID) line += " otherPeer=" + *result.otherPeerID;
    log(line);
    if (knock.completion) knock.completion(result);
}

}  // namespace velkora
