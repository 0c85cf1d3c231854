// The settings pages' commands about one paired sender, on a receiver listening on loopback.
#include <gtest/gtest.h>

#include "ListeningReceiver.h"
#include "quicreceiver/LogCapture.h"

namespace velkora::testing {
namespace {

TEST(ReceiverSenderCommands, ForgettingASenderTakesItsPinPolicyAndStandingRequest) {
    ListeningReceiver r;
    r.policies["sender-1"] = ListeningReceiver::Policy::alwaysAllow;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    r.receiver->requestManualConnect(std::string("sender-1"));
    // The request has to be standing before the sender is forgotten, or there would be nothing to
    // withdraw and no log line to find.
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->reconnectContext()->get().manualConnectRequest.has_value(); }));
    LogCapture capture;
    r.receiver->forgetSender("sender-1");
    ASSERT_TRUE(r.h.runUntil([&] { return r.receiver->published().lastForgottenPeerID == "sender-1"; }));
    EXPECT_FALSE(r.h.trust.pin("sender-1").has_value());
    EXPECT_FALSE(r.policies.count("sender-1"));
    const std::string out = capture.take();
    EXPECT_NE(out.find("connectDebug: connect request withdrawn peer=sender-1"), std::string::npos) << out;
}

TEST(ReceiverSenderCommands, BlockingTheSessionsSenderWithdrawsItsAdmissionAndEndsItsConnection) {
    ListeningReceiver r;
    r.policies["sender-1"] = ListeningReceiver::Policy::alwaysAllow;
    ASSERT_TRUE(r.startAndWaitForQUIC());
    ASSERT_TRUE(r.connectSender());
    // Noted while the session is up, so that the check after the block asks about this same
    // session and not whatever is current by then.
    const int64_t generation = r.receiver->pipeline().sessionState().generation;
    // The invite is posted to the receiver's queue, where its session work runs, and not handled
    // on the test's own call.
    r.h.queue->post([&] {
        r.receiver->handleControlMessage(
            R"({"type":"sessionInvite","id":"X","initiator":"sender","intent":"automatic","mode":"extend"})");
    });
    // The order matters: "kf" comes first, then the answer to the invite. A failed read becomes a
    // null JSON value, so the comparison fails without throwing.
    EXPECT_EQ(r.readFrame(r.sender).value_or(nlohmann::json())["type"], "kf");
    EXPECT_EQ(r.readFrame(r.sender).value_or(nlohmann::json())["result"], "accepted");
    EXPECT_TRUE(r.receiver->mediaAdmission()->isAdmitted(generation));

    LogCapture capture;
    // The policy changes in mid-session: storing it is not enough, the admission already given
    // must go and the connection must close.
    r.receiver->setIncomingSessionPolicy("sender-1", ListeningReceiver::Policy::blocked);
    ASSERT_TRUE(r.h.runUntil([&] { return !r.receiver->published().connected; }));
    EXPECT_FALSE(r.receiver->mediaAdmission()->isAdmitted(generation));
    EXPECT_EQ(r.policies.at("sender-1"), ListeningReceiver::Policy::blocked);
    bool ended = false;
    // Frames sent before the close may still be waiting, so up to ten are read past; only a read
    // that yields no frame counts as the end.
    for (int i = 0; i < 10 && !ended; ++i) ended = !r.readFrame(r.sender).has_value();
    EXPECT_TRUE(ended) << "the blocked sender's connection is closed";
    const std::string out = capture.take();
    EXPECT_NE(out.find("sessionInvite: blocked peer=sender-1"), std::string::npos) << out;
    // The invite was accepted under alwaysAllow with no prompt left open, hence prompts=0, while
    // admission=true records that an admission was taken back.
    EXPECT_NE(out.find("sessionInvite: revoked peer=sender-1 prompts=0 admission=true"), std::string::npos) << out;
}

}  // namespace
}  // namespace velkora::testing
