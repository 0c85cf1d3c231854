// The settings pages' commands about one paired sender, on a receiver listening on loopback.
#include <gtest/gtest.h>

#include "ListeningReceiver.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "transport/quicreceiver/LogCapture.h"
#include "receiver/control/InputAutoRequestPeers.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

// The update reads the list, adds or removes one peer, sorts and writes back. It writes even when
// nothing changed, so an absent key becomes an empty array.
TEST(InputAutoRequestPeers, EachUpdateWritesTheSortedListUnderTheRolesKey) {
    using nlohmann::json;
    // In this JSON library's brace syntax json{"b", "a"} is an array, while json{{"p", true}} is
    // an object with the key p. The object serves as the stored value of the wrong type.
    struct Case {
        const char* name;
        bool separateRole;
        std::optional<json> stored;
        std::string peer;
        bool enabled;
        json written;
    } cases[] = {
        {"removing a peer not listed still sorts and writes", false, json{"b", "a"}, "c", false, json{"a", "b"}},
        {"added in order", false, json{"a", "c"}, "b", true, json{"a", "b", "c"}},
        {"nothing stored", false, std::nullopt, "p", false, json::array()},
        {"a stored value of the wrong type reads as empty", false, json{{"p", true}}, "q", true, json{"q"}},
        {"the separate receiver role's own key", true, json{"p"}, "p", false, json::array()},
    };
    for (const Case& c : cases) {
        MemoryDefaults defaults;
        const std::string key = c.separateRole ? "receiver.inputAutoRequestPeers.v1" : "inputAutoRequestPeers.v1";
        if (c.stored) defaults.set(key, *c.stored);
        updateInputAutoRequestPeers(defaults, c.separateRole, c.peer, c.enabled);
        EXPECT_EQ(defaults.value(key), c.written) << c.name;
        // With one key in all, the other role's list cannot have been touched.
        EXPECT_EQ(defaults.keys().size(), 1u) << c.name;
    }
}

TEST(ReceiverSenderCommands, ForgettingASenderTakesItsPinPolicyAddressesAndStandingRequest) {
    ListeningReceiver r;
    r.policies["sender-1"] = ListeningReceiver::Policy::alwaysAllow;
    // The list is deliberately out of order: forgetting goes through the same update as above, so
    // the rest must come back sorted, with a-sender ahead of sender-2.
    r.h.defaults.set("inputAutoRequestPeers.v1", nlohmann::json{"sender-2", "sender-1", "a-sender"});
    // The hint for sender-2 is there to show that only the forgotten sender's address goes.
    RemoteEndpointStore::saveHints(r.h.defaults, {{"sender-1", {1, "far.example", 9001}}, {"sender-2", {1, "other", 9001}}},
                                   false);
    AutomaticRemoteEndpointStore automatic(r.h.defaults, false);
    automatic.record("sender-1", "key", {}, {"100.64.0.1"}, std::nullopt, std::chrono::system_clock::now());
    ASSERT_TRUE(r.startAndWaitForQUIC());
    r.receiver->requestManualConnect(std::string("sender-1"));
    // The request takes effect later on the receiver's queue. Without this wait there might be no
    // standing request for the forgetting to withdraw.
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->reconnectContext()->get().manualConnectRequest.has_value(); }));
    LogCapture capture;
    r.receiver->forgetSender("sender-1");
    // The published id is the sign that the forgetting has run. The checks below depend on it, as
    // forgetSender() does not finish its work before returning.
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().lastForgottenPeerID == "sender-1"; }));
    EXPECT_FALSE(r.h.trust.pin("sender-1").has_value());
    EXPECT_FALSE(r.policies.count("sender-1"));
    auto hints = RemoteEndpointStore::loadHints(r.h.defaults, false);
    EXPECT_FALSE(hints.count("sender-1"));
    EXPECT_TRUE(hints.count("sender-2"));
    EXPECT_TRUE(automatic.load().empty());
    EXPECT_EQ(r.h.defaults.value("inputAutoRequestPeers.v1"), (nlohmann::json{"a-sender", "sender-2"}));
    const std::string out = capture.take();
    EXPECT_NE(out.find("connectDebug: connect request withdrawn peer=sender-1"), std::string::npos) << out;
}

TEST(ReceiverSenderCommands, TheModeAskedForLastsAsLongAsItsRequestAndGoesWithIt) {
    using std::chrono::seconds;
    using std::chrono::system_clock;
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    r.receiver->requestManualConnect(std::string("sender-1"), ReceiverDisplayMode::extend);
    const auto asked = system_clock::now();  // no earlier than the request's own deadline was set from
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->reconnectContext()->get().manualConnectRequest.has_value(); }));
    // A Wake & Connect attempt refreshes its request for longer than one lifetime: the mode stays with it.
    const auto refreshing = system_clock::now();  // no later than the refresh's new deadline is set from
    // The two times must differ, or there would be no gap between the two deadlines for the moment
    // chosen below to fall into.
    ASSERT_GT(refreshing, asked);
    r.receiver->refreshManualConnect();
    // A request lives 30 s. If the refresh comes 0.4 s after asking, the first deadline is at 30 s
    // or earlier and the new one at 30.4 s or later, so half the gap gives 30.2 s: past the first
    // and before the second. The time is passed in, so the test need not wait for it.
    const auto pastFirstLifetime = asked + seconds(30) + (refreshing - asked) / 2;
    EXPECT_EQ(r.receiver->helloState()->validRequestedMode(pastFirstLifetime), ReceiverDisplayMode::extend);
    // Withdrawn: a sender dialling on its own is not told to switch.
    r.receiver->withdrawManualConnect("sender-1");
    // The refreshed lifetime has barely begun, so an empty answer here comes from the withdrawal
    // and not from expiry.
    EXPECT_FALSE(r.receiver->helloState()->validRequestedMode(system_clock::now()).has_value());
}

TEST(ReceiverSenderCommands, WakeDataIsStoredOnlyForTheAuthenticatedSenderAndForgottenWithIt) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    auto capture = std::make_unique<LogCapture>();
    // Control messages are handed over on the receiver's own queue, where its session state lives.
    // The first names a peer other than the connected sender, and the second has an address of
    // only five bytes.
    r.h.queue->post([&] {
        r.receiver->handleControlMessage(R"({"type":"wakeInfo","peer":"sender-2","mac":"02:1a:2b:3c:4d:5e","interface":"eth0"})");
        r.receiver->handleControlMessage(R"({"type":"wakeInfo","mac":"02:1a:2b:3c:4d","interface":"eth0"})");
    });
    ASSERT_TRUE(r.h.runUntil([] { return true; }));
    const std::string refused = capture->take();
    // Only the message naming another peer produces this line. The one with the short address is
    // dropped too, as the empty store below shows, but it does not count here.
    EXPECT_EQ(occurrences(refused, "SECURITY: wakeInfo naming another peer than the authenticated sender dropped"), 1u)
        << refused;
    EXPECT_TRUE(WakeMetadata::loadHints(r.h.defaults, false).empty());

    r.h.queue->post([&] {
        // With no peer named, the data is filed under the authenticated sender, sender-1.
        r.receiver->handleControlMessage(
            R"({"type":"wakeInfo","mac":"02:1A:2B:3C:4D:5E","interface":"eth0","broadcast":"192.168.1.255"})");
    });
    ASSERT_TRUE(r.h.runUntil([&] { return WakeMetadata::hintForPeer(r.h.defaults, "sender-1", false).has_value(); }));
    auto hint = *WakeMetadata::hintForPeer(r.h.defaults, "sender-1", false);
    // The address arrived in capitals and is stored in lower case, so one machine has one
    // spelling.
    EXPECT_EQ(hint.macAddress, "02:1a:2b:3c:4d:5e");
    EXPECT_EQ(hint.broadcastAddress, "192.168.1.255");

    r.receiver->forgetSender("sender-1");
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().lastForgottenPeerID == "sender-1"; }));
    EXPECT_TRUE(WakeMetadata::loadHints(r.h.defaults, false).empty());
}

TEST(ReceiverSenderCommands, TheSendersStateReachesThePublishedStateAndADisconnectClearsItsSessionPart) {
    ListeningReceiver r;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    r.h.queue->post([&] {
        for (const char* message :
             {R"({"type":"displayState","state":"paused"})", R"({"type":"mirrorUnavailable"})",
              R"({"type":"streamingPriorityState","priority":"preferLatency"})", R"({"type":"inputReset"})",
              R"({"type":"allowInputState","allowed":true})", R"({"type":"streamCodecState","codec":"hevc"})"})
            r.receiver->handleControlMessage(message);
    });
    // The messages are handled in order within one posted task and the codec comes last, so once
    // it is visible the earlier ones have been applied as well.
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().senderState.activeStreamCodec == "hevc"; }));
    auto state = r.receiver->published().senderState;
    EXPECT_TRUE(state.displayPaused);
    EXPECT_TRUE(state.mirrorUnavailable);
    EXPECT_EQ(state.streamingPriority, "preferLatency");
    EXPECT_EQ(state.allowInput, SessionInputWireState::allowed);
    // Pausing counts once for the display state and once for the session leaving its connected phase.
    EXPECT_EQ(state.controlResetGeneration, 2);
    EXPECT_EQ(state.inputResetGeneration, 1);

    // Asked as the receiver controller asks any session.
    static_cast<ReceiverSession&>(*r.receiver).userDisconnect();
    // The disconnect also completes on the queue, so the state is read again only after the
    // published connection is gone.
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver->published().connected; }));
    state = r.receiver->published().senderState;
    EXPECT_FALSE(state.mirrorUnavailable);
    EXPECT_EQ(state.allowInput, SessionInputWireState::off);
    EXPECT_EQ(state.streamingPriority, "preferLatency") << "kept until the sender reports anew";
    // Ending the session may raise the counter further, so only a fall below the earlier 2 is an
    // error.
    EXPECT_GE(state.controlResetGeneration, 2);
}

TEST(ReceiverSenderCommands, BlockingTheSessionsSenderWithdrawsItsAdmissionAndEndsItsConnection) {
    ListeningReceiver r;
    r.policies["sender-1"] = ListeningReceiver::Policy::alwaysAllow;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    // Admission is asked for by generation. It is noted while the connection is up so that the
    // same session can be checked again after it has ended.
    const int64_t generation = r.receiver->pipeline().sessionState().generation;
    r.h.queue->post([&] {
        r.receiver->handleControlMessage(
            R"({"type":"sessionInvite","id":"X","initiator":"sender","intent":"automatic","mode":"extend"})");
    });
    // The sender is set to be always allowed, so its invite is accepted without a prompt: first a
    // kf frame, then the answer. If no frame arrives, the empty JSON value makes the comparison
    // fail instead of reading from nothing.
    EXPECT_EQ(r.readFrame(r.sender).value_or(nlohmann::json())["type"], "kf");
    EXPECT_EQ(r.readFrame(r.sender).value_or(nlohmann::json())["result"], "accepted");
    EXPECT_TRUE(r.receiver->mediaAdmission()->isAdmitted(generation));

    LogCapture capture;
    r.receiver->setIncomingSessionPolicy("sender-1", ListeningReceiver::Policy::blocked);
    // Changing the policy has to reach the running session as well as the stored setting, so the
    // connection goes down without a further message from the sender.
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver->published().connected; }));
    EXPECT_FALSE(r.receiver->mediaAdmission()->isAdmitted(generation));
    EXPECT_EQ(r.policies.at("sender-1"), ListeningReceiver::Policy::blocked);
    bool ended = false;
    // Frames sent before the close may still be waiting to be read, so up to ten reads are allowed
    // before the end must show.
    for (int i = 0; i < 10 && !ended; ++i) ended = !r.readFrame(r.sender).has_value();
    EXPECT_TRUE(ended) << "the blocked sender's connection is closed";
    const std::string out = capture.take();
    EXPECT_NE(out.find("sessionInvite: blocked peer=sender-1"), std::string::npos) << out;
    // No prompt was open, because the invite had been accepted automatically, so the count is 0
    // and only the admission was there to take back.
    EXPECT_NE(out.find("sessionInvite: revoked peer=sender-1 prompts=0 admission=true"), std::string::npos) << out;
}

}  // namespace
}  // namespace velkora::testing
