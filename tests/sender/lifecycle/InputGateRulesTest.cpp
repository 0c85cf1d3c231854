// The answers about the device's input: live, keyboard, trackpad points, whole desktop, window control,
// and the refusal of a window-frame request, as rules and through the session's dispatcher.
#include <gtest/gtest.h>

#include "sender/input/InputGates.h"
#include "sender/input/InputFixture.h"

namespace velkora::testing {
namespace {

using nlohmann::json;
using Phase = CaptureLifecyclePhase;

// Facts under which both live and keyboard input are accepted while running, so a test can spoil
// one of them and see what follows. allowInput, mode and videoEnabled keep the type's own
// defaults, and helloPV is 23 because trackpad points are refused at 22.
InputGateFacts granted(Phase phase = Phase::running) {
    InputGateFacts facts;
    facts.admitted = true;
    facts.holdsInputGrant = true;
    facts.phase = phase;
    facts.privacyUnlocked = true;
    facts.helloPV = 23;
    facts.helloWS = 1;
    return facts;
}

TEST(InputGateRules, LiveAndKeyboardByPhaseSettingAndGrant) {
    struct Row {
        const char* name;
        InputGateFacts facts;
        bool live, keyboard;
    };
    // Starts from a fresh granted() and changes one fact, so a row's result can be put down to
    // that fact alone.
    auto with = [](auto change) {
        InputGateFacts f = granted();
        change(f);
        return f;
    };
    // Live and keyboard are separate answers and neither implies the other: recovering keeps input
    // live but refuses keys, while a locked session is not live yet still accepts keys, leaving
    // them to the injector. Apart from running, the other rows close both.
    const std::vector<Row> rows = {
        {"running", granted(Phase::running), true, true},
        {"recovering", granted(Phase::recovering), true, false},
        {"pausing", granted(Phase::pausing), false, false},
        {"paused", granted(Phase::paused), false, false},
        {"resuming", granted(Phase::resuming), false, false},
        {"stopped", granted(Phase::stopped), false, false},
        {"allowInput off", with([](InputGateFacts& f) { f.allowInput = false; }), false, false},
        {"no grant", with([](InputGateFacts& f) { f.holdsInputGrant = false; }), false, false},
        {"not admitted", with([](InputGateFacts& f) { f.admitted = false; }), false, false},
        {"locked: keys are the injector's", with([](InputGateFacts& f) { f.privacyUnlocked = false; }), false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(isInputLive(row.facts), row.live);
        EXPECT_EQ(acceptsKeyboardInput(row.facts), row.keyboard);
    }
}

TEST(InputGateRules, TrackpadPointsAndTheWholeDesktop) {
    struct Row {
        const char* name;
        int64_t pv;
        CaptureMode mode;
        // Video and lock state go into the facts, but window control reaches usesDesktopTrackpad
        // as an argument of its own.
        bool video, unlocked, windowControl;
        json message;
        bool points, desktop;
    };
    const auto extend = CaptureMode::extend, window = CaptureMode::window;
    // Points need version 23 here and a flag that is JSON true; the text "true" does not count. In
    // extend mode the whole desktop needs points, an unlocked session and no workspaceTrackpad,
    // and confined takes it away while video is on. In Window mode it needs workspaceTrackpad and
    // window control, plus either points or scrollAtCursor, which is why the scroll row at 22 gets
    // the desktop without points.
    const std::vector<Row> rows = {
        {"pv 22 never", 22, extend, true, true, true, {{"trackpadPoints", true}}, false, false},
        {"pv 23, not confined", 23, extend, true, true, true, {{"trackpadPoints", true}, {"confined", false}}, true, true},
        {"pv 23, confined", 23, extend, true, true, true, {{"trackpadPoints", true}, {"confined", true}}, true, false},
        {"pv 23, confined absent", 23, extend, true, true, true, {{"trackpadPoints", true}}, true, true},
        {"confined not a Bool", 23, extend, true, true, true, {{"trackpadPoints", true}, {"confined", 1}}, true, true},
        {"points not a Bool", 23, extend, true, true, true, {{"trackpadPoints", "true"}}, false, false},
        {"confined without video", 23, extend, false, true, true, {{"trackpadPoints", true}, {"confined", true}}, true, true},
        {"locked", 23, extend, true, false, true, {{"trackpadPoints", true}}, true, false},
        {"Window mode goes to tiles", 23, window, true, true, true, {{"trackpadPoints", true}}, true, false},
        {"workspace trackpad", 23, window, true, true, true, {{"trackpadPoints", true}, {"workspaceTrackpad", true}}, true, true},
        {"workspace trackpad, no control", 23, window, true, true, false,
         {{"trackpadPoints", true}, {"workspaceTrackpad", true}}, true, false},
        {"workspace trackpad outside Window mode", 23, extend, true, true, true,
         {{"trackpadPoints", true}, {"workspaceTrackpad", true}}, true, false},
        {"workspace scroll at the cursor", 22, window, true, true, true,
         {{"workspaceTrackpad", true}, {"scrollAtCursor", true}}, false, true},
        {"workspace scroll elsewhere", 22, window, true, true, true, {{"workspaceTrackpad", true}}, false, false},
        {"workspace flag not a Bool", 23, window, true, true, true, {{"trackpadPoints", true}, {"workspaceTrackpad", 1}},
         true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InputGateFacts facts = granted();
        facts.helloPV = row.pv;
        facts.mode = row.mode;
        facts.videoEnabled = row.video;
        facts.privacyUnlocked = row.unlocked;
        // A flag of the wrong type is read as absent, which can work either way: confined 1 still
        // leaves the whole desktop open, while workspaceTrackpad 1 leaves it closed in Window
        // mode.
        EXPECT_EQ(usesTrackpadPoints(facts, row.message), row.points);
        EXPECT_EQ(usesDesktopTrackpad(facts, row.message, row.windowControl), row.desktop);
    }
}

TEST(InputGateRules, WindowControlNeedsEveryCondition) {
    // Four conditions must hold and the last must not: an owner check in progress blocks window
    // control.
    const WindowControlFacts all{true, true, true, true, false};
    EXPECT_TRUE(isWindowControlAllowed(all));
    // Flips one field of a fresh copy per pass, so no refusal can come from two changes together.
    // The bound must match the pointer array below; a new condition has to be added to both.
    for (int i = 0; i < 5; ++i) {
        WindowControlFacts f = all;
        bool* fields[] = {&f.admittedOnGeneration, &f.inputLive, &f.allowWindowStreaming, &f.onConsole,
                          &f.ownerCheckRunning};
        *fields[i] = !*fields[i];
        EXPECT_FALSE(isWindowControlAllowed(f)) << i;
    }
}

TEST(InputGateRules, WindowFrameRefusals) {
    struct Row {
        json request;
        // Empty when the request is to get no answer at all.
        std::optional<std::string> sent;
    };
    // The refusal echoes op and window, and echoes req when the request carried one. A req that is
    // text voids the whole request instead of being left out of the answer. The same goes for an
    // op other than restore or fill, a missing or numeric op, and a window that is text or
    // negative.
    const std::vector<Row> rows = {
        {{{"op", "restore"}, {"window", 42}, {"req", 7}},
         R"({"type":"windowFrameResult","op":"restore","window":42,"result":"privacyShield","restorable":false,"req":7})"},
        {{{"op", "restore"}, {"window", 42}},
         R"({"type":"windowFrameResult","op":"restore","window":42,"result":"privacyShield","restorable":false})"},
        {{{"op", "fill"}, {"window", 9}},
         R"({"type":"windowFrameResult","op":"fill","window":9,"result":"privacyShield","restorable":false})"},
        {{{"op", "maximize"}, {"window", 9}}, std::nullopt},
        {{{"op", "restore"}, {"window", 42}, {"req", "7"}}, std::nullopt},
        {{{"window", 42}, {"req", 7}}, std::nullopt},
        {{{"op", 3}, {"window", 42}}, std::nullopt},
        {{{"op", "fill"}, {"window", "42"}}, std::nullopt},
        {{{"op", "fill"}, {"window", -1}}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.request.dump());
        auto refusal = windowFrameRefusal(row.request, WindowFrameResult::privacyShield);
        // Stops here on a mismatch, because the next check reads row.sent whenever a refusal
        // exists. That check compares the dumped text, so the order of the keys counts too.
        ASSERT_EQ(refusal.has_value(), row.sent.has_value());
        if (refusal) EXPECT_EQ(refusal->dump(), *row.sent);
    }
}

// Runs the same rules through a real session, with the injector and the sent messages recorded by
// the base fixture.
struct SessionInputGates : InputFixture {
    std::shared_ptr<SenderSession> sender = makeSender(CaptureMode::extend, [this](SenderSessionEnvironment& e) {
        // Read anew at each call, so a test can start and end an owner check between two messages.
        e.ownerCheckInProgress = [this] { return ownerCheck; };
    });
    bool ownerCheck = false;

    // Admission, grant and phase are set in one queue task, so no message is handled between them.
    void ready(int64_t pv = 23) {
        onQueue(*sender, [&](SenderSession& s) {
            admit(s, 1, pv, {{"ws", 1}});
            grant(s);
            s.setCaptureLifecyclePhase(CaptureLifecyclePhase::running);
        });
        // Discards what the set-up itself injected and sent; the tests compare exact lists and
        // would otherwise see those entries.
        injector->sink->take();
        forgetSent();
    }
    void deliver(const json& message) {
        // The message is turned into text and copied into the task, so it enters the session
        // through the parser as a device's message does.
        onQueue(*sender, [text = message.dump()](SenderSession& s) { s.handleControlMessage(text); });
    }
};

TEST_F(SessionInputGates, AKeyRefusedWhileRecoveringLetsGoOfHeldKeys) {
    ready();
    deliver({{"type", "keyboard"}, {"action", "modifierDown"}, {"modifier", "shift"}});
    deliver({{"type", "keyboard"}, {"action", "down"}, {"usage", 4}});
    // Usage 4 is the A key and arrives as key 30. Taking the events also empties the record, so
    // the later take shows what follows the phase change.
    EXPECT_EQ(injector->sink->take(), (std::vector<std::string>{"key 42 down", "key 30 down"}));
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::recovering); });
    // Counted after the phase change, so a rise can be credited to the refused key and not to the
    // change itself.
    const int before = injector->releases;
    deliver({{"type", "keyboard"}, {"action", "down"}, {"usage", 5}});
    const auto events = injector->sink->take();
    EXPECT_GT(injector->releases, before);
    for (const auto& e : events) EXPECT_NE(e, "key 48 down") << "B is not typed";
    EXPECT_TRUE(sender->isInputLive()) << "pointer input still acts while recovering";
}

TEST_F(SessionInputGates, WindowFrameRequestsAreAnsweredWithTheReason) {
    ready();
    // Four requests follow and three are answered. The first meets the owner check and is refused
    // with privacyShield; the second has no op, so nothing is sent for it.
    ownerCheck = true;
    deliver({{"type", "windowFrame"}, {"op", "restore"}, {"window", 42}, {"req", 7}});
    deliver({{"type", "windowFrame"}, {"window", 42}, {"req", 7}});
    ownerCheck = false;
    deliver({{"type", "windowFrame"}, {"op", "fill"}, {"window", 5}});
    onQueue(*sender, [](SenderSession& s) { s.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); });
    deliver({{"type", "windowFrame"}, {"op", "fill"}, {"window", 6}});
    const auto sent = messagesOfType("windowFrameResult");
    // Must hold before the entries are indexed, and also shows that the request without an op
    // stayed silent.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], json::parse(R"({"type":"windowFrameResult","op":"restore","window":42,"result":"privacyShield",
                                         "restorable":false,"req":7})"));
    EXPECT_EQ(sent[1]["result"], "stale") << "no workspace engine carries it out";
    EXPECT_EQ(sent[2]["result"], "control") << "input is not allowed while paused";
}

TEST_F(SessionInputGates, InputResetReleasesAndTellsTheDevice) {
    ready();
    deliver({{"type", "keyboard"}, {"action", "down"}, {"usage", 4}});
    const int before = injector->releases;
    sender->sendInputReset();
    // sendInputReset is called from outside the queue, so its work has to run before the effects
    // are checked.
    queue->drain();
    EXPECT_GT(injector->releases, before);
    // An exact list: the reset sends this one message and the held key adds none.
    EXPECT_EQ(types(), std::vector<std::string>{"inputReset"});
}

TEST_F(SessionInputGates, ReceiverUIMessagesCarryOnlyTheGivenKeys) {
    ready();
    // Fields left unset must not appear in the message, because a false trayEnabled is a setting
    // and not the same as no change.
    ReceiverUIPreferenceUpdate controls;
    controls.trayEnabled = false;
    controls.keyboardButtonEnabled = true;
    sender->sendReceiverUIPreferences(controls);
    ReceiverUIPreferenceUpdate gestures;
    gestures.appGestureCommands = AppGestureCommands::standard();
    sender->sendReceiverUIPreferences(gestures);
    queue->drain();
    const auto sent = messagesOfType("receiverUI");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], json::parse(R"({"type":"receiverUI","trayEnabled":false,"keyboardButtonEnabled":true})"));
    // Two keys, the type and the gesture commands, so the tray and button settings of the first
    // update are not repeated.
    EXPECT_EQ(sent[1].size(), 2u);
    EXPECT_EQ(sent[1]["appGestureCommands"], json(toJSON(AppGestureCommands::standard())));
}

}  // namespace
}  // namespace velkora::testing
