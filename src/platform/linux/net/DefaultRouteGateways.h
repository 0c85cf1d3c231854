#pragma once
// The gateways of this machine's default routes, read from the kernel's main routing table over
// rtnetlink.
#include <optional>
#include <string>
#include <vector>

namespace velkora {

// The numeric addresses (IPv4 and IPv6, without zone) of the gateways of the default routes that leave
// through the interface with this index, in the kernel's order; multipath routes give each hop through
// the interface. Nothing when the table cannot be read.
std::optional<std::vector<std::string>> defaultRouteGateways(unsigned interfaceIndex);

}  // namespace velkora
