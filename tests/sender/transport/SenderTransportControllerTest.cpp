// The controller's behaviour against a recorded session, a scripted connection and virtual time: the
// ready sequence, path and cost reporting with the route epoch, viability of a direct link, sends and
// their completions, redials and stop, and the cable-path probe rounds with the migration they end in.
#include <gtest/gtest.h>

#include <thread>

#include "Fakes.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "transport/sender/CableCandidateSelection.h"
#include "transport/policy/RelayRoutes.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

class CountingInjector final : public InputInjector {
public:
    void releaseAll() override { ++releases; }
    int releases = 0;
};

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MainActor::install(&main);
        interfaces.types = {{"wlan0", InterfaceType::wifi}, {"eth0", InterfaceType::wiredEthernet}};
        interfaces.entries = {{"wlan0", true, true, false, false, 0x0a000002u, 0xffffff00u}};
        session->currentTransport = tcpTransport();
        environment.interfaces = &interfaces;
        environment.metered = &metered;
        environment.defaults = &defaults;
        environment.makePathMonitor = hub.factory();
        environment.linkLocalScopes = [this] { return scopes; };
        environment.wifiInterfaceNames = [] { return std::set<std::string>{"wlan0"}; };
        environment.dialProbe = [this](const std::string& host, uint16_t port, const TLSSessionConfig&) {
            EXPECT_EQ(port, 9001);
            auto probe = std::make_shared<FakeConnection>(host);
            probes.emplace_back(host, probe);
            return probe;
        };
        status.onTransportPath = [this](ConnectionRoute route) { reports.push_back("path:" + std::string(rawValue(route))); };
        status.onTransportPathDescription = [this](ConnectionPathDescription d) {
            reports.push_back(std::string("description:") + (d.isDirectCable ? "cable" : "other"));
        };
        controller = SenderTransportController::create(queue, "Studio", status, environment);
        controller->setDelegate(session);
    }
    void TearDown() override {
        stopOnQueue();
        MainActor::install(nullptr);
    }

    void stopOnQueue() {
        queue.post([c = controller] { c->stop(); });
        queue.drain();
    }
    // Adopts `connection` and reports it ready, as the session's state handler does.
    std::string makeReady(const std::shared_ptr<FakeConnection>& connection) {
        ::testing::internal::CaptureStdout();
        controller->adoptConnection(connection);
        controller->handleConnectionReady(connection, *session->currentTransport);
        queue.drain();
        main.drain();
        return ::testing::internal::GetCapturedStdout();
    }

    ManualScheduler queue;
    ManualExecutor main;
    SenderTransportEnvironment environment;
    SenderTransportStatus status;
    MonitorHub hub;
    FakeInterfaces interfaces;
    FixedMetered metered;
    MemoryDefaults defaults;
    std::vector<std::string> scopes;
    std::vector<std::pair<std::string, std::shared_ptr<FakeConnection>>> probes;
    std::vector<std::string> reports;
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
    std::shared_ptr<SenderTransportController> controller;
};

TEST_F(ControllerTest, ReadyTellsTheSessionStartsTheReceiveLoopAndReportsThePath) {
    auto connection = std::make_shared<FakeConnection>();
    connection->path = pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.20");
    std::string out = makeReady(connection);

    EXPECT_NE(out.find("connection ready to Studio"), std::string::npos);
    // Addresses are redacted by the log itself.
    EXPECT_NE(out.find("connection path to Studio: eth0 route=LAN label=LAN direct=false local=192.x.x.x:50000 "
                       "remote=192.x.x.x:9001 gateways= expensive=false constrained=false"),
              std::string::npos)
        << out;
    EXPECT_EQ(session->events, (std::vector<std::string>{"transportDidConnect", "receiveLoop"}));
    EXPECT_EQ(connection->reads, std::vector<size_t>{4});
    EXPECT_EQ(reports, (std::vector<std::string>{"path:LAN", "description:other"}));
    EXPECT_TRUE(controller->connectionReady());
    EXPECT_EQ(controller->routeEpochValue(), 1u);
    EXPECT_EQ(controller->activeProtocol(), NetworkTransportProtocol::tcp);
    EXPECT_FALSE(controller->isProbing()) << "a wired LAN path does not probe";
}

TEST_F(ControllerTest, AReceiverIsTheNetworksHostWhenItIsAGatewayOfThePath) {
    struct Row {
        const char* what;
        std::string remote;
        std::vector<std::string> gateways;
        bool hosts;
        const char* logged;
    };
    const Row rows[] = {
        {"the receiver is the default gateway", "172.20.10.1", {"172.20.10.1"}, true,
         "gateways=172.x.x.x expensive=false constrained=false receiverHostsNetwork=true"},
        {"one of two gateways, IPv6 link-local with a zone", "fe80::1%wlan0", {"10.0.0.1", "fe80::1"}, true,
         "receiverHostsNetwork=true"},
        {"another host on the network", "192.168.1.20", {"192.168.1.1"}, false, "expensive=false constrained=false\n"},
        {"no gateways known", "192.168.1.20", {}, false, "gateways= expensive=false constrained=false\n"},
    };
    for (const auto& row : rows) {
        controller = SenderTransportController::create(queue, "Studio", status, environment);
        controller->setDelegate(session);
        auto connection = std::make_shared<FakeConnection>();
        connection->path = pathOver("wlan0", InterfaceType::wifi, row.remote);
        for (const auto& gateway : row.gateways) connection->path->gateways.push_back(ConnectionEndpoint::hostPort(gateway, 0));
        EXPECT_FALSE(controller->receiverHostsNetwork()) << row.what << ": no connection yet";
        const std::string out = makeReady(connection);
        EXPECT_EQ(controller->receiverHostsNetwork(), row.hosts) << row.what;
        EXPECT_NE(out.find(row.logged), std::string::npos) << row.what << "\n" << out;
        stopOnQueue();
    }
}

TEST_F(ControllerTest, ReadyOfAnotherConnectionOrAfterStopDoesNothing) {
    auto live = std::make_shared<FakeConnection>(), other = std::make_shared<FakeConnection>();
    controller->adoptConnection(live);
    ::testing::internal::CaptureStdout();
    controller->handleConnectionReady(other, *session->currentTransport);
    stopOnQueue();
    stopOnQueue();  // twice is harmless
    controller->handleConnectionReady(live, *session->currentTransport);
    queue.drain();
    main.drain();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(session->events.empty());
    EXPECT_FALSE(controller->connectionReady());
    EXPECT_FALSE(controller->activeProtocol().has_value());
    EXPECT_GE(live->cancelCount, 1) << "stop closes the live connection";
}

TEST_F(ControllerTest, RouteEpochMovesOnlyWhenRouteOrCostChanges) {
    auto connection = std::make_shared<FakeConnection>();
    connection->path = pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.20");
    makeReady(connection);
    ASSERT_EQ(controller->routeEpochValue(), 1u);

    struct Step {
        const char* what;
        NetworkPath path;
        uint64_t epoch;
    };
    const Step steps[] = {
        {"the same route and cost on another port", pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.21"), 1},
        {"the cost alone", pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.21", true), 2},
        {"the route alone", pathOver("tun0", InterfaceType::other, "192.168.1.21", true), 3},
        {"nothing", pathOver("tun0", InterfaceType::other, "192.168.1.21", true), 3},
    };
    for (const auto& step : steps) {
        connection->path = step.path;
        ::testing::internal::CaptureStdout();
        hub.changed();
        queue.drain();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(controller->routeEpochValue(), step.epoch) << step.what;
    }
    EXPECT_EQ(controller->currentRoute(), ConnectionRoute::remote);
    ASSERT_TRUE(controller->currentPathCost());
    EXPECT_TRUE(controller->currentPathCost()->expensive);
}

TEST_F(ControllerTest, PathUpdatesBeforeReadyAndOfOldConnectionsAreIgnored) {
    auto first = std::make_shared<FakeConnection>();
    first->path = pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.20");
    makeReady(first);
    const uint64_t epoch = controller->routeEpochValue();
    controller->prepareRedial();
    auto second = std::make_shared<FakeConnection>();
    controller->adoptConnection(second);
    first->path = pathOver("tun0", InterfaceType::other, "10.0.0.1", true);
    second->path = first->path;
    hub.changed();
    queue.drain();
    EXPECT_EQ(controller->routeEpochValue(), epoch);
    EXPECT_EQ(controller->currentRoute(), ConnectionRoute::lan);
}

TEST_F(ControllerTest, DirectLinkAndItsLossOfViability) {
    struct Case {
        const char* what;
        SenderTransport transport;
        std::optional<std::string> device;
        NetworkPath path;
        bool direct;
    };
    const Case cases[] = {
        {"Mac over a wired link-local address", tcpTransport("169.254.3.4"), "Mac",
         pathOver("eth0", InterfaceType::wiredEthernet, "169.254.3.4"), true},
        {"another device kind", tcpTransport("169.254.3.4"), "iPad",
         pathOver("eth0", InterfaceType::wiredEthernet, "169.254.3.4"), false},
        {"before the hello", tcpTransport("169.254.3.4"), std::nullopt,
         pathOver("eth0", InterfaceType::wiredEthernet, "169.254.3.4"), false},
        {"USB", usbTransport(), "Mac", pathOver("eth0", InterfaceType::wiredEthernet, "169.254.3.4"), false},
        {"over Wi-Fi", tcpTransport("169.254.3.4"), "Mac", pathOver("wlan0", InterfaceType::wifi, "169.254.3.4"), false},
        {"a routable address", tcpTransport(), "Mac", pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.20"), false},
    };
    for (const auto& c : cases) {
        SetUp();
        session->currentTransport = c.transport;
        session->device = c.device;
        auto connection = std::make_shared<FakeConnection>();
        connection->path = c.path;
        makeReady(connection);
        controller->updateDirectLink(connection, c.transport, c.device);
        EXPECT_EQ(controller->currentPathDirectLink(), c.direct) << c.what;

        session->events.clear();
        connection->viable = false;
        hub.changed();
        queue.drain();
        EXPECT_EQ(session->events, c.direct ? std::vector<std::string>{"loss:path no longer viable"} : std::vector<std::string>{})
            << c.what;
        stopOnQueue();
    }
}

TEST_F(ControllerTest, SendRunsEachCompletionOnceOnTheQueueAndRefusesWithoutAReadyConnection) {
    auto connection = std::make_shared<FakeConnection>();
    int early = 0;
    EXPECT_FALSE(controller->send(TransportChannel::video, "x", [&](auto) { ++early; }));
    controller->adoptConnection(connection);
    EXPECT_FALSE(controller->send(TransportChannel::video, "x", [&](auto) { ++early; })) << "adopted, not ready";
    makeReady(connection);

    std::vector<std::optional<std::string>> results;
    ASSERT_TRUE(controller->send(TransportChannel::video, "one", [&](auto e) { results.push_back(e); }));
    ASSERT_TRUE(controller->send(TransportChannel::audio, "two", [&](auto e) { results.push_back(e); }));
    EXPECT_EQ(connection->sent, (std::vector<std::string>{"one", "two"}));
    std::thread network([&] {
        connection->completions[0](std::nullopt);
        connection->completions[1](std::string("broken pipe"));
    });
    network.join();
    EXPECT_TRUE(results.empty()) << "completions wait for the queue";
    queue.drain();
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt, std::string("broken pipe")}));

    connection->acceptsSends = false;
    EXPECT_FALSE(controller->send(TransportChannel::control, "refused by the connection", [&](auto) { ++early; }));
    connection->acceptsSends = true;
    const uint64_t generation = controller->dialGeneration();
    EXPECT_EQ(controller->prepareRedial(), generation + 1);
    EXPECT_FALSE(controller->send(TransportChannel::control, "after redial", [&](auto) { ++early; }));
    EXPECT_GE(connection->cancelCount, 1);
    queue.drain();
    EXPECT_EQ(early, 0) << "a refused send never runs its completion";
    EXPECT_EQ(connection->sent.size(), 2u);
}

TEST_F(ControllerTest, SendFromAnyQueueKeepsOrderWithQueuedWork) {
    auto connection = std::make_shared<FakeConnection>();
    makeReady(connection);
    queue.post([&] {
        controller->send(TransportChannel::control, "queued first", {});
        controller->sendFromAnyQueue(TransportChannel::control, "in place", {});
        controller->send(TransportChannel::control, "after", {});
    });
    std::thread other([&] { controller->sendFromAnyQueue(TransportChannel::control, "from elsewhere", {}); });
    other.join();
    EXPECT_TRUE(connection->sent.empty());
    queue.drain();
    EXPECT_EQ(connection->sent, (std::vector<std::string>{"queued first", "in place", "after", "from elsewhere"}));
}

TEST_F(ControllerTest, AdoptingAnotherConnectionClosesTheOneItReplaces) {
    auto first = std::make_shared<FakeConnection>(), second = std::make_shared<FakeConnection>();
    controller->adoptConnection(first);
    controller->adoptConnection(first);
    EXPECT_EQ(first->cancelCount, 0);
    controller->adoptConnection(second);
    EXPECT_EQ(first->cancelCount, 1);
    EXPECT_EQ(controller->connection(), second);
}

TEST_F(ControllerTest, StopFromAnotherThreadWaitsForTheQueue) {
    SerialQueue real("sender.video");
    SenderTransportEnvironment environment;
    environment.interfaces = &interfaces;
    environment.metered = &metered;
    environment.makePathMonitor = hub.factory();
    auto onReal = SenderTransportController::create(real, "Studio", {}, environment);
    auto connection = std::make_shared<FakeConnection>();
    real.sync([&] { onReal->adoptConnection(connection); });
    onReal->stop();
    EXPECT_EQ(connection->cancelCount, 1) << "stop has run when it returns";
    real.sync([&] { onReal->stop(); });  // on the queue: in place, no deadlock
    EXPECT_EQ(connection->cancelCount, 1);
}

TEST_F(ControllerTest, RelayRouteOnlyForRegisteredLoopbackPortsAndNeverOverUSB) {
    RelayRoutes::shared().setEntry(47001, {"relay-1", "_velkora._tcp"});
    struct Case {
        const char* what;
        SenderTransport transport;
        std::string remote;
        ConnectionRoute route;
    };
    const Case cases[] = {
        {"registered port", tcpTransport("127.0.0.1"), "127.0.0.1", ConnectionRoute::relay},
        {"USB to the same port", usbTransport(), "127.0.0.1", ConnectionRoute::usb},
    };
    for (const auto& c : cases) {
        SetUp();
        session->currentTransport = c.transport;
        auto connection = std::make_shared<FakeConnection>("127.0.0.1", 47001);
        connection->path = pathOver("lo", InterfaceType::loopback, c.remote);
        connection->path->remoteEndpoint = ConnectionEndpoint::hostPort(c.remote, 47001);
        makeReady(connection);
        EXPECT_EQ(controller->currentRoute(), c.route) << c.what;
        stopOnQueue();
    }
    RelayRoutes::shared().removeEntry(47001);

    struct PortCase {
        const char* text;
        std::optional<uint16_t> port;
    };
    for (const auto& c : {PortCase{"127.0.0.1:9001", 9001}, PortCase{"[::1]:80", 80}, PortCase{"::1.65535", 65535},
                          PortCase{"localhost:1", 1}, PortCase{"127.0.0.1:65536", std::nullopt},
                          PortCase{"127.0.0.1:", std::nullopt}, PortCase{"127.0.0.1:9x", std::nullopt},
                          PortCase{"10.0.0.1:9001", std::nullopt}})
        EXPECT_EQ(RelayRoutes::loopbackPort(c.text), c.port) << c.text;
}

// ---- cable-path probes ------------------------------------------------------------------------------

class ProbeTest : public ControllerTest {
protected:
    // A session on Wi-Fi whose receiver advertised one routable and one link-local address.
    std::shared_ptr<FakeConnection> onWiFi() {
        scopes = {"eth0", "wlan0"};
        session->addrs = {"192.168.1.20", "fe80::2"};
        auto connection = std::make_shared<FakeConnection>();
        connection->path = pathOver("wlan0", InterfaceType::wifi, "192.168.1.20");
        makeReady(connection);
        return connection;
    }
    std::string advance(Duration by) {
        ::testing::internal::CaptureStdout();
        queue.advance(by);
        return ::testing::internal::GetCapturedStdout();
    }
    std::shared_ptr<FakeConnection> probe(const std::string& host) {
        for (auto& [h, p] : probes)
            if (h == host) return p;
        return nullptr;
    }
};

TEST_F(ProbeTest, RoundsStartAfterTwoSecondsAndRepeatEveryTenOnlyWhenIdle) {
    onWiFi();
    EXPECT_TRUE(controller->isProbing());
    EXPECT_TRUE(probes.empty());
    std::string out = advance(2s);
    EXPECT_NE(out.find("probing 3 candidate cable paths (direct 1, fe80 scopes eth0,wlan0) — repeats every 10s"),
              std::string::npos)
        << out;
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].first, "192.168.1.20");
    EXPECT_EQ(probes[1].first, "fe80::2%eth0");
    EXPECT_EQ(probes[2].first, "fe80::2%wlan0");
    for (auto& [host, p] : probes) EXPECT_TRUE(p->started) << host;

    // A wrong key or a refusal fails quietly; the rest expire 3 s after the round started.
    probe("fe80::2%eth0")->enter(SenderTransportConnection::State::failed, SenderTransportConnection::Failure{"refused", true, 0});
    out = advance(1s);
    EXPECT_EQ(out, "");
    EXPECT_EQ(probe("fe80::2%eth0")->cancelCount, 1);
    advance(2s);
    EXPECT_EQ(probe("192.168.1.20")->cancelCount, 1);
    EXPECT_EQ(probe("fe80::2%wlan0")->cancelCount, 1);
    EXPECT_EQ(session->events, (std::vector<std::string>{"transportDidConnect", "receiveLoop"}));

    // The next tick runs a round with the same candidates and does not log them again.
    out = advance(7s);
    EXPECT_EQ(probes.size(), 6u);
    EXPECT_EQ(out, "");

    // A tick while that round has probes outstanding starts nothing.
    probes.clear();
    queue.post([&] { controller->runProbeRound(false); });
    advance(1s);
    EXPECT_TRUE(probes.empty());
}

TEST_F(ProbeTest, ReadyProbeOverWiFiIsDroppedAndOneOverCableMigratesTheSession) {
    auto injector = std::make_shared<CountingInjector>();
    session->injector = injector;
    auto wifi = onWiFi();
    advance(2s);
    auto overWiFi = probe("192.168.1.20");
    overWiFi->path = pathOver("wlan0", InterfaceType::wifi, "192.168.1.20");
    overWiFi->enter(SenderTransportConnection::State::ready);
    advance(0s);
    EXPECT_EQ(overWiFi->cancelCount, 1);
    EXPECT_EQ(controller->connection(), wifi);

    const uint64_t generation = controller->dialGeneration();
    auto cable = probe("fe80::2%eth0");
    cable->path = pathOver("eth0", InterfaceType::wiredEthernet, "fe80::2%eth0");
    cable->enter(SenderTransportConnection::State::ready);
    std::string out = advance(0s);
    main.drain();

    EXPECT_NE(out.find("cable path answered (eth0) — migrating the session off WiFi"), std::string::npos) << out;
    EXPECT_EQ(controller->connection(), cable);
    EXPECT_EQ(controller->dialGeneration(), generation + 1);
    EXPECT_EQ(injector->releases, 1);
    EXPECT_FALSE(wifi->hasHandler());
    EXPECT_EQ(wifi->cancelCount, 1) << "the Wi-Fi connection is closed, not just released";
    EXPECT_EQ(probe("fe80::2%wlan0")->cancelCount, 1) << "the other probes end with the round";
    EXPECT_FALSE(controller->isProbing()) << "the wired path does not probe";
    EXPECT_EQ(controller->currentRoute(), ConnectionRoute::lan);
    EXPECT_EQ(session->events,
              (std::vector<std::string>{"transportDidConnect", "receiveLoop", "transportDidConnect", "receiveLoop"}));

    // Late events of the old connection are ignored; the new one's failures reach the session.
    session->events.clear();
    wifi->enter(SenderTransportConnection::State::failed, SenderTransportConnection::Failure{"late", false, 0});
    advance(0s);
    EXPECT_TRUE(session->events.empty());
    ::testing::internal::CaptureStdout();
    cable->enter(SenderTransportConnection::State::failed, SenderTransportConnection::Failure{"Connection reset by peer", false, 104});
    queue.drain();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("connection failed: Connection reset by peer"), std::string::npos);
    EXPECT_EQ(session->events,
              (std::vector<std::string>{"invalidate:connectionFailed", "loss:failed: Connection reset by peer"}));
}

TEST_F(ProbeTest, NoProbesWithoutWiFiForUSBOrWithoutAddresses) {
    struct Case {
        const char* what;
        SenderTransport transport;
        NetworkPath path;
        std::vector<std::string> addrs;
        bool force;
        size_t probes;
    };
    const Case cases[] = {
        {"wired LAN", tcpTransport(), pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.20"), {"192.168.1.20"}, false, 0},
        {"wired LAN with forceUpgradeProbe", tcpTransport(), pathOver("eth0", InterfaceType::wiredEthernet, "192.168.1.20"),
         {"192.168.1.20"}, true, 1},
        {"USB", usbTransport(), pathOver("wlan0", InterfaceType::wifi, "127.0.0.1"), {"192.168.1.20"}, false, 0},
        {"no advertised addresses", tcpTransport(), pathOver("wlan0", InterfaceType::wifi, "192.168.1.20"), {}, false, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        probes.clear();
        defaults.setBool("forceUpgradeProbe", c.force);
        session->currentTransport = c.transport;
        session->addrs = c.addrs;
        auto connection = std::make_shared<FakeConnection>();
        connection->path = c.path;
        makeReady(connection);
        advance(4s);  // past the first tick, before the second
        EXPECT_EQ(probes.size(), c.probes) << c.what;
        stopOnQueue();
    }
}

TEST_F(ProbeTest, AWiredPathThatAppearsRestartsTheRoundAtOnce) {
    onWiFi();
    advance(0s);  // the monitor's first report: no wired path
    std::string out;
    interfaces.entries.push_back({"eth0", true, true, false, false, std::nullopt, std::nullopt});
    hub.changed();
    out = advance(0s);
    EXPECT_NE(out.find("local wired path appeared — probing cable paths now"), std::string::npos);
    EXPECT_EQ(probes.size(), 3u) << "a round runs before the first tick";
    hub.changed();
    EXPECT_EQ(advance(0s), "") << "a path that stays up starts nothing";
}

TEST_F(ProbeTest, AWiredPathAlreadyUpAtTheStartDoesNotStartARound) {
    interfaces.entries.push_back({"eth0", true, true, false, false, std::nullopt, std::nullopt});
    onWiFi();
    hub.changed();
    EXPECT_EQ(advance(1s), "");
    EXPECT_TRUE(probes.empty());
}

TEST(CableCandidateSelection, OrdersExpandsAndDeduplicatesAndRanksOnlyBeyondTheLimit) {
    using Hosts = std::vector<std::string>;
    struct Case {
        const char* name;
        Hosts addresses;
        Hosts scopes;
        size_t limit;
        Hosts hosts;
        size_t directCount;
        bool wifiAsked;
    } cases[] = {
        {"within the limit: as made, repeats included", {"FE80::1", "10.0.0.2", "fe80::1", "10.0.0.2", "169.254.1.1"},
         {"eth0", "wlan0"}, 16,
         {"10.0.0.2", "10.0.0.2", "169.254.1.1", "FE80::1%eth0", "FE80::1%wlan0", "fe80::1%eth0", "fe80::1%wlan0"}, 3, false},
        {"a link-local pair over two scopes", {"fe80::1", "169.254.3.4"}, {"en5", "en6"}, 16,
         {"169.254.3.4", "fe80::1%en5", "fe80::1%en6"}, 1, false},
        {"beyond the limit only the first of a repeat", {"FE80::1", "fe80::1"}, {"en5"}, 1, {"FE80::1%en5"}, 0, false},
        {"repeats gone, the rest fits", {"10.0.0.2", "10.0.0.2", "10.0.0.3"}, {}, 2, {"10.0.0.2", "10.0.0.3"}, 3, false},
        // Scoped on a cable and unscoped link-local first, then routable, then scoped on Wi-Fi.
        {"ranked", {"10.0.0.2", "10.0.0.3", "169.254.1.1", "fe80::1"}, {"wlan0", "eth0"}, 3,
         {"10.0.0.2", "169.254.1.1", "fe80::1%eth0"}, 3, true},
        {"a first group of five digits is routable", {"10.0.0.2", "fe801::", "fe9", "feb0::2"}, {}, 2,
         {"10.0.0.2", "feb0::2"}, 4, true},
    };
    for (const Case& c : cases) {
        bool wifiAsked = false;
        auto result = CableCandidateSelection::candidates(c.addresses, c.scopes, c.limit, [&] {
            wifiAsked = true;
            return std::set<std::string>{"wlan0"};
        });
        Hosts hosts;
        for (auto& candidate : result.candidates) hosts.push_back(candidate.host);
        EXPECT_EQ(hosts, c.hosts) << c.name;
        EXPECT_EQ(result.directCount, c.directCount) << c.name;
        EXPECT_EQ(wifiAsked, c.wifiAsked) << c.name << ": the Wi-Fi names are only needed to rank";
    }
}

TEST(CableCandidateSelection, LinkLocalTexts) {
    for (const char* text : {"169.254.10.2", "FE80::1", "fe80", "feb0::2", "fe8a:1::"})
        EXPECT_TRUE(CableCandidateSelection::isLinkLocal(text)) << text;
    for (const char* text : {"fec0::1", "fe801::", "fe9", "10.0.0.1", "169.25.1.1"})
        EXPECT_FALSE(CableCandidateSelection::isLinkLocal(text)) << text;
}

}  // namespace
