/*
 * Checks how a connection is sorted into usb, awdl, lan, remote or relay, and what is then told
 * about it. Interface names and the remote address text feed classifyConnectionRoute();
 * ConnectionPathEvidence gathers facts from a NetworkPath and decides whether a lan route is a
 * direct cable; the label and status functions turn the result into text. The last test runs
 * ConnectionPathUpdate::evaluate(), which yields route, cable flag and cost from one path.
 */
#include <gtest/gtest.h>

#include "transport/policy/ConnectionRoute.h"

namespace velkora {
namespace {

using R = ConnectionRoute;
using Names = std::vector<std::string>;

// Each input that could point to two routes shows which one wins, so reordering the checks in the
// classifier breaks a row here.
TEST(ConnectionRoute, ClassificationOrder) {
    struct Row {
        bool usb, relay;
        Names names;
        std::optional<std::string> host;
        R expected;
    };
    const Row rows[] = {
        {true, true, {"en0"}, std::nullopt, R::relay},
        {true, false, {"utun3"}, "100.64.0.1", R::usb},
        {false, false, {"utun4"}, "fe80::1%awdl0", R::awdl},
        {false, false, {"lo0"}, std::nullopt, R::lan},
        {false, false, {"AWDL0", "lo0"}, std::nullopt, R::awdl},
        {false, false, {"awdl0", "en0"}, std::nullopt, R::lan},
        {false, false, {"llw0"}, std::nullopt, R::awdl},
        {false, false, {"utun3"}, "192.168.1.20:9001", R::remote},
        {false, false, {"tailscale0"}, std::nullopt, R::remote},
        {false, false, {"wg0"}, std::nullopt, R::remote},
        {false, false, {"tun0"}, std::nullopt, R::remote},
        {false, false, {"eth0"}, "100.64.1.2:9001", R::remote},
        {false, false, {"eth0"}, "100.128.0.1:9001", R::lan},
        {false, false, {"eth0"}, "100.63.255.1:9001", R::lan},
        {false, false, {"eth0"}, "[fd7a:115c:a1e0::5]:9001", R::remote},
        {false, false, {"wlan0"}, "192.168.1.20:9001", R::lan},
        {false, false, {}, std::nullopt, R::lan},
    };
    // The message shows the first interface name, and the check for an empty list keeps names[0]
    // from being read in the last row.
    for (const auto& r : rows)
        EXPECT_EQ(classifyConnectionRoute(r.usb, r.relay, r.names, r.host), r.expected)
            << (r.names.empty() ? "" : r.names[0]) << " " << r.host.value_or("-");
}

TEST(ConnectionRoute, AddressTextTests) {
    struct Tailnet {
        const char* text;
        bool expected;
    };
    // The test works on text and does not demand a well-formed address. The IPv6 prefix is found
    // anywhere and in either case, even after a near miss such as a1e1. For IPv4 the second number
    // decides: 64 and 127 are inside, 63 and 128 outside. A number too large to convert gives
    // false and must not throw.
    const Tailnet tailnet[] = {{"100.64.1.2:9001", true},        {"100.127.255.255", true},
                               {"100.128.0.1:9001", false},      {"100.63.255.1:9001", false},
                               {"[fd7a:115c:a1e0::5]:9001", true}, {"FD7A:115C:A1E0::5", true},
                               {"100.abc.1.1", false},           {"100.+64.1.1", true},
                               {"x-fd7a:115c:a1e0-y", true},     {"100.99999999999999999999.1.1", false},
                               {"%", false},                     {"ffd7a:115c:a1e0::5", true},
                               {"fd7a:115c:a1e1 fD7a:115C:a1e0", true}, {"%%100.64.0.1", true}};
    for (const auto& t : tailnet) EXPECT_EQ(isTailnetAddress(t.text), t.expected) << t.text;

    struct LinkLocal {
        const char* text;
        bool expected;
    };
    // The IPv6 link-local block is fe80::/10, so the first group runs from fe80 to febf: febf
    // masked with ffc0 is fe80, while fec0 stays fec0. The group needs all four hex digits and
    // nothing else, which rules out fe8 and fe80x. For IPv4 the second number must be 254 in full,
    // so 169.25 does not match.
    const LinkLocal linkLocal[] = {{"fe80::1%en0", true}, {"[FE80::1]:9001", true}, {"fe80", true},
                                   {"febf::1", true},     {"fec0::1", false},      {"fe8", false},
                                   {"169.25.1.1", false}, {"169.254.3.4", true},    {"fe80x", false}};
    for (const auto& t : linkLocal) EXPECT_EQ(isLinkLocalAddressText(t.text), t.expected) << t.text;

    // A dot ends the scope, which cuts off a port written as ".9001". A percent sign with nothing
    // after it counts as no scope, the same as no percent sign.
    EXPECT_EQ(addressScopeSuffix("fe80::1%en0.9001"), "en0");
    EXPECT_EQ(addressScopeSuffix("fe80::1%"), std::nullopt);
    EXPECT_EQ(addressScopeSuffix("fe80::1"), std::nullopt);
    EXPECT_TRUE(hasPeerToPeerScope("FE80::1%AWDL0"));
    EXPECT_TRUE(hasPeerToPeerScope("fe80::1%llw0"));
    EXPECT_FALSE(hasPeerToPeerScope("fe80::1%en0"));
    // With several percent signs, the en0 after the first one does not settle the answer.
    EXPECT_TRUE(hasPeerToPeerScope("fe80::1%en0%%Awdl0"));
}

TEST(ConnectionPathEvidence, RemoteAddressFactsAndPathReading) {
    EXPECT_EQ(ConnectionPathEvidence::remoteAddressFacts(std::nullopt), RemoteAddressFacts{});
    EXPECT_EQ(ConnectionPathEvidence::remoteAddressFacts(ConnectionEndpoint::service("A", "_x._tcp")),
              RemoteAddressFacts{});
    // A host kept as a name is still judged by its text, so the facts match those of a parsed
    // address: link-local, with scope en5. A missing endpoint or a service gives the default
    // facts.
    EXPECT_EQ(ConnectionPathEvidence::remoteAddressFacts(ConnectionEndpoint::hostName("fe80::2%en5", 9001)),
              (RemoteAddressFacts{true, std::string("en5")}));
    EXPECT_EQ(ConnectionPathEvidence::remoteAddressFacts(ConnectionEndpoint::hostPort("fe80::2%eth1", 9001)),
              (RemoteAddressFacts{true, std::string("eth1")}));
    EXPECT_EQ(ConnectionPathEvidence::remoteAddressFacts(ConnectionEndpoint::hostPort("169.254.1.2", 9001)),
              (RemoteAddressFacts{true, std::nullopt}));
    EXPECT_EQ(ConnectionPathEvidence::remoteAddressFacts(ConnectionEndpoint::hostPort("10.0.0.1", 9001)),
              (RemoteAddressFacts{false, std::nullopt}));

    NetworkPath path;
    path.availableInterfaces = {{"eth1", InterfaceType::wiredEthernet}, {"wlan0", InterfaceType::wifi}};
    // The path has no remote endpoint of its own yet, so the one passed in supplies the link-local
    // fact and the scope eth1.
    auto evidence =
        ConnectionPathEvidence::fromPath(path, ConnectionEndpoint::hostPort("fe80::9%eth1", 9001), /*peerIsComputer=*/true);
    EXPECT_EQ(evidence, (ConnectionPathEvidence{{"eth1", "wlan0"}, true, false, false, true, std::string("eth1"), true}));
    path.remoteEndpoint = ConnectionEndpoint::hostPort("10.0.0.2", 9001);  // the path's own endpoint wins
    EXPECT_FALSE(ConnectionPathEvidence::fromPath(path, ConnectionEndpoint::hostPort("fe80::9", 1), true).remoteIsLinkLocal);
}

// Answers from a fixed list and notes each question. The order and number of questions show which
// interfaces were looked at and where the search stopped.
class RecordingChecker final : public HostToHostCableInterfaceChecking {
public:
    explicit RecordingChecker(std::vector<std::string> accepted) : accepted_(std::move(accepted)) {}
    bool isHostToHostCableInterface(const std::string& name) const override {
        asked.push_back(name);
        return std::find(accepted_.begin(), accepted_.end(), name) != accepted_.end();
    }
    // Mutable because the interface's query method is const but has to log its argument.
    mutable std::vector<std::string> asked;

private:
    std::vector<std::string> accepted_;
};

TEST(ConnectionPathEvidence, DirectCableTest) {
    // Builds evidence that meets every condition apart from the interfaces, so each variant below
    // changes a single field and a false result can be put down to that field.
    auto lanFromComputer = [](Names names, std::optional<std::string> scope) {
        return ConnectionPathEvidence{std::move(names), false, false, false, true, std::move(scope), true};
    };
    struct Row {
        std::string name;
        R route;
        ConnectionPathEvidence evidence;
        Names accepted;
        bool expected;
        Names asked;
    };
    auto notComputer = lanFromComputer({"en5"}, std::nullopt);
    notComputer.peerIsComputer = false;
    auto wifi = lanFromComputer({"en5"}, std::nullopt);
    wifi.usesWiFi = true;
    auto notLinkLocal = lanFromComputer({"en5"}, std::nullopt);
    notLinkLocal.remoteIsLinkLocal = false;
    // When the remote address has a scope, only that interface is asked about; without one, all
    // interfaces must be accepted and the first refusal ends the search. With en5 and en7
    // accepted, the questions stop at en6. Tunnel and loopback names are turned down before the
    // checker is asked, even where the row would accept them. An empty interface list is false and
    // does not pass as "all accepted".
    const Row rows[] = {
        {"scope asked alone", R::lan, lanFromComputer({"en5", "en6"}, "bridge0"), {"bridge0"}, true, {"bridge0"}},
        {"scope refused", R::lan, lanFromComputer({"en5"}, "bridge0"), {"en5"}, false, {"bridge0"}},
        {"tunnel scope", R::lan, lanFromComputer({"en5"}, "utun2"), {"utun2", "en5"}, false, {}},
        {"loopback scope", R::lan, lanFromComputer({"en5"}, "lo0"), {"lo0", "en5"}, false, {}},
        {"linux tunnel", R::lan, lanFromComputer({"wg0"}, std::nullopt), {"wg0"}, false, {}},
        {"all interfaces accepted", R::lan, lanFromComputer({"en5", "en6"}, std::nullopt), {"en5", "en6"}, true,
         {"en5", "en6"}},
        {"first refusal ends", R::lan, lanFromComputer({"en5", "en6", "en7"}, std::nullopt), {"en5", "en7"}, false,
         {"en5", "en6"}},
        {"no interfaces", R::lan, lanFromComputer({}, std::nullopt), {}, false, {}},
        {"not a Mac", R::lan, notComputer, {"en5"}, false, {}},
        {"wi-fi", R::lan, wifi, {"en5"}, false, {}},
        {"not link-local", R::lan, notLinkLocal, {"en5"}, false, {}},
        {"not lan", R::remote, lanFromComputer({"en5"}, std::nullopt), {"en5"}, false, {}},
    };
    for (const auto& r : rows) {
        // A new checker for each row, so that asked starts empty.
        RecordingChecker checker(r.accepted);
        EXPECT_EQ(ConnectionPathEvidence::isDirectCable(r.route, r.evidence, checker), r.expected) << r.name;
        EXPECT_EQ(checker.asked, r.asked) << r.name;
    }
}

TEST(ConnectionRoute, LabelsAndStatusTexts) {
    const ConnectionPathDescription cable{R::lan, true};
    EXPECT_EQ(connectionRouteDisplayLabel(R::lan, cable), "Thunderbolt");
    // The cable flag changes the label of a lan route only; usb keeps its own name.
    EXPECT_EQ(connectionRouteDisplayLabel(R::usb, cable), "USB");
    EXPECT_EQ(connectionRouteDisplayLabel(R::remote, std::nullopt), "Remote");
    EXPECT_EQ(connectionRouteDisplayLabel(std::nullopt, cable), std::nullopt);

    using K = ActiveConnectionStatus::Kind;
    EXPECT_EQ(activeConnectionText({K::route, cable}), "Thunderbolt");
    EXPECT_EQ(activeConnectionText({K::route, {R::relay, false}}), "Relay");
    EXPECT_EQ(activeConnectionText({K::connecting, {}}), "Connecting\u2026");
    EXPECT_EQ(activeConnectionText({K::notConnected, {}}), "Not Connected");
    EXPECT_EQ(activeConnectionText({K::unknown, {}}), "Unknown");
    EXPECT_EQ(routeKindDescription({K::unknown, {}}), std::nullopt);
    EXPECT_EQ(routeKindDescription({K::route, cable}), "A Thunderbolt cable between the two computers.");
    EXPECT_EQ(routeKindDescription({K::route, {R::awdl, false}}),
              "A direct Wi-Fi link between the devices (AWDL), no router in between.");
    EXPECT_EQ(routeKindDescription({K::route, {R::relay, false}}), "Another network, through Velkora Relay.");

    // Every route must survive the trip through its raw text. The lookup does not accept "lan", so
    // raw values cannot be typed in freely.
    for (auto r : {R::usb, R::awdl, R::lan, R::remote, R::relay}) EXPECT_EQ(connectionRouteFromRaw(rawValue(r)), r);
    EXPECT_EQ(connectionRouteFromRaw("lan"), std::nullopt);
    // For the unknown kind the path description takes no part in equality, so leftover details do
    // not make two such states differ.
    EXPECT_EQ((ActiveConnectionStatus{K::unknown, cable}), (ActiveConnectionStatus{K::unknown, {}}));
}

}  // namespace
}  // namespace velkora

#include "transport/policy/ConnectionPathUpdate.h"

namespace velkora {
namespace {

// Says yes to every interface, so a false cable flag below must come from another condition.
class AcceptAll final : public HostToHostCableInterfaceChecking {
public:
    bool isHostToHostCableInterface(const std::string&) const override { return true; }
};

TEST(ConnectionPathUpdate, RouteCableAndCostOfOnePathUpdate) {
    AcceptAll cable;
    NetworkPath cablePath;
    cablePath.availableInterfaces = {{"thunderbolt0", InterfaceType::wiredEthernet}};
    // The path names no remote endpoint, so the one passed here supplies remoteHost and the
    // link-local scope. The route is lan, and the cable flag then turns the label into
    // Thunderbolt.
    auto fromComputer = ConnectionPathUpdate::evaluate(cablePath, ConnectionEndpoint::hostPort("fe80::2%thunderbolt0", 9001),
                                                  false, false, /*peerIsComputer=*/true, cable);
    EXPECT_EQ(fromComputer.remoteHost, "[fe80::2%thunderbolt0]:9001");
    EXPECT_EQ(fromComputer.description, (ConnectionPathDescription{ConnectionRoute::lan, true}));
    EXPECT_EQ(fromComputer.cost.reachability, NetworkCost::Reachability::local);
    EXPECT_EQ(connectionRouteDisplayLabel(fromComputer.description.route, fromComputer.description), "Thunderbolt");

    NetworkPath tailnet;
    tailnet.availableInterfaces = {{"tailscale0", InterfaceType::other}};
    tailnet.remoteEndpoint = ConnectionEndpoint::hostPort("100.101.1.2", 9001);
    auto remote = ConnectionPathUpdate::evaluate(tailnet, std::nullopt, false, false, true, cable);
    // Even with a checker that accepts everything the cable flag stays false, because the route is
    // remote.
    EXPECT_EQ(remote.description, (ConnectionPathDescription{ConnectionRoute::remote, false}));
    EXPECT_EQ(remote.cost, (NetworkCost::EndpointReport{NetworkCost::Reachability::remote, NetworkCost::Interface::tunnel,
                                                        {NetworkCost::Cost::unknown, NetworkCost::Confidence::low}}));

    NetworkPath loopback;
    loopback.availableInterfaces = {{"lo", InterfaceType::loopback}};
    // A loopback interface is enough, whatever the host, and so is a loopback host on an empty
    // path. A true third argument overrules both.
    EXPECT_TRUE(receiverConnectionIsUSB(loopback, "10.0.0.1:1", false));
    EXPECT_FALSE(receiverConnectionIsUSB(loopback, "127.0.0.1:53001", true));
    EXPECT_TRUE(receiverConnectionIsUSB(NetworkPath{}, "[::1]:9001", false));
    EXPECT_TRUE(receiverConnectionIsUSB(NetworkPath{}, "localhost:9001", false));
    EXPECT_FALSE(receiverConnectionIsUSB(NetworkPath{}, "192.168.1.2:9001", false));
}

}  // namespace
}  // namespace velkora
