#include "app/ConnectRequestService.h"

#include "pairing/TrustStore.h"
#include "platform/NetworkInterfaces.h"

namespace velkora {

std::unique_ptr<ConnectRequestListener> makeConnectRequestListener(SerialQueue& queue, Scheduler& main,
                                                                   std::function<void(ConnectRequest)> onRequest) {
    ConnectRequestListener::Environment env;
    env.queue = &queue;
    env.main = &main;
    TrustStore& trust = TrustStore::shared();
    env.identity = [&trust] { return trust.identity(); };
    env.pinnedKeys = [&trust] { return trust.pinnedKeys(); };
    env.peerOfKey = [&trust](const std::string& key) { return trust.pinsMatching(key); };
    env.interfaces = &systemNetworkInterfaces();
    env.onRequest = std::move(onRequest);
    return std::make_unique<ConnectRequestListener>(std::move(env));
}

}  // namespace velkora
