/*
 * Checks how the session judges a piece of device input: as input for the desktop, as input for a
 * live lock-screen view, or as something to refuse. A verdict has up to three visible parts, which
 * the tests compare: the returned Boolean, a lockScreenInputRefused message to the device, and a
 * release of held input. The tests for views call startView(), which brings up a live view and
 * then clears the counters and messages. The lock state is changed through the fixture's gate, and
 * the session's methods run on its queue.
 */
#include <gtest/gtest.h>

#include "InputFixture.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

// Tests that walk a table replace `sender` for each row, so refusals and views of one row do not
// reach the next. `view` is 0 until startView() has run and afterwards keeps the number of the
// view started last.
struct InputGates : InputFixture {
    std::shared_ptr<SenderSession> sender = makeSender();
    int view = 0;

    void startView() {
        onQueue(*sender, [this](SenderSession& m) { liveView(m); });
        // The number is chosen while the view starts, so it is read back from the injector's gate
        // rather than assumed. This needs a live view, which liveView() has just asserted.
        view = int(*injector->lockScreenGate->live());
        injector->releases = 0;
        forgetSent();
    }
};

// While a view runs, an untagged press is refused, but an untagged release or touch end passes, so
// input already held can still be let go. Tagged input must name the live view: with view 1500
// running, 1500 passes and 1499 is refused as "notShown". Only presses and touch starts are
// answered with a refusal; a move is dropped without a word, as a message for each would be sent
// at the rate of the movement.
TEST_F(InputGates, PointerAndTouchOnTheLockScreenByPhaseAndTag) {
    struct Row {
        const char* name;
        bool withView;       // a live lock-screen view is running
        bool unlocked;       // the computer is unlocked
        std::string kind;
        // A function of the view's number, because that number is known only after startView() has
        // run for the row.
        std::function<json(int view)> message;
        bool admitted;
        std::optional<std::string> refusal;  // the "lockScreenInputRefused" sent, if any
    };
    // Compared with the raw payload, so the order of the fields counts as well. A refused press
    // counts as one click and no characters; refused keys do the reverse.
    const auto refused = [](const char* reason) {
        return R"({"type":"lockScreenInputRefused","count":0,"clicks":1,"reason":")" + std::string(reason) + R"("})";
    };
    const std::vector<Row> rows = {
        {"untagged press during a view", true, false, "pointer", [](int) { return json{{"action", "down"}}; }, false,
         refused("untagged")},
        {"untagged release during a view", true, false, "pointer", [](int) { return json{{"action", "up"}}; }, true, {}},
        {"untagged move during a view", true, false, "pointer", [](int) { return json{{"action", "move"}}; }, false, {}},
        {"untagged touch end during a view", true, false, "touch", [](int) { return json{{"phase", "cancelled"}}; }, true,
         {}},
        {"tagged press for the view", true, false, "pointer",
         [](int v) { return json{{"action", "down"}, {"lockScreenView", v}}; }, true, {}},
        {"tagged touch move for the view", true, false, "touch",
         [](int v) { return json{{"phase", "moved"}, {"lockScreen", true}, {"lockScreenView", double(v)}}; }, true, {}},
        {"tagged press for an older view", true, false, "pointer",
         [](int v) { return json{{"action", "down"}, {"lockScreenView", v - 1}}; }, false, refused("notShown")},
        {"tagged press on an unlocked computer", false, true, "pointer",
         [](int) { return json{{"action", "down"}, {"lockScreen", true}}; }, false, refused("unlocked")},
        {"view 0 names no view", true, false, "touch",
         [](int) { return json{{"phase", "began"}, {"lockScreenView", 0}}; }, false, refused("notShown")},
        {"negative view names no view", true, false, "pointer",
         [](int) { return json{{"action", "down"}, {"lockScreenView", -4}}; }, false, refused("notShown")},
        {"Boolean view names no view", true, false, "pointer",
         [](int) { return json{{"action", "down"}, {"lockScreenView", true}}; }, false, refused("notShown")},
        {"tagged move without a view", false, false, "pointer",
         [](int) { return json{{"action", "moveRelative"}, {"lockScreen", true}}; }, false, {}},
        {"untagged press on the unlocked desktop", false, true, "touch", [](int) { return json{{"phase", "began"}}; },
         true, {}},
        {"untagged scroll-like phase without a view", false, false, "pointer",
         [](int) { return json{{"action", "scroll"}}; }, true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sender = makeSender();
        // The row before may have left the gate locked. The setup without a view is meant to admit
        // and grant on an unlocked computer.
        gate.set(ScreenPrivacy::unlocked);
        if (row.withView) startView();
        else {
            onQueue(*sender, [&](SenderSession& m) {
                admit(m);
                grant(m);
            });
            forgetSent();
        }
        // Set after the setup, so that the grant is already held when the computer locks.
        if (row.unlocked) gate.set(ScreenPrivacy::unlocked);
        else gate.set(ScreenPrivacy::locked);
        // Starts as the opposite of the expected verdict, so the row fails if the queued body
        // never runs.
        bool admitted = !row.admitted;
        const json message = row.message(view);
        onQueue(*sender, [&](SenderSession& m) { admitted = m.admitLockScreenPointer(row.kind, message); });
        EXPECT_EQ(admitted, row.admitted);
        const auto sent = messagesOfType("lockScreenInputRefused");
        if (row.refusal) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(transport->sent.back().payload, *row.refusal);
        } else {
            EXPECT_TRUE(sent.empty());
        }
    }
}

// The log is limited to one line for each view, while the device hears of every refusal: three
// refusals give three messages and one line. Pointer and key refusals share that limit.
TEST_F(InputGates, OnlyTheFirstRefusalOfAViewIsLogged) {
    startView();
    const json press{{"action", "down"}};
    const std::string printed = logOf(*sender, [&](SenderSession& m) {
        m.admitLockScreenPointer("pointer", press);
        m.admitLockScreenPointer("pointer", press);
        m.refuseLockScreenKeys("text", "correct horse", "untagged");
    });
    EXPECT_EQ(messagesOfType("lockScreenInputRefused").size(), 3u);
    const std::string line = "lockScreen: refused input (untagged)";
    const auto first = printed.find(line);
    ASSERT_NE(first, std::string::npos) << printed;
    // Searching from one position past the first match finds a second line if there is one.
    EXPECT_EQ(printed.find(line, first + 1), std::string::npos) << printed;
    EXPECT_EQ(printed.find("correct horse"), std::string::npos) << "typed text never reaches the log";

    // A new view logs its first refusal again.
    queue->advance(std::chrono::seconds(5));
    // LockScreenShowRateLimit turns down a show 4.9 seconds after the last one and takes it at 5,
    // so the clock was moved that far before the view is shown again.
    onQueue(*sender, [](SenderSession& m) {
        m.endLockScreenView();
        m.showLockScreen();
    });
    const std::string again = logOf(*sender, [&](SenderSession& m) { m.admitLockScreenPointer("pointer", press); });
    EXPECT_NE(again.find(line), std::string::npos) << again;
}

// A key press counts once, on "press" or "down", and text counts its characters, not its bytes:
// "p\xC3\xA4ss" has five bytes but counts 4. Releases, modifiers and missing text count 0, and
// then no message is sent.
TEST_F(InputGates, RefusedKeysCountPressesAndCharacters) {
    struct Row {
        const char* action;
        std::optional<std::string> text;
        int64_t count;  // 0: nothing is sent
    };
    const std::vector<Row> rows = {
        {"press", std::nullopt, 1},    {"down", std::nullopt, 1}, {"text", "abcde", 5},
        {"text", "p\xC3\xA4ss", 4},   {"text", std::nullopt, 0}, {"modifierDown", std::nullopt, 0},
        {"up", std::nullopt, 0},
    };
    // One view serves all rows, since a refusal does not end it.
    startView();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.action);
        forgetSent();
        onQueue(*sender, [&](SenderSession& m) {
            // The string view points into the row's own text, which stays valid because onQueue()
            // drains the queue before it returns.
            m.refuseLockScreenKeys(row.action, row.text ? std::optional<std::string_view>(*row.text) : std::nullopt,
                                   "notShown");
        });
        const auto sent = messagesOfType("lockScreenInputRefused");
        if (row.count == 0) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], (json{{"type", "lockScreenInputRefused"}, {"count", row.count}, {"clicks", 0},
                                 {"reason", "notShown"}}));
    }
}

// A "no" normally also lets go of held input, so that no key or button stays down on the desktop.
// The exception is a locked computer with a live view: desktop input is denied, but what is held
// may belong to the view and is kept.
TEST_F(InputGates, DesktopInputNeedsTheGrantARunningCaptureAndAnUnlockedScreen) {
    struct Row {
        const char* name;
        ScreenPrivacy privacy;
        bool granted;
        CaptureLifecyclePhase phase;
        bool viewActive;
        bool allowed;
        bool releases;
    };
    using P = CaptureLifecyclePhase;
    const std::vector<Row> rows = {
        {"granted, running", ScreenPrivacy::unlocked, true, P::running, false, true, false},
        {"granted, recovering", ScreenPrivacy::unlocked, true, P::recovering, false, true, false},
        {"no grant", ScreenPrivacy::unlocked, false, P::running, false, false, true},
        {"capture paused", ScreenPrivacy::unlocked, true, P::paused, false, false, true},
        {"capture resuming", ScreenPrivacy::unlocked, true, P::resuming, false, false, true},
        {"locked with a view", ScreenPrivacy::locked, true, P::running, true, false, false},
        {"locked without a view", ScreenPrivacy::locked, true, P::running, false, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sender = makeSender();
        if (row.viewActive) startView();
        else {
            onQueue(*sender, [&](SenderSession& m) {
                admit(m);
                if (row.granted) grant(m);
            });
        }
        gate.set(row.privacy);
        // Zeroed after the setup and the gate change, so only the phase change and the check below
        // are counted.
        injector->releases = 0;
        bool allowed = !row.allowed;
        onQueue(*sender, [&](SenderSession& m) {
            m.setCaptureLifecyclePhase(row.phase);
            allowed = m.isDesktopInputAllowed();
        });
        EXPECT_EQ(allowed, row.allowed);
        // The phase change and the check together release once, not once each; pausing the
        // capture, for example, gives 1.
        EXPECT_EQ(injector->releases, row.releases ? 1 : 0);
    }
}

// Input passes two tests in turn: whether the view may still run, and whether the single event is
// one the lock screen takes. Failing the second drops only that event, while failing the first
// ends the view.
TEST_F(InputGates, LockScreenInputPassesTheDecisionAndTheInputRule) {
    startView();
    bool admitted = false;
    onQueue(*sender, [&](SenderSession& m) {
        admitted = m.admitLockScreenInput({LockScreenInputEvent::Key{0x04, {"shift"}}});
    });
    EXPECT_TRUE(admitted);

    // A key outside the rule is dropped without letting go of anything.
    onQueue(*sender, [&](SenderSession& m) { admitted = m.admitLockScreenInput({LockScreenInputEvent::Key{0x2B, {}}}); });
    EXPECT_FALSE(admitted);
    EXPECT_EQ(injector->releases, 0);
    // The view survives a refused key, so the device can go on typing.
    EXPECT_TRUE(injector->lockScreenGate->live());

    // The view is no longer allowed once the session shows an Extend desktop: the next input ends it.
    forgetSent();
    const std::string printed = logOf(*sender, [&](SenderSession& m) {
        m.setMode(CaptureMode::extend);
        admitted = m.admitLockScreenInput({LockScreenInputEvent::Text{"a"}});
    });
    EXPECT_FALSE(admitted);
    // "on input" in the log shows that the view ended when the text arrived, not already when the
    // mode was set.
    EXPECT_NE(printed.find("lockScreen: ended (windowView, on input)"), std::string::npos) << printed;
    EXPECT_FALSE(injector->lockScreenGate->live());
    EXPECT_EQ(types(), (std::vector<std::string>{"inputReset", "videoState", "macLockState"}));
    // The grant is still held, so the offer names the missing full desktop, as it does for a
    // granted session in extend mode in the offer table of LockScreenRules.
    EXPECT_EQ(messagesOfType("macLockState")[0]["lockScreen"], "needsFullDesktop");
}

TEST_F(InputGates, LockScreenInputWithoutALiveViewIsRefusedAndReleases) {
    struct Row {
        const char* name;
        // Runs after the view has started, except in the first row, which never starts one.
        std::function<void(SenderSession&)> setUp;
    };
    const std::vector<Row> rows = {
        {"no view", [](SenderSession&) {}},
        {"capture paused", [](SenderSession& m) { m.setCaptureLifecyclePhase(CaptureLifecyclePhase::paused); }},
        {"view of an older connection", [](SenderSession& m) { m.transportDidConnect(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        sender = makeSender();
        // This row needs a locked computer with a grant but no view, which startView() cannot
        // give, so it is picked out by its name.
        if (std::string_view(row.name) == "no view") {
            gate.set(ScreenPrivacy::locked);
            onQueue(*sender, [&](SenderSession& m) {
                admit(m);
                grant(m);
            });
        } else {
            startView();
        }
        // A new connection ends the view of the older one and lets go of held input by itself.
        onQueue(*sender, [&](SenderSession& m) { row.setUp(m); });
        // Cleared after setUp, because a new connection has already released once. The 1 expected
        // below then belongs to the refused input alone.
        injector->releases = 0;
        bool admitted = true;
        onQueue(*sender, [&](SenderSession& m) {
            admitted = m.admitLockScreenInput({LockScreenInputEvent::Text{"a"}});
        });
        EXPECT_FALSE(admitted);
        EXPECT_EQ(injector->releases, 1);
    }
}

TEST_F(InputGates, OnAnUnlockedComputerLockScreenInputIsDesktopInput) {
    // The fixture's gate starts unlocked and no view is started. The key sent below would fail
    // lockScreenInputAllowed() twice, for its code 0x2B and for its "command" modifier.
    onQueue(*sender, [&](SenderSession& m) {
        admit(m);
        grant(m);
    });
    bool admitted = false;
    // Even a key the lock screen would refuse: the desktop takes any input.
    onQueue(*sender, [&](SenderSession& m) { admitted = m.admitLockScreenInput({LockScreenInputEvent::Key{0x2B, {"command"}}}); });
    EXPECT_TRUE(admitted);
}

}  // namespace
}  // namespace velkora::testing
