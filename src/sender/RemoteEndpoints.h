#pragma once
// The private-network addresses a paired device reports for reaching it later ("remoteEndpoints"), the
// store that keeps them per peer ("automaticRemoteEndpoints.v1" in the user defaults), the 10 s gate on
// taking them in, and the message this computer sends of its own.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Clock.h"

namespace velkora {

class UserDefaults;

struct RemoteEndpointsReport {
    std::vector<std::string> names;
    std::vector<std::string> ips;
    bool operator==(const RemoteEndpointsReport&) const = default;
};

// A numeric address of a private network: IPv4 10/8, 172.16/12, 192.168/16 or the shared 100.64/10 of
// tailnets; IPv6 unique local (fc00::/7). Loopback, link-local and public addresses are not.
bool isPrivateNetworkAddress(std::string_view text);

// At most 1024 bytes of JSON, "type" "remoteEndpoints", "names" and "ips" lists of strings (a missing list
// reads as empty); addresses that are not private are dropped, as are names that are empty, longer than
// 253 characters or not host names. Nothing when the payload is not such a message.
std::optional<RemoteEndpointsReport> parseRemoteEndpointsMessage(std::string_view payload);

// {"type":"remoteEndpoints","names":[...],"ips":[...]}
std::string makeRemoteEndpointsMessage(const std::vector<std::string>& names, const std::vector<std::string>& ips);

class NetworkInterfaces;

// This machine's numeric addresses (scope cut) on up and running VPN or tailnet tunnels that lie in a
// tailnet's ranges: what the device is told to reach this computer at from afar.
std::vector<std::string> localTailnetAddresses(const NetworkInterfaces& interfaces);

// What this computer last sent of its own addresses: at most once per connection generation and 10 s.
class RemoteEndpointsOutbox {
public:
    bool take(uint64_t generation, Instant now);

private:
    std::optional<Instant> lastSentAt_;
    std::optional<uint64_t> lastConnection_;
};

class AutomaticRemoteEndpointStore {
public:
    struct Entry {
        int version = 1;
        std::string pin;  // lower-case hexadecimal SHA-256 of the peer's pinned key
        std::vector<std::string> names;
        std::vector<std::string> ips;
        int64_t updatedAt = 0;  // seconds since 1970
        std::optional<std::string> device;
        bool operator==(const Entry&) const = default;
    };
    static constexpr const char* kKey = "automaticRemoteEndpoints.v1";

    // Unreadable entries are skipped; an unreadable store reads as empty.
    static std::map<std::string, Entry> load(const UserDefaults& defaults);
    // An empty store removes the key.
    static void save(UserDefaults& defaults, const std::map<std::string, Entry>& entries);
    // "automaticRemoteAccess.enabled": true when unset or not a Bool.
    static bool isEnabled(const UserDefaults& defaults);
};

// Takes one report per 10 s of the continuous clock.
class RemoteEndpointsRateGate {
public:
    bool take(Instant now);

private:
    std::optional<Instant> last_;
};

}  // namespace velkora
