/*
 * Checks how text becomes a ConnectionEndpoint and how endpoints print and compare. The factories
 * hostPort(), hostName(), address(), service() and other() build the inputs; hostPort() tries to
 * read its text as an address, while hostName() keeps it as a name. The first test reads each
 * endpoint back through its accessors, and the second compares pairs for equality.
 */
#include "transport/ConnectionEndpoint.h"

#include <gtest/gtest.h>

namespace velkora {
namespace {

enum class Host { name, ipv4, ipv6, service, other };

Host hostOf(const ConnectionEndpoint& endpoint) {
    if (endpoint.asService()) return Host::service;
    const HostPortEndpoint* hostPort = endpoint.asHostPort();
    if (!hostPort) return Host::other;
    const auto* address = std::get_if<IPAddress>(&hostPort->host);
    if (!address) return Host::name;
    return address->family == IPAddress::Family::v4 ? Host::ipv4 : Host::ipv6;
}

// What a dial and the log lines see of each kind of endpoint: how the host was read, the host text a
// dial resolves, the scope kept with an address, and the printed form.
TEST(ConnectionEndpoint, ReadsAndPrintsEachKindOfEndpoint) {
    struct Case {
        const char* name;
        ConnectionEndpoint endpoint;
        Host host;
        const char* hostText;  // host-and-port endpoints only
        std::optional<std::string> scope;
        const char* description;
    };
    const Case cases[] = {
        {"IPv4 address", ConnectionEndpoint::hostPort("192.168.1.2", 9001), Host::ipv4, "192.168.1.2", {},
         "192.168.1.2:9001"},
        {"scoped IPv6 address", ConnectionEndpoint::hostPort("fe80::1%eth0", 9001), Host::ipv6, "fe80::1%eth0", "eth0",
         "[fe80::1%eth0]:9001"},
        {"numeric scope", ConnectionEndpoint::hostPort("fe80::1%2", 7), Host::ipv6, "fe80::1%2", "2", "[fe80::1%2]:7"},
        {"IPv6 in capitals with zeros", ConnectionEndpoint::hostPort("FE80::0001", 9001), Host::ipv6, "fe80::1", {},
         "[fe80::1]:9001"},
        {"empty scope is dropped", ConnectionEndpoint::hostPort("fe80::1%", 1), Host::ipv6, "fe80::1", {}, "[fe80::1]:1"},
        {"mapped IPv4", ConnectionEndpoint::hostPort("::ffff:10.0.0.1", 5), Host::ipv6, "::ffff:10.0.0.1", {},
         "[::ffff:10.0.0.1]:5"},
        {"host name", ConnectionEndpoint::hostPort("receiver.local", 9001), Host::name, "receiver.local", {},
         "receiver.local:9001"},
        {"not an address", ConnectionEndpoint::hostPort("256.1.1.1", 1), Host::name, "256.1.1.1", {}, "256.1.1.1:1"},
        {"address kept as a name", ConnectionEndpoint::hostName("127.0.0.1", 9001), Host::name, "127.0.0.1", {},
         "127.0.0.1:9001"},
        {"IPv6 text kept as a name", ConnectionEndpoint::hostName("fe80::2%en5", 9001), Host::name, "fe80::2%en5", {},
         "[fe80::2%en5]:9001"},
        {"service", ConnectionEndpoint::service("Desk Tablet", "_brindlemoss._tcp"), Host::service, nullptr, {},
         "Desk Tablet._brindlemoss._tcp.local."},
        {"UNIX path", ConnectionEndpoint::other("/run/velkora/receiver.sock"), Host::other, nullptr, {},
         "/run/velkora/receiver.sock"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to each failure below, including those that carry no message of
        // their own.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostOf(c.endpoint), c.host);
        EXPECT_EQ(c.endpoint.description(), c.description);
        const HostPortEndpoint* hostPort = c.endpoint.asHostPort();
        // A null hostText marks a row without host and port. This is an ASSERT because the lines
        // below use both pointers; a mismatch ends the whole test and not just the row.
        ASSERT_EQ(hostPort != nullptr, c.hostText != nullptr);
        if (!hostPort) continue;
        EXPECT_EQ(hostPort->hostText(), c.hostText);
        // The scope is compared only for parsed addresses. In a name such as fe80::2%en5 it is
        // part of the text, so that row leaves the scope empty.
        if (const auto* address = std::get_if<IPAddress>(&hostPort->host)) EXPECT_EQ(address->interfaceName, c.scope);
    }
}

// Equal endpoints are the same place: the same address whatever its spelling, the same scope, port,
// service interface; a name is never equal to an address.
TEST(ConnectionEndpoint, EqualOnlyWhenTheSamePlace) {
    struct Case {
        const char* name;
        ConnectionEndpoint a, b;
        bool equal;
    };
    // The literal given to IPAddress::parse() has to be a valid address, because the result is
    // dereferenced while the table is built. The default domain row shows that leaving the domain
    // out equals passing "local.", so both forms name one service.
    const Case cases[] = {
        {"address parsed either way", ConnectionEndpoint::hostPort("127.0.0.1", 1),
         ConnectionEndpoint::address(*IPAddress::parse("127.0.0.1"), 1), true},
        {"IPv6 spellings", ConnectionEndpoint::hostPort("FE80::0001", 1), ConnectionEndpoint::hostPort("fe80::1", 1), true},
        {"name and address", ConnectionEndpoint::hostPort("127.0.0.1", 1), ConnectionEndpoint::hostName("127.0.0.1", 1),
         false},
        {"other scope", ConnectionEndpoint::hostPort("fe80::1%eth0", 1), ConnectionEndpoint::hostPort("fe80::1%eth1", 1),
         false},
        {"scope and none", ConnectionEndpoint::hostPort("fe80::1%eth0", 1), ConnectionEndpoint::hostPort("fe80::1", 1),
         false},
        {"other port", ConnectionEndpoint::hostPort("10.0.0.1", 1), ConnectionEndpoint::hostPort("10.0.0.1", 2), false},
        {"default domain", ConnectionEndpoint::service("Tab", "_t._tcp"), ConnectionEndpoint::service("Tab", "_t._tcp", "local."),
         true},
        {"service interface", ConnectionEndpoint::service("Tab", "_t._tcp", "local.", "wlan0"),
         ConnectionEndpoint::service("Tab", "_t._tcp", "local."), false},
        {"other and name", ConnectionEndpoint::other("x"), ConnectionEndpoint::hostName("x", 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.a == c.b, c.equal) << c.name;
}

}  // namespace
}  // namespace velkora
