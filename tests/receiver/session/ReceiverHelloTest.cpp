/*
 * Checks the hello a receiver sends: its fields on a real pinned TLS connection, the optional
 * fields that depend on state and time, the choice of advertised addresses, and the repeat when
 * those addresses change. The first test sends through a whole receiver, while the table and
 * address-watch tests build a ReceiverHelloSender over a fake link and read back its frames.
 * Address choice is checked as a plain function on made-up entries and again by a helper program
 * in a fresh network namespace.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "ReceiverHarness.h"
#include "SenderSide.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/hello/ReachableAddresses.h"
#include "receiver/listeners/TransportReceiverLinks.h"
#include "support/FakeReceiverLink.h"
#include "support/LoopbackTlsListener.h"
#include "support/TlsTestIdentities.h"
#include "wire/framing/LengthPrefixedFrame.h"
#include "transport/tls/TlsListener.h"

namespace velkora::testing {
namespace {

TEST(ReceiverHello, AComputerReceiverSaysWhoItIsOnAPinnedTlsConnection) {
    ReceiverHarness harness;
    harness.interfaces.entries = {address("eth0", "192.168.1.20")};
    auto receiver = harness.make();

    auto receiverIdentity = newIdentity();
    SenderSide sender;
    SerialQueue listenQueue("test.listen");
    std::promise<std::shared_ptr<TlsConnection>> accepted;
    // Only the sender's key is let in. A promise can be fulfilled once, so a second accepted
    // connection would make set_value throw.
    auto listener = listenPinnedOnLoopback(listenQueue, receiverIdentity, [&] { return std::vector{keyOf(sender.identity)}; },
                                           [&](std::shared_ptr<TlsConnection> c) { accepted.set_value(std::move(c)); });
    ASSERT_TRUE(listener);
    ASSERT_EQ(sender.dial(listener->port(), keyOf(receiverIdentity)), TlsConnection::State::ready);
    auto link = std::make_shared<TlsReceiverLink>(await(accepted.get_future()), harness.interfaces, harness.metered);
    receiver->sendTargets()->adopt(link, 1);

    LogCapture capture;
    receiver->sendHello(link);
    // A read without a frame becomes a null json. As hello is const, indexing null throws instead
    // of inserting a key, so the test fails at the first field.
    const auto hello = sender.readFrame().value_or(nlohmann::json());
    EXPECT_NE(capture.take().find("hello sent"), std::string::npos);

    EXPECT_EQ(hello["type"], "hello");
    EXPECT_EQ(hello["device"], "Mac");
    EXPECT_EQ(hello["id"], "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(hello["pv"], 23);
    EXPECT_EQ(hello["pp"], 13);
    EXPECT_EQ(hello["ws"], 2) << "Window view with floats";
    EXPECT_EQ(hello["chunks"], 1);
    EXPECT_EQ(hello["remoteEndpoints"], 1);
    EXPECT_EQ(hello["scale"], 2.0);
    EXPECT_EQ(hello["maxEncodeWide"], 4096);
    EXPECT_EQ(hello["maxEncodeHigh"], 2304);
    EXPECT_EQ(hello["transports"], nlohmann::json::array({"tcp"}));
    EXPECT_FALSE(hello.contains("qv")) << "no QUIC before the QUIC listener runs";
    EXPECT_FALSE(hello.contains("maxFPS")) << "no screen rate known";
    EXPECT_EQ(hello["addrs"], nlohmann::json::array({"192.168.1.20"}));
    // Either list passes, but h264 must be offered, and hevc, where present, must come before it.
    EXPECT_TRUE(hello["codecs"] == nlohmann::json::array({"hevc", "h264"}) || hello["codecs"] == nlohmann::json::array({"h264"}));
    // contains is true even for a null value, so these settings must be left out altogether, not
    // sent empty.
    for (const char* key : {"trayEnabled", "inputMode", "pinchTarget", "appGestureCommands", "avSyncOffsetMs", "requestedMode"})
        EXPECT_FALSE(hello.contains(key)) << key;
    listener->stop();
    sender.connection->cancel();
}

TEST(ReceiverHello, OffersWhatTheMomentAllows) {
    using namespace std::chrono;
    // The clock handed to the sender returns this fixed instant, so deadlines compare exactly:
    // until = now + 1s still offers "extend", while until = now already offers no mode. The
    // deadline itself is excluded.
    const auto now = system_clock::time_point(std::chrono::seconds(1'000'000));
    struct Case {
        const char* name;
        bool quic;
        std::optional<ReceiverDisplayMode> mode;
        system_clock::time_point until;
        nlohmann::json transports;
        std::optional<int> qv;
        std::optional<std::string> requestedMode;
    };
    const std::vector<Case> cases = {
        {"QUIC running offers both", true, std::nullopt, now, {"tcp", "quic"}, 1, std::nullopt},
        {"a requested mode before its deadline", false, ReceiverDisplayMode::extend, now + 1s, {"tcp"}, std::nullopt, "extend"},
        {"a requested mode at its deadline is gone", false, ReceiverDisplayMode::mirror, now, {"tcp"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto state = std::make_shared<ReceiverHelloState>();
        state->setQUICAvailable(c.quic);
        state->setRequestedMode(c.mode, c.until);
        auto link = std::make_shared<FakeReceiverLink>();
        ReceiverHelloIdentity identity{"Mac", "peer", std::nullopt, 2304, 120};
        ReceiverHelloSender sender(identity, state, std::make_shared<ReceiverDisplayGeometryState>(),
                                   ReceiverControlSender(std::make_shared<SendTargetBox>()), {}, {"h264"},
                                   [&] { return std::chrono::system_clock::time_point(now); });
        sender.send(link);
        const auto hello = link->messages().at(0);
        EXPECT_EQ(hello["transports"], c.transports) << c.name;
        EXPECT_EQ(hello.contains("qv"), c.qv.has_value()) << c.name;
        EXPECT_EQ(hello.contains("requestedMode"), c.requestedMode.has_value()) << c.name;
        if (c.requestedMode) EXPECT_EQ(hello["requestedMode"], *c.requestedMode) << c.name;
        EXPECT_FALSE(hello.contains("maxEncodeWide")) << "one raster limit alone is not sent";
        EXPECT_EQ(hello["maxFPS"], 120);
        EXPECT_FALSE(hello.contains("addrs")) << "no interfaces: no addresses";
    }
}

TEST(ReceiverHello, ReachableAddressesLeaveOutLinksTheSenderCannotUseAndKeepBridgesFirst) {
    std::vector<InterfaceAddressEntry> many;
    for (int i = 1; i <= 12; ++i) many.push_back(address("eth0", "10.0.0." + std::to_string(i)));
    many.push_back(address("bridge0", "169.254.3.1"));
    many.push_back(address("bridge0", "fe80::1%bridge0"));
    struct Case {
        const char* name;
        std::vector<InterfaceAddressEntry> interfaces;
        std::vector<std::string> expected;
    };
    std::vector<std::string> manyExpected;
    for (int i = 1; i <= 10; ++i) manyExpected.push_back("10.0.0." + std::to_string(i));
    manyExpected.push_back("169.254.3.1");
    manyExpected.push_back("fe80::1");
    // eth1 in the first case has an ordinary name and address; only its false flag rules it out.
    // In the second, the repeated address keeps its first position, ahead of wlan0.
    const std::vector<Case> cases = {
        {"loopback, peer-to-peer, tunnels and down links are left out",
         {address("lo", "127.0.0.1", true, true), address("awdl0", "fe80::2%awdl0"), address("llw0", "fe80::3"),
          address("utun2", "10.8.0.1"), address("tailscale0", "100.64.0.1"), address("wg0", "10.9.0.1"),
          address("tun0", "10.10.0.1"), address("pdp_ip0", "10.11.0.1"), address("eth1", "10.12.0.1", false)},
         {}},
        {"the zone is cut and a repeated address kept once",
         {address("eth0", "fe80::a:b%eth0"), address("wlan0", "192.168.0.7"), address("eth0", "fe80::a:b%eth0")},
         {"fe80::a:b", "192.168.0.7"}},
        {"14 addresses: both bridge ones among the 12, in interface order", many, manyExpected},
    };
    for (const auto& c : cases) EXPECT_EQ(reachableLocalAddresses(c.interfaces), c.expected) << c.name;
    // fe80::/10 covers first groups fe80 to febf, so feb0 is inside and fec0 just outside; letter
    // case does not matter.
    EXPECT_TRUE(isLinkLocalAddressForRanking("FEB0::1"));
    EXPECT_TRUE(isLinkLocalAddressForRanking("fe80"));
    EXPECT_FALSE(isLinkLocalAddressForRanking("fec0::1"));
    // fe801 begins with fe80, so a bare prefix test would accept it; the first group has to end
    // after four digits.
    EXPECT_FALSE(isLinkLocalAddressForRanking("fe801::"));
}

// Runs setup, then the helper program, in a new network namespace and returns the output lines.
// setup must end with a semicolon, since exec follows directly, and hold no single quote, which
// would close the sh argument. set -e stops at the first failing command, and exec makes the
// helper's exit status the one pclose sees. A failure comes back as one entry of text, so it
// passes neither for an empty list nor for twelve addresses.
std::vector<std::string> addressesInNamespace(const std::string& setup) {
    const std::string command = "unshare --net sh -c 'set -e; " + setup + " exec " REACHABLE_ADDRESSES "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {"popen failed"};
    std::string output;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    if (pclose(pipe) != 0) return {"failed: " + output};
    std::vector<std::string> lines;
    // A last line without a newline still counts: end is npos, substr clamps the length, and at
    // jumps to the end of the output. Empty output gives an empty list, which the tunnel check
    // expects.
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        lines.push_back(output.substr(at, end - at));
        at = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// addrgenmode none keeps the kernel from adding link-local addresses of its own, which would upset
// the count of 14.
TEST(ReceiverHello, ReachableAddressesOfARealNamespace) {
    // 14 addresses: ten IPv4 and two IPv6 on a veth pair end, two on "bridge0".
    std::string setup =
        "ip link add eth5 type veth peer name bridge0; ip link set eth5 addrgenmode none; "
        "ip link set bridge0 addrgenmode none; ip link set eth5 up; ip link set bridge0 up; ";
    for (int i = 1; i <= 10; ++i) setup += "ip addr add 10.1.0." + std::to_string(i) + "/24 dev eth5; ";
    // nodad skips duplicate address detection, so the IPv6 addresses are usable at once instead of
    // tentative when the helper runs.
    setup += "ip addr add 2001:db8::1/64 dev eth5 nodad; ip addr add 2001:db8::2/64 dev eth5 nodad; ";
    setup += "ip addr add 10.2.0.1/24 dev bridge0; ip addr add fe80::99/64 dev bridge0 nodad; ";
    auto addrs = addressesInNamespace(setup);
    EXPECT_EQ(addrs.size(), 12u) << ::testing::PrintToString(addrs);
    EXPECT_NE(std::find(addrs.begin(), addrs.end(), "10.2.0.1"), addrs.end());
    EXPECT_NE(std::find(addrs.begin(), addrs.end(), "fe80::99"), addrs.end()) << "sent without its zone";

    EXPECT_EQ(addressesInNamespace("ip link set lo up; ip tuntap add dev tun7 mode tun; ip addr add 10.7.0.1/24 dev tun7; "
                                   "ip link set tun7 up; "),
              std::vector<std::string>{})
        << "only loopback and a tunnel: nothing to advertise";
}

TEST(ReceiverHello, TheAddressWatchResendsWhenTheListChangesEvenInOrderOnly) {
    FakeInterfaces interfaces;
    interfaces.entries = {address("eth0", "10.0.0.1"), address("wlan0", "10.0.0.2")};
    auto link = std::make_shared<FakeReceiverLink>();
    ReceiverHelloSender sender(ReceiverHelloIdentity{"Mac", "peer", {}, {}, {}}, std::make_shared<ReceiverHelloState>(),
                               std::make_shared<ReceiverDisplayGeometryState>(),
                               ReceiverControlSender(std::make_shared<SendTargetBox>()),
                               [&] { return interfaces.addresses(); }, {"h264"});
    // Sets the list that later checks compare against. The capture starts after it, so this
    // hello's own log lines are not counted.
    sender.send(link);
    LogCapture capture;
    sender.resendIfAddressesChanged(link);
    EXPECT_EQ(link->frames().size(), 1u) << "same addresses: no resend";
    // The same two addresses in the other order: a comparison as sets would see no change.
    std::swap(interfaces.entries[0], interfaces.entries[1]);
    sender.resendIfAddressesChanged(link);
    EXPECT_EQ(link->frames().size(), 2u);
    EXPECT_EQ(link->messages()[1]["addrs"], nlohmann::json::array({"10.0.0.2", "10.0.0.1"}));
    EXPECT_EQ(occurrences(capture.take(), "reachable addresses changed — re-sending hello"), 1u);
}

}  // namespace
}  // namespace velkora::testing
