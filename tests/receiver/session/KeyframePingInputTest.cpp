#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "transport/quicreceiver/LogCapture.h"
#include "receiver/control/KeyframeRequester.h"
#include "receiver/control/ReceiverInputMessages.h"
#include "receiver/control/ReceiverPing.h"
#include "support/FakeReceiverLink.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

struct Session {
    ManualScheduler queue;
    std::shared_ptr<SendTargetBox> targets = std::make_shared<SendTargetBox>();
    std::shared_ptr<FakeReceiverLink> link = std::make_shared<FakeReceiverLink>();
    Session() { targets->adopt(link, 1); }
    size_t keyframes() const {
        auto types = link->types();
        return size_t(std::count(types.begin(), types.end(), "kf"));
    }
};

TEST(KeyframeRequests, ThreeTriggersShareOneSpacingOfMoreThanOneSecond) {
    Session s;
    KeyframeRequester requester(s.queue, ReceiverControlSender(s.targets));
    LogCapture capture;
    requester.requestForDecoder();  // t = 0: the first one is granted at once
    s.queue.advance(500ms);
    requester.requestAfterLayerFlush();
    s.queue.advance(500ms);
    requester.requestAfterLayerFlush();  // exactly 1.0 s later: not more than the spacing
    EXPECT_EQ(s.keyframes(), 1u);
    s.queue.advance(10ms);
    requester.requestAfterLayerFlush();
    EXPECT_EQ(s.keyframes(), 2u);
    const std::string out = capture.take();
    EXPECT_EQ(occurrences(out, "requesting keyframe (decoder needs sync)"), 1u);
    EXPECT_EQ(occurrences(out, "requesting keyframe (display layer flushed after a failure)"), 1u);
    EXPECT_EQ(s.link->frames().back(), std::string("\0\0\0\x0d", 4) + R"({"type":"kf"})");
}

TEST(KeyframeRequests, RefusedStaleFramesReCheckOnceTheSpacingHasPassed) {
    Session s;
    KeyframeRequester requester(s.queue, ReceiverControlSender(s.targets));
    requester.requestForDecoder();
    s.queue.advance(300ms);
    LogCapture capture;
    for (int i = 0; i < 5; ++i) {  // five within 0.2 s
        requester.requestAfterStaleFrame();
        s.queue.advance(40ms);
    }
    EXPECT_EQ(s.keyframes(), 1u);
    s.queue.advance(549ms);  // 1.049 s after the granted request: the first re-check is due at 1.05 s
    EXPECT_EQ(s.keyframes(), 1u);
    s.queue.advance(1ms);
    EXPECT_EQ(s.keyframes(), 2u);
    s.queue.advance(2s);
    EXPECT_EQ(s.keyframes(), 2u) << "the other re-checks find the spacing taken again";
    EXPECT_EQ(occurrences(capture.take(), "requesting keyframe (stale compressed frame dropped before decode)"), 1u);
}

TEST(KeyframeRequests, UnthrottledRequestsLeaveTheSpacingAlone) {
    Session s;
    KeyframeRequester requester(s.queue, ReceiverControlSender(s.targets));
    requester.requestUnthrottled();
    requester.requestForDecoder();
    EXPECT_EQ(s.keyframes(), 2u);
}

TEST(ReceiverPingTest, EveryTwoSecondsTheWallClockInMillisecondsWithItsFraction) {
    Session s;
    auto wall = std::chrono::system_clock::time_point(std::chrono::microseconds(1'500'250));
    ReceiverPing ping(s.queue, ReceiverControlSender(s.targets), [&] { return wall; });
    ping.start();
    s.queue.advance(1999ms);
    EXPECT_TRUE(s.link->frames().empty());
    s.queue.advance(1ms);
    ASSERT_EQ(s.link->messages().size(), 1u);
    EXPECT_EQ(s.link->messages()[0], (nlohmann::json{{"type", "ping"}, {"t", 1500.25}}));
    s.queue.advance(2s);
    EXPECT_EQ(s.link->messages().size(), 2u);
    ping.stop();
    s.queue.advance(10s);
    EXPECT_EQ(s.link->messages().size(), 2u);

    s.targets->clear(1);
    ping.sendPing();
    EXPECT_EQ(s.link->messages().size(), 2u) << "no session connection: nothing sent";
}

TEST(ReceiverInputMessagesTest, EachMessagePassesItsGatesOrIsDropped) {
    struct Case {
        const char* name;
        ReceiverInputGates gates;
        std::vector<std::string> expectedActions;  // "action" or "phase" of what went out, in order
    };
    ReceiverInputGates open{true, 23, true, false, {}};
    ReceiverInputGates paused = open;
    paused.displayRunning = false;
    ReceiverInputGates closed = open;
    closed.localInputSurfaceOpen = false;
    ReceiverInputGates v5 = open, v9 = open;
    v5.senderProtocolVersion = 5;
    v9.senderProtocolVersion = 9;
    const std::vector<Case> cases = {
        {"all open", open, {"modifierDown", "modifierUp", "began", "ended", "up", "cancel"}},
        {"paused: only the cancel", paused, {"cancel"}},
        {"surface closed: releases and ends only", closed, {"modifierUp", "ended", "up", "cancel"}},
        {"version 5: key releases only", v5, {"up"}},
        {"version 9: no native gestures", v9, {"modifierDown", "modifierUp", "up", "cancel"}},
    };
    for (const auto& c : cases) {
        Session s;
        ReceiverInputMessages input{ReceiverControlSender(s.targets)};
        input.gates() = c.gates;
        input.sendModifierKey(ControlModifier::option, true);
        input.sendModifierKey(ControlModifier::option, false);
        input.sendNativeAppGesture(NativeAppGestureKind::rotate, NativeAppGesturePhase::began, 0.5);
        input.sendNativeAppGesture(NativeAppGestureKind::rotate, NativeAppGesturePhase::ended, 0.0);
        input.sendKeyboard(4, {"shift"}, true);
        input.sendKeyboardCancel();
        std::vector<std::string> actions;
        for (const auto& m : s.link->messages()) actions.push_back(m.value("action", m.value("phase", "")));
        EXPECT_EQ(actions, c.expectedActions) << c.name;
    }
}

TEST(ReceiverInputMessagesTest, MessagesCarryTheirWireValuesAndTheLockScreenTag) {
    Session s;
    ReceiverInputMessages input{ReceiverControlSender(s.targets)};
    input.gates() = {true, 23, true, false, {true, 2}};
    input.sendKeyboard(40, {"command"}, true);  // the sender did not list exact modifiers
    input.gates().lockScreen.view = 0;
    input.sendModifierKey(ControlModifier::command, true);
    input.gates().lockScreen = {};
    input.gates().senderSupportsExactKeyModifiers = true;
    input.sendNativeAppGesture(NativeAppGestureKind::magnify, NativeAppGesturePhase::changed, 1.25);
    input.sendKeyboard(40, {}, true);
    const auto m = s.link->messages();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0], (nlohmann::json{{"type", "keyboard"}, {"action", "up"}, {"usage", 40}, {"modifiers", {"command"}},
                                    {"lockScreen", true}, {"lockScreenView", 2}}));
    EXPECT_EQ(m[1], (nlohmann::json{{"type", "keyboard"}, {"action", "modifierDown"}, {"modifier", "command"}, {"lockScreen", true}}));
    EXPECT_EQ(m[2], (nlohmann::json{{"type", "nativeAppGesture"}, {"kind", "magnify"}, {"phase", "changed"}, {"delta", 1.25}}));
    EXPECT_EQ(m[3]["exactModifiers"], true);
}

TEST(ReceiverInputMessagesTest, TheLockScreenTagMarksInputTypesOnly) {
    LockScreenInputTag tag{true, 3};
    EXPECT_EQ(tag.tag({{"type", "ping"}}), (nlohmann::ordered_json{{"type", "ping"}}));
    EXPECT_EQ(tag.tag({{"type", "windowClose"}})["lockScreenView"], 3);
    EXPECT_EQ(tag.tag({{"type", 7}}), (nlohmann::ordered_json{{"type", 7}}));
    EXPECT_EQ(LockScreenInputTag{}.tag({{"type", "pointer"}}), (nlohmann::ordered_json{{"type", "pointer"}}));
}

}  // namespace
}  // namespace velkora::testing
