// A second paired sender dials the program's receiver role while a session runs: it waits on its own
// connection for the local user's answer, and Allow makes it the session, whose media path then hears
// its invitation again and admits it.
#include <gtest/gtest.h>

#include "ReceiverRoleOnLoopback.h"
#include "devices/consent/PeerPolicyStore.h"
#include "receiver/session/SenderSide.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

std::string admissionFrameOf(const nlohmann::json& message) {
    auto frame = makeLengthPrefixedFrame(message.dump());
    return std::string(frame->begin(), frame->end());
}

nlohmann::json invite(const std::string& id, const std::string& intent) {
    return {{"type", "sessionInvite"}, {"id", id}, {"initiator", "sender"}, {"intent", intent}, {"mode", "extend"}};
}

// Reads frames on `side` until one of `type` arrives; every frame read is kept in `seen`.
std::optional<nlohmann::json> readUntil(SenderSide& side, const std::string& type, std::vector<nlohmann::json>& seen) {
    for (int i = 0; i < 20; ++i) {
        auto frame = side.readFrame();
        if (!frame) return std::nullopt;
        seen.push_back(*frame);
        if (frame->value("type", "") == type) return frame;
    }
    return std::nullopt;
}

// True when the connection ends within a few frames (the receiver's pings may come first).
bool endsSoon(SenderSide& side) {
    for (int i = 0; i < 20; ++i)
        if (!side.readFrame()) return true;
    return false;
}

struct WaitingSender : ::testing::Test {
    ManualScheduler main;
    ReceiverRoleOnLoopback receiver{main};
    SenderSide first, second;

    void SetUp() override {
        ASSERT_TRUE(receiver.trust.setPin("sender-A", keyOf(first.identity), "Ada's laptop", false));
        ASSERT_TRUE(receiver.trust.setPin("sender-B", keyOf(second.identity), "Bea's laptop", false));
        receiver.defaults.setBool("incomingSessionAutomaticallyAllow", false);
        peerpolicy::storeIncomingSessionPolicy(receiver.defaults, "sender-A", IncomingSessionPeerPolicy::alwaysAllow);
        receiver.start();
    }
    void TearDown() override {
        for (auto* side : {&first, &second})
            if (side->connection) side->connection->cancel();
        receiver.stop();
    }
    // The sender dials, reads the receiver's hello and answers with its welcome and `invitation`.
    void dialAndInvite(SenderSide& side, const nlohmann::json& invitation) {
        ASSERT_EQ(side.dial(receiver.port(), receiver.key()), TlsConnection::State::ready);
        auto hello = side.readFrame();
        ASSERT_TRUE(hello && hello->value("type", "") == "hello");
        side.connection->send(admissionFrameOf({{"type", "welcome"}, {"pv", 23}}) + admissionFrameOf(invitation), {});
    }
};

TEST_F(WaitingSender, AllowAdoptsTheWaitingSenderWhoseReplayedInvitationIsThenAccepted) {
    dialAndInvite(first, invite("A-1", "automatic"));
    std::vector<nlohmann::json> seenByFirst, seenBySecond;
    auto accepted = readUntil(first, "sessionInviteResponse", seenByFirst);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->value("result", ""), "accepted");
    EXPECT_EQ(seenByFirst.at(seenByFirst.size() - 2).value("type", ""), "kf") << "a key frame is asked for first";

    LogWatch log;
    dialAndInvite(second, invite("B-1", "manual"));
    auto pending = readUntil(second, "sessionInviteResponse", seenBySecond);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending, (nlohmann::json{{"type", "sessionInviteResponse"}, {"id", "B-1"}, {"result", "pending"}}));
    ASSERT_TRUE(receiver.pump([&] { return receiver.receiver().pendingSessionApproval().has_value(); }));
    const auto approval = *receiver.receiver().pendingSessionApproval();
    EXPECT_EQ(approval.id, "B-1");
    EXPECT_EQ(approval.peerName, "Bea's laptop");
    EXPECT_TRUE(log.waitFor("sessionInvite: waiting computer id=B-1 peer=sender-B decision=askUser")) << log.since();

    receiver.receiver().answerSessionInvite("B-1", ReceiverApprovalDecision::allow);
    // The adopted connection's own invitation, replayed through the session path, is what gets the answer.
    seenBySecond.clear();
    auto admitted = readUntil(second, "sessionInviteResponse", seenBySecond);
    ASSERT_TRUE(admitted) << log.since();
    EXPECT_EQ(admitted->value("result", ""), "accepted");
    ASSERT_GE(seenBySecond.size(), 2u);
    EXPECT_EQ(seenBySecond.at(seenBySecond.size() - 2).value("type", ""), "kf");
    EXPECT_TRUE(log.waitFor(" initiator=sender intent=manual decision=accept")) << log.since();
    EXPECT_TRUE(endsSoon(first)) << "the first sender's connection was replaced";
    EXPECT_TRUE(receiver.pump([&] { return !receiver.receiver().pendingSessionApproval().has_value(); }));
}

TEST_F(WaitingSender, ARefusedWaitingSenderHearsItsAnswerAndIsClosedWhileTheSessionStays) {
    dialAndInvite(first, invite("A-1", "automatic"));
    std::vector<nlohmann::json> seen;
    ASSERT_TRUE(readUntil(first, "sessionInviteResponse", seen));

    dialAndInvite(second, invite("B-1", "manual"));
    ASSERT_TRUE(readUntil(second, "sessionInviteResponse", seen));
    ASSERT_TRUE(receiver.pump([&] { return receiver.receiver().pendingSessionApproval().has_value(); }));
    receiver.receiver().answerSessionInvite("B-1", ReceiverApprovalDecision::rejectPermanently);
    auto refused = readUntil(second, "sessionInviteResponse", seen);
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, (nlohmann::json{{"type", "sessionInviteResponse"}, {"id", "B-1"}, {"result", "blocked"}}));
    EXPECT_TRUE(endsSoon(second)) << "closed after its answer";
    EXPECT_EQ(peerpolicy::incomingSessionPolicy(receiver.defaults, "sender-B"), IncomingSessionPeerPolicy::blocked);

    // The running session still answers its sender.
    first.connection->send(admissionFrameOf(invite("A-2", "automatic")), {});
    auto again = readUntil(first, "sessionInviteResponse", seen);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, (nlohmann::json{{"type", "sessionInviteResponse"}, {"id", "A-2"}, {"result", "accepted"}}));
}

}  // namespace
}  // namespace velkora::testing
