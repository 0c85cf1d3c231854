#pragma once
// What it takes to wake a paired computer from sleep with a Wake-on-LAN packet (its hardware address and a
// broadcast address of its network), and the per-peer store of what paired senders reported
// ("wakeMetadataHints.v1", the separate receiver role's under "receiver.wakeMetadataHints.v1").
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/network/WakeInterfaceFacts.h"

namespace velkora {

class UserDefaults;

struct WakeMetadata {
    int version = 1;
    std::string macAddress;  // six lower-case two-digit hex octets joined by ":"
    std::string interfaceName;
    std::optional<std::string> ipv4;
    std::optional<std::string> subnetMask;
    std::optional<std::string> broadcastAddress;
    std::chrono::system_clock::time_point updatedAt;
    bool operator==(const WakeMetadata&) const = default;

    // Version-1 entries; a missing or unreadable store reads as empty.
    static std::map<std::string, WakeMetadata> loadHints(const UserDefaults& defaults, bool receiverRole);
    static void saveHints(UserDefaults& defaults, const std::map<std::string, WakeMetadata>& hints, bool receiverRole);
    static std::optional<WakeMetadata> hintForPeer(const UserDefaults& defaults, const std::string& peer,
                                                   bool receiverRole);
    // The peer under which a received record may be stored: the authenticated one, when the message names
    // no peer or the same one.
    static std::optional<std::string> verifiedPeer(const std::optional<std::string>& claimed,
                                                   const std::optional<std::string>& authenticated);
    // The hardware address in stored form, or none unless it is six hex octets joined by ":".
    static std::optional<std::string> normalizedMACAddress(const std::string& text);
};

// A sender's {"type":"wakeInfo"}: "mac" (six hex octets) and "interface" (1 to 15 bytes) required; "peer",
// "ipv4", "subnet" and "broadcast" read only as strings.
struct WakeInfoReport {
    std::optional<std::string> peer;
    std::string macAddress;  // stored form
    std::string interfaceName;
    std::optional<std::string> ipv4, subnetMask, broadcastAddress;
    bool operator==(const WakeInfoReport&) const = default;
};
std::optional<WakeInfoReport> parseWakeInfoMessage(const nlohmann::json& message);

// What a paired device needs to wake this computer: the first interface (in the system's order) that is
// up, is not a loopback, carries an IPv4 address and a link-layer address, and is neither a VPN or tailnet
// tunnel nor a bridge ("bridge*"): a tunnel cannot carry a wake packet and a bridge is not where the device
// sits. The broadcast address, when the interface names none, is computed from address and mask.
std::optional<WakeMetadata> chooseWakeMetadata(const std::vector<WakeInterfaceFacts>& interfaces);

// Whether `address` (dotted IPv4, as a peer reported it) is the broadcast address of the subnet of one of
// `interfaces` that is up and not a loopback: its own broadcast address, or the one its address and mask
// give when it names none. Only there may this computer send a wake packet for a peer; a host address,
// the limited broadcast or another network's address is none.
bool isOwnSubnetBroadcast(const std::string& address, const std::vector<WakeInterfaceFacts>& interfaces);

}  // namespace velkora
