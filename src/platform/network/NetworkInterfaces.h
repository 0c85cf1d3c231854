#pragma once
// Facts about this machine's network interfaces: the list of interface addresses (getifaddrs), each
// interface's type (from /sys/class/net on Linux) and the gateways of its default routes (rtnetlink). Callers take a `NetworkInterfaces&` so tests can hand
// in a fixed list.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

// The type of an interface, as a network path reports it.
enum class InterfaceType { wifi, cellular, wiredEthernet, loopback, other };

// One address of one interface, in the order the system lists them.
struct InterfaceAddressEntry {
    std::string name;
    bool up = false;
    bool running = false;
    bool loopback = false;
    bool pointToPoint = false;
    // IPv4 address and netmask in host byte order, when this entry is an IPv4 address.
    std::optional<uint32_t> ipv4;
    std::optional<uint32_t> ipv4Netmask;
    // The address as numeric text (IPv6 with "%zone" when scoped), for IPv4 and IPv6 entries.
    std::optional<std::string> numericAddress;
    // The 16 bytes of the address, when this entry is an IPv6 address.
    std::optional<std::array<uint8_t, 16>> ipv6;
    bool operator==(const InterfaceAddressEntry&) const = default;
};

// A local address as this machine's routes choose it: numeric text, and for a scoped IPv6 address its
// interface's index (0 when unscoped).
struct SourceAddress {
    std::string address;
    unsigned scopeIndex = 0;
    bool operator==(const SourceAddress&) const = default;
};

class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    // Every interface address, in the system's order.
    virtual std::vector<InterfaceAddressEntry> addresses() const = 0;
    // The type of the named interface (`other` for tunnels, bridges of unknown kind and unknown names).
    virtual InterfaceType type(const std::string& name) const = 0;
    // True when the named interface is a host-to-host cable network (IP over Thunderbolt).
    virtual bool isHostToHostCable(const std::string& name) const = 0;
    // The name of the interface with this index, if any.
    virtual std::optional<std::string> nameOfIndex(unsigned index) const = 0;
    // The numeric addresses of the gateways of the default routes that leave through the named interface.
    virtual std::vector<std::string> defaultGateways(const std::string& name) const = 0;
    // The address this machine sends from to reach the numeric address `remote` (with its scope's
    // interface index, 0 when unscoped); nothing when no route leads there.
    virtual std::optional<SourceAddress> sourceAddressToward(const std::string& remote, unsigned remoteScopeIndex) const = 0;
};

// The machine's interfaces (getifaddrs and /sys/class/net).
NetworkInterfaces& systemNetworkInterfaces();

}  // namespace velkora
