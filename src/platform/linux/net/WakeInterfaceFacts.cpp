// The interfaces' IPv4 addresses and link-layer addresses from getifaddrs: AF_PACKET entries carry the
// link-layer address of an interface, AF_INET entries its IPv4 address, mask and broadcast address.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <map>

#include "platform/network/WakeInterfaceFacts.h"

namespace velkora {

std::vector<WakeInterfaceFacts> systemWakeInterfaceFacts() {
    std::vector<WakeInterfaceFacts> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    std::map<std::string, std::array<uint8_t, 6>> macs;
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen != 6) continue;
        std::array<uint8_t, 6> mac{};
        std::memcpy(mac.data(), link->sll_addr, 6);
        macs[entry->ifa_name] = mac;
    }
    auto hostOrder = [](const sockaddr* address) -> std::optional<uint32_t> {
        if (!address || address->sa_family != AF_INET) return std::nullopt;
        return ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    };
    for (auto* entry = list; entry; entry = entry->ifa_next) {
        const auto address = hostOrder(entry->ifa_addr);
        if (!address) continue;
        WakeInterfaceFacts facts;
        facts.name = entry->ifa_name;
        facts.up = (entry->ifa_flags & IFF_UP) != 0;
        facts.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (auto mac = macs.find(facts.name); mac != macs.end()) facts.mac = mac->second;
        facts.ipv4 = *address;
        facts.netmask = hostOrder(entry->ifa_netmask);
        // An address added without a broadcast address lists the address itself there: that is none.
        if (entry->ifa_flags & IFF_BROADCAST) facts.broadcast = hostOrder(entry->ifa_broadaddr);
        if (facts.broadcast == facts.ipv4) facts.broadcast.reset();
        out.push_back(std::move(facts));
    }
    freeifaddrs(list);
    return out;
}

}  // namespace velkora
