/*
 * Launches the application shell against fakes and checks which outside effects follow, and in
 * which order, from a launch, a termination signal, a quit request or a reopen. Effects land as
 * short lines in the fixture's events log, and tests move time with main.advance, so a limit can
 * be checked one millisecond before its end and at it. A quit may first have to lock a covered
 * screen, wait for a pending sleep change, ask about sleep or stop the receiver. Tests that launch
 * twice reset the controller in between, while stored defaults stay.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ShellFixture.h"

namespace velkora::testing {
namespace {


QuitRequest userQuit() { return QuitRequest{}; }
// Both parts are needed to count as a system quit: the same reason under another name is treated
// as a user quit and gets the sleep question.
QuitRequest systemShutdown() { return QuitRequest{quitReason::shutDown, std::string(kSystemLoginManager)}; }

// A descriptor handed to the code under test, watched through the other end of its pipe: the watch end
// sees a hang-up once the handed end is closed. (Asking whether the descriptor number is still open would
// race with other threads reusing the number.) The code under test owns the handed end; the test owns
// only the watch end, which it closes when done.
class HandedDescriptor {
public:
    HandedDescriptor() {
        int fds[2];
        // Close-on-exec matters here: a child process that inherited the write end would keep it
        // open, and the watch end would then see no hang-up.
        EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
        watch_ = fds[0];
        handed = fds[1];
    }
    ~HandedDescriptor() {
        if (watch_ >= 0) ::close(watch_);
    }
    HandedDescriptor(const HandedDescriptor&) = delete;
    HandedDescriptor& operator=(const HandedDescriptor&) = delete;

    bool stillOpen() const {
        pollfd p{watch_, POLLIN, 0};
        // A timeout of 0 makes this a look, not a wait. POLLHUP and POLLERR are reported even
        // though POLLIN alone was asked for.
        EXPECT_GE(poll(&p, 1, 0), 0);
        return (p.revents & (POLLHUP | POLLERR)) == 0;
    }

    int handed = -1;

private:
    int watch_ = -1;
};

class AppDelegateTest : public ShellFixture {};

TEST_F(AppDelegateTest, FirstLaunchRunsTheStepsInOrderAndShowsTheMenuBarItem) {
    launch();
    EXPECT_EQ(defaults.value("presentation"), nlohmann::json("dockAndMenuBar"));
    EXPECT_EQ(events, (EventLog{"pairing listener started", "policy regular", "menuBar dockAndMenuBar", "encoder warm-up 2.0",
                                "performance-lab check"}));
    EXPECT_EQ(host.watchers.size(), 1u) << "the termination signal is watched on the main loop";
    // The sender's first pass of automatic connection follows, without any browse result.
    main.advance(SenderController::kAutoConnectDebounce);
    EXPECT_EQ(events.back(), "auto-connect");
}

TEST_F(AppDelegateTest, PresentationDecidesPolicyAndWhetherSettingsOpenAtLaunch) {
    struct Case {
        const char* presentation;
        bool loginItem;
        EventLog expected;
        bool tray = true;
    };
    // The window opens at launch when no menu bar item can be seen, either because the
    // presentation is dock or because there is no tray. A login item launch overrides both and
    // stays without a window.
    for (const Case& c : std::vector<Case>{
             {"menuBar", false, {"policy accessory", "menuBar menuBar"}},
             {"dock", false, {"policy regular", "menuBar dock", "settings window"}},
             {"dock", true, {"policy regular", "menuBar dock"}},
             // No tray to show the item in: the window opens as for a presentation without it.
             {"menuBar", false, {"policy accessory", "menuBar menuBar", "settings window"}, false},
             {"dockAndMenuBar", false, {"policy regular", "menuBar dockAndMenuBar", "settings window"}, false},
             {"menuBar", true, {"policy accessory", "menuBar menuBar"}, false},
         }) {
        SCOPED_TRACE(std::string(c.presentation) + (c.loginItem ? " login item" : "") + (c.tray ? "" : " no tray"));
        events.clear();
        controller.reset();
        defaults.setString("presentation", c.presentation);
        defaults.setBool("receiverModeEnabled", false);
        loginItemLaunch = c.loginItem;
        trayAvailable = c.tray;
        launch();
        EventLog shown;
        // Lines about other parts of the launch, such as the pairing listener, are dropped so that
        // the rows hold just what the presentation decides.
        for (const auto& e : events)
            if (e.rfind("policy", 0) == 0 || e.rfind("menuBar", 0) == 0 || e == "settings window") shown.push_back(e);
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(AppDelegateTest, WhatsNewFollowsTwoSecondsAfterLaunchUnlessLaunchedAtLogin) {
    whatsNewPending = true;
    defaults.setString("presentation", "dock");
    launch();
    EXPECT_EQ(std::count(events.begin(), events.end(), "whats new (launch)"), 0);
    main.advance(1999ms);
    EXPECT_EQ(std::count(events.begin(), events.end(), "whats new (launch)"), 0);
    // The two advances add up to 2000 ms, so the line must appear at two seconds and not a
    // millisecond before.
    main.advance(1ms);
    EXPECT_EQ(std::count(events.begin(), events.end(), "whats new (launch)"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "whats new"), 0) << "the launch-time settings window comes without What's New";

    events.clear();
    controller.reset();
    // The dock presentation is still stored, and it would open the settings window; the login
    // launch alone holds it back.
    loginItemLaunch = true;
    launch();
    main.advance(5s);
    EXPECT_EQ(std::count(events.begin(), events.end(), "whats new (launch)"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "settings window"), 0);
}

TEST_F(AppDelegateTest, StoredReceiverRoleWithdrawsTheAdvertisementAndStartsTheReceiver) {
    defaults.setBool("receiverModeEnabled", true);
    launch();
    EXPECT_EQ(std::count(events.begin(), events.end(), "pairing listener started"), 0) << "no listener in the receiver role";
    EXPECT_EQ(std::count(events.begin(), events.end(), "receiver session started"), 1);
    EXPECT_TRUE(receiver->roleRunning());
    EXPECT_TRUE(receiver->ownershipLock().held());
    EXPECT_EQ(receiver->ownershipLock().lockFilePath(), (home / "data" / "Velkora" / "receiver.lock").string());
    // The same delay after which a sender launch logs auto-connect, so its absence here is not a
    // matter of looking too early.
    main.advance(SenderController::kAutoConnectDebounce);
    EXPECT_EQ(std::count(events.begin(), events.end(), "auto-connect"), 0) << "this computer is a display";
}

TEST_F(AppDelegateTest, TerminationSignalExitsAtOnceWithoutQuestionsWhenNotCovered) {
    launch();
    // Puts the shell in the state in which a user quit asks about sleep; without it the empty
    // alert list would prove nothing.
    closedLid.ownSleepOff();
    events.clear();
    raiseTerminationSignal();
    EXPECT_EQ(events, EventLog{"exit 0"}) << "no sleep question";
    EXPECT_TRUE(host.alerts.empty());
}

// In the receiver role the sender is told the session closes before the process ends, or the limit ends it.
TEST_F(AppDelegateTest, TerminationSignalInTheReceiverRoleStopsTheReceiverFirst) {
    for (bool stops : {true, false}) {
        SCOPED_TRACE(stops ? "the receiver stops" : "the receiver's stop hangs");
        events.clear();
        controller.reset();
        defaults.setBool("receiverModeEnabled", true);
        launch();
        closedLid.ownSleepOff();
        events.clear();
        raiseTerminationSignal();
        main.drain();
        EXPECT_EQ(events, EventLog{"receiver session stop"});
        if (stops) {
            receiverSession->finishStop();
            main.drain();
        } else {
            // With the completion held back, the 2000 ms limit ends the process: 1999 ms show no
            // exit, one more brings it.
            main.advance(1999ms);
            EXPECT_EQ(events, EventLog{"receiver session stop"});
            main.advance(1ms);
        }
        EXPECT_EQ(events, (EventLog{"receiver session stop", "exit 0"}));
        // Runs past the limit in the round where the receiver stopped in time, so a timer left
        // over from it would show up as a second exit.
        main.advance(3s);
        EXPECT_EQ(std::count(events.begin(), events.end(), "exit 0"), 1) << "one exit";
        EXPECT_TRUE(host.alerts.empty());
    }
}

TEST_F(AppDelegateTest, TerminationSignalWhileCoveredLocksFirstThenExitsWhateverTheOutcome) {
    struct Case {
        const char* name;
        bool refused;
        // The number of checks that still find the screen unlocked; -1 means it never locks. With
        // checks 200 ms apart, 2 leads to the exit at the third check, 600 ms in.
        int pollsUntilLocked;
        Duration exitsAfter;
    };
    for (const Case& c : std::vector<Case>{
             {"locks after a few checks, 0.2 s apart", false, 2, 600ms},
             {"never locks: the time limit ends it", false, -1, 2000ms},
             {"lock cannot be asked for", true, -1, 0ms},
         }) {
        SCOPED_TRACE(c.name);
        events.clear();
        controller.reset();
        *locker = FakeLocker::State{};
        locker->lockRefused = c.refused;
        locker->pollsUntilLocked = c.pollsUntilLocked;
        launch();
        main.advance(SenderController::kAutoConnectDebounce);  // the launch's pass of automatic connection
        shield->setShowing(true);
        // The log is emptied after the automatic connection pass, which would otherwise add its
        // line while the lock checks advance the time.
        events.clear();
        ::testing::internal::CaptureStdout();
        raiseTerminationSignal();
        main.drain();
        // A refused lock leaves nothing to wait for: the exit follows from draining alone, with no
        // time advanced.
        if (c.exitsAfter > 0ms) {
            EXPECT_TRUE(events.empty());
            main.advance(c.exitsAfter - 1ms);
            EXPECT_TRUE(events.empty());
            main.advance(100ms);
        }
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(events, EventLog{"exit 0"});
        EXPECT_NE(out.find("privacy shield: SIGTERM while covering; locking this computer's screen first"), std::string::npos);
    }
}

TEST_F(AppDelegateTest, UserQuitAsksAboutSleepAndRestoresIt) {
    keepAwakeUtilities = {"Caffeine", "Amphetamine"};
    launch();
    closedLid.ownSleepOff();
    HandedDescriptor assertion;
    // The controller owns the write end from here on, so the test learns of the release through
    // the pipe and must not close that end itself.
    controller->keepAvailableAssertion().adopt(assertion.handed);
    controller->setKeepHostAvailableActive(true);
    events.clear();
    ::testing::internal::CaptureStdout();
    delegate->requestTermination(userQuit());
    std::string out = ::testing::internal::GetCapturedStdout();

    // No answer was queued, so the host answers 0, the first button, Turn Sleep Back On.
    ASSERT_EQ(host.alerts.size(), 1u);
    EXPECT_EQ(host.alerts[0].message, "Turn sleep back on before quitting?");
    EXPECT_EQ(host.alerts[0].informativeText,
              "Velkora turned off sleep on this computer. If you keep it off, the computer stays awake \u2014 even with the lid "
              "closed \u2014 until you turn it back on in Velkora.\n\nCaffeine, Amphetamine is also running. "
              "Turning sleep back on changes the setting for every app.");
    EXPECT_EQ(host.alerts[0].buttons, (std::vector<std::string>{"Turn Sleep Back On", "Keep Sleep Off"}));
    EXPECT_NE(out.find("closedLid: restore at quit \u2192 off"), std::string::npos);
    EXPECT_EQ(closedLid.setting->prompts, std::vector<bool>{false}) << "sleep turned back on, without the question about utilities";
    // The stored record goes too, so the next start finds nothing to undo.
    EXPECT_FALSE(closedLid.store->load());
    EXPECT_EQ(controller->closedLidState(), ClosedLidState::off);
    EXPECT_EQ(events, (EventLog{"alert Turn sleep back on before quitting?", "quit event loop"}));
    EXPECT_FALSE(assertion.stillOpen()) << "keep-available assertion released at termination";
    EXPECT_FALSE(controller->keepHostAvailableActive());
}

TEST_F(AppDelegateTest, KeepingSleepOffStillQuits) {
    launch();
    closedLid.ownSleepOff();
    // Answer 1 picks the second button, Keep Sleep Off.
    host.alertAnswers = {1};
    events.clear();
    delegate->requestTermination(userQuit());
    EXPECT_EQ(closedLid.setting->disabled, true);
    EXPECT_EQ(closedLid.setting->prompts, std::vector<bool>{true}) << "sleep kept off past the quit by the machine-wide setting";
    EXPECT_TRUE(closedLid.store->load()->maskKept) << "recorded, for the next start to undo";
    EXPECT_EQ(events, (EventLog{"alert Turn sleep back on before quitting?", "quit event loop"}));
}

TEST_F(AppDelegateTest, OnlyTheLoginManagerSkipsTheSleepQuestion) {
    launch();
    closedLid.ownSleepOff();
    events.clear();
    // The system request has to go first: the user quit below is answered with the first button,
    // which turns sleep back on and would leave nothing to ask about.
    EXPECT_EQ(delegate->applicationShouldTerminate(systemShutdown()), TerminateReply::now);
    EXPECT_TRUE(host.alerts.empty());
    EXPECT_EQ(delegate->applicationShouldTerminate(QuitRequest{quitReason::shutDown, std::string("org.example.spoof")}), TerminateReply::now);
    EXPECT_EQ(host.alerts.size(), 1u) << "a shut-down reason from anyone else is a user quit";
}

TEST_F(AppDelegateTest, ReceiverRoleStopsBeforeTheYesReply) {
    defaults.setBool("receiverModeEnabled", true);
    launch();
    events.clear();
    delegate->requestTermination(systemShutdown());
    EXPECT_TRUE(delegate->terminationPending());
    EXPECT_EQ(events, EventLog{"receiver session stop"});
    // Draining the main loop does not end the stop; the fake session holds its completion until
    // finishStop, and the quit waits with it.
    main.drain();
    EXPECT_TRUE(receiver->ownershipLock().held()) << "the lock is kept until the receiver has stopped";
    receiverSession->finishStop();
    main.drain();
    EXPECT_FALSE(receiver->ownershipLock().held());
    EXPECT_EQ(events, (EventLog{"receiver session stop", "quit event loop"}));
    EXPECT_FALSE(delegate->terminationPending());
}

TEST_F(AppDelegateTest, UserQuitWhileCoveredLocksThenStopsTheReceiverWithoutAskingAboutSleep) {
    defaults.setBool("receiverModeEnabled", true);
    // The screen counts as locked at the first check, 200 ms after the request, so the receiver's
    // stop is expected right then.
    locker->pollsUntilLocked = 0;
    launch();
    closedLid.ownSleepOff();
    shield->setShowing(true);
    events.clear();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(delegate->applicationShouldTerminate(userQuit()), TerminateReply::later);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("privacy shield: quitting while covering; locking this computer's screen first"), std::string::npos);
    EXPECT_EQ(locker->lockRequests, 1);
    EXPECT_TRUE(events.empty()) << "nothing stops before the lock attempt ends";
    main.advance(200ms);  // the first check
    EXPECT_EQ(events, EventLog{"receiver session stop"});
    EXPECT_TRUE(host.alerts.empty());
}

TEST_F(AppDelegateTest, PendingSleepChangeDefersUserQuitsOnceAndSystemQuitsDoNotWait) {
    launch();
    auto& gate = controller->closedLidActionGate();
    gate.begin();
    events.clear();
    delegate->requestTermination(userQuit());
    // A second request while one is deferred must not queue another: end() below yields a single
    // quit line.
    delegate->requestTermination(userQuit());
    EXPECT_TRUE(delegate->terminationPending());
    EXPECT_TRUE(gate.hasDeferredQuit());
    EXPECT_TRUE(events.empty());
    gate.end();
    EXPECT_EQ(events, EventLog{"quit event loop"});
    gate.end();
    EXPECT_EQ(events, EventLog{"quit event loop"}) << "the deferred quit runs once";

    controller.reset();
    launch();
    controller->closedLidActionGate().begin();
    EXPECT_EQ(delegate->applicationShouldTerminate(userQuit()), TerminateReply::later);
    // A system quit is answered at once though the gate is still busy. The deferred user quit is
    // dropped, or it would run when the gate ends.
    EXPECT_EQ(delegate->applicationShouldTerminate(systemShutdown()), TerminateReply::now);
    EXPECT_FALSE(controller->closedLidActionGate().hasDeferredQuit()) << "a system quit drops the deferred one";
}

TEST_F(AppDelegateTest, ReopenOpensSettingsWithWhatsNewAndDeclines) {
    launch();
    events.clear();
    EXPECT_FALSE(delegate->applicationShouldHandleReopen(true));
    // This is the plain line, not the one marked launch: reopening shows What's New with no
    // two-second wait.
    EXPECT_EQ(events, (EventLog{"settings window", "whats new"}));
}

}  // namespace
}  // namespace velkora::testing
