#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "receiver/session/ReceiverSessionState.h"
#include "receiver/session/ReceiverSessionStatusTitle.h"

namespace velkora::testing {
namespace {

using P = ReceiverSessionPhase;
using R = ReceiverSessionLossReason;

ReceiverSessionState at(P phase, std::optional<R> loss = std::nullopt, bool everConnected = true) {
    ReceiverSessionState s;
    s.phase = phase;
    s.lossReason = loss;
    s.hasEverConnected = everConnected;
    s.generation = 10;
    return s;
}

TEST(ReceiverSessionStateTest, ALossMovesThePhaseByReasonAndHistory) {
    struct Case {
        const char* name;
        ReceiverSessionState before;
        R reason;
        bool preference;
        P after;
        int64_t generation;
    };
    const std::vector<Case> cases{
        {"transport loss of an authenticated session", at(P::connected), R::transportLost, true, P::reconnecting, 11},
        {"transport loss, preference off", at(P::connected), R::transportLost, false, P::disconnected, 11},
        {"never authenticated", at(P::connecting, std::nullopt, false), R::transportLost, true, P::disconnected, 11},
        {"during a run", at(P::reconnecting, R::transportLost), R::transportLost, true, P::reconnecting, 10},
        {"after the quick attempts", at(P::reconnectFailed, R::transportLost), R::listenerFailed, true,
         P::reconnectFailed, 10},
        {"after the sender closed", at(P::peerDisconnected, R::peerClosed), R::transportLost, true,
         P::peerDisconnected, 10},
        {"after a local disconnect", at(P::disconnected, R::explicitDisconnect), R::transportLost, true,
         P::disconnected, 10},
        {"resting after a transport loss", at(P::disconnected, R::transportLost), R::transportLost, true,
         P::reconnecting, 11},
        {"sender closes", at(P::paused), R::peerClosed, true, P::peerDisconnected, 11},
        {"local disconnect during a run", at(P::reconnecting, R::transportLost), R::explicitDisconnect, true,
         P::disconnected, 11},
        {"incompatible", at(P::connected), R::protocolIncompatible, true, P::unrecoverable, 11},
    };
    for (const auto& c : cases) {
        auto state = c.before;
        const bool changed = state.recordLoss(c.reason, c.preference);
        EXPECT_EQ(state.phase, c.after) << c.name;
        EXPECT_EQ(changed, c.after != c.before.phase) << c.name;
        EXPECT_EQ(state.generation, c.generation) << c.name;
        if (c.reason == R::peerClosed || c.reason == R::explicitDisconnect)
            EXPECT_FALSE(state.automaticReconnectEnabled) << c.name;
    }
}

TEST(ReceiverSessionStateTest, AClosedSessionNeverReconnectsByItselfUntilAuthenticatedAgain) {
    auto state = at(P::connected);
    state.recordLoss(R::peerClosed, true);
    state.lossReason = R::transportLost;  // a later, different loss record
    state.phase = P::connecting;
    state.recordLoss(R::transportLost, true);
    EXPECT_EQ(state.phase, P::disconnected) << "automatic reconnect stays off after the sender closed";
    state.markConnected();
    state.recordLoss(R::transportLost, true);
    EXPECT_EQ(state.phase, P::reconnecting);
}

TEST(ReceiverSessionStateTest, SixQuickAttemptsThenExhaustedAndOnlyRestingPhasesRestart) {
    auto state = at(P::connected);
    state.recordLoss(R::transportLost, true);
    for (int n = 1; n <= 6; ++n) {
        auto attempt = state.beginReconnectAttempt();
        EXPECT_EQ(attempt.number, n);
        EXPECT_FALSE(attempt.exhausted);
        EXPECT_TRUE(state.beginReconnectAttempt().exhausted) << "one attempt in flight at a time";
        state.reconnectAttemptInFlight = false;
    }
    EXPECT_TRUE(state.beginReconnectAttempt().exhausted);
    EXPECT_TRUE(state.cancelAutomaticRetry());
    EXPECT_EQ(state.phase, P::reconnectFailed);

    for (P phase : {P::disconnected, P::reconnectFailed, P::peerDisconnected}) {
        auto resting = at(phase);
        EXPECT_TRUE(resting.restartReconnect());
        EXPECT_EQ(resting.phase, P::reconnecting);
        EXPECT_EQ(resting.lossReason, R::transportLost);
        EXPECT_EQ(resting.generation, 11);
    }
    for (P phase : {P::connecting, P::connected, P::paused, P::reconnecting, P::unrecoverable}) {
        auto busy = at(phase);
        EXPECT_FALSE(busy.restartReconnect());
        EXPECT_EQ(busy, at(phase));
    }
}

TEST(ReceiverSessionStateTest, PauseOnlyFromConnectedAndTitlesPerPhase) {
    auto connecting = at(P::connecting);
    EXPECT_FALSE(connecting.setDisplayPaused(false));
    EXPECT_FALSE(connecting.setDisplayPaused(true));
    auto connected = at(P::connected);
    EXPECT_TRUE(connected.setDisplayPaused(true));
    EXPECT_EQ(connected.phase, P::paused);
    EXPECT_TRUE(connected.setDisplayPaused(false));
    EXPECT_EQ(receiverStatusTitle(P::peerDisconnected), "Computer Disconnected");
    EXPECT_EQ(receiverStatusTitle(P::unrecoverable), "Can't Connect");
    EXPECT_EQ(receiverStatusTitle(P::connected), "");
}

TEST(ReceiverSessionStatus, TheLineFollowsThePhaseAndSaysTheDisplayIsAwaitedOnlyWhileConnected) {
    const std::vector<std::tuple<P, bool, std::string>> cases = {
        {P::disconnected, false, "Waiting for a computer…"},
        {P::connecting, true, "Waiting for a computer…"},
        {P::connected, false, "Connected"},
        {P::connected, true, "Waiting for the computer's display…"},
        {P::paused, true, "Display Paused"},
        {P::reconnecting, true, "Reconnecting…"},
        {P::reconnectFailed, false, "Connection Lost"},
        {P::unrecoverable, false, "Can't Connect"},
        {P::peerDisconnected, true, "Computer Disconnected"},
    };
    for (const auto& [phase, awaiting, text] : cases)
        EXPECT_EQ(receiverSessionStatusTitle(phase, awaiting), text) << int(phase) << " awaiting=" << awaiting;
}

}  // namespace
}  // namespace velkora::testing
