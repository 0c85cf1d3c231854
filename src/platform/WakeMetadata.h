#pragma once
// What a paired device needs to wake this computer over the network: the MAC address, name and IPv4
// facts of the interface it can reach. The interface is the first one (in the system's order) that is up,
// is not a loopback, carries an IPv4 address and a link-layer address, and is neither a VPN or tailnet
// tunnel nor a bridge ("bridge*"): a tunnel cannot carry a wake packet and a bridge is not where the
// device sits.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct WakeMetadata {
    int version = 1;
    std::string macAddress;  // "aa:bb:cc:dd:ee:ff"
    std::string interfaceName;
    std::optional<std::string> ipv4;
    std::optional<std::string> subnetMask;
    std::optional<std::string> broadcastAddress;
    bool operator==(const WakeMetadata&) const = default;
};

// One IPv4 address of one interface, with the interface's link-layer address when it has one.
// Addresses are in host byte order.
struct WakeInterfaceFacts {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::optional<std::array<uint8_t, 6>> mac;
    uint32_t ipv4 = 0;
    std::optional<uint32_t> netmask;
    std::optional<uint32_t> broadcast;
};

// The wake metadata of the first interface that qualifies; the broadcast address, when the interface
// names none, is computed from address and mask.
std::optional<WakeMetadata> chooseWakeMetadata(const std::vector<WakeInterfaceFacts>& interfaces);

// This machine's interfaces as the system lists them now (getifaddrs).
std::vector<WakeInterfaceFacts> systemWakeInterfaceFacts();

}  // namespace velkora
