// The path of a connection over one socket, read from the socket's two ends: the interface holding the
// local address, or for a socket bound to a wildcard address (a QUIC listener's) the interface holding the
// address the routes send from toward the peer.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include "support/FakeNetworkInterfaces.h"
#include "transport/sender/SenderTransportConnection.h"

namespace velkora::testing {
namespace {

InterfaceAddressEntry v4(std::string name, const char* text, bool running = true) {
    InterfaceAddressEntry entry;
    entry.name = std::move(name);
    entry.up = entry.running = running;
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    entry.ipv4 = ntohl(address.s_addr);
    entry.numericAddress = text;
    return entry;
}

InterfaceAddressEntry v6(std::string name, const char* text) {
    InterfaceAddressEntry entry;
    entry.name = std::move(name);
    entry.up = entry.running = true;
    in6_addr address{};
    inet_pton(AF_INET6, text, &address);
    entry.ipv6.emplace();
    std::copy(std::begin(address.s6_addr), std::end(address.s6_addr), entry.ipv6->begin());
    entry.numericAddress = text;
    return entry;
}

// A connection whose socket has the ends a case gives; nothing else of it is used.
class SocketWithEnds final : public SocketPathConnection {
public:
    SocketWithEnds(std::optional<TlsConnection::SocketAddresses> ends, const NetworkInterfaces& interfaces,
                   MeteredStatusReader& metered)
        : SocketPathConnection(std::nullopt, interfaces, metered), ends_(std::move(ends)) {}
    void setStateHandler(StateHandler) override {}
    void start() override {}
    void cancel() override {}
    bool send(std::string, SendCompletion) override { return false; }
    void receive(size_t, ReceiveCompletion) override {}

private:
    std::optional<TlsConnection::SocketAddresses> socketAddresses() const override { return ends_; }
    std::optional<TlsConnection::SocketAddresses> ends_;
};

TEST(SocketPath, TheInterfaceIsTheOneHoldingTheAddressTheSocketSendsFrom) {
    FakeInterfaces interfaces;
    interfaces.entries = {v4("lo", "127.0.0.1"), v4("eth0", "192.168.1.20"), v4("tun0", "10.8.0.2"),
                          v4("wlan0", "172.16.0.5", false), v6("eth0", "fd00::20")};
    interfaces.types = {{"lo", InterfaceType::loopback}, {"eth0", InterfaceType::wiredEthernet}};
    // Where the routes lead: the LAN on the link, a far address through the tunnel, a peer on the
    // interface that lost its carrier; nothing toward 203.0.113.9.
    interfaces.sources = {{"192.168.1.7", {"192.168.1.20"}}, {"198.51.100.4", {"10.8.0.2"}},
                          {"172.16.0.9", {"172.16.0.5"}}, {"fd00::7", {"fd00::20"}}};
    FixedMetered metered;
    using Status = NetworkPath::Status;
    struct Case {
        const char* name;
        std::string local;
        std::string remote;
        std::vector<std::string> interfaceNames;
        Status status;
        std::string localEndpoint;
        bool viable;
    };
    const std::vector<Case> cases = {
        {"an accepted socket's own address", "192.168.1.20", "192.168.1.7", {"eth0"}, Status::satisfied, "192.168.1.20:9001", true},
        {"a wildcard socket toward the LAN", "::", "192.168.1.7", {"eth0"}, Status::satisfied, "192.168.1.20:9001", true},
        {"an IPv4 wildcard socket toward the LAN", "0.0.0.0", "192.168.1.7", {"eth0"}, Status::satisfied, "192.168.1.20:9001", true},
        {"a wildcard socket toward an IPv6 peer", "::", "fd00::7", {"eth0"}, Status::satisfied, "[fd00::20]:9001", true},
        {"a wildcard socket toward a peer past the tunnel", "::", "198.51.100.4", {"tun0"}, Status::satisfied, "10.8.0.2:9001", true},
        {"a wildcard socket over an interface without carrier", "::", "172.16.0.9", {"wlan0"}, Status::unsatisfied, "172.16.0.5:9001", false},
        {"a wildcard socket toward a peer no route reaches", "::", "203.0.113.9", {}, Status::unsatisfied, "[::]:9001", false},
    };
    for (const auto& c : cases) {
        SocketWithEnds connection(TlsConnection::SocketAddresses{c.local, 9001, 0, c.remote, 50000, 0}, interfaces, metered);
        auto path = connection.currentPath();
        ASSERT_TRUE(path) << c.name;
        EXPECT_EQ(path->interfaceNames(), c.interfaceNames) << c.name;
        EXPECT_EQ(path->status, c.status) << c.name;
        ASSERT_TRUE(path->remoteEndpoint) << c.name;
        EXPECT_EQ(path->remoteEndpoint->description(), ConnectionEndpoint::address(*IPAddress::parse(c.remote), 50000).description()) << c.name;
        EXPECT_EQ(connection.localEndpointText(), c.localEndpoint) << c.name;
        EXPECT_EQ(connection.isViable(), c.viable) << c.name;
    }
}

}  // namespace
}  // namespace velkora::testing
