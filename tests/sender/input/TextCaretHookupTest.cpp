// The session's text-caret follower: made once on first use, driven by "keyboardState" and typed keys,
// stopped by the tear-down, and the three hooks it asks.
#include <gtest/gtest.h>

#include "InputFixture.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

struct RecordingFollower final : TextCaretFollower {
    void setKeyboardOpen(bool open) override { calls.push_back(open ? "open" : "closed"); }
    void noteInput() override { calls.push_back("input"); }
    void stop() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

struct TextCaretHookup : InputFixture {
    TextCaretHookup() {
        injector->screen->setMonitors({{1, {0, 0, 1280, 800}}, {2, {1280, 0, 1000, 1000}}});
        injector->screen->setPointer(ScreenPoint{10, 10});
    }
    std::shared_ptr<SenderSession> makeFollowingSender(CaptureMode mode = CaptureMode::mirror) {
        return makeSender(mode, [this](SenderSessionEnvironment&) {
            platform->services.textCaretFollowers = [this](TextCaretFollowerHooks given) {
                hooks.push_back(given);
                return follower;
            };
        });
    }
    // Admitted, input granted, capturing monitor `display` and running.
    void ready(SenderSession& s, uint32_t display = 1) {
        admit(s);
        grant(s);
        s.setCaptureDisplayID(display);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    }
    void deliver(SenderSession& s, const json& message) {
        onQueue(s, [text = message.dump()](SenderSession& session) { session.handleControlMessage(text); });
    }
    bool permitted(SenderSession& s) {
        bool answer = false;
        onQueue(s, [&](SenderSession&) { answer = hooks.back().isPermitted(); });
        return answer;
    }
    std::shared_ptr<RecordingFollower> follower = std::make_shared<RecordingFollower>();
    std::vector<TextCaretFollowerHooks> hooks;
};

TEST_F(TextCaretHookup, KeyboardStateDrivesOneFollowerMadeOnFirstUse) {
    auto sender = makeFollowingSender();
    deliver(*sender, {{"type", "keyboardState"}, {"open", true}});  // not admitted: dropped
    EXPECT_TRUE(hooks.empty());
    onQueue(*sender, [&](SenderSession& s) { ready(s); });
    deliver(*sender, {{"type", "keyboardState"}, {"open", true}});
    deliver(*sender, {{"type", "keyboardState"}, {"open", 1}});  // not a Boolean: ignored
    deliver(*sender, {{"type", "keyboard"}, {"action", "press"}, {"usage", 4}});
    deliver(*sender, {{"type", "keyboardState"}, {"open", false}});
    EXPECT_EQ(follower->calls, (std::vector<std::string>{"open", "input", "closed"}));
    ASSERT_EQ(hooks.size(), 1u);
    onQueue(*sender, [](SenderSession& s) { s.tearDown(); });
    EXPECT_EQ(follower->calls.back(), "stop");
}

TEST_F(TextCaretHookup, TheFollowerStopsWhenItsConnectionEnds) {
    auto sender = makeFollowingSender();
    onQueue(*sender, [&](SenderSession& s) { ready(s); });
    deliver(*sender, {{"type", "keyboardState"}, {"open", true}});
    onQueue(*sender, [](SenderSession& s) { s.invalidateSession("controlEOF"); });
    EXPECT_EQ(follower->calls, (std::vector<std::string>{"open", "stop"}));
}

TEST_F(TextCaretHookup, FollowingIsPermittedOnlyToAnAdmittedRunningSessionHoldingInput) {
    auto sender = makeFollowingSender();
    onQueue(*sender, [](SenderSession& s) { s.textCaretFollower(); });
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_FALSE(permitted(*sender));  // not admitted
    onQueue(*sender, [&](SenderSession& s) {
        admit(s);
        s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
    });
    EXPECT_FALSE(permitted(*sender));  // no input grant
    onQueue(*sender, [&](SenderSession& s) { grant(s); });
    EXPECT_TRUE(permitted(*sender));  // "allowInput" absent counts as on
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); });
    EXPECT_FALSE(permitted(*sender));
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running); });
    defaults.set("allowInput", false);
    EXPECT_FALSE(permitted(*sender));
    defaults.set("allowInput", true);
    onQueue(*sender, [](SenderSession& s) { s.revokeInputGrant(std::nullopt); });
    EXPECT_FALSE(permitted(*sender));
}

TEST_F(TextCaretHookup, CaretsAreMadeRelativeToTheCapturedMonitor) {
    auto sender = makeFollowingSender();
    std::vector<std::optional<ScreenRect>> seen;
    onQueue(*sender, [&](SenderSession& s) {
        s.textCaretFollower();
        seen.push_back(hooks.back().normalize(ScreenRect{640, 400, 2, 20}));  // no captured monitor yet
        s.setCaptureDisplayID(2);
        seen.push_back(hooks.back().normalize(ScreenRect{1780, 250, 2, 20}));
        seen.push_back(hooks.back().normalize(ScreenRect{640, 400, 2, 20}));  // on the other monitor
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0]);
    ASSERT_TRUE(seen[1]);
    EXPECT_EQ(*seen[1], (ScreenRect{0.5, 0.25, 0.002, 0.02}));
    EXPECT_FALSE(seen[2]);
}

TEST_F(TextCaretHookup, WindowModeHasNoCaretRectangle) {
    auto sender = makeFollowingSender(CaptureMode::window);
    std::optional<ScreenRect> seen = ScreenRect{};
    onQueue(*sender, [&](SenderSession& s) {
        s.setCaptureDisplayID(1);
        s.textCaretFollower();
        seen = hooks.back().normalize(ScreenRect{640, 400, 2, 20});
    });
    EXPECT_FALSE(seen);
}

TEST_F(TextCaretHookup, CaretMessagesCarryConsecutiveNumbersFromOne) {
    auto sender = makeFollowingSender();
    onQueue(*sender, [&](SenderSession& s) {
        ready(s);
        s.textCaretFollower();
        forgetSent();
        hooks.back().send(ScreenRect{0.5, 0.25, 0.001, 0.02});
        hooks.back().send(std::nullopt);
    });
    EXPECT_EQ(transport->payloads(),
              (std::vector<std::string>{R"({"type":"textCaret","s":1,"v":1,"x":0.5,"y":0.25,"w":0.001,"h":0.02})",
                                        R"({"type":"textCaret","s":2,"v":0})"}));
}

TEST_F(TextCaretHookup, SessionsShareOneReaderQueueAndHooksOfAGoneSessionDoNothing) {
    auto first = makeFollowingSender();
    auto second = makeFollowingSender();
    onQueue(*first, [](SenderSession& s) { s.textCaretFollower(); });
    onQueue(*second, [](SenderSession& s) { s.textCaretFollower(); });
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks[0].readQueue, hooks[1].readQueue);
    EXPECT_EQ(hooks[0].readQueue, textCaretReaderQueue());
    EXPECT_EQ(hooks[0].ownerQueue, queue);

    onQueue(*second, [&](SenderSession& s) { ready(s); });
    second.reset();
    forgetSent();
    EXPECT_FALSE(hooks[1].isPermitted());
    EXPECT_FALSE(hooks[1].normalize(ScreenRect{640, 400, 2, 20}));
    hooks[1].send(std::nullopt);
    queue->drain();
    EXPECT_TRUE(transport->sent.empty());
}

TEST_F(TextCaretHookup, WithoutAFollowerFactoryKeyboardStateDoesNothing) {
    auto sender = makeSender();
    onQueue(*sender, [&](SenderSession& s) { ready(s); });
    deliver(*sender, {{"type", "keyboardState"}, {"open", true}});
    TextCaretFollower* made = reinterpret_cast<TextCaretFollower*>(1);
    onQueue(*sender, [&](SenderSession& s) { made = s.textCaretFollower(); });
    EXPECT_EQ(made, nullptr);
}

}  // namespace
}  // namespace velkora::testing
