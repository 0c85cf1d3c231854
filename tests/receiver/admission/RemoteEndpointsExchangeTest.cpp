// A paired sender and the program's receiver role tell each other their tailnet addresses once the
// session is admitted, over pinned TLS on loopback.
#include <gtest/gtest.h>

#include "ReceiverRoleOnLoopback.h"
#include "devices/consent/PeerPolicyStore.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "receiver/session/SenderSide.h"
#include "transport/quicreceiver/LogCapture.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

// Serialises the message and puts its length in front, returned as a string so that several frames
// can be joined with + and handed to the connection in a single send.
std::string frameOf(const nlohmann::json& message) {
    auto frame = makeLengthPrefixedFrame(message.dump());
    return std::string(frame->begin(), frame->end());
}

// The id comes back in the answer, which is how readThroughAnswer tells the answer to A-1 from the
// one to A-2.
nlohmann::json invite(const std::string& id) {
    return {{"type", "sessionInvite"}, {"id", id}, {"initiator", "sender"}, {"intent", "automatic"}, {"mode", "extend"}};
}

// Frames read on `side` up to and including the answer to invitation `id`.
std::vector<nlohmann::json> readThroughAnswer(SenderSide& side, const std::string& id) {
    std::vector<nlohmann::json> seen;
    // Bounded at 20 frames, so a missing answer ends the loop instead of reading on for good. If
    // the connection yields no frame or the bound is reached, the caller gets what was read so far
    // and must check the last frame itself.
    for (int i = 0; i < 20; ++i) {
        auto frame = side.readFrame();
        if (!frame) break;
        seen.push_back(*frame);
        if (frame->value("type", "") == "sessionInviteResponse" && frame->value("id", "") == id) break;
    }
    return seen;
}

size_t countOfType(const std::vector<nlohmann::json>& frames, const std::string& type) {
    return std::count_if(frames.begin(), frames.end(), [&](const auto& f) { return f.value("type", "") == type; });
}

TEST(RemoteEndpointsExchange, AnAdmittedSenderGetsTheAddressesOnceAndItsReportIsStoredOnce) {
    ManualScheduler main;
    ReceiverRoleOnLoopback receiver{main};
    SenderSide sender;
    // The pin ties the dialling key to the name sender-A, and the policy stored under that same
    // name lets the invitation be accepted without a user's answer. Both are in place before the
    // receiver starts.
    ASSERT_TRUE(receiver.trust.setPin("sender-A", keyOf(sender.identity), "Ada's laptop", false));
    peerpolicy::storeIncomingSessionPolicy(receiver.defaults, "sender-A", IncomingSessionPeerPolicy::alwaysAllow);
    // The only interface entry, so the report expected below holds exactly this address and no
    // names.
    InterfaceAddressEntry tailnet;
    tailnet.name = "tailscale0";
    tailnet.up = tailnet.running = true;
    tailnet.numericAddress = "100.101.2.3";
    receiver.interfaces.entries = {tailnet};
    receiver.start();

    ASSERT_EQ(sender.dial(receiver.port(), receiver.key()), TlsConnection::State::ready);
    auto hello = sender.readFrame();
    ASSERT_TRUE(hello && hello->value("type", "") == "hello");
    EXPECT_EQ(hello->value("remoteEndpoints", 0), 1);
    // The welcome goes ahead of the invitation, so the sender has named the remoteEndpoints
    // feature by the time its session is admitted.
    sender.connection->send(
        frameOf({{"type", "welcome"}, {"pv", 23}, {"features", {"remoteEndpoints"}}}) + frameOf(invite("A-1")), {});
    auto first = readThroughAnswer(sender, "A-1");
    // Reading stopped at the answer, so this also shows that the addresses were sent before it.
    // Without this check the loop below could find no such frame and pass with nothing compared.
    ASSERT_EQ(countOfType(first, "remoteEndpoints"), 1u);
    for (const auto& frame : first)
        if (frame.value("type", "") == "remoteEndpoints")
            EXPECT_EQ(frame, (nlohmann::json{{"type", "remoteEndpoints"}, {"names", nlohmann::json::array()},
                                             {"ips", {"100.101.2.3"}}}));
    EXPECT_EQ(first.back().value("result", ""), "accepted");
    EXPECT_EQ(countOfType(first, "audioRequest"), 1u) << "the welcome of protocol 23 asks for the user's audio wish";

    LogWatch log;
    // A report, a second one at once (too soon: it would have removed the entry), a second welcome, and an
    // invitation whose answer shows that all were handled.
    sender.connection->send(frameOf({{"type", "remoteEndpoints"}, {"names", {"ada.example.ts.net"}},
                                     {"ips", {"100.64.0.7", "192.168.1.9"}}}) +
                                frameOf({{"type", "remoteEndpoints"}, {"ips", nlohmann::json::array()}}) +
                                frameOf({{"type", "welcome"}, {"pv", 23}, {"features", {"remoteEndpoints"}}}) +
                                frameOf(invite("A-2")),
                            {});
    auto second = readThroughAnswer(sender, "A-2");
    EXPECT_EQ(countOfType(second, "remoteEndpoints"), 0u) << "one report per connection";
    EXPECT_TRUE(log.waitFor("remoteEndpoints: the sender reported 1 address(es), 1 name(s)")) << log.since();
    // A new store object reads the entry back from the defaults, so the check covers what was
    // saved there.
    auto entries = AutomaticRemoteEndpointStore(receiver.defaults, false).load();
    ASSERT_EQ(entries.count("sender-A"), 1u);
    EXPECT_EQ(entries.at("sender-A").ips, (std::vector<std::string>{"100.64.0.7"}));
    EXPECT_EQ(entries.at("sender-A").pin, AutomaticRemoteEndpointStore::pinFingerprint(keyOf(sender.identity)));
    EXPECT_EQ(occurrences(log.since(), "remoteEndpoints: the sender reported"), 1u) << log.since();
    sender.connection->cancel();
}

}  // namespace
}  // namespace velkora::testing
