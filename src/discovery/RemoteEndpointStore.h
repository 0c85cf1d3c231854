#pragma once
// The addresses a person saved for reaching paired peers from afar, one hint per peer identifier, kept in
// the user defaults ("remoteEndpointHints.v1", the separate receiver role's under
// "receiver.remoteEndpointHints.v1"), and where this computer dials a peer from afar.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace velkora {

class UserDefaults;

struct RemoteEndpointHint {
    int version = 1;
    std::string host;
    uint16_t port = 0;
    bool operator==(const RemoteEndpointHint&) const = default;
};

struct ResolvedRemoteEndpoint {
    std::string host;
    uint16_t port = 0;
    bool isAutomatic = false;
    bool operator==(const ResolvedRemoteEndpoint&) const = default;
};

class RemoteEndpointStore {
public:
    // The hints of version 1 with a host and a port from 1 to 65535; anything unreadable is left out.
    static std::map<std::string, RemoteEndpointHint> loadHints(const UserDefaults& defaults, bool receiverRole);
    static void saveHints(UserDefaults& defaults, const std::map<std::string, RemoteEndpointHint>& hints, bool receiverRole);
};

// Where to dial the peer from afar: its saved hint (a saved 9003, this computer's own connect-request
// port, is dialled as the device's 9001), or nothing.
std::optional<ResolvedRemoteEndpoint> resolveRemoteEndpoint(const UserDefaults& defaults, const std::string& peerID);

}  // namespace velkora
