#pragma once
// The addresses at which the sender can reach this computer again, as the hello lists them: every IPv4
// and IPv6 address of an interface that is up, not loopback and not a peer-to-peer, tunnel or cellular
// link, in numeric form without the IPv6 zone, each once, at most 12.
#include <string>
#include <vector>

#include "platform/network/NetworkInterfaces.h"

namespace velkora {

inline constexpr size_t kMaxReachableAddresses = 12;

// When more than 12 remain, bridge interfaces' addresses are kept first, then link-local ones, then the
// rest (ties in interface order); the kept ones come back in interface order.
std::vector<std::string> reachableLocalAddresses(const std::vector<InterfaceAddressEntry>& interfaces);

// 169.254.x.x, or fe80::/10 written as its first group ("fe8x" to "febx").
bool isLinkLocalAddressForRanking(const std::string& address);

}  // namespace velkora
