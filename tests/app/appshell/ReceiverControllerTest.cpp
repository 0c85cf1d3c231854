/*
 * The receiver role is driven through starts, stops and changes of settings, with fake sessions
 * that record what they are told in one shared event log. A start needs the ownership lock; while
 * another receiver has it, the controller tries again on a 2s timer that the tests move by hand. A
 * stop has two halves: the views' state is cleared at once, but the role can start again only
 * after the session reports that it finished and the scheduler is drained. Tests therefore call
 * finishStop and then drain before they expect a restart.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Fakes.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/role/ReceiverQuickViewRow.h"
#include "support/ChildProcess.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

// The controllers of a test share this fixture's scheduler, event log and lock folder, so two of
// them compete as two programs would. They are locals of the test body and are gone before the
// members they refer to.
class ReceiverControllerTest : public ::testing::Test {
protected:
    ReceiverControllerTest() {
        std::filesystem::create_directories(home / "data");
        // The lock is refused in a folder that others can write to, so the mode must not depend on
        // the umask.
        chmod((home / "data").c_str(), 0700);
    }
    std::unique_ptr<ReceiverController> make(const std::string& name) {
        auto controller = std::make_unique<ReceiverController>(main, std::make_unique<ReceiverOwnershipLock>());
        controller->otherReceiverMessage = "other receiver";
        // The factory runs once for each started role. After a restart, sessions[name] is the
        // newest session, so call finishStop on the old one before the next start replaces it.
        controller->setSessionFactory([this, name] {
            events.push_back(name + " session");
            auto session = std::make_shared<FakeReceiverSession>(events);
            sessions[name] = session;
            return session;
        });
        return controller;
    }

    TempHome home;
    ManualScheduler main;
    EventLog events;
    std::map<std::string, std::shared_ptr<FakeReceiverSession>> sessions;
};

// Retries come every 2s. The second controller has to stay quiet through them and take over by
// itself once the lock is free.
TEST_F(ReceiverControllerTest, WaitsWhileAnotherReceiverHoldsTheLockAndStartsWhenItIsFree) {
    auto first = make("first");
    auto second = make("second");
    first->start();
    ASSERT_TRUE(first->roleRunning());

    ::testing::internal::CaptureStdout();
    second->start();
    main.advance(2s);
    main.advance(2s);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(second->roleRunning());
    EXPECT_TRUE(second->waitingForOtherReceiver());
    EXPECT_EQ(second->statusTitle(), (ReceiverStatusTitle{"other receiver", ReceiverStatusTitle::Tint::orange}));
    // After the first match the search goes on one character later, so a line logged again by
    // either of the two retries would be found.
    size_t first_line = out.find("receiver mode waiting: another receiver owns this computer's receiver ports");
    ASSERT_NE(first_line, std::string::npos);
    EXPECT_EQ(out.find("receiver mode waiting", first_line + 1), std::string::npos) << "logged once per wait";

    bool stopped = false;
    first->stop([&] { stopped = true; });
    // The first controller keeps the lock until its session has ended. Releasing it at stop()
    // would let another receiver start while the old session still uses the ports.
    sessions["first"]->finishStop();
    main.drain();
    EXPECT_TRUE(stopped);
    // The second controller is not told that the lock is free; it finds out at its next 2s tick.
    main.advance(2s);
    EXPECT_TRUE(second->roleRunning());
    EXPECT_FALSE(second->waitingForOtherReceiver());
    EXPECT_FALSE(second->statusTitle().has_value());
    EXPECT_EQ(events, (EventLog{"first session", "receiver session stop", "second session"}));
}

TEST_F(ReceiverControllerTest, AnotherProcessHoldingTheLockMakesItWaitUntilThatProcessEnds) {
    // The holder gets this home's environment and so takes the same lock. That shows it works
    // between processes, not just between objects in one.
    ChildProcess holder({RECEIVER_LOCK_HOLDER}, home.environment());
    ASSERT_TRUE(holder.waitForOutput("held"));
    auto controller = make("only");
    ::testing::internal::CaptureStdout();
    controller->start();
    for (int tick = 0; tick < 3; ++tick) main.advance(2s);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(controller->roleRunning());
    EXPECT_EQ(controller->statusTitle(), (ReceiverStatusTitle{"other receiver", ReceiverStatusTitle::Tint::orange}));
    // Equal first and last positions mean at most one match. No match at all would be equal too,
    // so the next check is needed to prove that the line is there.
    EXPECT_EQ(out.find("receiver mode waiting"), out.rfind("receiver mode waiting")) << "logged once over three ticks";
    EXPECT_NE(out.find("receiver mode waiting: another receiver owns this computer's receiver ports"), std::string::npos);

    holder.signal(SIGTERM);
    // The retry must come after the process is really gone, so its exit is awaited and not just
    // signalled.
    ASSERT_TRUE(holder.waitForExit().has_value());
    ::testing::internal::CaptureStdout();
    main.advance(2s);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(controller->roleRunning()) << "started at the first tick after the holder ended";
    EXPECT_NE(out.find("receiver mode started (advertising \"\")"), std::string::npos) << out;
}

TEST_F(ReceiverControllerTest, AnotherReceiverApplicationMakesItWaitWithoutTakingTheLock) {
    auto controller = make("only");
    bool otherRunning = true;
    // This check comes before the lock. While it answers true the lock stays free, and it is asked
    // again at every retry.
    controller->otherReceiverRunning = [&] { return otherRunning; };
    controller->start();
    EXPECT_TRUE(controller->waitingForOtherReceiver());
    EXPECT_FALSE(controller->ownershipLock().held());
    otherRunning = false;
    main.advance(2s);
    EXPECT_TRUE(controller->roleRunning());
    EXPECT_TRUE(controller->ownershipLock().held());
}

TEST_F(ReceiverControllerTest, StoppingWhileWaitingEndsTheRetriesAndTheWaitingTitle) {
    auto controller = make("only");
    controller->otherReceiverRunning = [] { return true; };
    controller->start();
    ASSERT_TRUE(controller->statusTitle().has_value());
    bool done = false;
    // No session was started, so there is nothing to wait for and the completion runs inside the
    // call.
    controller->stop([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_FALSE(controller->waitingForOtherReceiver());
    EXPECT_FALSE(controller->statusTitle().has_value());
    // Ten seconds would hold five retries of 2s. One that survived the stop would set the waiting
    // state again.
    main.advance(10s);
    EXPECT_FALSE(controller->waitingForOtherReceiver()) << "no retry after the role was turned off";
    EXPECT_FALSE(controller->roleRunning());
}

TEST_F(ReceiverControllerTest, AnUnsafeFolderIsShownInRedAndNotRetried) {
    // Write permission for the group is already enough to refuse the folder; it need not be open
    // to everyone.
    chmod((home / "data").c_str(), 0770);
    auto controller = make("only");
    ::testing::internal::CaptureStdout();
    controller->start();
    // The second start looks at the folder again and meets the same problem, which must not be
    // logged twice.
    controller->start();
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(controller->roleRunning());
    ASSERT_TRUE(controller->lockProblem().has_value());
    EXPECT_EQ(controller->lockProblem()->reason, ReceiverLockProblem::Reason::writableByOthers);
    EXPECT_EQ(controller->statusTitle(),
              (ReceiverStatusTitle{"This computer can't be a display: " + (home / "data").string() +
                                       " can be changed by other users. Velkora uses it to make sure only one receiver runs at a "
                                       "time. Remove or fix it, then click Try Again.",
                                   ReceiverStatusTitle::Tint::red}));
    size_t line = out.find("receiver mode not started: ownership lock unusable");
    ASSERT_NE(line, std::string::npos);
    EXPECT_EQ(out.find("receiver mode not started", line + 1), std::string::npos) << "the same problem is not logged again";
    // Waiting for another receiver sets a timer, an unusable folder does not: it takes the user to
    // repair it, so the next attempt is an explicit start().
    EXPECT_EQ(main.pending(), 0u) << "no retry";

    chmod((home / "data").c_str(), 0700);
    controller->start();  // the user's Try Again
    EXPECT_TRUE(controller->roleRunning());
    EXPECT_FALSE(controller->lockProblem().has_value());
}

TEST_F(ReceiverControllerTest, AStartDuringRetirementWaitsForIt) {
    auto controller = make("r");
    controller->start();
    controller->stop(nullptr);
    // The old session is still stopping. This start is remembered and carried out when that
    // session has finished, without another call.
    controller->start();
    EXPECT_FALSE(controller->roleRunning());
    // The lock is kept through the change of sessions, so no other receiver can get in between the
    // stop and the new start.
    EXPECT_TRUE(controller->ownershipLock().held());
    sessions["r"]->finishStop();
    main.drain();
    EXPECT_TRUE(controller->roleRunning());
    EXPECT_EQ(events, (EventLog{"r session", "receiver session stop", "r session"}));
}

TEST_F(ReceiverControllerTest, StopWithoutARunningRoleOnlyCompletes) {
    auto controller = make("r");
    bool done = false;
    controller->stop([&] { done = true; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(events.empty());
}

TEST_F(ReceiverControllerTest, TheAVSyncOffsetKeepsStepsOf25MillisecondsWithinASecond) {
    MemoryDefaults defaults;
    // Reading clamps as well as setting does, so a value written by something else, here 4000,
    // becomes 1000.
    defaults.setInteger("avSyncOffsetMs", 4000);
    auto controller = make("r");
    controller->useDefaults(defaults);
    EXPECT_EQ(controller->avSyncOffsetMs(), 1000) << "a stored value is clamped when read";
    defaults.remove("avSyncOffsetMs");
    controller->useDefaults(defaults);
    ASSERT_EQ(controller->avSyncOffsetMs(), 0);
    int announced = 0;
    controller->observeChange([&] { ++announced; });

    struct Case {
        int64_t asked;
        int kept;
    };
    // A value goes to the nearest multiple of 25 and is then limited to -1000 to 1000. 12 is
    // nearer to 0 and 13 nearer to 25. 1013 rounds to 1025 and is cut to 1000, and -1013 does the
    // same on the negative side. The last row repeats its neighbour to show a request that changes
    // nothing at the limit.
    const Case cases[] = {{12, 0}, {13, 25}, {37, 25}, {38, 50}, {-13, -25}, {-12, 0}, {1013, 1000}, {-1013, -1000}, {-1013, -1000}};
    // Matches the offset of 0 asserted above, so the first row, 12 to 0, already counts as no
    // change.
    int previous = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const int before = announced;
        // With the key gone, its presence afterwards shows whether the setter wrote. The setter
        // must therefore compare with the offset it holds, not with the stored one.
        defaults.remove("avSyncOffsetMs");
        controller->setAVSyncOffset(c.asked);
        EXPECT_EQ(controller->avSyncOffsetMs(), c.kept);
        if (c.kept == previous) {
            EXPECT_EQ(announced, before) << "the same value again changes nothing";
            EXPECT_FALSE(defaults.contains("avSyncOffsetMs")) << "and writes nothing";
        } else {
            EXPECT_EQ(announced, before + 1);
            // 12345 cannot be a kept offset, so a missing key cannot pass for a written one.
            EXPECT_EQ(defaults.integer("avSyncOffsetMs", 12345), c.kept);
        }
        previous = c.kept;
    }
}

TEST_F(ReceiverControllerTest, SettingsAreStoredAndReachOnlyARunningReceiver) {
    MemoryDefaults defaults;
    auto controller = make("r");
    controller->useDefaults(defaults);
    controller->setReceiverName("  Studio  ");
    controller->setAudioPreferred(true);
    controller->screenParametersChanged();
    EXPECT_EQ(defaults.string("receiverName", ""), "  Studio  ") << "stored as the user typed it";
    EXPECT_TRUE(defaults.boolean("audioPreferred", false));
    EXPECT_TRUE(events.empty()) << "no receiver to tell";

    // Without a session this request is dropped and not saved up. The log at the end has one
    // "receiver extends instead", from the call made while running.
    controller->useExtendInstead();
    controller->start();
    controller->setReceiverName("Desk");
    controller->setAudioPreferred(false);
    controller->screenParametersChanged();
    controller->waitForMirrorDisplay();
    controller->useExtendInstead();
    EXPECT_EQ(defaults.string("receiverName", ""), "Desk");
    EXPECT_FALSE(defaults.boolean("audioPreferred", true));

    controller->stop(nullptr);
    // The session has been asked to stop but has not finished. From that moment neither screen
    // changes nor a new name may reach it, so the log ends with the stop.
    controller->screenParametersChanged();
    controller->setReceiverName("Later");
    EXPECT_EQ(events, (EventLog{"r session", "receiver name Desk", "receiver audio off", "receiver screens changed",
                                "receiver waits for mirror", "receiver extends instead", "receiver session stop"}));
}

TEST_F(ReceiverControllerTest, ASessionReachesTheControllerThroughItsLinkUntilTheControllerIsGone) {
    auto controller = make("r");
    int told = 0;
    controller->observeChange([&] { ++told; });
    controller->start();
    // The start announces changes of its own, so the count is taken after it. The three calls
    // through the link must add exactly one each.
    const int afterStart = told;
    ReceiverControllerLink link = controller->sessionLink();
    EXPECT_EQ(link.workspace, controller->workspace());
    ASSERT_TRUE(link.workspace);
    link.setSessionInputState(SessionInputWireState::allowed);
    EXPECT_EQ(controller->sessionInputState(), SessionInputWireState::allowed);
    EXPECT_EQ(link.sessionInputState(), SessionInputWireState::allowed);
    link.connectedChanged(true);
    link.streamingChanged(true);
    EXPECT_TRUE(controller->connected());
    EXPECT_TRUE(controller->streaming());
    EXPECT_EQ(told, afterStart + 3);

    controller->stop(nullptr);
    EXPECT_EQ(controller->sessionInputState(), SessionInputWireState::off) << "cleared with what the views show";
    sessions["r"]->finishStop();
    main.drain();
    // The link is a separate object and may outlive the controller. Its calls must then do
    // nothing, and its getter answers off instead of reading a controller that is gone.
    controller.reset();
    link.setSessionInputState(SessionInputWireState::allowed);
    link.connectedChanged(true);
    EXPECT_EQ(link.sessionInputState(), SessionInputWireState::off) << "a late session reaches nothing";
}

TEST_F(ReceiverControllerTest, ViewsHearOfEveryChangeAndStopClearsWhatTheyShow) {
    auto controller = make("r");
    std::vector<std::string> seen;
    // The observer reads the controller while it is being told, so each setter has to store the
    // new value before it announces it.
    auto id = controller->observeChange([&] {
        seen.push_back(std::string(controller->isRunning() ? "running" : "off") +
                       (controller->hasStartProblem() ? " problem" : "") + (controller->connected() ? " connected" : "") +
                       (controller->streaming() ? " streaming" : "") + (controller->mirrorUnavailableOffer() ? " offer" : ""));
    });
    controller->start();
    controller->setConnected(true);
    controller->setStreaming(true);
    controller->setMirrorUnavailableOffer(true);
    // Streaming is already true, so this adds no entry to the list.
    controller->setStreaming(true);
    controller->setSessionStatus({"Port 9001 is in use", ReceiverStatusTitle::Tint::orange}, true);
    // The stop clears connected, streaming, the problem and the offer together and is announced
    // once. Views see the single step to "off" and no half-cleared state.
    controller->stop(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"running", "running connected", "running connected streaming",
                                              "running connected streaming offer",
                                              "running problem connected streaming offer", "off"}));
    // The controller lets go of the session at stop() itself, even though finishStop comes later.
    EXPECT_EQ(controller->receiver(), nullptr);

    // Waiting for another receiver is a start problem; a view that stopped watching hears nothing.
    controller->unobserveChange(id);
    sessions["r"]->finishStop();
    main.drain();
    controller->otherReceiverRunning = [] { return true; };
    controller->start();
    EXPECT_TRUE(controller->hasStartProblem());
    EXPECT_FALSE(controller->isRunning());
    // The list stays at the six entries from before, although the start just made did change the
    // state.
    EXPECT_EQ(seen.size(), 6u);
    controller->stop(nullptr);
}

// What the tray shows of the receiver role: the connected sender by the name this computer paired it
// under and the session's state, and a way back to the video window only while a picture is streamed.
TEST_F(ReceiverControllerTest, TheTrayNamesTheConnectedSenderAndOffersTheWindowWhileStreaming) {
    auto controller = make("r");
    int windowShows = 0;
    controller->onShowVideoWindow = [&] { ++windowShows; };
    // Without a running role the request is ignored, not kept for later.
    controller->showVideoWindow();
    EXPECT_EQ(windowShows, 0) << "no window without a running role";
    EXPECT_EQ(receiverQuickViewRow(*controller), std::nullopt);

    controller->start();
    ReceiverControllerLink link = controller->sessionLink();
    link.connectedChanged(true);
    // A row needs a name, so a connection by itself shows nothing.
    EXPECT_EQ(receiverQuickViewRow(*controller), std::nullopt) << "not yet known who it is";
    link.senderNameChanged(std::string("Studio Desktop"));
    controller->setSessionStatus({"Connected", ReceiverStatusTitle::Tint::normal}, false);
    // Both flags follow streaming: false, false while merely connected, and true, true as soon as
    // a picture is streamed.
    EXPECT_EQ(receiverQuickViewRow(*controller), (ReceiverQuickViewRow{"Studio Desktop", "Connected", false, false}));
    link.streamingChanged(true);
    controller->setSessionStatus({"Display Paused", ReceiverStatusTitle::Tint::normal}, false);
    EXPECT_EQ(receiverQuickViewRow(*controller), (ReceiverQuickViewRow{"Studio Desktop", "Display Paused", true, true}));
    controller->showVideoWindow();
    EXPECT_EQ(windowShows, 1);

    // Losing the name removes the row even though connected and streaming were not taken back.
    link.senderNameChanged(std::nullopt);
    EXPECT_EQ(receiverQuickViewRow(*controller), std::nullopt) << "the sender left";
    link.senderNameChanged(std::string("Studio Desktop"));
    controller->stop(nullptr);
    EXPECT_EQ(controller->senderName(), std::nullopt) << "cleared with what the views show";
    // The link still reaches a living controller, but its session is already stopped. Accepting
    // the name would put a sender back into the tray after the role was turned off.
    link.senderNameChanged(std::string("Late"));
    EXPECT_EQ(controller->senderName(), std::nullopt) << "a stopped session's late word is not shown";
    sessions["r"]->finishStop();
    main.drain();
}

TEST_F(ReceiverControllerTest, EachReceiverGetsItsOwnWakeAndConnectFlowCancelledBeforeItStops) {
    // Stands in for the wake flow and writes its cancel into the same log as the session, so the
    // order of the two can be compared.
    struct FakeWakeConnect final : WakeConnecting {
        explicit FakeWakeConnect(EventLog& events) : events(events) {}
        void begin(const std::string&, std::optional<ReceiverDisplayMode>) override {}
        void cancel() override { events.push_back("wake connect cancelled"); }
        const WakeConnectAttempt& attempt() const override { return shown; }
        const std::optional<std::string>& activePeerID() const override { return peer; }
        std::string statusText() const override { return {}; }
        EventLog& events;
        WakeConnectAttempt shown;
        std::optional<std::string> peer;
    };
    auto controller = make("r");
    std::vector<std::shared_ptr<ReceiverSession>> madeFor;
    controller->makeWakeConnect = [&](const std::shared_ptr<ReceiverSession>& receiver) {
        madeFor.push_back(receiver);
        return std::make_shared<FakeWakeConnect>(events);
    };
    EXPECT_EQ(controller->wakeConnect(), nullptr);
    controller->start();
    ASSERT_NE(controller->wakeConnect(), nullptr);
    // The factory is called once for the start, and the session it gets is the controller's
    // current one.
    EXPECT_EQ(madeFor, (std::vector<std::shared_ptr<ReceiverSession>>{controller->receiver()}));
    const auto first = controller->wakeConnect();

    controller->stop(nullptr);
    // The flow is gone as soon as stop() returns, before the session has finished.
    EXPECT_EQ(controller->wakeConnect(), nullptr);
    sessions["r"]->finishStop();
    main.drain();
    controller->start();
    EXPECT_NE(controller->wakeConnect(), first) << "a new flow for the new receiver";
    // The cancel stands before the session's stop: a flow working for a receiver has to end while
    // that receiver is still there.
    EXPECT_EQ(events, (EventLog{"r session", "wake connect cancelled", "receiver session stop", "r session"}));
    controller->stop(nullptr);
}

}  // namespace
}  // namespace velkora::testing
