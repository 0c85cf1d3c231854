#include <gtest/gtest.h>

#include "InputFixture.h"
#include "support/FakeCaptureStream.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/FakeStreamPower.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct LockScreenSession : InputFixture {};

TEST_F(LockScreenSession, ShowFollowsTheDecision) {
    struct Permit {
        PeerInputRequestPolicy policy = PeerInputRequestPolicy::ask;
        bool allowed = false;
        bool handoff = false;
    };
    const Permit askOn{PeerInputRequestPolicy::ask, true, false};
    struct Row {
        const char* name;
        bool admitted = true;
        bool inputOn = true;
        bool onConsole = true;
        ScreenPrivacy privacy = ScreenPrivacy::locked;
        std::optional<Permit> permit = std::nullopt;
        bool granted = true;
        CaptureMode mode = CaptureMode::mirror;
        std::string logLine = {};  // what the show logs
        std::string offer = {};    // "lockScreen" of the answering notice; empty: none is sent
    };
    const std::vector<Row> rows = {
        {.name = "not admitted", .admitted = false, .permit = askOn, .logLine = "not shown (notAdmitted)"},
        {.name = "input off", .inputOn = false, .permit = askOn, .logLine = "not shown (inputOff)", .offer = "inputOff"},
        {.name = "another user in front", .onConsole = false, .permit = askOn, .logLine = "not shown (otherUser)",
         .offer = "otherUser"},
        {.name = "switched out", .privacy = ScreenPrivacy::switchedOut, .permit = Permit{PeerInputRequestPolicy::neverAllow},
         .logLine = "not shown (otherUser)", .offer = "otherUser"},
        {.name = "not locked", .privacy = ScreenPrivacy::unlocked, .permit = askOn, .logLine = "not shown (notLocked)"},
        {.name = "unknown state", .privacy = ScreenPrivacy::unknown, .permit = askOn, .logLine = "not shown (notLocked)",
         .offer = "notLocked"},
        {.name = "no permit", .logLine = "not shown (neverAllow)", .offer = "unavailable"},
        {.name = "never allow", .permit = Permit{PeerInputRequestPolicy::neverAllow, true, false},
         .logLine = "not shown (neverAllow)", .offer = "neverAllow"},
        {.name = "turned off", .permit = Permit{PeerInputRequestPolicy::alwaysAllow, false, false},
         .logLine = "not shown (turnedOff)", .offer = "turnedOff"},
        {.name = "extend view", .permit = askOn, .mode = CaptureMode::extend, .logLine = "not shown (windowView)",
         .offer = "needsFullDesktop"},
        {.name = "window view", .permit = askOn, .mode = CaptureMode::window, .logLine = "not shown (windowView)",
         .offer = "needsFullDesktop"},
        {.name = "shown", .permit = askOn, .logLine = "shown on Tablet", .offer = "active"},
        {.name = "needs control (always allow)", .permit = Permit{PeerInputRequestPolicy::alwaysAllow, true, false},
         .granted = false, .logLine = "not shown (needsControl)", .offer = "needsControl"},
        {.name = "needs control (hand-off)", .permit = Permit{PeerInputRequestPolicy::ask, true, true}, .granted = false,
         .logLine = "not shown (needsControl)", .offer = "needsControl"},
        {.name = "control before lock", .permit = askOn, .granted = false, .logLine = "not shown (controlBeforeLock)",
         .offer = "controlBeforeLock"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = makeSender(row.mode);
        onQueue(*s, [&](SenderSession& m) {
            admit(m);
            // The grant is made while the computer is unlocked and on the console, as a real one would be.
            if (row.granted) grant(m);
        });
        gate.set(row.privacy);
        console.set(row.onConsole);
        defaults.set("allowInput", row.inputOn);
        onQueue(*s, [&](SenderSession& m) {
            // A new connection whose device has not said hello again is not admitted.
            if (!row.admitted) m.transportDidConnect();
            if (row.permit) m.setLockScreenPermit(row.permit->policy, row.permit->allowed, row.permit->handoff);
        });
        forgetSent();
        const std::string printed = logOf(*s, [](SenderSession& m) { m.showLockScreen(); });
        EXPECT_NE(printed.find("lockScreen: " + row.logLine), std::string::npos) << printed;
        const bool shown = row.logLine.starts_with("shown");
        EXPECT_EQ(injector->lockScreenGate->live().has_value(), shown);
        EXPECT_EQ(s->isLockScreenSessionLive(), shown);
        const auto notices = messagesOfType("macLockState");
        if (row.offer.empty()) {
            for (const auto& n : notices) EXPECT_FALSE(n.contains("lockScreen")) << n;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0]["lockScreen"], row.offer);
        EXPECT_EQ(notices[0]["remoteUnlock"], row.offer == "active" || row.offer == "needsControl" ||
                                                  row.offer == "needsFullDesktop" || row.offer == "available");
        if (shown) {
            EXPECT_EQ(notices[0]["lockScreenView"], *injector->lockScreenGate->live());
            EXPECT_EQ(types(), (std::vector<std::string>{"macLockState", "videoState"}));
            EXPECT_EQ(messagesOfType("videoState")[0]["enabled"], true);
        }
    }
}

TEST_F(LockScreenSession, ShowingReleasesHeldInputAndNumbersViewsInTurn) {
    auto s = makeSender();
    onQueue(*s, [this](SenderSession& m) { liveView(m); });
    EXPECT_EQ(injector->releases, 1);
    const int64_t first = *injector->lockScreenGate->live();
    EXPECT_GE(first, 1001);
    onQueue(*s, [](SenderSession& m) { m.endLockScreenView(); });
    queue->advance(5s);
    onQueue(*s, [](SenderSession& m) { m.showLockScreen(); });
    EXPECT_EQ(*injector->lockScreenGate->live(), first + 1);
    EXPECT_EQ(s->lockScreenWakeCount(), 2);
}

TEST_F(LockScreenSession, ASecondShowWithinFiveSecondsIsTooSoon) {
    auto s = makeSender();
    onQueue(*s, [this](SenderSession& m) {
        liveView(m);
        m.endLockScreenView();
    });
    queue->advance(4900ms);
    forgetSent();
    std::string printed = logOf(*s, [](SenderSession& m) { m.showLockScreen(); });
    EXPECT_NE(printed.find("lockScreen: not shown (too soon)"), std::string::npos) << printed;
    EXPECT_FALSE(injector->lockScreenGate->live().has_value());
    EXPECT_EQ(types(), std::vector<std::string>{"macLockState"});
    EXPECT_EQ(messagesOfType("macLockState")[0]["lockScreen"], "available");

    queue->advance(100ms);
    printed = logOf(*s, [](SenderSession& m) { m.showLockScreen(); });
    EXPECT_NE(printed.find("lockScreen: shown on Tablet"), std::string::npos) << printed;
    EXPECT_TRUE(s->isLockScreenSessionLive());
}

TEST_F(LockScreenSession, ANewConnectionMayBeShownTheLockScreenAtOnce) {
    auto s = makeSender();
    onQueue(*s, [this](SenderSession& m) { liveView(m); });
    std::string printed = logOf(*s, [](SenderSession& m) { m.invalidateSession("controlEOF"); });
    EXPECT_NE(printed.find("lockScreen: ended (connection ended)"), std::string::npos) << printed;
    queue->advance(1s);
    onQueue(*s, [this](SenderSession& m) {
        admit(m, 2);
        grant(m);
    });
    printed = logOf(*s, [](SenderSession& m) { m.showLockScreen(); });
    EXPECT_NE(printed.find("lockScreen: shown on Tablet"), std::string::npos) << printed;
    EXPECT_TRUE(s->isLockScreenSessionLive());
}

// The view's picture: the screen lights, a Mirror capture away from the login window's display is moved
// there, and one that shows nothing new 1.5 s and 5 s after the view started is rebuilt (or recovered when
// it is down).
TEST_F(LockScreenSession, AViewWithoutAFreshPictureHasItsCaptureRebuilt) {
    struct Row {
        const char* name;
        bool streaming;
        DisplayID main;
        bool keyframeSent;
        std::vector<std::string> lines;  // logged in this order
        bool rebuildsOrRecovers;
    };
    const std::string dash = " \u2014 ";
    const Row rows[] = {
        {"capture down", false, 1, false,
         {"lockScreen: no picture after 1.5s, capture is down" + dash + "recovering (check 1)",
          "lockScreen: no picture after 5.0s, capture is down" + dash + "recovering (check 2)"},
         true},
        {"no fresh frame", true, 1, false,
         {"lockScreen: no new picture after 1.5s" + dash + "rebuilding capture (check 1) display=1 main=1 mainAsleep=false",
          "wakeCapture: begin reason=lockScreenNoFreshFrame"},
         true},
        {"login window on another display", true, 2, true,
         {"lockScreen: capturing display 1, login window is on main 2" + dash + "moving",
          "wakeCapture: begin reason=lockScreenMainDisplay"},
         true},
        {"key frame out", true, 1, true, {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto displays = std::make_shared<FakeDisplayConfiguration>();
        displays->add(1, {0, 0, 1280, 800}, row.main == 1);
        displays->add(2, {1280, 0, 1280, 800}, row.main == 2);
        auto power = std::make_shared<CountingDisplayPower>();
        auto s = makeSender(CaptureMode::mirror, [&](SenderSessionEnvironment&) {
            platform->services.displayConfiguration = displays;
            platform->services.displayPower = power;
        });
        ::testing::internal::CaptureStdout();
        onQueue(*s, [&](SenderSession& m) {
            m.setCaptureDisplayID(1);
            if (row.streaming)
                m.installCaptureStream(std::make_shared<FakeCaptureStream>(), DisplayCaptureSettings{60, false}, 64, 64);
            liveView(m);
            if (row.keyframeSent) m.lockScreenFrames().keyframeSent = true;
        });
        EXPECT_EQ(s->captureRecoveryScheduled(), !row.streaming) << "a capture that is down is recovered at once";
        EXPECT_EQ(power->wakes, 1) << "the screen lights for the view";
        queue->advance(5s);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        size_t at = 0;
        for (const auto& line : row.lines) {
            at = printed.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << " missing or out of order in\n" << printed;
        }
        const bool acted = printed.find("wakeCapture: begin") != std::string::npos ||
                           printed.find("capture is down") != std::string::npos;
        EXPECT_EQ(acted, row.rebuildsOrRecovers) << printed;
        onQueue(*s, [](SenderSession& m) { m.stop(); });
    }
}

TEST_F(LockScreenSession, AViewWithoutInputEndsBetweenTwoMinutesAndTheNextCheck) {
    auto s = makeSender();
    onQueue(*s, [this](SenderSession& m) { liveView(m); });
    ::testing::internal::CaptureStdout();
    queue->advance(119s);
    EXPECT_TRUE(injector->lockScreenGate->live().has_value());
    forgetSent();
    queue->advance(11s);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(injector->lockScreenGate->live().has_value());
    EXPECT_NE(printed.find("lockScreen: ended (idle)"), std::string::npos) << printed;
    EXPECT_EQ(types(), (std::vector<std::string>{"inputReset", "videoState", "macLockState"}));
    EXPECT_EQ(messagesOfType("videoState")[0]["enabled"], false);
    EXPECT_EQ(messagesOfType("macLockState")[0]["lockScreen"], "available");
    EXPECT_FALSE(injector->lockScreenGate->live());
    EXPECT_EQ(queue->pending(), 0u) << "the idle timer stops with the view";
}

TEST_F(LockScreenSession, AdmittedInputPostponesTheIdleEnd) {
    auto s = makeSender();
    onQueue(*s, [this](SenderSession& m) { liveView(m); });
    queue->advance(60s);
    bool admitted = false;
    onQueue(*s, [&](SenderSession& m) {
        admitted = m.admitLockScreenInput({LockScreenInputEvent::Text{"hunter2"}});
    });
    ASSERT_TRUE(admitted);
    queue->advance(119s);
    EXPECT_TRUE(injector->lockScreenGate->live().has_value());
    queue->advance(11s);
    EXPECT_FALSE(injector->lockScreenGate->live().has_value());
}

TEST_F(LockScreenSession, APermitOrGrantChangeEndsAViewTheDecisionNoLongerAllows) {
    struct Row {
        const char* name;
        std::function<void(SenderSession&)> change;
        std::string logLine;
    };
    const std::vector<Row> rows = {
        {"permit turned off",
         [](SenderSession& m) { m.setLockScreenPermit(PeerInputRequestPolicy::ask, false, false); },
         "lockScreen: ended (turnedOff)"},
        {"grant withdrawn", [](SenderSession& m) { m.revokeInputGrant(SessionInputWireState::off); },
         "lockScreen: ended (controlBeforeLock)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = makeSender();
        onQueue(*s, [this](SenderSession& m) { liveView(m); });
        forgetSent();
        const std::string printed = logOf(*s, row.change);
        EXPECT_NE(printed.find(row.logLine), std::string::npos) << printed;
        EXPECT_FALSE(s->isLockScreenSessionLive());
        EXPECT_FALSE(injector->lockScreenGate->live());
        EXPECT_EQ(messagesOfType("macLockState").size(), 1u);
        EXPECT_EQ(messagesOfType("macLockState")[0].value("lockScreenView", 0), 0);
    }
}

TEST_F(LockScreenSession, TheLockStateGoesOnlyToAnAdmittedSessionWithAHello) {
    auto s = makeSender();
    gate.set(ScreenPrivacy::locked);
    onQueue(*s, [](SenderSession& m) { m.sendHostLockState(); });
    EXPECT_TRUE(transport->sent.empty());
    onQueue(*s, [&](SenderSession& m) {
        admit(m);
        m.setLastHello(std::nullopt);
        m.sendHostLockState();
    });
    EXPECT_TRUE(transport->sent.empty());
    onQueue(*s, [&](SenderSession& m) {
        admit(m);
        m.sendHostLockState();
    });
    ASSERT_EQ(messages().size(), 1u);
    // Without a permit the offer is unavailable with no reason.
    EXPECT_EQ(messages()[0], (json{{"type", "macLockState"}, {"state", "locked"}, {"remoteUnlock", false},
                                   {"lockScreen", "unavailable"}}));
}

}  // namespace
}  // namespace velkora::testing
