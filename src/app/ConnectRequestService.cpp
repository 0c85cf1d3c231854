/*
 * Wires a connect-request listener to the trust stores and hands it over to the caller, who owns
 * it. Identity, pins and relay entries go in as functions that look them up when the listener
 * asks, so a later change to the pins needs no new listener.
 */
#include "app/ConnectRequestService.h"

#include "pairing/trust/TrustStore.h"
#include "platform/network/NetworkInterfaces.h"
#include "routes/RelayHub.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

std::unique_ptr<ConnectRequestListener> makeConnectRequestListener(SerialQueue& queue, Scheduler& main,
                                                                   std::function<void(ConnectRequest)> onRequest) {
    ConnectRequestListener::Environment env;
    env.queue = &queue;
    env.main = &main;
    // The lambdas below keep a reference to this shared store, so it has to outlive the listener.
    TrustStore& trust = TrustStore::shared();
    env.identity = [&trust] { return trust.identity(); };
    env.pinnedKeys = [&trust] { return trust.pinnedKeys(); };
    env.peerOfKey = [&trust](const std::string& key) { return trust.pinsMatching(key); };
    env.interfaces = &systemNetworkInterfaces();
    // A knock through the relay arrives from a tunnel's loopback port; its peer must be the relay peer.
    env.relayEntry = [](uint16_t port) { return RelayRoutes::shared().entry(port); };
    // Goes from peer to pinned key to relay ID, using the hub's own trust store rather than
    // `trust`; a peer without a pin there has no ID.
    env.relayIDOfPeer = [](const std::string& peerID) -> std::optional<std::string> {
        auto key = RelayHub::sender().trust().pin(peerID);
        return key ? RelayTrust::relayID(*key) : std::nullopt;
    };
    env.onRequest = std::move(onRequest);
    return std::make_unique<ConnectRequestListener>(std::move(env));
}

}  // namespace velkora
