#include "platform/linux/net/DefaultRouteGateways.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace velkora {
namespace {

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};

std::optional<std::string> numericAddress(int family, const void* data, size_t length) {
    char text[INET6_ADDRSTRLEN] = {};
    if (family == AF_INET && length == 4) return inet_ntop(AF_INET, data, text, sizeof text) ? std::optional<std::string>(text) : std::nullopt;
    if (family == AF_INET6 && length == 16) return inet_ntop(AF_INET6, data, text, sizeof text) ? std::optional<std::string>(text) : std::nullopt;
    return std::nullopt;
}

// One default route of the main table: its gateways through `interfaceIndex`, appended to `out`.
void collectRoute(const nlmsghdr* header, unsigned interfaceIndex, std::vector<std::string>& out) {
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST) return;
    unsigned table = route->rtm_table;
    std::optional<unsigned> outputIndex;
    std::optional<std::string> gateway;
    const rtattr* multipath = nullptr;
    int remaining = int(RTM_PAYLOAD(header));
    for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
        const size_t length = RTA_PAYLOAD(attribute);
        switch (attribute->rta_type) {
            case RTA_TABLE:
                if (length == sizeof(uint32_t)) std::memcpy(&table, RTA_DATA(attribute), sizeof(uint32_t));
                break;
            case RTA_OIF:
                if (length == sizeof(uint32_t)) {
                    uint32_t index = 0;
                    std::memcpy(&index, RTA_DATA(attribute), sizeof index);
                    outputIndex = index;
                }
                break;
            case RTA_GATEWAY:
                gateway = numericAddress(route->rtm_family, RTA_DATA(attribute), length);
                break;
            case RTA_MULTIPATH:
                multipath = attribute;
                break;
            default:
                break;
        }
    }
    if (table != RT_TABLE_MAIN) return;
    if (gateway && outputIndex == interfaceIndex) out.push_back(*gateway);
    if (!multipath) return;
    // Each hop: an rtnexthop followed by its own attributes.
    int hopsLeft = int(RTA_PAYLOAD(multipath));
    const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath));
    while (hopsLeft >= int(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) && int(hop->rtnh_len) <= hopsLeft) {
        if (unsigned(hop->rtnh_ifindex) == interfaceIndex) {
            int attributesLeft = int(hop->rtnh_len - RTNH_LENGTH(0));
            for (const rtattr* attribute = RTNH_DATA(hop); RTA_OK(attribute, attributesLeft);
                 attribute = RTA_NEXT(attribute, attributesLeft))
                if (attribute->rta_type == RTA_GATEWAY)
                    if (auto address = numericAddress(route->rtm_family, RTA_DATA(attribute), RTA_PAYLOAD(attribute)))
                        out.push_back(*address);
        }
        hopsLeft -= int(RTNH_ALIGN(hop->rtnh_len));
        hop = RTNH_NEXT(hop);
    }
}

}  // namespace

std::optional<std::vector<std::string>> defaultRouteGateways(unsigned interfaceIndex) {
    Socket socket{::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)};
    if (socket.fd < 0) return std::nullopt;

    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.route.rtm_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;

    std::vector<std::string> gateways;
    alignas(nlmsghdr) std::array<char, 32768> buffer;
    for (;;) {
        const ssize_t received = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
        if (received <= 0) return std::nullopt;
        auto left = unsigned(received);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(header, left); header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_seq != request.header.nlmsg_seq) continue;
            if (header->nlmsg_type == NLMSG_DONE) return gateways;
            if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            if (header->nlmsg_type == RTM_NEWROUTE && header->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg)))
                collectRoute(header, interfaceIndex, gateways);
        }
    }
}

}  // namespace velkora
