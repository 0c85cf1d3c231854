#include "discovery/RemoteEndpointStore.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {

namespace {
const char* keyFor(bool receiverRole) { return receiverRole ? "receiver.remoteEndpointHints.v1" : "remoteEndpointHints.v1"; }
}  // namespace

std::map<std::string, RemoteEndpointHint> RemoteEndpointStore::loadHints(const UserDefaults& defaults, bool receiverRole) {
    std::map<std::string, RemoteEndpointHint> hints;
    auto stored = defaults.value(keyFor(receiverRole));
    if (!stored) return hints;
    nlohmann::json object = *stored;
    if (object.is_string()) object = nlohmann::json::parse(object.get<std::string>(), nullptr, false);
    if (!object.is_object()) return hints;
    for (const auto& [peer, entry] : object.items()) {
        if (!entry.is_object()) continue;
        auto version = entry.find("version");
        auto host = entry.find("host");
        auto port = entry.find("port");
        if (version == entry.end() || host == entry.end() || port == entry.end()) continue;
        if (!version->is_number_integer() || *version != 1 || !host->is_string() || !port->is_number_integer()) continue;
        const int64_t number = port->get<int64_t>();
        if (host->get<std::string>().empty() || number < 1 || number > 65535) continue;
        hints[peer] = RemoteEndpointHint{1, host->get<std::string>(), uint16_t(number)};
    }
    return hints;
}

void RemoteEndpointStore::saveHints(UserDefaults& defaults, const std::map<std::string, RemoteEndpointHint>& hints,
                                    bool receiverRole) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [peer, hint] : hints) object[peer] = {{"version", hint.version}, {"host", hint.host}, {"port", hint.port}};
    defaults.set(keyFor(receiverRole), object);
}

std::optional<ResolvedRemoteEndpoint> resolveRemoteEndpoint(const UserDefaults& defaults, const std::string& peerID) {
    auto hints = RemoteEndpointStore::loadHints(defaults, false);
    auto hint = hints.find(peerID);
    if (hint == hints.end()) return std::nullopt;
    const uint16_t port = hint->second.port == 9003 ? 9001 : hint->second.port;
    return ResolvedRemoteEndpoint{hint->second.host, port, false};
}

}  // namespace velkora
