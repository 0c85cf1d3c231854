#include "app/ConnectRequestService.h"

#include <arpa/inet.h>

#include "pairing/TrustStore.h"
#include "platform/NetworkInterfaces.h"

namespace velkora {

namespace {
std::optional<std::string> interfaceOfLocalAddress(const std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
    uint32_t host = ntohl(parsed.s_addr);
    for (const auto& entry : systemNetworkInterfaces().addresses())
        if (entry.ipv4 == host) return entry.name;
    return std::nullopt;
}
}  // namespace

std::unique_ptr<ConnectRequestListener> makeConnectRequestListener(SerialQueue& queue, Scheduler& main,
                                                                   std::function<void(ConnectRequest)> onRequest) {
    ConnectRequestListener::Environment env;
    env.queue = &queue;
    env.main = &main;
    TrustStore& trust = TrustStore::shared();
    env.identity = [&trust] { return trust.identity(); };
    env.pinnedKeys = [&trust] { return trust.pinnedKeys(); };
    env.peerOfKey = [&trust](const std::string& key) { return trust.pinsMatching(key); };
    env.interfaceOfLocalAddress = interfaceOfLocalAddress;
    env.onRequest = std::move(onRequest);
    return std::make_unique<ConnectRequestListener>(std::move(env));
}

}  // namespace velkora
