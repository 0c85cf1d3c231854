#pragma once
// The addresses a person saved for reaching paired peers from afar, one hint per peer identifier, kept in
// the user defaults ("remoteEndpointHints.v1", the separate receiver role's under
// "receiver.remoteEndpointHints.v1"); the check of what a person types for one; and where this computer
// dials a peer from afar: its saved hint, else the tailnet address the peer shared, while fresh and bound
// to the peer's current pinned key.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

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

// One process-wide lock per stored list: each change reads, alters and writes the whole list, and
// changes come from several queues.
class RemoteEndpointStore {
public:
    // The hints of version 1 with a host and a port from 1 to 65535; anything unreadable is left out.
    static std::map<std::string, RemoteEndpointHint> loadHints(const UserDefaults& defaults, bool receiverRole);
    static void saveHints(UserDefaults& defaults, const std::map<std::string, RemoteEndpointHint>& hints, bool receiverRole);
    // What a person saves or removes for one peer: its entry becomes version 1 of `hint` (none: it goes),
    // and every other entry stays exactly as stored, whatever its version. False, storing nothing, when a
    // stored value is there but is no JSON object: rewriting it would lose every other peer's address.
    static bool storeHint(UserDefaults& defaults, const std::string& peerID, const std::optional<RemoteEndpointHint>& hint,
                          bool receiverRole);
    // Forgets the peer's hint; writes only when it had one.
    static void removeHint(UserDefaults& defaults, const std::string& peerID, bool receiverRole);
    // The host and port saved for the peer, as saved.
    static std::optional<RemoteEndpointHint> lookup(const UserDefaults& defaults, const std::string& peerID, bool receiverRole);
};

// Whether a typed host (brackets around an IPv6 literal allowed) may be saved: an IPv4 or IPv6 literal
// without a scope and without leading zeros in its dotted parts, or a host name of letters, digits and
// hyphens whose last label is not all digits.
bool isValidRemoteHost(std::string_view host);

enum class RemoteEndpointValidationError { emptyHost, invalidHost, invalidPort };
// What the settings editors say for each failure, and when storing fails.
std::string_view remoteEndpointValidationMessage(RemoteEndpointValidationError error);
inline constexpr std::string_view kRemoteEndpointSaveFailedMessage = "Couldn't save this endpoint. Try again.";

struct ValidatedRemoteEndpoint {
    std::string host;  // trimmed, brackets kept
    uint16_t port = 0;
    bool operator==(const ValidatedRemoteEndpoint&) const = default;
};
// The host and port as typed, trimmed of blanks and line breaks and checked.
std::variant<ValidatedRemoteEndpoint, RemoteEndpointValidationError> validateRemoteEndpoint(std::string_view host,
                                                                                             std::string_view port);

// Where to dial the peer from afar, always from the sender role's lists: its saved hint (a saved 9003, this
// computer's own connect-request port, is dialled as the device's 9001); else, with automatic remote
// access on and the peer's pinned key given, the IPv4 address an "Android" device shared on 9001, when its
// entry was recorded under that key, less than 30 days before `now` and not over an hour after it.
std::optional<ResolvedRemoteEndpoint> resolveRemoteEndpoint(UserDefaults& defaults, const std::string& peerID,
                                                            const std::optional<std::string>& pinnedKey,
                                                            std::chrono::system_clock::time_point now);

}  // namespace velkora
