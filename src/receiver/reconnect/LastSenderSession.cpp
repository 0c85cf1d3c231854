/*
 * Loads, writes and removes one JSON object with the fields "peer" and "host" in the user
 * defaults. Recording and forgetting both compare against what load makes of the present entry.
 */
#include "receiver/reconnect/LastSenderSession.h"

#include <nlohmann/json.hpp>

#include "foundation/UserDefaults.h"

namespace velkora {
namespace {

constexpr const char* kKey = "receiver.lastSenderSession.v1";

bool isLoopbackHost(const std::string& host) {
    return host == "::1" || host == "localhost" || host.rfind("127.", 0) == 0 || host.rfind("::ffff:127.", 0) == 0;
}

}  // namespace

std::optional<LastSenderSession> LastSenderSession::load(const UserDefaults& defaults) {
    const auto value = defaults.value(kKey);
    if (!value || !value->is_object()) return std::nullopt;
    const auto peer = value->find("peer");
    if (peer == value->end() || !peer->is_string() || peer->get<std::string>().empty()) return std::nullopt;
    LastSenderSession session{peer->get<std::string>(), {}};
    // A missing, non-string or loopback host leaves the field empty, and the session still counts.
    if (const auto host = value->find("host"); host != value->end() && host->is_string() && !isLoopbackHost(host->get<std::string>()))
        session.host = host->get<std::string>();
    return session;
}

void LastSenderSession::record(UserDefaults& defaults, const LastSenderSession& session) {
    if (session.peerID.empty()) return;
    LastSenderSession stored{session.peerID, isLoopbackHost(session.host) ? std::string() : session.host};
    if (load(defaults) == stored) return;
    defaults.set(kKey, nlohmann::json{{"peer", stored.peerID}, {"host", stored.host}});
}

void LastSenderSession::forget(UserDefaults& defaults, const std::optional<std::string>& peerID) {
    const auto stored = load(defaults);
    if (!defaults.contains(kKey)) return;
    // An entry that load cannot read names no peer, so it is removed even when a peer is given.
    if (peerID && stored && stored->peerID != *peerID) return;
    defaults.remove(kKey);
}

}  // namespace velkora
