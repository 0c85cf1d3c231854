#include "receiver/reconnect/ReceiverConnectRequestSender.h"

#include "foundation/Log.h"

namespace velkora {

ReceiverConnectRequestSender::ReceiverConnectRequestSender(SerialQueue& network, Scheduler& timers, TrustStore& trust,
                                                           EndpointLookup endpoints)
    : network_(network), timers_(timers), trust_(trust), endpoints_(std::move(endpoints)) {}

void ReceiverConnectRequestSender::send(const std::string& peer, SessionInvitationIntent intent,
                                        std::function<void(RemoteKnockResult)> completion) {
    auto failed = [&completion] {
        if (completion) completion(RemoteKnockResult::of(RemoteKnockResult::Kind::failed));
    };
    auto pinned = trust_.pin(peer);
    auto identity = trust_.identity();
    if (!pinned || !identity) {
        log("routeDebug: remote connect-request not sent for peer=" + peer + " — no trust available");
        return failed();
    }
    auto endpoint = endpoints_ ? endpoints_(peer) : std::nullopt;
    if (!endpoint) {
        log("routeDebug: remote connect-request not sent for peer=" + peer + " — no endpoint available");
        return failed();
    }
    const std::string intentText = std::string(rawValue(intent));
    log("routeDebug: remote connect-request knock peer=" + peer + " endpoint=" + endpoint->host + ":" +
        std::to_string(endpoint->port) + " intent=" + intentText);
    RemoteKnockRequest request{endpoint->host, endpoint->port, {identity}, *pinned, intent,
                               [trust = &trust_](const std::string& key) { return trust->pinsMatching(key); }};
    startRemoteKnock(std::move(request), network_, timers_, [completion](RemoteKnockResult result) {
        if (completion) completion(result);
    });
}

}  // namespace velkora
