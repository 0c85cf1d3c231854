#include <gtest/gtest.h>

#include "InputFixture.h"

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
