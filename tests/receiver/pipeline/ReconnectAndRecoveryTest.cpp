/*
 * Plays a receiver session through loss, quick reconnect attempts and remote recovery on a queue
 * whose clock the test moves by hand, so minutes of waiting pass at once. A loss starts up to six
 * quick attempts; when they are used up the session counts as failed, and a slower recovery run
 * takes over if automatic reconnect is on and there is an address to knock on. Adopting a session
 * ends either run. Each step raises a generation number, which is how late events of an earlier
 * connection are told apart. The tests judge by the recorded knocks and statuses, the phase, and
 * the log text written between creating a LogCapture and calling take().
 */
#include <gtest/gtest.h>

#include <functional>

#include "PipelineFixture.h"
#include "transport/quicreceiver/LogCapture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using P = ReceiverSessionPhase;

// A session with "A" that the watchdog dropped: the connection is gone and the quick attempts run.
void lostToSilence(PipelineFixture& f) {
    // The session has to exist before the clock moves, because the silence is counted from its
    // start at t = 0. The tick at 4 s sees 4 s and leaves it alone; the one at 6 s is the first to
    // see more than 5.
    f.connectedSession("A");
    f.actor->startTimers();
    f.queue->advance(6s);  // the tick at 6 s finds more than 5 s of silence
    // ASSERT returns from the enclosing function, so this helper must return void. A failure here
    // ends the helper, while the test that called it goes on.
    ASSERT_EQ(f.actor->connection(), nullptr);
    ASSERT_EQ(f.phase(), P::reconnecting);
}

// Three silences are tried on one connection: exactly five seconds, a longer one noted for another
// generation, and a longer one of its own generation. The last alone may drop it.
TEST(ReceiverWatchdog, DropsASilentConnectionOnlyAfterMoreThanFiveSecondsOfItsOwnGeneration) {
    PipelineFixture f;
    auto session = f.connectedSession("A");
    f.actor->startTimers();
    f.queue->advance(1s);
    // Moving the last data to 1 s makes the tick at 6 s land exactly on the limit, which shows
    // that the comparison is strict.
    f.sync->noteDataReceived(f.queue->now());  // data at t = 1 s
    LogCapture capture;
    f.queue->advance(5s);  // tick at 6 s: exactly 5.0 s of silence
    EXPECT_EQ(f.actor->connection(), session);
    // At t = 6 s this puts the last data at -4 s, so the tick at 8 s could count 12 s of silence.
    // It belongs to generation 0, though, and the connection is generation 1.
    f.sync->enter(0, f.queue->now() - 10s);  // the reader still on another generation
    f.queue->advance(2s);
    EXPECT_EQ(f.actor->connection(), session) << "another generation's silence says nothing";
    // Now the generation matches and the last data lies at t = 2 s, so the tick at 10 s counts 8 s
    // and drops the connection.
    f.sync->enter(1, f.queue->now() - 6s);
    f.queue->advance(2s);
    const std::string out = capture.take();
    EXPECT_EQ(f.actor->connection(), nullptr);
    EXPECT_TRUE(session->closed);
    // The watchdog closes the session without giving a close code.
    EXPECT_FALSE(session->closeCode.has_value());
    EXPECT_NE(out.find("watchdog: nothing from the Mac for >5s — dropping connection"), std::string::npos);
    EXPECT_NE(out.find("sessionState: connected -> reconnecting reason=transportLost"), std::string::npos);
}

TEST(ReceiverWatchdog, StartingTheTimersTwiceLeavesOneOfEach) {
    PipelineFixture f;
    f.connectedSession("A");
    f.actor->startTimers();
    f.actor->startTimers();
    f.queue->advance(4s);
    // One ping timer fires at 2 s and 4 s. A second timer left running by the repeated start would
    // make it four pings.
    EXPECT_EQ(f.pings, 2);
}

// Each attempt is followed by a wait of 0.5, 1, 2, 4, 8 and again 8 s. The knocks therefore fall
// at 0, 0.5, 1.5, 3.5, 7.5 and 15.5 s, and the run is given up at 23.5 s, inside the 30 s watched
// here.
TEST(ReconnectRun, SixKnocksWithGrowingWaitsThenFailedAndRemoteRecovery) {
    PipelineFixture f;
    // Without an address to knock on no recovery run can follow, so the final status stays the
    // plain failure.
    f.eligible = false;
    LogCapture capture;
    lostToSilence(f);
    const auto start = f.queue->now();
    std::vector<double> knockTimes;
    // The knock sent with the loss is already in the list; counting from here leaves it out of the
    // measured times.
    size_t seen = f.knocks.size();
    while (f.queue->now() - start < 30s) {
        // The expected times are all multiples of 100 ms, so each knock shows up at the end of the
        // very step in which it was sent and the tolerance of 0.01 s is enough.
        f.queue->advance(100ms);
        for (; seen < f.knocks.size(); ++seen)
            knockTimes.push_back(std::chrono::duration<double>(f.queue->now() - start).count());
    }
    const std::string out = capture.take();
    EXPECT_EQ(f.knocks, std::vector<std::string>(6, "A automatic"));
    // The first knock went out with the loss itself, at `start`.
    const std::vector<double> expected{0.5, 1.5, 3.5, 7.5, 15.5};
    ASSERT_EQ(knockTimes.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(knockTimes[i], expected[i], 0.01) << i;
    // The wait in an attempt's line is the one that follows it: attempt 1 names the 0.5 s before
    // attempt 2. Attempt 6 also has a wait, after which the run is exhausted instead of knocking
    // again.
    for (auto expected : {"reconnect attempt 1/6 generation=2 in 0.5s", "reconnect attempt 2/6 generation=2 in 1.0s",
                          "reconnect attempt 5/6 generation=2 in 8.0s", "reconnect attempt 6/6 generation=2 in 8.0s",
                          "reconnectDebug: attemptStarted generation=2 attempt=3 delay=2.0",
                          "reconnectDebug: retryScheduled generation=2 in 4.0s",
                          "reconnectDebug: retryExhausted generation=2",
                          "sessionState: reconnecting -> reconnectFailed reason=transportLost"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected;
    EXPECT_EQ(f.phase(), P::reconnectFailed);
    EXPECT_EQ(f.statuses.back(), "Connection lost");
    // One rearm for each of the six attempts.
    EXPECT_EQ(f.rearms, 6);
    EXPECT_EQ(out.find("remoteRecovery: started"), std::string::npos) << "no saved address: no recovery";
}

TEST(ReconnectRun, AKnockHeldBackForTheLocalRouteIsDroppedWhenASessionIsAdopted) {
    PipelineFixture f;
    f.visibleLocally = true;
    LogCapture capture;
    lostToSilence(f);
    // By 2 s the attempts at 0, 0.5 and 1.5 s have come due, yet nothing is sent, because the
    // local route is given 3 s first.
    f.queue->advance(2s);
    EXPECT_TRUE(f.knocks.empty()) << "the sender may come back on the local network by itself";
    f.connectedSession("A");
    // This moves past the 3 s mark, where the held-back knock would have gone out. It has to
    // notice the adopted session and drop itself.
    f.queue->advance(2s);
    const std::string out = capture.take();
    EXPECT_TRUE(f.knocks.empty());
    // Three attempts came due while waiting, but they share a single held-back knock and so a
    // single log line.
    EXPECT_EQ(occurrences(out, "routeDebug: Mac peer=A visible locally — Remote knock waits 3.0s for the local route"),
              1u)
        << "one held-back knock per run";
    EXPECT_NE(out.find("routeDebug: held-back Remote knock dropped — the run ended or a session was adopted"),
              std::string::npos);
}

TEST(ReconnectRun, AHeldBackKnockGoesOutAfterThreeSecondsAndLaterOnesAtOnce) {
    PipelineFixture f;
    f.visibleLocally = true;
    lostToSilence(f);
    f.queue->advance(2900ms);
    EXPECT_TRUE(f.knocks.empty());
    // At exactly 3.0 s one knock leaves, standing for the attempts at 0, 0.5 and 1.5 s together.
    // The wait is spent once per run, so attempt 4 no longer waits.
    f.queue->advance(100ms);
    EXPECT_EQ(f.knocks.size(), 1u);
    f.queue->advance(500ms);  // attempt 4 at 3.5 s
    EXPECT_EQ(f.knocks.size(), 2u);
}

TEST(ReconnectRun, TheSendersCloseIsFinalAndALaterLossIsStale) {
    PipelineFixture f;
    f.connectedSession("A");
    LogCapture capture;
    f.actor->dropConnection(ReceiverSessionLossReason::peerClosed);
    // The current generation is passed on purpose: the event cannot be turned away as belonging to
    // a replaced connection, so it is the earlier explicit close that must make it stale.
    f.actor->connectionEnded(f.actor->sessionState().generation);
    const std::string out = capture.take();
    EXPECT_NE(out.find("sessionState: connected -> peerDisconnected reason=peerClosed"), std::string::npos);
    EXPECT_NE(out.find("connectDebug: ignored stale transportLost after explicit disconnect generation=2"),
              std::string::npos)
        << out;
    EXPECT_EQ(f.phase(), P::peerDisconnected);
    // The whole list is compared, so a further status caused by the late loss would fail the test.
    EXPECT_EQ(f.statuses, (std::vector<std::string>{"Connected", "Computer Disconnected", "Waiting for a computer"}));
    EXPECT_TRUE(f.knocks.empty());
}

TEST(ReconnectRun, TheEndOfAReplacedConnectionIsIgnored) {
    PipelineFixture f;
    f.connectedSession("A");
    f.actor->dropConnection(ReceiverSessionLossReason::explicitDisconnect);
    f.connectedSession("A");
    LogCapture capture;
    // Connecting gave generation 1, dropping it 2 and connecting again 3. An end reported for 1
    // must not touch the session of 3.
    f.actor->connectionEnded(1);
    EXPECT_NE(capture.take().find("reconnectDebug: ignored the end of a replaced connection generation=1 current=3"),
              std::string::npos);
    EXPECT_EQ(f.phase(), P::connected);
}

TEST(ReconnectRun, SwitchingAutomaticReconnectOffEndsTheRunWithoutRecovery) {
    PipelineFixture f;
    LogCapture capture;
    lostToSilence(f);
    f.queue->advance(1500ms);  // attempt 3 started
    ASSERT_EQ(f.knocks.size(), 3u);
    // The stored preference changes before the actor is told, since the call carries no value of
    // its own.
    f.reconnect->with([](ReconnectSnapshot& s) { s.autoReconnectPreferenceEnabled = false; });
    f.actor->automaticReconnectSwitchedOff();
    // Long enough for attempts 4 to 6 and for the start of a recovery run, so their absence shows
    // that both were cancelled.
    f.queue->advance(60s);
    const std::string out = capture.take();
    EXPECT_EQ(f.phase(), P::reconnectFailed);
    EXPECT_EQ(f.statuses.back(), "Connection lost");
    EXPECT_EQ(f.knocks.size(), 3u);
    EXPECT_NE(out.find("reconnectPolicy: automaticRetry cancelled reason=disabled"), std::string::npos);
    EXPECT_EQ(out.find("remoteRecovery: started"), std::string::npos);
}

// Three separate sessions: a request that starts its own run, a request that arrives during a run
// begun by a loss, and a request whose id is not in the store.
TEST(ManualConnect, ARequestStartsARunWithManualKnocksAndItsWithdrawalEndsOnlyTheRunItStarted) {
    PipelineFixture f;
    auto request = ManualConnectRequest{"req-1", "A", std::chrono::system_clock::now() + 30s};
    // The actor is given just the id. The request itself must already be in the reconnect store,
    // or nothing starts, as the last part shows.
    f.reconnect->with([&](ReconnectSnapshot& s) {
        s.manualConnectPeerID = "A";
        s.manualConnectRequest = request;
    });
    LogCapture capture;
    f.actor->beginManualConnect("req-1");
    EXPECT_EQ(f.phase(), P::reconnecting);
    // The first knock leaves within beginManualConnect itself, without the clock moving.
    EXPECT_EQ(f.knocks, std::vector<std::string>{"A manual"});
    f.actor->endManualConnect("req-1");
    const std::string out = capture.take();
    // A withdrawn request ends in disconnected rather than reconnectFailed, because no session was
    // lost.
    EXPECT_EQ(f.phase(), P::disconnected);
    EXPECT_EQ(f.statuses.back(), "Waiting for a computer");
    EXPECT_NE(out.find("connectDebug: manual connect request withdrawn — ending its recovery run generation=1"),
              std::string::npos);

    PipelineFixture g;
    lostToSilence(g);
    g.reconnect->with([&](ReconnectSnapshot& s) { s.manualConnectRequest = request; });
    // The run is already going because of the loss, so the request does not own it and its
    // withdrawal below must leave it alone.
    g.actor->beginManualConnect("req-1");
    g.actor->endManualConnect("req-1");
    EXPECT_EQ(g.phase(), P::reconnecting) << "a run a loss began keeps going";

    PipelineFixture h;
    h.actor->beginManualConnect("req-1");
    EXPECT_EQ(h.phase(), P::disconnected) << "a request no longer stored starts nothing";
}

TEST(RemoteRecovery, StartsAfterTheQuickAttemptsAndStopsWhenTheAddressAnswersWithAnotherIdentity) {
    PipelineFixture f;
    LogCapture capture;
    lostToSilence(f);
    // The quick attempts end at 23.5 s and recovery starts there. Its first knock comes 2 s later,
    // at 25.5 s: not yet out at 24 s, but out at 26 s.
    f.queue->advance(24s);
    ASSERT_EQ(f.phase(), P::reconnectFailed);
    EXPECT_EQ(f.statuses.back(), "Reconnecting over Remote Access…");
    EXPECT_TRUE(f.recoveryKnocks.empty());
    f.queue->advance(2s);
    ASSERT_EQ(f.recoveryKnocks, std::vector<std::string>{"A"});
    // Another identity at the saved address ends the run at once, whereas timedOut and refused
    // lead to another knock after a wait.
    f.finishRecoveryKnock(RemoteKnockResult::identityMismatch("B"));
    const std::string out = capture.take();
    EXPECT_NE(out.find("remoteRecovery: started peer=A after the quick attempts"), std::string::npos);
    EXPECT_NE(out.find("remoteRecovery: knock peer=A attempt=1"), std::string::npos);
    EXPECT_NE(out.find("SECURITY: remote recovery stopped, the saved address answered with identityMismatch"),
              std::string::npos);
    EXPECT_NE(out.find("remoteRecovery: stopped (schedule over)"), std::string::npos);
    EXPECT_EQ(f.statuses.back(), "Connection lost");
    f.queue->advance(60s);
    EXPECT_EQ(f.recoveryKnocks.size(), 1u);
}

// Started again after it was killed while it streamed, the receiver asks the sender of that session to
// dial again: the recovery run's knocks begin 2 s after the start and the sender's dial ends the run. A
// receiver with automatic reconnect off, nowhere to knock, or a session already there asks nothing.
TEST(RemoteRecovery, AtTheStartTheLastSessionsSenderIsAskedToDialAgain) {
    PipelineFixture f;
    LogCapture capture;
    f.actor->recoverLastSession("A");
    EXPECT_EQ(f.statuses.back(), "Reconnecting over Remote Access…");
    f.queue->advance(1900ms);
    EXPECT_TRUE(f.recoveryKnocks.empty());
    f.queue->advance(100ms);
    ASSERT_EQ(f.recoveryKnocks, std::vector<std::string>{"A"});
    f.finishRecoveryKnock(RemoteKnockResult::of(RemoteKnockResult::Kind::refused));  // not started yet
    f.queue->advance(5s);
    // After the first unsuccessful knock the next one is due 5 s later.
    ASSERT_EQ(f.recoveryKnocks.size(), 2u);
    f.connectedSession("A");
    EXPECT_EQ(f.phase(), P::connected);
    const std::string out = capture.take();
    EXPECT_NE(out.find("remoteRecovery: started peer=A at the start: its session was streaming when this program last stopped"),
              std::string::npos);
    EXPECT_NE(out.find("remoteRecovery: stopped (connected)"), std::string::npos);
    EXPECT_FALSE(f.actor->remoteRecovery().active());

    struct Row {
        const char* name;
        std::function<void(PipelineFixture&)> before;
        const char* line;  // logged instead of a run; none: nothing logged
    };
    // Each row sets up one reason for not asking. The first two leave a log line; an existing
    // session, even with another sender, is passed over silently.
    const std::vector<Row> rows = {
        {"automatic reconnect off",
         [](PipelineFixture& g) { g.reconnect->with([](ReconnectSnapshot& s) { s.autoReconnectPreferenceEnabled = false; }); },
         "remoteRecovery: not asking peer=A again at the start — automatic reconnect is off"},
        {"nowhere to knock", [](PipelineFixture& g) { g.eligible = false; },
         "remoteRecovery: not asking peer=A again at the start — no address to knock on"},
        {"a session already there", [](PipelineFixture& g) { g.connectedSession("B"); }, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PipelineFixture g;
        // The setup runs before the capture starts, so the log holds just what recoverLastSession
        // writes.
        row.before(g);
        LogCapture log;
        g.actor->recoverLastSession("A");
        // Far beyond the 2 s after which a started run would have knocked.
        g.queue->advance(30s);
        EXPECT_TRUE(g.recoveryKnocks.empty());
        EXPECT_FALSE(g.actor->remoteRecovery().active());
        if (row.line) EXPECT_NE(log.take().find(row.line), std::string::npos);
    }
}

// The first knock fails at 26 s and the next is due at 31 s. That one is refused at 32 s, which
// puts the third at 42 s. The new network appears at 37 s and brings it forward by 5 s.
TEST(RemoteRecovery, ADifferentSatisfiedNetworkBringsAKnockForward) {
    PipelineFixture f;
    lostToSilence(f);
    f.queue->advance(26s);
    f.finishRecoveryKnock(RemoteKnockResult::of(RemoteKnockResult::Kind::timedOut));  // next due 5 s later
    ASSERT_NE(f.monitor, nullptr);
    f.queue->advance(1s);
    LogCapture capture;
    f.pathSignature = "unsatisfied|";
    f.monitor->change();
    f.queue->drain();
    // The signature did change, but to an unsatisfied network, so the knock stays at its scheduled
    // time.
    EXPECT_EQ(f.recoveryKnocks.size(), 1u) << "a lost network brings nothing";
    f.queue->advance(5s);  // the backoff knock
    f.finishRecoveryKnock(RemoteKnockResult::of(RemoteKnockResult::Kind::refused));
    f.queue->advance(5s);
    f.pathSignature = "satisfied|wlan0";
    f.monitor->change();
    f.queue->drain();
    const std::string out = capture.take();
    EXPECT_NE(out.find("remoteRecovery: network changed — trying again"), std::string::npos);
    EXPECT_EQ(f.recoveryKnocks.size(), 3u) << "the change knocked before the 10 s backoff";
}

TEST(RemoteRecovery, ARunWithNothingScheduledEndsWhenItsWindowCloses) {
    PipelineFixture f;
    lostToSilence(f);
    f.queue->advance(26s);
    // Every knock is answered with a timeout until a round of 31 s brings no new one. The cap of
    // 60 rounds keeps the loop from running on if knocks never cease.
    for (int i = 0; i < 60 && f.pendingRecoveryKnock; ++i) {
        f.finishRecoveryKnock(RemoteKnockResult::of(RemoteKnockResult::Kind::timedOut));
        f.queue->advance(31s);
    }
    // The capture begins after the last knock, so the stop line must come from the window closing
    // and not from a knock's result.
    LogCapture capture;
    f.queue->advance(10min);
    const std::string out = capture.take();
    EXPECT_NE(out.find("remoteRecovery: stopped (schedule over)"), std::string::npos);
    EXPECT_EQ(f.statuses.back(), "Connection lost");
    EXPECT_FALSE(f.actor->remoteRecovery().active());
}

TEST(RemoteRecovery, AuthenticationEndsTheRunAndALateResultIsDropped) {
    PipelineFixture f;
    lostToSilence(f);
    f.queue->advance(26s);
    ASSERT_TRUE(f.pendingRecoveryKnock);
    LogCapture capture;
    f.connectedSession("A");
    // The run ended when the session was adopted, while this knock was still under way. Its result
    // must neither be logged nor start anything again.
    f.finishRecoveryKnock(RemoteKnockResult::of(RemoteKnockResult::Kind::delivered));
    const std::string out = capture.take();
    EXPECT_NE(out.find("remoteRecovery: stopped (connected)"), std::string::npos);
    EXPECT_EQ(out.find("remoteRecovery: knock result="), std::string::npos);
}

}  // namespace
}  // namespace velkora::testing
