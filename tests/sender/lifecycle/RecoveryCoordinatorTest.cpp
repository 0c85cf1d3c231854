// The reconnect policy and the QUIC failure policy on virtual time: what a loss, a switch, a refusal or
// a QUIC failure leads to, with the session's side recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sender/recovery/SenderRecoveryCoordinator.h"
#include "support/ManualScheduler.h"
#include "support/RecordingConnectionControl.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;
using testing::RecordingConnectionControl;

// Both stores are asked about "peer-1" throughout, so every route here carries that peerID; a
// different one would make the cooldown and hint checks look up the wrong device.
SenderTransport tcpTo(ConnectionEndpoint endpoint) {
    TLSSessionConfig tls;
    tls.peerID = "peer-1";
    return SenderTransport{SenderTransport::Tcp{std::move(endpoint), tls}};
}
// The default route of the recording host. Cooldowns for it are looked up with false as the second
// argument.
SenderTransport serviceTransport() { return tcpTo(ConnectionEndpoint::service("Tablet", "_velkora._tcp", "local.")); }
SenderTransport addressTransport() { return tcpTo(ConnectionEndpoint::hostPort("127.0.0.1", 9000)); }
// The USB route behaves differently in two ways tested below: losing its cable link leads to a
// redial, and QUIC failures are ignored.
SenderTransport usbTransport() {
    TLSSessionConfig tls;
    tls.peerID = "peer-1";
    return SenderTransport{SenderTransport::Usb{std::string("udid-1"), tls}};
}

// The session side: its facts are set by the test; what the coordinator does is recorded in order.
struct RecordingHost final : SenderRecoveryHost {
    bool stopped() const override { return isStopped; }
    const std::string& endpointName() const override { return name; }
    std::optional<SenderTransport> transport() const override { return route; }
    void setTransport(SenderTransport t) override { route = std::move(t); }
    NetworkTransportPreference networkPreference() const override { return preference; }
    TransportProtocolSelector& protocolSelector() override { return selector; }
    // Never null here, so the tests steer the connection's state through the fields of control.
    SenderConnectionControl* connection() override { return &control; }
    bool quicDialUsedDiscoveryHint() const override { return usedHint; }
    void forgetDiscoveryHintUse() override { usedHint = false; }
    bool everConnected() const override { return ran; }
    std::optional<Instant> disconnectedSince() const override { return since; }
    void setDisconnectedSince(std::optional<Instant> s) override { since = s; }
    // A fixed number, which is why the expected lines end in generation=4 and the event reads
    // endAdmitted:4.
    uint64_t activeConnectionGeneration() const override { return 4; }
    void endAdmittedSession(uint64_t generation) override { events.push_back("endAdmitted:" + std::to_string(generation)); }
    // Counted apart from events, so the exact event lists do not have to mention it.
    void releaseWakeStabilization() override { ++wakeReleases; }
    void releaseHeldInput() override { events.push_back("release"); }
    void dropUSBBridge() override { events.push_back("dropBridge"); }
    void resetSendState() override { events.push_back("resetSends"); }
    void dial() override { events.push_back("dial"); }
    // A redial timer is not removed when its dial is cancelled; it still fires with the old
    // generation. Recording the two outcomes under different names lets a test tell a real redial
    // from one that came too late.
    void redialIfCurrent(uint64_t generation) override {
        // As the session does: only a redial whose dial generation is still the controller's dials.
        events.push_back(generation == control.dialGeneration() ? "redial" : "redialSuperseded");
    }
    void endOnCertificateRejected() override { events.push_back("endCertificate"); }
    void endOnQUICProtocolViolation(const std::string& detail) override { events.push_back("endViolation:" + detail); }
    void postStatus(std::string text) override { statuses.push_back(std::move(text)); }
    // A count and not a flag, because the tests check that the end is reported once.
    void reportDisconnected() override { ++disconnects; }
    void clearTransportPath() override { events.push_back("clearPath"); }
    void log(std::string_view line) override { logs.emplace_back(line); }

    // Compares whole entries, so asking for "redial" does not match "redialSuperseded".
    bool has(std::string_view event) const {
        for (const auto& e : events)
            if (e == event) return true;
        return false;
    }
    int count(std::string_view event) const {
        int n = 0;
        for (const auto& e : events) n += e == event;
        return n;
    }
    // The full line must match, so a change to a log text breaks the tests that look for it.
    bool logged(std::string_view line) const {
        for (const auto& l : logs)
            if (l == line) return true;
        return false;
    }

    std::string name = "Tablet";
    std::optional<SenderTransport> route = serviceTransport();
    NetworkTransportPreference preference = NetworkTransportPreference::automatic;
    TransportProtocolSelector selector;
    RecordingConnectionControl control;
    bool isStopped = false;
    bool usedHint = false;
    // By default the session has run before, which puts a loss under the 60 s limit. Tests of a
    // first dial set this to false.
    bool ran = true;
    // The start of the current disconnection, empty while there is none. The coordinator sets it
    // through the host; tests also backdate it to reach the limit without advancing the clock, or
    // clear it as a new connection would.
    std::optional<Instant> since;
    std::vector<std::string> events, statuses, logs;
    int disconnects = 0;
    int wakeReleases = 0;
};

// Members are built in the order written, so the queue, host and stores exist before the
// coordinator that is given them. Tests that make further coordinators with hosts of their own
// share this queue, so advancing it moves the timers of all of them.
struct RecoveryCoordinatorTest : ::testing::Test {
    ManualScheduler queue;
    RecordingHost host;
    QUICCooldownStore cooldowns;
    QUICDiscoveryHintStore hints;
    std::shared_ptr<SenderRecoveryCoordinator> coordinator =
        std::make_shared<SenderRecoveryCoordinator>(queue, host, cooldowns, hints);
};

// A device that said it is closing has left: the end of its connection is logged as its leave, with no
// lost-connection status and no redial, until a connection becomes ready again.
TEST_F(RecoveryCoordinatorTest, TheEndOfAConnectionWhoseDeviceSaidClosingIsItsLeave) {
    // Has to come before the loss: the coordinator remembers it and reads the following end of
    // connection as a leave.
    coordinator->notePeerLeaving();
    coordinator->handleConnectionLoss("control EOF");
    coordinator->applyReconnectPolicy(true);
    // Longer than the 1 s a first redial waits, so a redial wrongly scheduled would have fired by
    // now.
    queue.advance(15s);
    EXPECT_TRUE(host.logged("connectDebug: left peer=Tablet reason=peerClosing"));
    EXPECT_FALSE(host.logged("connectDebug: lost peer=Tablet reason=transportDropped"));
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_FALSE(host.has("redial"));

    // A ready connection clears the remembered leave, so the same end of connection now counts as
    // a loss and is redialled after 1 s.
    coordinator->noteConnectionReady();
    coordinator->handleConnectionLoss("control EOF");
    queue.advance(1s);
    EXPECT_TRUE(host.logged("connectDebug: lost peer=Tablet reason=transportDropped"));
    EXPECT_EQ(host.count("redial"), 1);
}

// A device that was answered and then ends its connection in order without saying "closing" has left:
// the session ends with that line and nothing is redialled. Without an answered request (a receiver that
// dropped a connection it found silent) the same end is a loss, and before the session ever ran it is a
// dial that failed; both are dialled again.
TEST_F(RecoveryCoordinatorTest, AnOrderlyEndAfterAnAnsweredRequestIsTheDevicesGoodbye) {
    // No request has been answered yet, so this orderly end is treated like a dropped connection.
    coordinator->handleOrderlyEnd();
    queue.advance(1s);
    EXPECT_TRUE(host.logged("connectDebug: lost peer=Tablet reason=transportDropped"));
    EXPECT_EQ(host.count("redial"), 1);
    // Puts the first half behind: the ready connection resets the coordinator, and the host's loss
    // time and records are cleared by hand because the recording host does not do it itself.
    coordinator->noteConnectionReady();
    host.since.reset();
    host.logs.clear();
    host.events.clear();
    host.statuses.clear();

    // The one difference from the first half, and enough to turn the same orderly end into the end
    // of the session.
    coordinator->noteRequestAnswered();
    coordinator->handleOrderlyEnd();
    queue.advance(30s);
    EXPECT_TRUE(host.logged("connectDebug: left peer=Tablet reason=endedAfterItsRequests"));
    EXPECT_FALSE(host.logged("connectDebug: lost peer=Tablet reason=transportDropped"));
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(host.disconnects, 1);
    EXPECT_FALSE(host.has("redial"));

    RecordingHost fresh;
    // With no earlier run, the same two calls lead to a redial and no reported end.
    fresh.ran = false;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, fresh, cooldowns, hints);
    c->noteRequestAnswered();
    c->handleOrderlyEnd();
    queue.advance(1s);
    EXPECT_TRUE(fresh.has("redial"));
    EXPECT_EQ(fresh.disconnects, 0);
}

// A session that had run redials its device for a minute after the loss, waiting 1, 2, 4, then 5 s
// between dials: a device whose program was killed and started again within that minute is dialled back.
TEST_F(RecoveryCoordinatorTest, AfterARunRedialsBackOffForAMinuteAfterTheLoss) {
    coordinator->handleConnectionLoss("control EOF");
    EXPECT_TRUE(host.logged("connectDebug: lost peer=Tablet reason=transportDropped"));
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"Connection lost — retrying for 60s…"}));
    std::vector<int> waited;
    // The first pass waits for the redial that the loss itself scheduled; each later pass first
    // reports that the previous dial failed, which schedules the next one.
    for (int dial = 0; dial < 6; ++dial) {
        if (dial > 0) coordinator->applyReconnectPolicy(true);  // the dial before failed
        host.events.clear();
        int seconds = 0;
        // Steps one virtual second at a time, so the number of steps is the delay. The bound
        // inside stops the loop if no redial ever comes.
        while (!host.has("redial")) {
            queue.advance(1s);
            ASSERT_LT(++seconds, 60);
        }
        waited.push_back(seconds);
    }
    // The waits add up to 22 s, well inside the 60 s, so the session is still being redialled when
    // the loop ends.
    EXPECT_EQ(waited, (std::vector<int>{1, 2, 4, 5, 5, 5}));
    EXPECT_TRUE(host.logged("connectDebug: redial 4 in 5s peer=Tablet"));
    EXPECT_EQ(host.statuses.size(), 1u) << "the status is shown once per disconnection";
    EXPECT_EQ(host.disconnects, 0);

    struct Row {
        Duration failedDialAfter;  // from the loss
        bool ends;
    };
    // The limit itself still counts as inside: a dial failing at exactly 60 s is followed by
    // another, one failing at 60.1 s ends the session.
    for (const Row& row : {Row{59900ms, false}, Row{60s, false}, Row{60100ms, true}}) {
        SCOPED_TRACE(std::to_string(seconds(row.failedDialAfter)));
        RecordingHost h;
        auto c = std::make_shared<SenderRecoveryCoordinator>(queue, h, cooldowns, hints);
        c->handleConnectionLoss("control EOF");
        queue.advance(row.failedDialAfter);
        // The first redial fired 1 s after the loss, during the advance above. Dropping it leaves
        // the count below to the redial that follows the failed dial, which comes 2 s later.
        h.events.clear();
        c->applyReconnectPolicy(true);
        // Longer than that 2 s wait, so a missing redial really means the session was given up.
        queue.advance(5s);
        if (row.ends) {
            EXPECT_TRUE(h.logged("connectDebug: lost peer=Tablet reason=graceExpired"));
            EXPECT_TRUE(h.logged("device gone for >60s — ending session"));
            EXPECT_EQ(h.disconnects, 1);
            EXPECT_FALSE(h.has("redial"));
        } else {
            EXPECT_EQ(h.disconnects, 0);
            EXPECT_EQ(h.count("redial"), 1);
        }
    }
}

// The device's knock while a redial waits out its delay brings that redial forward, once; without a
// waiting redial it changes nothing.
TEST_F(RecoveryCoordinatorTest, TheDevicesKnockBringsAWaitingRedialForward) {
    // With no loss there is no timer to bring forward, and the knock does not start a dial of its
    // own.
    coordinator->redialNow();
    EXPECT_TRUE(host.events.empty()) << "nothing waits";
    coordinator->handleConnectionLoss("control EOF");
    queue.advance(1s);
    coordinator->applyReconnectPolicy(true);  // the first redial failed: the next waits 2 s
    host.events.clear();
    // Dials within the call itself; the clock has not moved since the 2 s wait began.
    coordinator->redialNow();
    EXPECT_EQ(host.events, (std::vector<std::string>{"redial"}));
    EXPECT_TRUE(host.logged("connectDebug: redial now peer=Tablet reason=deviceAsked"));
    // The moment of the original timer passes within these 5 s, so a second dial would show up
    // here.
    queue.advance(5s);
    EXPECT_EQ(host.count("redial"), 1) << "the waiting redial does not dial again";
    // The waiting redial has been used up, so a second knock finds nothing to bring forward.
    coordinator->redialNow();
    EXPECT_EQ(host.count("redial"), 1);
}

TEST_F(RecoveryCoordinatorTest, ALossInvalidatesReleasesAndResetsBeforeTheRedial) {
    coordinator->applyReconnectPolicy(true);
    // The order matters: held input is let go before the admitted session ends, and the path,
    // bridge and send state are cleared before a new dial can begin. The redial is missing from
    // the list because it still has to wait.
    EXPECT_EQ(host.events, (std::vector<std::string>{"release", "endAdmitted:4", "clearPath", "dropBridge", "resetSends"}));
    EXPECT_TRUE(host.logged("sessionDebug: invalidated reason=reconnectScheduled generation=4"));
    EXPECT_EQ(host.control.redialCancels, 1);
    // Pins the first delay to exactly one second: nothing at 999 ms, the dial at 1000 ms.
    queue.advance(999ms);
    EXPECT_FALSE(host.has("redial"));
    queue.advance(1ms);
    EXPECT_TRUE(host.has("redial"));
}

TEST_F(RecoveryCoordinatorTest, BeforeTheFirstRunRedialsBackOffWithoutEnding) {
    host.ran = false;
    std::vector<int> waited;
    // Each pass reports one more failed dial without a ready connection in between, so the
    // attempts keep adding up.
    for (int loss = 0; loss < 6; ++loss) {
        host.events.clear();
        coordinator->applyReconnectPolicy(true);
        int seconds = 0;
        while (!host.has("redial")) {
            queue.advance(1s);
            ++seconds;
            ASSERT_LT(seconds, 60);
        }
        waited.push_back(seconds);
    }
    // Before a first run the wait doubles up to 10 s, while after a run it stops at 5 s. No end is
    // reported at any point here.
    EXPECT_EQ(waited, (std::vector<int>{1, 2, 4, 8, 10, 10}));
    // The first redial before a run is made without a log line; the lines begin with the second.
    EXPECT_FALSE(host.logged("connectDebug: redial 1 in 1s peer=Tablet"));
    EXPECT_TRUE(host.logged("connectDebug: redial 2 in 2s peer=Tablet"));
    EXPECT_TRUE(host.logged("connectDebug: redial 5 in 10s peer=Tablet"));
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(host.disconnects, 0);

    // Six attempts have been counted by now, so without this the next would be the seventh and
    // would wait 10 s.
    coordinator->noteConnectionReady();
    coordinator->applyReconnectPolicy(true);
    EXPECT_EQ(coordinator->redialAttempts(), 1) << "a ready connection restarts the count";
}

TEST_F(RecoveryCoordinatorTest, AutoReconnectOffEndsARunSessionAtItsNextLoss) {
    coordinator->setAutoReconnectEnabled(false);
    // Switching the setting off acts at once only when a redial is pending; with a connection up,
    // it waits for the next loss.
    EXPECT_EQ(host.disconnects, 0) << "a connected session is left alone";
    coordinator->handleConnectionLoss("control EOF");
    // Long enough for several redials, had the setting not held them back.
    queue.advance(30s);
    EXPECT_TRUE(host.logged("reconnectPolicy: automaticRetry suppressed reason=disabled peer=Tablet"));
    EXPECT_TRUE(host.logged("auto-reconnect disabled — not retrying"));
    EXPECT_EQ(host.disconnects, 1);
    EXPECT_FALSE(host.has("redial"));

    // Before any run the same loss redials.
    RecordingHost fresh;
    // The setting governs the return to a session that has run; a first connection is still being
    // sought and goes on dialling.
    fresh.ran = false;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, fresh, cooldowns, hints);
    c->setAutoReconnectEnabled(false);
    c->handleConnectionLoss("control EOF");
    queue.advance(1s);
    EXPECT_TRUE(fresh.has("redial"));
    EXPECT_EQ(fresh.disconnects, 0);
}

TEST_F(RecoveryCoordinatorTest, TurningAutoReconnectOffCancelsAPendingRedial) {
    coordinator->handleConnectionLoss("control EOF");
    // The redial is due in 1 s, so this ends the session straight away instead of waiting for the
    // timer.
    coordinator->setAutoReconnectEnabled(false);
    queue.advance(5s);
    // The timer still fires at 1 s, but the cancelled dial has moved the generation on, so the
    // host turns the redial down.
    EXPECT_TRUE(host.has("redialSuperseded"));
    EXPECT_FALSE(host.has("redial"));
    EXPECT_TRUE(host.logged("reconnectPolicy: automaticRetry cancelled reason=disabled peer=Tablet"));
    EXPECT_TRUE(host.logged("auto-reconnect disabled — ending session"));
    EXPECT_EQ(host.disconnects, 1);
}

TEST_F(RecoveryCoordinatorTest, AManualReconnectRestartsTheGraceWhateverTheSetting) {
    coordinator->setAutoReconnectEnabled(false);
    host.since = queue.now() - 60s;  // long past the grace
    // The user's own request passes the setting that would suppress an automatic retry, and the
    // old loss time no longer counts against it.
    coordinator->requestManualReconnect();
    EXPECT_TRUE(host.logged("manual reconnect requested"));
    EXPECT_TRUE(host.logged("reconnectPolicy: manualAttempt allowed autoReconnect=false"));
    // The attempt is counted when it is scheduled, before the dial is made one second later.
    EXPECT_EQ(coordinator->redialAttempts(), 1);
    // The lost-connection status belongs to an automatic retry and is not shown for a request the
    // user made.
    EXPECT_TRUE(host.statuses.empty());
    queue.advance(1s);
    EXPECT_TRUE(host.has("redial"));
    EXPECT_EQ(host.disconnects, 0);
}

TEST_F(RecoveryCoordinatorTest, TheEndIsReportedOnceAndNeverAfterAStop) {
    // One second past the limit, so the policy ends the session at its first step and schedules
    // nothing.
    host.since = queue.now() - 61s;
    coordinator->applyReconnectPolicy(true);
    EXPECT_TRUE(host.logged("device gone for >60s — ending session"));
    // With the connection down and the window over, the withdrawn service would be a reason to end
    // too. The end has already been reported, so neither a log line nor a second report follows.
    host.control.ready = false;
    coordinator->endWhenReceiverGone();
    EXPECT_FALSE(host.logged("service withdrawn and connection down — receiver app is gone, ending session"))
        << "a second reason is not logged";
    EXPECT_EQ(host.disconnects, 1);

    RecordingHost stopped;
    // A stopped session has no one left to tell, so neither the direct report nor the expired
    // policy reaches the host; ending the admitted session is clean-up and still happens.
    stopped.isStopped = true;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, stopped, cooldowns, hints);
    c->reportGone("anything");
    c->applyReconnectPolicy(true);
    c->invalidateSession("transportSwitch");
    EXPECT_EQ(stopped.disconnects, 0);
    EXPECT_EQ(stopped.events, (std::vector<std::string>{"endAdmitted:4"})) << "invalidation runs even when stopped";
}

TEST_F(RecoveryCoordinatorTest, RefusalsCountOnlyAfterARun) {
    host.ran = false;
    // More than the three refusals that produce the "not running" note after a run, so the silence
    // comes from ran being false.
    for (int i = 0; i < 5; ++i) coordinator->countDialRefusal();
    EXPECT_TRUE(host.logs.empty());
    EXPECT_EQ(host.disconnects, 0);
}

TEST_F(RecoveryCoordinatorTest, ALostCableLinkEndsATCPSessionButAUSBLossRedials) {
    // On a direct link the loss means the cable was pulled, so a TCP session ends at once without
    // using the 60 s window.
    host.control.directLink = true;
    coordinator->handleConnectionLoss("control EOF");
    EXPECT_TRUE(host.logged("cable link lost (control EOF) — unplugging means disconnect, ending session"));
    EXPECT_EQ(host.disconnects, 1);

    RecordingHost usb;
    // The same link and the same loss, but the USB route gets its redial: the route is looked at
    // before the link decides.
    usb.route = usbTransport();
    usb.control.directLink = true;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, usb, cooldowns, hints);
    c->handleConnectionLoss("control EOF");
    queue.advance(1s);
    EXPECT_EQ(usb.disconnects, 0);
    EXPECT_TRUE(usb.has("redial"));
}

// A withdrawn service ends a session whose connection is down, unless the session still redials within
// the minute after its loss (a killed device's program takes its service with it).
TEST_F(RecoveryCoordinatorTest, AReceiverWhoseServiceWentIsGoneOnlyWhenItsConnectionIsDownAndTheWindowOver) {
    // A withdrawn service says nothing against a connection that still works, so the session goes
    // on.
    host.control.ready = true;
    coordinator->endWhenReceiverGone();
    EXPECT_EQ(host.disconnects, 0);
    host.control.ready = false;
    // Halfway through the window: the connection is down, but the redials are left to run.
    host.since = queue.now() - 30s;
    coordinator->endWhenReceiverGone();
    EXPECT_TRUE(host.logged("connectDebug: service withdrawn peer=Tablet — redialling within the 60s window"));
    EXPECT_EQ(host.disconnects, 0);
    host.since = queue.now() - 61s;
    coordinator->endWhenReceiverGone();
    EXPECT_TRUE(host.logged("service withdrawn and connection down — receiver app is gone, ending session"));
    EXPECT_EQ(host.disconnects, 1);
    // Even with no loss time left to consult, the end that was already reported is not reported
    // again.
    host.since.reset();
    coordinator->endWhenReceiverGone();
    EXPECT_EQ(host.disconnects, 1);
}

TEST_F(RecoveryCoordinatorTest, ASwitchKeepsTheSelectorOnlyForTheSameKindOfEndpoint) {
    struct Row {
        const char* name;
        SenderTransport from, to;
        bool keepsSticky;
        const char* line;
    };
    // The selector's choice of TCP was learned on one kind of endpoint and is carried over just
    // from service to service; going from an address to a service drops it, although both are TCP
    // routes.
    const std::vector<Row> rows = {
        {"service to USB", serviceTransport(), usbTransport(), false, "switching Tablet to USB"},
        {"service to service", serviceTransport(), serviceTransport(), true, "switching Tablet to WiFi"},
        {"address to service", addressTransport(), serviceTransport(), false, "switching Tablet to WiFi"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost h;
        h.route = row.from;
        // A reachability failure under the automatic preference makes the selector stick to TCP.
        // The assertion below checks this set-up, since a selector without a choice could not show
        // whether one was kept.
        QUICFailureFacts lost{QUICFailureClass::reachability, false, std::nullopt};
        h.selector.actionForFailure(lost, NetworkTransportPreference::automatic);  // sticky TCP
        ASSERT_TRUE(h.selector.sticky());
        auto c = std::make_shared<SenderRecoveryCoordinator>(queue, h, cooldowns, hints);
        c->switchTransport(row.to);
        // Runs what is due without moving the clock: a switch dials at once, unlike a redial with
        // its 1 s wait, and the loss time below can be compared with the present.
        queue.drain();
        EXPECT_EQ(h.selector.sticky().has_value(), row.keepsSticky);
        EXPECT_TRUE(h.logged(row.line));
        EXPECT_TRUE(h.logged("sessionDebug: invalidated reason=transportSwitch generation=4"));
        // The grace period is counted from the switch, so a new route that fails gets the full
        // minute.
        EXPECT_EQ(h.since, queue.now());
        EXPECT_EQ(h.control.switchCancels, 1);
        // Dialling comes last, after the old connection has been cleaned up.
        EXPECT_EQ(h.events.back(), "dial");
    }
}

TEST_F(RecoveryCoordinatorTest, OnlyATransportSwitchKeepsTheComputerAwake) {
    struct Row {
        const char* name;
        // Takes the coordinator as an argument, because each row runs on a new one.
        std::function<void(SenderRecoveryCoordinator&)> step;
        int releases;
    };
    // A switch replaces one connection by another and keeps the hold on the computer's sleep; the
    // other three ways of losing the session give it up, each exactly once.
    const std::vector<Row> rows = {
        {"switch", [](SenderRecoveryCoordinator& c) { c.switchTransport(usbTransport()); }, 0},
        {"loss", [](SenderRecoveryCoordinator& c) { c.applyReconnectPolicy(true); }, 1},
        {"control end", [](SenderRecoveryCoordinator& c) { c.invalidateSession("controlEOF"); }, 1},
        {"certificate rejected", [](SenderRecoveryCoordinator& c) {
             c.applyQUICFailurePolicy(QUICTransportFailure{std::nullopt, QUICFailureClass::security, false, "", std::nullopt});
         }, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost h;
        auto c = std::make_shared<SenderRecoveryCoordinator>(queue, h, cooldowns, hints);
        row.step(*c);
        queue.drain();
        EXPECT_EQ(h.wakeReleases, row.releases);
    }
}

TEST_F(RecoveryCoordinatorTest, ALiveQUICSessionThatDiesEarlyMovesToTCPWithACooldown) {
    struct Row {
        double age;
        NetworkTransportPreference preference;
        bool peerPortClosed;  // the device's program went
        bool fallsBack;
    };
    // Each later row changes one thing in the first: an age of 25 s is no longer early, a chosen
    // QUIC must not be swapped for TCP, and a closed port shows that the program went and not that
    // QUIC fails.
    for (const Row& row : {Row{5, NetworkTransportPreference::automatic, false, true},
                           Row{25, NetworkTransportPreference::automatic, false, false},
                           Row{5, NetworkTransportPreference::quic, false, false},
                           Row{5, NetworkTransportPreference::automatic, true, false}}) {
        SCOPED_TRACE(std::to_string(row.age) + " " + std::string(rawValue(row.preference)) +
                     (row.peerPortClosed ? " port closed" : ""));
        RecordingHost h;
        h.control.quicAge = row.age;
        h.control.quicPeerPortClosed = row.peerPortClosed;
        h.preference = row.preference;
        // A store per row, so the cooldown left by the first row cannot be mistaken for a result
        // of the next.
        QUICCooldownStore store;
        auto c = std::make_shared<SenderRecoveryCoordinator>(queue, h, store, hints);
        c->handleConnectionLoss("control EOF");
        EXPECT_EQ(store.isCoolingDown("peer-1", false, queue.now()), row.fallsBack);
        EXPECT_EQ(h.selector.sticky() == NetworkTransportProtocol::tcp, row.fallsBack);
        // The text holds the age of 5.0 s, so for the row of 25 s this check can just confirm that
        // the line is absent; the cooldown and the sticky choice above carry that row.
        EXPECT_EQ(h.logged("quic: live session to Tablet died 5.0s after hello — secure TCP for the rest of this "
                           "session (QUIC cooldown 10min)"),
                  row.fallsBack);
        EXPECT_EQ(h.logged("quic: live session to Tablet ended 5.0s after hello with the device's port closed — its "
                           "program went; QUIC stays"),
                  row.peerPortClosed);
    }
}

// Without an age the failure is one that never had a live session. The fixed detail text comes
// back in the endViolation event.
QUICTransportFailure failure(QUICFailureClass c, bool established, std::optional<double> age = std::nullopt) {
    QUICTransportFailure f;
    f.failureClass = c;
    f.established = established;
    f.liveAge = age;
    f.detail = "detail";
    return f;
}

TEST_F(RecoveryCoordinatorTest, QUICFailuresByClassEstablishmentAndPreference) {
    struct Row {
        const char* name;
        QUICTransportFailure failure;
        NetworkTransportPreference preference;
        const char* action;
        bool cooldown;
        const char* reason;  // the invalidation
    };
    using C = QUICFailureClass;
    const auto automatic = NetworkTransportPreference::automatic;
    // Two roads lead to TCP under the automatic preference: QUIC that could not be reached before
    // it was established, or a live session that died before 20 s whatever its class. At 19.9 s it
    // falls back, at 20.0 s it retries QUIC. When the user chose QUIC, an unreachable device is
    // retried over QUIC.
    const std::vector<Row> rows = {
        {"unreachable before establishment", failure(C::reachability, false), automatic, "fallbackToTCP", true,
         "quicUnreachable"},
        {"unreachable, QUIC chosen", failure(C::reachability, false), NetworkTransportPreference::quic, "retryQUIC",
         false, "quicFailed"},
        {"indeterminate", failure(C::indeterminate, false), automatic, "retryQUIC", false, "quicFailed"},
        {"live 19.9 s", failure(C::indeterminate, true, 19.9), automatic, "fallbackToTCP", true, "quicUnreachable"},
        {"live 20 s", failure(C::indeterminate, true, 20.0), automatic, "retryQUIC", false, "quicFailed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost h;
        h.preference = row.preference;
        QUICCooldownStore store;
        auto c = std::make_shared<SenderRecoveryCoordinator>(queue, h, store, hints);
        c->applyQUICFailurePolicy(row.failure);
        // The decision is logged with all its inputs, so each row checks class, establishment,
        // preference and action in one line.
        EXPECT_TRUE(h.logged(std::string("quic: policy class=") + std::string(rawValue(row.failure.failureClass)) +
                             " established=" + (row.failure.established ? "true" : "false") + " preference=" +
                             std::string(rawValue(row.preference)) + " action=" + row.action));
        EXPECT_EQ(store.isCoolingDown("peer-1", false, queue.now()), row.cooldown) << "the service route is local";
        // The store keeps the two values of the second argument apart, so a local failure must not
        // hold back the other kind of route.
        EXPECT_FALSE(store.isCoolingDown("peer-1", true, queue.now()));
        EXPECT_EQ(h.logged("quic: unreachable for Tablet — secure TCP for the rest of this session (QUIC cooldown 10min)"),
                  row.cooldown);
        EXPECT_TRUE(h.logged(std::string("sessionDebug: invalidated reason=") + row.reason + " generation=4"));
        // A chosen QUIC adds a waiting status, posted ahead of the other one; the automatic rows
        // do not have it.
        EXPECT_EQ(h.statuses.size() == 2, row.preference == NetworkTransportPreference::quic);
        if (row.preference == NetworkTransportPreference::quic)
            EXPECT_EQ(h.statuses[0], "Waiting for Tablet over QUIC…");
        // Falling back and retrying both go through the same 1 s redial; they differ in what the
        // next dial will use.
        queue.advance(1s);
        EXPECT_TRUE(h.has("redial"));
    }
}

// Refused dials of a session that had run say once that nothing listens at the device, and the redials
// go on: the window's end, not the refusals, gives the session up.
TEST_F(RecoveryCoordinatorTest, RefusedQUICDialsOfASessionThatHadRunGoOnRedialling) {
    auto refused = failure(QUICFailureClass::reachability, false);
    // Both the domain and the code are needed for a failure to count as a refusal.
    refused.error = NetworkError{NetworkError::Domain::posix, ECONNREFUSED, "refused"};
    host.preference = NetworkTransportPreference::quic;
    // The minute starts here. The refusals below do not restart it.
    coordinator->handleConnectionLoss("control EOF");
    // Refusals come at 5, 10, 15, 20 and 25 s after the loss. The third brings the note, and the
    // two after it must not repeat it.
    for (int i = 0; i < 5; ++i) {
        queue.advance(5s);
        coordinator->applyQUICFailurePolicy(refused);
    }
    const std::string noted = "dial refused 3x — receiver app is not running, redialling for up to 60s after the loss";
    EXPECT_EQ(std::count(host.logs.begin(), host.logs.end(), noted), 1);
    EXPECT_EQ(host.disconnects, 0);
    host.events.clear();
    queue.advance(5s);
    EXPECT_TRUE(host.has("redial"));
    // Makes 61 s since the loss: 25 in the loop, 5 above and 31 here. The next refusal therefore
    // finds the window over.
    queue.advance(31s);
    coordinator->applyQUICFailurePolicy(refused);
    EXPECT_TRUE(host.logged("device gone for >60s — ending session"));
    EXPECT_EQ(host.disconnects, 1);

    RecordingHost other;
    other.preference = NetworkTransportPreference::quic;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, other, cooldowns, hints);
    auto unlabeled = failure(QUICFailureClass::reachability, false);
    // Carries the same number in the TLS domain, where it does not mean a refused connection.
    // Three such failures would reach the note if the number alone were looked at.
    unlabeled.error = NetworkError{NetworkError::Domain::tls, ECONNREFUSED, "not a POSIX error"};
    for (int i = 0; i < 3; ++i) c->applyQUICFailurePolicy(unlabeled);
    EXPECT_FALSE(other.logged(noted));
    EXPECT_EQ(other.disconnects, 0);
}

// A QUIC dial or session that failed while the device's port answered that nothing listens there: for a
// session that had run, the device's program went, so the session redials over QUIC as after a refusal
// and no cooldown holds later sessions; before any run it is QUIC that does not get through.
TEST_F(RecoveryCoordinatorTest, AQUICFailureWithTheDevicesPortClosedKeepsQUICOnceTheSessionHadRun) {
    struct Row {
        const char* name;
        QUICTransportFailure failure;
        bool ran;
        bool cooldown;
        const char* reason;
    };
    // Marks a copy as having met a closed port and leaves the rest of the failure as it was.
    auto closed = [](QUICTransportFailure f) {
        f.peerPortClosed = true;
        return f;
    };
    // Without the closed port the first two would fall back: one is unreachable before
    // establishment, the other lived 11 s and so less than 20. Having run before turns both into a
    // device that went away. The last row has no run behind it, so the usual fallback with its
    // cooldown applies.
    const std::vector<Row> rows = {
        {"redial after a run", closed(failure(QUICFailureClass::reachability, false)), true, false, "quicPeerGone"},
        {"live session of a run", closed(failure(QUICFailureClass::indeterminate, true, 11.0)), true, false, "quicPeerGone"},
        {"first dial", closed(failure(QUICFailureClass::reachability, false)), false, true, "quicUnreachable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost h;
        h.ran = row.ran;
        QUICCooldownStore store;
        auto c = std::make_shared<SenderRecoveryCoordinator>(queue, h, store, hints);
        // Three times, because the refusal note appears at the third; a closed port counts towards
        // it like a refused dial.
        for (int i = 0; i < 3; ++i) c->applyQUICFailurePolicy(row.failure);
        EXPECT_EQ(store.isCoolingDown("peer-1", false, queue.now()), row.cooldown);
        EXPECT_EQ(h.selector.sticky().has_value(), row.cooldown);
        EXPECT_TRUE(h.logged(std::string("sessionDebug: invalidated reason=") + row.reason + " generation=4"));
        EXPECT_EQ(h.logged("quic: nothing listens at Tablet's port — its program went; QUIC stays"), row.ran);
        EXPECT_EQ(h.logged("dial refused 3x — receiver app is not running, redialling for up to 60s after the loss"), row.ran);
        EXPECT_EQ(h.disconnects, 0);
        // The third failure waits 4 s, with or without an earlier run, so 5 s is enough for its
        // redial.
        queue.advance(5s);
        EXPECT_TRUE(h.has("redial"));
    }
}

TEST_F(RecoveryCoordinatorTest, SecurityFailuresDropAWrongHintOrEndTheSession) {
    QUICDiscoveryHintStore store;
    QUICDiscoveryHintStore::Entry entry;
    entry.hint.peerID = "peer-1";
    store.replaceHints({entry});
    ASSERT_TRUE(store.hint("peer-1"));
    // Tells the coordinator that the failed dial took its address from the hint. Together with a
    // failure before establishment, this lays the blame on the hint and not on the device.
    host.usedHint = true;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, host, cooldowns, store);
    c->applyQUICFailurePolicy(failure(QUICFailureClass::security, false));
    EXPECT_TRUE(host.logged("quic: policy class=security established=false preference=auto "
                            "action=stop(Velkora.QUICFailureClass.security)"));
    EXPECT_TRUE(host.logged("SECURITY: the QUIC discovery hint for Tablet answered with another identity; hint dropped"));
    // The hint and the note of its use both go, so the next dial cannot repeat the mismatch.
    EXPECT_FALSE(store.hint("peer-1"));
    EXPECT_FALSE(host.usedHint);
    // The wrong answer also puts QUIC into cooldown for this peer, while the session itself goes
    // on and is redialled.
    EXPECT_TRUE(cooldowns.isCoolingDown("peer-1", false, queue.now()));
    EXPECT_TRUE(host.logged("sessionDebug: invalidated reason=quicHintMismatch generation=4"));
    EXPECT_FALSE(host.has("endCertificate"));
    queue.advance(1s);
    EXPECT_TRUE(host.has("redial"));

    struct Row {
        const char* name;
        bool usedHint;
        QUICTransportFailure failure;
        const char* end;
    };
    // With no hint to blame, or with the connection already established, a security failure ends
    // the session even if a hint was used. A protocol violation ends it as well, by a separate
    // call that passes on the detail.
    const std::vector<Row> rows = {
        {"no hint", false, failure(QUICFailureClass::security, false), "endCertificate"},
        {"hint, established", true, failure(QUICFailureClass::security, true), "endCertificate"},
        {"protocol violation", false, failure(QUICFailureClass::protocolViolation, true), "endViolation:detail"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingHost h;
        h.usedHint = row.usedHint;
        auto e = std::make_shared<SenderRecoveryCoordinator>(queue, h, cooldowns, hints);
        e->applyQUICFailurePolicy(row.failure);
        EXPECT_TRUE(h.has(row.end));
        // Far beyond a first redial's 1 s wait, so a retry over TCP after a rejected identity
        // would be seen.
        queue.advance(30s);
        EXPECT_FALSE(h.has("redial")) << "no TCP dial follows";
        EXPECT_FALSE(h.has("dial"));
    }
}

TEST_F(RecoveryCoordinatorTest, QUICFailuresOfAUSBOrStoppedSessionChangeNothing) {
    // The QUIC policy does not apply to a USB route, so even a failure that would move a service
    // route to TCP is dropped before it is logged.
    host.route = usbTransport();
    coordinator->applyQUICFailurePolicy(failure(QUICFailureClass::reachability, false));
    RecordingHost stopped;
    stopped.isStopped = true;
    auto c = std::make_shared<SenderRecoveryCoordinator>(queue, stopped, cooldowns, hints);
    // A security failure would otherwise end the session as a rejected certificate; after a stop,
    // nothing is recorded.
    c->applyQUICFailurePolicy(failure(QUICFailureClass::security, false));
    EXPECT_TRUE(host.events.empty());
    EXPECT_TRUE(host.logs.empty());
    EXPECT_TRUE(stopped.events.empty());
}

}  // namespace
}  // namespace velkora
