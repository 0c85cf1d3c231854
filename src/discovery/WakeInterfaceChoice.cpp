/*
 * Picks the interface whose addresses a peer needs to wake this computer, and checks whether a
 * reported address is a broadcast address of a subnet this computer is on. Both work on the list
 * passed in, with IPv4 addresses as numbers whose highest byte is the first octet.
 */
#include "discovery/WakeMetadata.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/network/InterfaceNames.h"
#include "platform/network/WakeInterfaceFacts.h"

namespace velkora {

namespace {

std::string dotted(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255,
                  address & 255);
    return text;
}

std::string macText(const std::array<uint8_t, 6>& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

bool qualifies(const WakeInterfaceFacts& facts) {
    std::string lower = facts.name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (!facts.up || facts.loopback || interfaces::isLoopbackName(lower)) return false;
    if (interfaces::isVPNTunnelName(lower) || interfaces::hasPrefix(lower, "bridge")) return false;
    // Nothing can be woken through an interface without a link-layer address.
    return facts.mac && std::any_of(facts.mac->begin(), facts.mac->end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

std::optional<WakeMetadata> chooseWakeMetadata(const std::vector<WakeInterfaceFacts>& interfaces) {
    for (const auto& facts : interfaces) {
        if (!qualifies(facts)) continue;
        WakeMetadata metadata;
        metadata.macAddress = macText(*facts.mac);
        metadata.interfaceName = facts.name;
        metadata.ipv4 = dotted(facts.ipv4);
        if (facts.netmask) metadata.subnetMask = dotted(*facts.netmask);
        if (facts.broadcast && *facts.broadcast != 0) metadata.broadcastAddress = dotted(*facts.broadcast);
        else if (facts.netmask) metadata.broadcastAddress = dotted(facts.ipv4 | ~*facts.netmask);
        return metadata;
    }
    return std::nullopt;
}

bool isOwnSubnetBroadcast(const std::string& address, const std::vector<WakeInterfaceFacts>& interfaces) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    // inet_pton writes network byte order, so the value is converted before it is compared with
    // the interfaces' numbers.
    const uint32_t wanted = ntohl(parsed.s_addr);
    for (const auto& facts : interfaces) {
        // Names aren't looked at here, so a bridge that chooseWakeMetadata passes over can still
        // match.
        if (!facts.up || facts.loopback) continue;
        std::optional<uint32_t> broadcast = facts.broadcast;
        if (!broadcast && facts.netmask) broadcast = facts.ipv4 | ~*facts.netmask;
        // A /32 (or a bad listing) gives the interface's own address, which is no broadcast address.
        if (broadcast && *broadcast == wanted && wanted != facts.ipv4 && wanted != 0xFFFFFFFFu) return true;
    }
    return false;
}

}  // namespace velkora
