#include <gtest/gtest.h>

#include "shell/QuitDecision.h"

namespace velkora {
namespace {

TEST(QuitDecision, OnlyTheLoginManagerWithASystemReasonIsASystemQuit) {
    const std::string loginManager = kSystemLoginManager;
    struct Case {
        std::optional<uint32_t> reason;
        std::optional<std::string> sender;
        bool system;
    };
    for (const Case& c : std::vector<Case>{
             {quitReason::logOut, loginManager, true},
             {quitReason::reallyLogOut, loginManager, true},
             {quitReason::restart, loginManager, true},
             {quitReason::shutDown, loginManager, true},
             {quitReason::shutDown, "org.example.other", false},
             {quitReason::shutDown, std::nullopt, false},
             {std::nullopt, loginManager, false},
             {fourCharCode("quit"), loginManager, false},
         }) {
        EXPECT_EQ(isSystemQuitRequest(c.reason, c.sender), c.system) << c.reason.value_or(0) << " " << c.sender.value_or("-");
    }
    EXPECT_EQ(quitReason::shutDown, 0x73687574u);
}

TEST(QuitDecision, PlanFollowsTheDecisionTable) {
    using R = TerminateReply;
    struct Case {
        bool system, shield, receiver;
        TerminationPlan plan;
    };
    for (const Case& c : std::vector<Case>{
             {true, false, false, {false, false, false, R::now}},
             {true, true, false, {false, false, false, R::now}},
             {true, true, true, {false, false, true, R::later}},
             {false, false, false, {true, false, false, R::now}},
             {false, false, true, {true, false, true, R::later}},
             {false, true, false, {false, true, false, R::later}},
             {false, true, true, {false, true, true, R::later}},
         }) {
        EXPECT_EQ(planTermination(c.system, c.shield, c.receiver), c.plan) << c.system << c.shield << c.receiver;
    }
}

}  // namespace
}  // namespace velkora
