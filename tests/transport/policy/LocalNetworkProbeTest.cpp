/*
 * Checks how a harmless connection to a neighbour on the local subnet reveals whether local
 * network access is allowed. localNetworkProbeTarget() picks the neighbour from the interface
 * list, LocalNetworkAccess dials it and turns connection events into an outcome, and known
 * outcomes are remembered and passed to an observer. Most tests replace connection, interfaces and
 * time with scripted ones, so nothing runs until a queue is drained or advanced. The last test
 * sends a real datagram over loopback.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include "foundation/Executor.h"
#include "support/ManualScheduler.h"
#include "transport/policy/LocalNetworkProbe.h"

namespace velkora {
namespace {

uint32_t ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return ntohl(a.s_addr);
}

// The up argument sets both up and running, and only the name "lo" is marked as loopback.
InterfaceAddressEntry v4(std::string name, const char* address, const char* mask, bool up = true) {
    InterfaceAddressEntry a;
    a.name = std::move(name);
    a.up = a.running = up;
    a.loopback = a.name == "lo";
    a.ipv4 = ip(address);
    a.ipv4Netmask = ip(mask);
    return a;
}

TEST(LocalNetworkProbeTarget, FirstSuitableSubnetHost) {
    InterfaceAddressEntry noAddress;
    noAddress.name = "eth0";
    noAddress.up = noAddress.running = true;
    struct Row {
        std::vector<InterfaceAddressEntry> addresses;
        std::optional<std::string> expected;
    };
    const Row rows[] = {
        {{v4("en0", "192.168.1.1", "255.255.255.0")}, "192.168.1.2"},
        {{v4("en0", "192.168.1.20", "255.255.255.0")}, "192.168.1.1"},
        {{v4("lo", "127.0.0.1", "255.0.0.0"), noAddress, v4("eth0", "10.1.2.3", "255.255.0.0")}, "10.1.0.1"},
        {{v4("wlan0", "172.16.5.9", "255.255.255.252")}, "172.16.5.10"},
        {{v4("br0", "10.0.0.1", "255.255.255.0")}, "10.0.0.2"},
        {{v4("eth0", "10.0.0.5", "255.255.255.0", /*up=*/false), v4("eth1", "10.9.0.5", "255.255.255.0")}, "10.9.0.1"},
        {{v4("eth0", "10.0.0.5", "255.255.255.255")}, std::nullopt},
        {{v4("eth0", "10.0.0.5", "255.255.255.254")}, std::nullopt},
        {{v4("eth0", "10.0.0.5", "0.0.0.0")}, std::nullopt},
        {{v4("tun0", "10.8.0.2", "255.255.255.0"), v4("wg0", "10.7.0.2", "255.255.255.0")}, std::nullopt},
        {{v4("lo", "127.0.0.1", "255.0.0.0")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& r : rows)
        EXPECT_EQ(localNetworkProbeTarget(r.addresses), r.expected)
            << (r.addresses.empty() ? "none" : r.addresses.back().name);
}

// Hands out list as it is at the time of the call, so a test can replace it after the fixture is
// built. The other answers are neutral fillers.
class FixedInterfaces final : public NetworkInterfaces {
public:
    std::vector<InterfaceAddressEntry> list;
    std::vector<InterfaceAddressEntry> addresses() const override { return list; }
    InterfaceType type(const std::string&) const override { return InterfaceType::other; }
    bool isHostToHostCable(const std::string&) const override { return false; }
    std::optional<std::string> nameOfIndex(unsigned) const override { return std::nullopt; }
    std::vector<std::string> defaultGateways(const std::string&) const override { return {}; }
    std::optional<SourceAddress> sourceAddressToward(const std::string&, unsigned) const override { return std::nullopt; }
};

class ScriptedConnection final : public LocalNetworkProbeConnection {
public:
    explicit ScriptedConnection(std::vector<LocalNetworkProbeEvent> script) : script_(std::move(script)) {}
    // Plays the whole script before start() returns. The flag is read again before each event,
    // because the handler may call cancel() in the middle of the script and nothing may follow it.
    void start(Scheduler&, std::function<void(LocalNetworkProbeEvent)> events) override {
        events_ = std::move(events);
        for (const auto& e : script_)
            if (!cancelled_) events_(e);
    }
    void cancel() override { cancelled_ = true; }

private:
    std::vector<LocalNetworkProbeEvent> script_;
    std::function<void(LocalNetworkProbeEvent)> events_;
    bool cancelled_ = false;
};

NetworkPath pathWith(NetworkPath::Status status, bool denied = false) {
    NetworkPath p;
    p.status = status;
    p.localNetworkDenied = denied;
    return p;
}

// The manual queue is passed in two places, so advancing it moves both the scheduled work and the
// age of remembered outcomes. access is declared last and so destroyed first, while the queues,
// interfaces and vectors that it and its callbacks refer to still exist.
struct ProbeFixture {
    testing::ManualScheduler queue;
    testing::ManualExecutor main;
    FixedInterfaces interfaces;
    std::vector<LocalNetworkProbeEvent> script;
    std::vector<std::string> dialled;
    std::vector<LocalNetworkProbeOutcome> observed;
    std::unique_ptr<LocalNetworkAccess> access;

    ProbeFixture() {
        interfaces.list = {v4("eth0", "192.168.1.20", "255.255.255.0")};
        // The factory reads script when a connection is dialled and not when the fixture is built,
        // so tests can set or change it between probes.
        access = std::make_unique<LocalNetworkAccess>(queue, interfaces, queue, main,
                                                      [this](const std::string& host, uint16_t port) {
                                                          dialled.push_back(host + ":" + std::to_string(port));
                                                          return std::make_unique<ScriptedConnection>(script);
                                                      });
        access->setObserver([this](LocalNetworkProbeOutcome o) { observed.push_back(o); });
    }

    // The callback writes to a local variable, so this helper suits scripts that settle the probe
    // by the time the queue is drained. The timeout test calls access->probe() itself and moves
    // the clock.
    std::optional<LocalNetworkProbeOutcome> probe(double interval) {
        std::optional<LocalNetworkProbeOutcome> got;
        access->probe([&](LocalNetworkProbeOutcome o) { got = o; }, interval);
        queue.drain();
        return got;
    }
};

TEST(LocalNetworkAccess, OutcomeOfTheProbeConnection) {
    using K = LocalNetworkProbeEvent::Kind;
    using O = LocalNetworkProbeOutcome;
    using S = NetworkPath::Status;
    struct Row {
        std::string name;
        std::vector<LocalNetworkProbeEvent> script;
        O expected;
        std::optional<O> recorded;
    };
    // A failure on a satisfied path still counts as allowed, since the path itself was usable;
    // without that proof it is undetermined. Undetermined is returned to the caller but neither
    // remembered nor observed, hence the empty recorded value. The first decisive event wins, so a
    // ready after a denial changes nothing.
    const Row rows[] = {
        {"ready", {{K::ready, std::nullopt}}, O::allowed, O::allowed},
        {"failed on a satisfied path", {{K::failed, pathWith(S::satisfied)}}, O::allowed, O::allowed},
        {"waiting, access denied", {{K::waiting, pathWith(S::unsatisfied, true)}}, O::denied, O::denied},
        {"failed without a path", {{K::failed, std::nullopt}}, O::undetermined, std::nullopt},
        {"failed on an unsatisfied path", {{K::failed, pathWith(S::unsatisfied)}}, O::undetermined, std::nullopt},
        {"path update, access denied", {{K::pathUpdate, pathWith(S::unsatisfied, true)}}, O::denied, O::denied},
        {"denied, then ready", {{K::pathUpdate, pathWith(S::unsatisfied, true)}, {K::ready, std::nullopt}}, O::denied,
         O::denied},
    };
    for (const auto& r : rows) {
        // A fresh fixture for each row, because a remembered outcome would answer the next probe
        // without dialling.
        ProbeFixture f;
        f.script = r.script;
        EXPECT_EQ(f.probe(30), r.expected) << r.name;
        EXPECT_EQ(f.dialled, std::vector<std::string>{"192.168.1.1:9"}) << r.name;
        EXPECT_EQ(f.access->lastKnownOutcome(), r.recorded) << r.name;
        // The observer is told through the main executor, so observed stays empty until that is
        // drained.
        f.main.drain();
        EXPECT_EQ(f.observed, r.recorded ? std::vector<O>{*r.recorded} : std::vector<O>{}) << r.name;
    }
}

TEST(LocalNetworkAccess, SilentProbeTimesOutUndeterminedAfterTwoSeconds) {
    ProbeFixture f;
    std::optional<LocalNetworkProbeOutcome> got;
    f.access->probe([&](LocalNetworkProbeOutcome o) { got = o; }, 30);
    // One millisecond short of the limit there must be no answer; the next step reaches exactly
    // 2000.
    f.queue.advance(std::chrono::milliseconds(1999));
    EXPECT_FALSE(got);
    f.queue.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(got, LocalNetworkProbeOutcome::undetermined);
    EXPECT_FALSE(f.access->lastKnownOutcome());
}

TEST(LocalNetworkAccess, RecentKnownOutcomeAnswersWithoutProbing) {
    ProbeFixture f;
    f.script = {{LocalNetworkProbeEvent::Kind::waiting, pathWith(NetworkPath::Status::unsatisfied, true)}};
    ASSERT_EQ(f.probe(30), LocalNetworkProbeOutcome::denied);
    f.queue.advance(std::chrono::seconds(29));
    // The script now says ready, so a second denied can only come from memory.
    f.script = {{LocalNetworkProbeEvent::Kind::ready, std::nullopt}};
    EXPECT_EQ(f.probe(30), LocalNetworkProbeOutcome::denied);
    EXPECT_EQ(f.dialled.size(), 1u);
    // The outcome is now exactly 30 seconds old, which no longer counts as recent, and a new
    // connection is dialled.
    f.queue.advance(std::chrono::seconds(1));
    EXPECT_EQ(f.probe(30), LocalNetworkProbeOutcome::allowed);
    f.main.drain();
    EXPECT_EQ(f.observed, (std::vector<LocalNetworkProbeOutcome>{LocalNetworkProbeOutcome::denied,
                                                                 LocalNetworkProbeOutcome::allowed}));
    // The same outcome again is no change: the observer is not told.
    f.queue.advance(std::chrono::seconds(31));
    EXPECT_EQ(f.probe(30), LocalNetworkProbeOutcome::allowed);
    f.main.drain();
    EXPECT_EQ(f.observed.size(), 2u);
}

TEST(LocalNetworkAccess, WithoutATargetTheAnswerIsUndeterminedAtOnce) {
    ProbeFixture f;
    f.interfaces.list = {v4("eth0", "10.0.0.5", "255.255.255.255")};
    std::optional<LocalNetworkProbeOutcome> got;
    f.access->probe([&](LocalNetworkProbeOutcome o) { got = o; }, 30);
    // The queue is neither drained nor advanced here, so the answer has to come from within
    // probe() itself.
    EXPECT_EQ(got, LocalNetworkProbeOutcome::undetermined);
    EXPECT_TRUE(f.dialled.empty());
}

TEST(LocalNetworkAccess, RealDatagramToALoopbackListenerIsAllowed) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    // The port was left at 0 for bind(), which lets the system choose a free one; this reads back
    // the number that the probe needs.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    SerialQueue queue("localNetworkAccess.probe");
    auto connection = udpLocalNetworkProbe("127.0.0.1", ntohs(addr.sin_port));
    std::promise<LocalNetworkProbeEvent::Kind> kind;
    // A promise takes a single value, so the test relies on one event. The future may be fetched
    // afterwards, since it also sees a value that is already set.
    connection->start(queue, [&](LocalNetworkProbeEvent e) { kind.set_value(e.kind); });
    auto future = kind.get_future();
    // The limit turns a probe that never reports into a failure; get() alone would block for good.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), LocalNetworkProbeEvent::Kind::ready);
    char byte = 1;
    // Ready must mean that a datagram was really sent. It is expected in the socket's buffer
    // already, so the read does not wait and would return -1 if nothing had arrived.
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 1);
    close(fd);
}

}  // namespace
}  // namespace velkora
