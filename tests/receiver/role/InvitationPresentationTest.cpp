// The role session tells the window when an invitation waits for the local user and when it is gone;
// the answer given there (as the Display Request panel gives it) reaches the sender.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"

namespace velkora::testing {
namespace {

TEST(InvitationPresentation, TheWindowIsToldOfAWaitingInvitationAndItsAnswerReachesTheSender) {
    RoleOnLoopback r;
    std::vector<std::optional<std::string>> shown;  // the invitation id each time the window is told
    std::weak_ptr<InvitationAnswering> presented;
    r.session->onInvitationStateChange = [&](std::weak_ptr<InvitationAnswering> receiver) {
        auto answering = receiver.lock();
        ASSERT_TRUE(answering);
        auto pending = answering->pendingSessionApproval();
        shown.push_back(pending ? std::optional(pending->id) : std::nullopt);
        presented = receiver;
    };
    r.connect();
    r.send(nlohmann::json{{"type", "welcome"}, {"pv", 23}});
    r.send(nlohmann::json{{"type", "sessionInvite"}, {"id", "P-1"}, {"initiator", "sender"}, {"intent", "manual"},
                          {"mode", "extend"}});
    EXPECT_EQ(r.readUntil("sessionInviteResponse").value_or(nlohmann::json())["result"], "pending");
    ASSERT_TRUE(r.h.runUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown, (std::vector<std::optional<std::string>>{"P-1"}));

    auto receiver = presented.lock();
    ASSERT_TRUE(receiver);
    receiver->answerSessionInvite("P-1", ReceiverApprovalDecision::allow);
    auto answer = r.readUntil("sessionInviteResponse");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["id"], "P-1");
    EXPECT_EQ((*answer)["result"], "accepted");
    ASSERT_TRUE(r.h.runUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.back(), std::nullopt) << "the answered invitation leaves the window";
}

}  // namespace
}  // namespace velkora::testing
