#include "transport/policy/LinkLocalFilters.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace velkora {

namespace {

// Interfaces whose link-local addresses never reach a peer device: private links of the system and
// tunnels (IPv6-in-IPv4 and VPN tunnels as they are named on this system).
constexpr const char* kExcludedPrefixes[] = {"awdl", "llw", "utun", "gif", "stf", "anpi",
                                             "tun",  "wg",  "tailscale", "sit", "ip6tnl"};

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool isLinkLocalIPv6(const uint8_t* address) { return address[0] == 0xfe && (address[1] & 0xc0) == 0x80; }

}  // namespace

bool isLinkLocalEndpoint(const std::optional<ConnectionEndpoint>& endpoint) {
    const HostPortEndpoint* hostPort = endpoint ? endpoint->asHostPort() : nullptr;
    if (!hostPort) return false;
    if (const auto* address = std::get_if<IPAddress>(&hostPort->host)) return address->isLinkLocal();
    std::string host = std::get<std::string>(hostPort->host);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return startsWith(host, "169.254.") || startsWith(host, "fe80:");
}

std::vector<std::string> linkLocalScopeInterfaces(const std::vector<InterfaceAddressEntry>& addresses) {
    std::vector<std::string> names;
    for (const auto& entry : addresses) {
        if (!entry.up || entry.loopback || !entry.ipv6) continue;
        if (std::any_of(std::begin(kExcludedPrefixes), std::end(kExcludedPrefixes),
                        [&](const char* prefix) { return startsWith(entry.name, prefix); }))
            continue;
        if (!isLinkLocalIPv6(entry.ipv6->data())) continue;
        if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
    }
    return names;
}

std::vector<std::string> linkLocalScopeInterfaces() { return linkLocalScopeInterfaces(systemNetworkInterfaces().addresses()); }

}  // namespace velkora
