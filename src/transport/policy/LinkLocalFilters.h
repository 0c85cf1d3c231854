#pragma once
// Whether an endpoint is on a directly attached link, and which local interfaces can reach a peer's
// IPv6 link-local addresses. Stateless; callable on any thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/network/NetworkInterfaces.h"
#include "transport/ConnectionEndpoint.h"

namespace velkora {

// True for host-and-port endpoints in 169.254.0.0/16 or fe80::/10. A host given by name is tested as
// lower-cased text ("169.254." or "fe80:" at the start, so scoped text such as fe80::1%eth1 counts).
bool isLinkLocalEndpoint(const std::optional<ConnectionEndpoint>& endpoint);

// Names of the up, non-loopback interfaces with an IPv6 link-local address, first appearance order,
// each once, leaving out tunnels and the system's private links.
std::vector<std::string> linkLocalScopeInterfaces(const std::vector<InterfaceAddressEntry>& addresses);
std::vector<std::string> linkLocalScopeInterfaces();  // of this machine's interfaces

}  // namespace velkora
