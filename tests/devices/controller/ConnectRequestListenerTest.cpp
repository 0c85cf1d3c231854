// The connect-request listener on loopback: real TLS clients, a manually driven main actor for the
// deadlines and the intent wait.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "devices/connect/ConnectRequestListener.h"
#include "wire/RemoteConnectRequestPolicy.h"
#include "pairing/remote/RemoteKnock.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/LoopbackTcp.h"
#include "support/LoopbackTlsDial.h"
#include "support/ManualScheduler.h"
#include "support/TlsTestIdentities.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

std::string frame(std::string_view body) {
    uint32_t n = uint32_t(body.size());
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + std::string(body);
}

TEST(RemoteConnectRequestPolicy, OnlyAWellFormedManualRequestIsManual) {
    using I = SessionInvitationIntent;
    struct Case {
        std::optional<std::string> bytes;
        I expected;
    } cases[] = {
        {frame(R"({"type":"remoteConnectRequest","intent":"manual"})"), I::manual},
        {RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), I::manual},
        {frame(R"({"type":"remoteConnectRequest","intent":"automatic"})"), I::automatic},
        {frame(R"({"type":"remoteConnectRequest","intent":"Manual"})"), I::automatic},
        {frame(R"({"type":"remoteConnectRequest"})"), I::automatic},
        {frame(R"({"type":"knock","intent":"manual"})"), I::automatic},
        {frame(R"(["remoteConnectRequest","manual"])"), I::automatic},
        {frame(R"({"type":"remoteConnectRequest","intent":"manual")"), I::automatic},
        {frame(R"({"type":"remoteConnectRequest","intent":"manual"})") + " ", I::automatic},  // length counts less
        {frame(R"({"type":"remoteConnectRequest","intent":"manual","pad":")" + std::string(200, 'x') + "\"}"), I::automatic},
        {std::string("\0\0\0\0", 4), I::automatic},
        {std::string("\0\0\0", 3), I::automatic},
        {std::nullopt, I::automatic},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> view;
        if (c.bytes) view = *c.bytes;
        EXPECT_EQ(RemoteConnectRequestPolicy::decode(view), c.expected) << (c.bytes ? c.bytes->substr(4) : "none");
    }
    std::string biggest = R"({"type":"remoteConnectRequest","intent":"manual","pad":")";
    biggest += std::string(252 - biggest.size() - 2, 'x') + "\"}";
    ASSERT_EQ(biggest.size(), 252u);
    EXPECT_EQ(RemoteConnectRequestPolicy::decode(frame(biggest)), I::manual) << "252 bytes of body are read";
}

int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

class ConnectRequestListenerTest : public ::testing::Test {
protected:
    // The listener's last jobs (its stop among them) run before the queues they refer to go.
    ~ConnectRequestListenerTest() override {
        listener.reset();
        net.sync([] {});
        client.sync([] {});
    }

    void build() {
        // What an earlier test left in its handshakes has ended by now.
        ASSERT_TRUE(pump([&] { return slots.used() == 0; }));
        pins[keyOf(peer)] = "P";
        ConnectRequestListener::Environment env;
        env.queue = &net;
        env.main = &main;
        env.address = "127.0.0.1";
        env.port = port;
        env.preAuthSlots = &slots;
        env.identity = [this] { return host; };
        env.pinnedKeys = [this] {
            std::vector<std::string> keys;
            for (auto& [key, peerID] : pins) keys.push_back(key);
            keys.insert(keys.end(), ambiguous.begin(), ambiguous.end());
            return keys;
        };
        env.peerOfKey = [this](const std::string& key) -> std::optional<std::string> {
            auto it = pins.find(key);
            if (it == pins.end()) return std::nullopt;
            return it->second;
        };
        env.relayEntry = [this](uint16_t) { return relay; };
        env.relayIDOfPeer = [](const std::string& peerID) -> std::optional<std::string> { return "relay-of-" + peerID; };
        env.onRequest = [this](ConnectRequest request) { requests.push_back(std::move(request)); };
        env.interfaces = &interfaces;
        listener = std::make_unique<ConnectRequestListener>(std::move(env));
        listener->start();
        port = listener->boundPort();
    }

    // Runs the main actor's jobs until `done` holds, for up to 10 s of real time.
    bool pump(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            main.drain();
            if (done()) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // A pinned TLS client of `identity`; waits until its handshake ended one way or another.
    std::shared_ptr<TlsConnection> dial(const std::shared_ptr<const TlsIdentity>& identity, TlsConnection::State* ended = nullptr) {
        auto dialled = dialPinned(client, identity, keyOf(host), port);
        if (ended) *ended = dialled.state;
        return dialled.connection;
    }

    // A plain TCP connection from `source` (127.0.0.1 unless told) that has sent nothing.
    int bareTcp(uint32_t source = INADDR_LOOPBACK) {
        int fd = tcpToLoopback(port, source);
        EXPECT_GE(fd, 0) << "no TCP connection to the listener";
        return fd;
    }
    // Whether the listener closed `fd` (an end of stream, or a reset when it left a byte unread).
    static bool closed(int fd) {
        char byte;
        return ::recv(fd, &byte, 1, 0) <= 0;
    }
    // Whether the listener has closed `fd` already, without waiting.
    static bool closedNow(int fd) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 1;
    }
    // One that has sent the first byte of a handshake and stalls there.
    int stalledTcp(uint32_t source) {
        int fd = bareTcp(source);
        const char first = 0x16;  // a TLS handshake record's type
        EXPECT_EQ(::send(fd, &first, 1, MSG_NOSIGNAL), 1);
        return fd;
    }

    SerialQueue net{"connectRequest.test"};
    SerialQueue client{"connectRequest.client"};
    ManualScheduler main;
    // Connections may still end on the network queue after a test; their slots go back to this one.
    static PreAuthSlots& testSlots() {
        static PreAuthSlots* slots = new PreAuthSlots(8);
        return *slots;
    }
    PreAuthSlots& slots = testSlots();
    uint16_t port = 0;
    std::shared_ptr<const TlsIdentity> host = newIdentity(), peer = newIdentity(), stranger = newIdentity();
    std::map<std::string, std::string> pins;
    std::set<std::string> ambiguous;  // pinned for several peers
    std::optional<RelayRoutes::Entry> relay;
    std::vector<ConnectRequest> requests;
    FakeInterfaces interfaces;  // set before `build`
    std::unique_ptr<ConnectRequestListener> listener;
};

InterfaceAddressEntry vpnTestAddress(const std::string& name, const std::string& address) {
    InterfaceAddressEntry entry;
    entry.name = name;
    entry.up = entry.running = true;
    entry.numericAddress = address;
    return entry;
}

TEST(ConnectRequestPath, OnlyATunnelThatHoldsTheLocalAddressIsAVPN) {
    using enum InterfaceType;
    struct Case {
        const char* name;
        std::vector<InterfaceAddressEntry> entries;
        std::map<std::string, InterfaceType> types;  // the rest are of type other, as tunnels are
        const char* localAddress;
        bool vpn;
    } cases[] = {
        {"a tun device", {vpnTestAddress("tun0", "10.8.0.2")}, {}, "10.8.0.2", true},
        {"a WireGuard link, the address IPv6-mapped", {vpnTestAddress("wg0", "10.9.0.1")}, {}, "::ffff:10.9.0.1", true},
        {"the tailnet", {vpnTestAddress("tailscale0", "100.64.0.5")}, {}, "100.64.0.5", true},
        {"wlan0 holds it though tun0 follows", {vpnTestAddress("wlan0", "192.168.1.20"), vpnTestAddress("tun0", "10.8.0.2")},
         {{"wlan0", wifi}}, "192.168.1.20", false},
        {"a tunnel's name on wired Ethernet", {vpnTestAddress("tun5", "10.1.0.2")}, {{"tun5", wiredEthernet}}, "10.1.0.2", false},
        {"another kind of interface of type other", {vpnTestAddress("br-lan", "10.2.0.1")}, {}, "10.2.0.1", false},
        {"no interface holds it", {vpnTestAddress("tun0", "10.8.0.2")}, {}, "10.8.0.3", false},
    };
    for (const auto& c : cases) {
        FakeInterfaces interfaces;
        interfaces.entries = c.entries;
        interfaces.types = c.types;
        EXPECT_EQ(connectRequestPathUsesVPN(interfaces, c.localAddress), c.vpn) << c.name;
    }
}

TEST_F(ConnectRequestListenerTest, ARequestThatCameOverATunnelSaysSo) {
    interfaces.entries = {vpnTestAddress("tun0", "127.0.0.1")};
    build();
    auto connection = dial(peer);
    connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::automatic), nullptr);
    ASSERT_TRUE(pump([&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0], (ConnectRequest{"P", SessionInvitationIntent::automatic, "127.0.0.1", true, false}));
}

TEST_F(ConnectRequestListenerTest, APinnedManualRequestIsPassedOnAndTheConnectionClosed) {
    build();
    auto connection = dial(peer);
    connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
    ASSERT_TRUE(pump([&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0], (ConnectRequest{"P", SessionInvitationIntent::manual, "127.0.0.1", false, false}));
    EXPECT_EQ(slots.used(), 0);
    std::promise<bool> closed;
    connection->receive(1, [&](Result<std::string> bytes) { closed.set_value(!bytes.ok()); });
    EXPECT_TRUE(await(closed.get_future())) << "the listener closes after the one request";
    main.advance(3s);
    EXPECT_EQ(requests.size(), 1u) << "the intent is delivered once";
}

TEST_F(ConnectRequestListenerTest, SilenceOrABadLengthCountsAsAutomatic) {
    build();
    auto silent = dial(peer);
    // Drained, the main actor then holds the handshake deadline and the 2-second intent wait.
    ASSERT_TRUE(pump([&] { return slots.used() == 0 && main.pending() >= 2; }));
    main.advance(1900ms);
    EXPECT_TRUE(requests.empty());
    main.advance(100ms);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].intent, SessionInvitationIntent::automatic);

    for (uint32_t length : {0u, 253u}) {
        auto oversized = dial(peer);
        oversized->send(std::string{char(length >> 24), char(length >> 16), char(length >> 8), char(length)}, nullptr);
        size_t before = requests.size();
        ASSERT_TRUE(pump([&] { return requests.size() == before + 1; })) << "no wait for the timer: " << length;
        EXPECT_EQ(requests.back().intent, SessionInvitationIntent::automatic);
    }
}

TEST_F(ConnectRequestListenerTest, UnpinnedOrAmbiguousClientsAreRefused) {
    build();
    TlsConnection::State state{};
    // TLS 1.3 lets the client finish first; the listener's refusal then ends the connection.
    auto refused = dial(stranger, &state);
    std::atomic<bool> refusedClosed{false};
    refused->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
    refused->receive(1, [&refusedClosed](Result<std::string>) { refusedClosed = true; });
    ASSERT_TRUE(pump([&] { return refusedClosed.load() && slots.used() == 0; })) << "the failed handshake gives its slot back";
    main.advance(3s);
    EXPECT_TRUE(requests.empty());

    // A key pinned for two peers passes the handshake but identifies nobody.
    ambiguous.insert(keyOf(stranger));
    ::testing::internal::CaptureStdout();
    auto connection = dial(stranger, &state);
    EXPECT_EQ(state, TlsConnection::State::ready);
    connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
    std::atomic<bool> closed{false};
    connection->receive(1, [&closed](Result<std::string>) { closed = true; });
    bool ended = pump([&] { return closed.load(); });
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ended) << "the listener closes the connection";
    EXPECT_NE(out.find("SECURITY: remote connect-request from unresolvable/unpinned peer rejected"), std::string::npos);
    EXPECT_TRUE(requests.empty());
}

TEST_F(ConnectRequestListenerTest, OnlyTheLeafOfAClientsChainIdentifiesIt) {
    // A paired device's certificate is no secret: anyone can send it after a leaf of their own.
    struct Case {
        const char* name;
        std::shared_ptr<const TlsIdentity> leaf, second;
        bool admitted;
    };
    const Case cases[] = {
        {"an unpinned leaf before a pinned certificate", stranger, peer, false},
        {"a pinned leaf before an unpinned certificate", peer, stranger, true},
    };
    build();
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        PinnedDialOptions options;
        options.chain = {c.second};
        auto connection = dialPinned(client, c.leaf, keyOf(host), port, options).connection;
        ASSERT_TRUE(connection) << c.name;
        connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
        std::atomic<bool> closed{false};
        connection->receive(1, [&closed](Result<std::string>) { closed = true; });
        const size_t before = requests.size();
        const bool ended = pump([&] { return closed.load() && slots.used() == 0 && (!c.admitted || requests.size() > before); });
        main.advance(3s);
        const std::string out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ended) << c.name << ": the listener closes the connection and gives its slot back";
        if (c.admitted) {
            ASSERT_EQ(requests.size(), before + 1) << c.name;
            EXPECT_EQ(requests.back().peerID, "P") << c.name;
            EXPECT_EQ(requests.back().intent, SessionInvitationIntent::manual) << c.name;
        } else {
            EXPECT_EQ(requests.size(), before) << c.name;
            // The leaf's key is checked in the handshake, before any request is read.
            EXPECT_NE(out.find("SECURITY: TLS handshake refused (the peer's key is not pinned)"), std::string::npos)
                << c.name << "\n" << out;
        }
    }
}

TEST_F(ConnectRequestListenerTest, RelayKnocksOfTheNamedPeerComeViaTheRelay) {
    struct Case {
        std::optional<RelayRoutes::Entry> relay;
        bool viaRelay;
    } cases[] = {
        {RelayRoutes::Entry{"relay-of-P", "knock"}, true},
        {RelayRoutes::Entry{"relay-of-P", "media"}, false},
        {RelayRoutes::Entry{"relay-of-Q", "knock"}, false},
        {std::nullopt, false},
    };
    build();
    for (const auto& c : cases) {
        relay = c.relay;
        requests.clear();
        auto connection = dial(peer);
        connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::automatic), nullptr);
        ASSERT_TRUE(pump([&] { return !requests.empty(); }));
        EXPECT_EQ(requests[0].viaRelay, c.viaRelay);
        EXPECT_EQ(requests[0].observedHost.has_value(), !c.viaRelay) << "the tunnel's loopback end is no source";
    }
}

TEST_F(ConnectRequestListenerTest, ANinthUnfinishedHandshakeMakesTheOldestGiveWayAndDeadlinesFreeTheSlots) {
    build();
    std::vector<int> waiting;
    // Four addresses, each within its share of two.
    for (int i = 0; i < 8; ++i) waiting.push_back(stalledTcp(INADDR_LOOPBACK + 2 + i / 2));
    ASSERT_TRUE(pump([&] { return slots.used() == 8; }));
    ::testing::internal::CaptureStdout();
    // A fifth address: the oldest unfinished handshake gives way, although it has talked.
    int ninth = stalledTcp(INADDR_LOOPBACK + 6);
    const auto closedSoFar = [&] {
        size_t n = 0;
        for (int fd : waiting) n += closedNow(fd) ? 1 : 0;
        return n;
    };
    const bool oneClosed = pump([&] { return closedSoFar() == 1 && slots.used() == 8; });
    const bool ninthOpen = !closedNow(ninth);
    main.advance(10s);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(oneClosed) << "one gave way and the ninth holds its slot";
    EXPECT_TRUE(ninthOpen);
    EXPECT_NE(out.find("closed to make room"), std::string::npos) << out;
    EXPECT_NE(out.find("remote connect-request: handshake not completed in time \u2014 closing"), std::string::npos);
    ASSERT_TRUE(pump([&] { return slots.used() == 0; }));
    for (int fd : waiting) {
        EXPECT_TRUE(closed(fd));
        ::close(fd);
    }
    EXPECT_TRUE(closed(ninth));
    ::close(ninth);
}

TEST_F(ConnectRequestListenerTest, IdleConnectionsTakeNoSlotAndOneAddressOnlyItsShare) {
    build();
    // One address opens far more idle connections than there are slots, and keeps them open.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i) idle.push_back(bareTcp(INADDR_LOOPBACK + 2));
    EXPECT_TRUE(closed(idle.front())) << "the oldest idle connection made room";

    // A paired device at another address is served at once.
    auto connection = dial(peer);
    connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
    ASSERT_TRUE(pump([&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0].peerID, "P");

    // An address whose two connections are in their handshake holds no third: its oldest gives way.
    std::vector<int> stalled{stalledTcp(INADDR_LOOPBACK + 3), stalledTcp(INADDR_LOOPBACK + 3)};
    ASSERT_TRUE(pump([&] { return slots.used() == 2; }));
    int third = stalledTcp(INADDR_LOOPBACK + 3);
    EXPECT_TRUE(closed(stalled.front())) << "closed at once";
    ASSERT_TRUE(pump([&] { return slots.used() == 2; }));

    // The idle connections go after 2 s of silence; the deadline ends the stalled ones and frees the slots.
    for (int fd : idle) {
        EXPECT_TRUE(closed(fd));
        ::close(fd);
    }
    main.advance(10s);
    ASSERT_TRUE(pump([&] { return slots.used() == 0; }));
    for (int fd : stalled) ::close(fd);
    ::close(third);
}

TEST_F(ConnectRequestListenerTest, AFloodLeavesThePinnedRequestServedAndNoDescriptorBehind) {
    build();
    int before = openDescriptors();
    for (int round = 0; round < 25; ++round) {
        std::vector<int> bare;
        for (int i = 0; i < 8; ++i) bare.push_back(bareTcp());
        for (int fd : bare) ::close(fd);
        for (int i = 0; i < 8; ++i) {
            TlsConnection::State state{};
            dial(stranger, &state);
        }
        ASSERT_TRUE(pump([&] { return slots.used() == 0; })) << "round " << round;
        main.advance(10s);
    }
    auto connection = dial(peer);
    connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
    ASSERT_TRUE(pump([&] { return !requests.empty(); }));
    EXPECT_EQ(requests[0].intent, SessionInvitationIntent::manual);
    connection.reset();
    ASSERT_TRUE(pump([&] { return openDescriptors() <= before + 2; })) << openDescriptors() << " vs " << before;
}

TEST_F(ConnectRequestListenerTest, AFloodOfConnectionsWritesNoMoreThanTheRefusalThrottlesLetThrough) {
    build();
    ::testing::internal::CaptureStdout();
    // Hundreds of connections within a second, of every kind a flood sends: silent, a stalled first
    // byte, closed at once; from eight addresses.
    std::vector<int> open;
    for (int i = 0; i < 300; ++i) {
        const uint32_t source = INADDR_LOOPBACK + 2 + uint32_t(i % 8);
        int fd = i % 3 == 0 ? bareTcp(source) : stalledTcp(source);
        if (i % 3 == 2) ::close(fd);
        else open.push_back(fd);
    }
    // The slots are taken (holders giving way and addresses refused for a while as the flood goes on).
    const bool reached = pump([&] { return slots.used() > 0; });
    // Every connection ends: the silent ones after 2 s, the stalled ones at their handshake deadline.
    std::atomic<bool> allClosed{false};
    std::thread waiter([&] {
        for (int fd : open) EXPECT_TRUE(closed(fd));
        allClosed = true;
    });
    std::this_thread::sleep_for(2500ms);
    main.advance(10s);
    EXPECT_TRUE(pump([&] { return allClosed.load() && slots.used() == 0; }));
    waiter.join();
    for (int fd : open) ::close(fd);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reached);
    size_t lines = 0;
    for (char c : out) lines += c == '\n' ? 1 : 0;
    // Two throttles speak for this listener (its TLS handshakes and its connect-request slots), each with
    // two budgets (refused connections, and sources refused outright for a while: here at most the eight
    // addresses): at most 8 lines per budget per 10 s, and one line after the window that counts the rest.
    EXPECT_LE(lines, 2u * 2u * (8u + 1u)) << out;

    // The listener still serves a paired device.
    auto connection = dial(peer);
    connection->send(RemoteConnectRequestPolicy::encode(SessionInvitationIntent::manual), nullptr);
    ASSERT_TRUE(pump([&] { return !requests.empty(); }));
}

TEST_F(ConnectRequestListenerTest, ABusyPortIsRetriedWithGrowingDelays) {
    SilentPeer blocker;
    ASSERT_NE(blocker.port(), 0);
    port = blocker.port();

    ::testing::internal::CaptureStdout();
    build();
    EXPECT_FALSE(listener->running());
    EXPECT_TRUE(listener->retryPending());
    std::vector<int64_t> delays;
    for (int i = 0; i < 8; ++i) {
        int64_t waited = 0;
        int64_t failures = listener->retry().failures;
        while (listener->retry().failures == failures) {
            main.advance(1s);
            ++waited;
        }
        delays.push_back(waited);
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(delays, (std::vector<int64_t>{1, 2, 4, 8, 16, 32, 60, 60}));
    EXPECT_NE(out.find("remote connect-request listener could not be created: "), std::string::npos);

    blocker.close();
    while (!listener->running()) main.advance(1s);
    EXPECT_EQ(listener->retry().failures, 0) << "a ready listener starts counting again";
}

}  // namespace
}  // namespace velkora::testing
