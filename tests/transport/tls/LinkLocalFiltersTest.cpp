#include "transport/policy/LinkLocalFilters.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>


using namespace velkora;

namespace {

ConnectionEndpoint named(const std::string& host) { return ConnectionEndpoint::hostName(host, 9001); }

ConnectionEndpoint address(const std::string& host) { return ConnectionEndpoint::hostPort(host, 9001); }

TEST(LinkLocalFilters, Endpoints) {
    struct Case {
        const char* name;
        std::optional<ConnectionEndpoint> endpoint;
        bool expected;
    };
    const Case cases[] = {
        {"name 169.254.10.2", named("169.254.10.2"), true},
        {"scoped name in capitals", named("FE80::1%eth1"), true},
        {"private IPv4 name", named("192.168.1.4"), false},
        {"host name", named("receiver.local"), false},
        {"IPv4 address", address("169.254.3.3"), true},
        {"IPv4 address outside", address("169.253.3.3"), false},
        {"IPv6 address fe80::/10", address("febf::1"), true},
        {"IPv6 address outside", address("fec0::1"), false},
        {"scoped IPv6 address", address("fe80::1%eth0"), true},
        {"service", ConnectionEndpoint::service("Receiver", "_velkora._tcp", "local."), false},
        {"other endpoint", ConnectionEndpoint::other("/run/receiver.sock"), false},
        {"no endpoint", std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(isLinkLocalEndpoint(c.endpoint), c.expected) << c.name;
}

InterfaceAddressEntry entry(const std::string& name, unsigned flags, int family, const char* ipv6 = nullptr) {
    InterfaceAddressEntry address;
    address.name = name;
    address.up = flags & IFF_UP;
    address.running = address.up;
    address.loopback = flags & IFF_LOOPBACK;
    if (family == AF_INET) address.ipv4 = 0x0a000001u;
    if (family == AF_INET6 && ipv6) {
        address.ipv6.emplace();
        inet_pton(AF_INET6, ipv6, address.ipv6->data());
        address.numericAddress = ipv6;
    }
    return address;
}

TEST(LinkLocalFilters, ScopeInterfacesFromAnAddressList) {
    const unsigned up = IFF_UP;
    const std::vector<InterfaceAddressEntry> list = {
        entry("lo", up | IFF_LOOPBACK, AF_INET6, "fe80::1"),
        entry("awdl0", up, AF_INET6, "fe80::2"),
        entry("llw0", up, AF_INET6, "fe80::3"),
        entry("utun3", up, AF_INET6, "fe80::4"),
        entry("wg0", up, AF_INET6, "fe80::4"),
        entry("tailscale0", up, AF_INET6, "fe80::4"),
        entry("en5", up, AF_INET6, "fe80::5"),
        entry("down0", 0, AF_INET6, "fe80::6"),
        entry("v4only", up, AF_INET),
        entry("global0", up, AF_INET6, "2001:db8::1"),
        entry("bridge0", up, AF_INET6, "fe80::7"),
        entry("en5", up, AF_INET6, "fe80::8"),
        entry("noaddr", up, 0),
        entry("bridge0", up, AF_INET6, "febf::9"),
    };
    EXPECT_EQ(linkLocalScopeInterfaces(list), (std::vector<std::string>{"en5", "bridge0"}));
    EXPECT_TRUE(linkLocalScopeInterfaces({list.begin(), list.begin() + 6}).empty());
}

TEST(LinkLocalFilters, ScopeInterfacesOfARealNamespace) {
    // A fresh network namespace with veth pairs: two usable links with two link-local addresses each, a
    // tunnel-named pair, a down interface and one with only a global address.
    const std::string script =
        "set -e; "
        "ip link add en5 type veth peer name bridge0; "
        "ip link add tun0 type veth peer name wg0; "
        "ip link add down0 type veth peer name global0; "
        "ip link set global0 addrgenmode none; "
        "for i in en5 bridge0 tun0 wg0 global0; do ip link set $i up; done; "
        "ip addr add fe80::15/64 dev en5 nodad; ip addr add fe80::16/64 dev en5 nodad; "
        "ip addr add fe80::25/64 dev bridge0 nodad; ip addr add fe80::26/64 dev bridge0 nodad; "
        "ip addr add fe80::35/64 dev tun0 nodad; ip addr add fe80::45/64 dev down0 nodad; "
        "ip addr add 2001:db8::1/64 dev global0 nodad; "
        "exec " LINK_LOCAL_INTERFACES;
    const std::string command = "unshare --net sh -c '" + script + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << output;
    std::vector<std::string> names;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        names.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bridge0", "en5"})) << output;
}

}  // namespace
