#pragma once
// Whether an endpoint is on a directly attached link, and which local interfaces can reach a peer's
// IPv6 link-local addresses. Stateless; callable on any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "transport/TLSSessionConfig.h"

namespace velkora {

// True for host-and-port endpoints in 169.254.0.0/16 or fe80::/10. A host given by name is tested as
// lower-cased text ("169.254." or "fe80:" at the start, so scoped text such as fe80::1%eth1 counts).
bool isLinkLocalEndpoint(const std::optional<NetworkEndpoint>& endpoint);

// One entry of the system's interface address list.
struct InterfaceAddress {
    std::string name;
    unsigned flags = 0;  // IFF_UP, IFF_LOOPBACK, ...
    int family = 0;      // AF_INET6, AF_INET, ... (0: the entry has no address)
    std::array<uint8_t, 16> ipv6{};
};

// The interface address list (getifaddrs), in the system's order; empty when it cannot be read.
std::vector<InterfaceAddress> systemInterfaceAddresses();

// Names of the up, non-loopback interfaces with an IPv6 link-local address, first appearance order,
// each once, leaving out tunnels and the system's private links.
std::vector<std::string> linkLocalScopeInterfaces(const std::vector<InterfaceAddress>& addresses);
std::vector<std::string> linkLocalScopeInterfaces();

// The Wi-Fi interfaces: those whose folder under /sys/class/net has "wireless" or "phy80211".
std::set<std::string> wifiInterfaceNames(const std::filesystem::path& sysClassNet);
std::set<std::string> wifiInterfaceNames();

}  // namespace velkora
