// How a device can reach and wake this computer: the interface its wake information names, the
// private-network addresses it reports and the session keeps, its request to light the screen, and the
// move off QUIC when the device provides this computer's network.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "sender/control/DeviceSessionHarness.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/FakeStreamPower.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return a << 24 | b << 16 | c << 8 | d; }
constexpr std::array<uint8_t, 6> kMac{0x02, 0x42, 0xac, 0x11, 0x00, 0x02};

WakeInterfaceFacts facts(std::string name, std::optional<std::array<uint8_t, 6>> mac, uint32_t address,
                         std::optional<uint32_t> mask = ip(255, 255, 255, 0), std::optional<uint32_t> broadcast = {}) {
    WakeInterfaceFacts f;
    f.name = std::move(name);
    f.up = true;
    f.mac = mac;
    f.ipv4 = address;
    f.netmask = mask;
    f.broadcast = broadcast;
    return f;
}

TEST(WakeMetadataChoice, TheFirstInterfaceThatCanBeWokenThroughIsNamed) {
    auto down = facts("eth0", kMac, ip(192, 168, 1, 20));
    down.up = false;
    auto loopback = facts("lo", kMac, ip(127, 0, 0, 1), ip(255, 0, 0, 0));
    loopback.loopback = true;
    struct Case {
        const char* what;
        std::vector<WakeInterfaceFacts> interfaces;
        std::optional<WakeMetadata> expected;
    };
    const std::vector<Case> cases = {
        {"nothing listed", {}, std::nullopt},
        {"a tunnel without a link-layer address", {loopback, facts("tun0", std::nullopt, ip(10, 8, 0, 2))}, std::nullopt},
        {"tunnels and bridges by name",
         {facts("utun3", kMac, ip(10, 8, 0, 2)), facts("wg0", kMac, ip(10, 9, 0, 2)), facts("tailscale0", kMac, ip(100, 64, 0, 2)),
          facts("bridge100", kMac, ip(192, 168, 2, 1))},
         std::nullopt},
        {"down, or an all-zero address", {down, facts("eth1", std::array<uint8_t, 6>{}, ip(10, 0, 0, 5))}, std::nullopt},
        {"broadcast computed from address and mask",
         {facts("tun0", std::nullopt, ip(10, 8, 0, 2)), facts("wlan0", kMac, ip(192, 168, 1, 20), ip(255, 255, 240, 0))},
         WakeMetadata{1, "02:42:ac:11:00:02", "wlan0", "192.168.1.20", "255.255.240.0", "192.168.15.255"}},
        {"the interface's own broadcast, first of two",
         {facts("eth0", kMac, ip(10, 1, 2, 3), ip(255, 255, 255, 0), ip(10, 1, 2, 255)), facts("wlan0", kMac, ip(192, 168, 1, 20))},
         WakeMetadata{1, "02:42:ac:11:00:02", "eth0", "10.1.2.3", "255.255.255.0", "10.1.2.255"}},
    };
    for (const auto& c : cases) EXPECT_EQ(chooseWakeMetadata(c.interfaces), c.expected) << c.what;
}

// A peer's wake data names the broadcast address its wake packets go to; this computer sends them only to
// the broadcast address of a subnet of its own, of an interface that is up and not a loopback.
TEST(WakeBroadcastCheck, OnlyTheBroadcastAddressOfAnOwnSubnetIsAccepted) {
    auto down = facts("eth1", kMac, ip(172, 16, 0, 2), ip(255, 255, 0, 0), ip(172, 16, 255, 255));
    down.up = false;
    auto loopback = facts("lo", std::nullopt, ip(127, 0, 0, 1), ip(255, 0, 0, 0));
    loopback.loopback = true;
    const std::vector<WakeInterfaceFacts> interfaces = {
        loopback,
        facts("eth0", kMac, ip(192, 168, 1, 20), ip(255, 255, 255, 0), ip(192, 168, 1, 255)),
        facts("wlan0", kMac, ip(10, 4, 0, 5), ip(255, 252, 0, 0)),  // no broadcast address listed
        down,
        facts("tun0", std::nullopt, ip(10, 8, 0, 2), ip(255, 255, 255, 255)),
    };
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        {"192.168.1.255", true},     // the subnet of eth0
        {"10.7.255.255", true},      // wlan0's, from its address and mask
        {"192.168.2.255", false},    // another subnet
        {"10.255.255.255", false},   // a wider network around wlan0's
        {"8.8.8.8", false},          // a host of another network
        {"192.168.1.30", false},     // a host of this one
        {"192.168.1.20", false},     // this computer itself
        {"10.8.0.2", false},         // a point-to-point address, its own "broadcast"
        {"172.16.255.255", false},   // an interface that is down
        {"127.255.255.255", false},  // the loopback's
        {"255.255.255.255", false},  // every network at once
        {"0.0.0.0", false},
        {"192.168.1", false},
        {"192.168.1.255 ", false},
        {" 192.168.1.255", false},
        {"192.168.1.255\n", false},
        {"192.168.1.256", false},
        {"::ffff:192.168.1.255", false},
        {"broadcast", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isOwnSubnetBroadcast(c.address, interfaces), c.accepted) << c.address;
    EXPECT_FALSE(isOwnSubnetBroadcast("192.168.1.255", {})) << "no interfaces, no network of its own";
}

// Runs `body` in a child process with a network namespace of its own; its answer comes back as text.
std::string inOwnNetworkNamespace(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string answer = unshare(CLONE_NEWNET) == 0 ? body() : "unshare failed";
        (void)!write(fds[1], answer.data(), answer.size());
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) answer.append(buffer, size_t(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return answer;
}

TEST(WakeMetadataChoice, ReadsTheSystemsInterfaces) {
    ASSERT_EQ(geteuid(), 0u) << "the namespace test needs root";
    const std::string tunnelOnly = inOwnNetworkNamespace([] {
        if (std::system("ip link set lo up && ip tuntap add dev tun7 mode tun && ip addr add 10.79.0.1/24 dev tun7 && "
                        "ip link set tun7 up") != 0)
            return std::string("setup failed");
        auto chosen = chooseWakeMetadata(systemWakeInterfaceFacts());
        return chosen ? chosen->interfaceName : std::string("none");
    });
    EXPECT_EQ(tunnelOnly, "none") << "only a tunnel is up";

    const std::string withEthernet = inOwnNetworkNamespace([] {
        if (std::system("ip tuntap add dev tun7 mode tun && ip addr add 10.79.0.1/24 dev tun7 && ip link set tun7 up && "
                        "ip link add vw0 type veth peer name vw1 && ip addr add 10.78.4.2/22 dev vw0 && "
                        "ip link set vw0 up") != 0)
            return std::string("setup failed");
        auto chosen = chooseWakeMetadata(systemWakeInterfaceFacts());
        if (!chosen) return std::string("none");
        // sysfs still shows the namespace it was mounted in: ask the kernel through ip instead.
        std::string mac;
        if (FILE* out = popen("ip -o link show vw0 | sed -n 's/.*link\\/ether \\([0-9a-f:]*\\).*/\\1/p'", "r")) {
            char text[64] = {};
            if (fgets(text, sizeof text, out)) mac = text;
            pclose(out);
        }
        if (!mac.empty() && mac.back() == '\n') mac.pop_back();
        return chosen->interfaceName + " " + (chosen->macAddress == mac ? "same-mac" : chosen->macAddress + "!=" + mac) +
               " " + chosen->ipv4.value_or("-") + " " + chosen->subnetMask.value_or("-") + " " +
               chosen->broadcastAddress.value_or("-");
    });
    EXPECT_EQ(withEthernet, "vw0 same-mac 10.78.4.2 255.255.252.0 10.78.7.255");
}

// The check reads the interfaces as the system lists them: a veth with an address and its broadcast
// address, one without a broadcast address, and the loopback.
TEST(WakeBroadcastCheck, ReadsTheSystemsInterfaces) {
    ASSERT_EQ(geteuid(), 0u) << "the namespace test needs root";
    const std::string answer = inOwnNetworkNamespace([] {
        if (std::system("ip link set lo up && ip link add vw0 type veth peer name vw1 && "
                        "ip addr add 10.78.4.2/22 brd + dev vw0 && ip addr add 10.66.0.2/24 dev vw1 && "
                        "ip link set vw0 up && ip link set vw1 up") != 0)
            return std::string("setup failed");
        const auto interfaces = systemWakeInterfaceFacts();
        std::string accepted;
        for (const char* address : {"10.78.7.255", "10.66.0.255", "10.78.4.255", "10.78.4.2", "127.255.255.255"})
            if (isOwnSubnetBroadcast(address, interfaces)) accepted += std::string(accepted.empty() ? "" : " ") + address;
        return accepted;
    });
    EXPECT_EQ(answer, "10.78.7.255 10.66.0.255");
}

// A screen whose power answers with a set code, and sleep holds that count while they last.
struct ScriptedDisplayPower final : DisplayPower {
    bool displaysAsleep() override { return false; }
    int32_t promoteInteractiveWake() override {
        ++requests;
        return answer;
    }
    int32_t answer = 0;
    int requests = 0;
};

struct Reachability : HelloAdmission {
    Reachability() {
        displayPower = power;
        sleepInhibitors = inhibitors;
    }
    void deviceSends(SenderSession& sender, const std::string& message) {
        onQueue(sender, [&](SenderSession& s) { s.handleControlMessage(message); });
        mainActor.drain();
    }
    int logged(const std::string& line) const { return int(std::count(logs.begin(), logs.end(), line)); }
    std::shared_ptr<ScriptedDisplayPower> power = std::make_shared<ScriptedDisplayPower>();
    std::shared_ptr<CountingSleepInhibitors> inhibitors = std::make_shared<CountingSleepInhibitors>();
};

TEST_F(Reachability, WakeInformationNamesTheInterfaceOnlyWhenOneQualifies) {
    wakeInterfaces = {facts("tun0", std::nullopt, ip(10, 8, 0, 2)), facts("eth0", kMac, ip(192, 168, 1, 20))};
    auto sender = makeDeviceSession();
    hello(*sender);
    EXPECT_EQ(sent("wakeInfo"), nlohmann::json::parse(R"({"type":"wakeInfo","peer":"install-1","mac":"02:42:ac:11:00:02",
        "interface":"eth0","ipv4":"192.168.1.20","subnet":"255.255.255.0","broadcast":"192.168.1.255"})"));

    for (bool withInstallID : {true, false}) {
        link->sent.clear();
        wakeInterfaces = withInstallID ? std::vector<WakeInterfaceFacts>{facts("tun0", std::nullopt, ip(10, 8, 0, 2))}
                                       : std::vector<WakeInterfaceFacts>{facts("eth0", kMac, ip(192, 168, 1, 20))};
        if (!withInstallID) installID.reset();
        auto other = makeDeviceSession();
        hello(*other);
        EXPECT_FALSE(sent("welcome").is_null());
        EXPECT_TRUE(sent("wakeInfo").is_null()) << (withInstallID ? "only a tunnel is up" : "no installation ID");
    }
}

TEST_F(Reachability, ReportedAddressesAreKeptOncePerTenSecondsUnderThePinnedKey) {
    const char* kStoreKey = "automaticRemoteEndpoints.v1";
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":20,"device":"Pixel Tablet Pro 2024")");  // admitted by itself
    ASSERT_NE(std::find(logs.begin(), logs.end(), "sessionInvite: admitted generation=1 first=true"), logs.end());
    auto stored = [&] { return AutomaticRemoteEndpointStore(defaults, false).load(); };

    deviceSends(*sender, R"({"type":"remoteEndpoints","names":["tab.example.ts.net"],"ips":["100.70.1.2","8.8.8.8"]})");
    queue->advance(5s);
    deviceSends(*sender, R"({"type":"remoteEndpoints","names":[],"ips":["100.70.9.9"]})");
    ASSERT_EQ(stored().size(), 1u);
    const auto entry = stored().at("device-1");
    EXPECT_EQ(entry.version, 1);
    EXPECT_EQ(entry.pin, AutomaticRemoteEndpointStore::pinFingerprint("pinned-key"));
    EXPECT_EQ(entry.pin.size(), 64u);
    EXPECT_EQ(entry.names, std::vector<std::string>{"tab.example.ts.net"});
    EXPECT_EQ(entry.ips, std::vector<std::string>{"100.70.1.2"});
    EXPECT_EQ(entry.device, std::optional<std::string>("Pixel Tablet Pro"));
    EXPECT_EQ(logged("remoteEndpoints: receiver reported 1 address(es), 1 name(s)"), 1);
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), [](auto& l) { return l.rfind("remoteEndpoints:", 0) == 0; }), 1)
        << "the second report, 5 s later, is not taken";

    // Past the ten seconds, two empty lists remove the entry; with none stored the store is not written.
    queue->advance(6s);
    deviceSends(*sender, R"({"type":"remoteEndpoints","names":[],"ips":[]})");
    EXPECT_FALSE(defaults.contains(kStoreKey));
    defaults.setString(kStoreKey, "unreadable");
    queue->advance(11s);
    deviceSends(*sender, R"({"type":"remoteEndpoints","ips":[]})");
    EXPECT_EQ(defaults.string(kStoreKey, ""), "unreadable") << "nothing to remove, nothing written";

    // Switched off, or the peer no longer pinned: nothing is kept.
    defaults.remove(kStoreKey);
    defaults.setBool("automaticRemoteAccess.enabled", false);
    queue->advance(11s);
    deviceSends(*sender, R"({"type":"remoteEndpoints","ips":["100.70.0.7"]})");
    defaults.setBool("automaticRemoteAccess.enabled", true);
    pins.clear();
    queue->advance(11s);
    deviceSends(*sender, R"({"type":"remoteEndpoints","ips":["100.70.0.7"]})");
    EXPECT_FALSE(defaults.contains(kStoreKey));
}

TEST_F(Reachability, AnAdmittedDeviceThatAsksIsToldTheTailnetAddressesOncePerConnectionAndTenSeconds) {
    tailnetAddresses = {"100.64.1.2"};
    auto endpointsSent = [&] {
        return int(std::count_if(link->sent.begin(), link->sent.end(),
                                 [](const auto& s) { return s.payload.find(R"("type":"remoteEndpoints")") != std::string::npos; }));
    };
    auto sender = makeDeviceSession();
    const std::string asks = R"(,"id":"device-1","pv":20,"remoteEndpoints":1)";
    hello(*sender, asks);  // admitted by itself
    EXPECT_EQ(sent("remoteEndpoints"), nlohmann::json::parse(R"({"type":"remoteEndpoints","names":[],"ips":["100.64.1.2"]})"));
    hello(*sender, asks);  // the same generation again
    EXPECT_EQ(endpointsSent(), 1);

    auto reconnect = [&] {
        onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
        hello(*sender, asks);
    };
    queue->advance(5s);
    reconnect();
    EXPECT_EQ(endpointsSent(), 1) << "a new generation within 10 s of the last send";
    queue->advance(6s);
    defaults.setBool("automaticRemoteAccess.enabled", false);
    reconnect();
    EXPECT_EQ(endpointsSent(), 2);
    nlohmann::json last;
    for (const auto& payload : sentPayloads())
        if (auto message = nlohmann::json::parse(payload); message["type"] == "remoteEndpoints") last = message;
    EXPECT_EQ(last["ips"], nlohmann::json::array()) << "remote access is off";

    link->sent.clear();
    auto other = makeDeviceSession();
    hello(*other, R"(,"id":"device-1","pv":20)");
    EXPECT_TRUE(sent("remoteEndpoints").is_null()) << "the device did not ask";
    EXPECT_EQ(sent("macDisplaySleep"), nlohmann::json::parse(R"({"type":"macDisplaySleep","asleep":false})"))
        << "the admitted device hears whether the screen sleeps";
}

TEST_F(Reachability, AWakeRequestLightsTheScreenAndKeepsTheComputerAwakeForAMinute) {
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":20)");
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=1 route=none"), 1)
        << "a session that became ready keeps the computer awake too";
    deviceSends(*sender, R"({"type":"promoteInteractiveWake"})");
    EXPECT_EQ(sent("promoteInteractiveWakeResult"),
              nlohmann::json::parse(R"({"type":"promoteInteractiveWakeResult","success":true,"assertionID":1})"));
    EXPECT_EQ(logged("wakeDebug: peerID=device-1"), 1);
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=1 route=none"), 2);
    EXPECT_EQ(inhibitors->idle, 1);
    EXPECT_EQ(inhibitors->sleep, 1);

    // A second request 50 s later arms the same holds again: they last a minute from then.
    queue->advance(50s);
    deviceSends(*sender, R"({"type":"promoteInteractiveWake"})");
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=1 route=none"), 3) << "armed again";
    EXPECT_EQ(inhibitors->taken, 2) << "the holds already taken are kept";
    queue->advance(50s);
    EXPECT_EQ(inhibitors->idle + inhibitors->sleep, 2);
    queue->advance(11s);
    EXPECT_EQ(inhibitors->idle + inhibitors->sleep, 0);
}

TEST_F(Reachability, EachConnectionThatBecomesReadyKeepsTheComputerAwakeOnce) {
    control->route = ConnectionRoute::lan;
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":20)");
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=1 route=LAN"), 1);
    EXPECT_EQ(inhibitors->idle, 1);
    EXPECT_EQ(inhibitors->sleep, 1);
    hello(*sender, R"(,"id":"device-1","pv":20)");  // the same connection says hello again
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=1 route=LAN"), 1);

    control->route = ConnectionRoute::usb;
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    hello(*sender, R"(,"id":"device-1","pv":20)");
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=2 route=USB"), 1);
    EXPECT_EQ(inhibitors->taken, 2) << "the holds already taken are kept";
    queue->advance(61s);
    EXPECT_EQ(inhibitors->idle + inhibitors->sleep, 0);
}

TEST_F(Reachability, ARefusedWakeIsAnsweredWithItsCodeAndArmsNothing) {
    power->answer = 5;
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"pv":20,"id":"device-1")");
    const int takenWhenReady = inhibitors->taken;
    deviceSends(*sender, R"({"type":"promoteInteractiveWake"})");
    EXPECT_EQ(sentPayloads().back(), R"({"type":"promoteInteractiveWakeResult","success":false,"code":5})");
    EXPECT_EQ(logged("wakeDebug: sessionStabilizationArmed generation=1 route=none"), 1) << "only when it became ready";
    EXPECT_EQ(inhibitors->taken, takenWhenReady);
    EXPECT_EQ(logged("wakeDebug: result=5"), 1);
}

TEST_F(Reachability, AWakeRequestBeforeAdmissionIsServedOnceItsGenerationIsAdmitted) {
    // Asked after the hello, or on the connection before its hello was verified: held either way.
    for (bool beforeHello : {false, true}) {
        SCOPED_TRACE(beforeHello ? "before the hello" : "after the hello");
        logs.clear();
        power->requests = 0;
        SenderSettings settings;
        settings.needsSenderApproval = true;
        auto sender = makeDeviceSession(std::move(settings));
        if (!beforeHello) hello(*sender, R"(,"id":"device-1","pv":20)");
        deviceSends(*sender, R"({"type":"promoteInteractiveWake"})");
        if (beforeHello) hello(*sender, R"(,"id":"device-1","pv":20)");
        EXPECT_EQ(logged("wakeDebug: promoteInteractiveWake held until the session is admitted"), 1);
        EXPECT_EQ(power->requests, 0);
        sender->resolveSenderApproval(true);
        queue->drain();
        EXPECT_EQ(power->requests, 1);
        EXPECT_EQ(sent("promoteInteractiveWakeResult")["success"], true);
    }

    // One held for a connection that was replaced before its admission is dropped.
    auto later = makeDeviceSession([] {
        SenderSettings s;
        s.needsSenderApproval = true;
        return s;
    }());
    hello(*later, R"(,"id":"device-1","pv":20)");
    deviceSends(*later, R"({"type":"promoteInteractiveWake"})");
    onQueue(*later, [](SenderSession& s) { s.transportDidConnect(); });
    hello(*later, R"(,"id":"device-1","pv":20)");
    later->resolveSenderApproval(true);
    queue->drain();
    EXPECT_EQ(power->requests, 1);
}

TEST_F(Reachability, OverQUICTheDeviceProvidingThisNetworkMovesTheSessionToTCP) {
    control->active = NetworkTransportProtocol::quic;
    control->gateway = true;
    for (auto preference : {NetworkTransportPreference::automatic, NetworkTransportPreference::quic}) {
        const bool automatic = preference == NetworkTransportPreference::automatic;
        SCOPED_TRACE(automatic ? "automatic" : "quic");
        recovery->events.clear();
        logs.clear();
        quicCooldowns.clearCooldowns("device-1");
        SenderSettings settings;
        settings.networkPreference = preference;
        auto sender = makeDeviceSession(std::move(settings));
        hello(*sender);
        EXPECT_EQ(logged("quic: Tablet hosts this computer's network (Personal Hotspot) — moving to secure TCP"), automatic ? 1 : 0);
        EXPECT_EQ(quicCooldowns.isCoolingDown("device-1", true, queue->now()), automatic);
        EXPECT_EQ(recovery->events, automatic ? std::vector<std::string>{"switch:tcp"} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace velkora::testing
