// How sessions end: the wait of a connect a person asked for, and each ending the sender reports deciding
// whether the record stays, what it says and whether the device is dialled again.
#include "ControllerFixture.h"
#include "sender/capture/SenderStartErrors.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

// The tests make a session, then play its sender by calling the handlers kept in reports_, and
// move the clock by hand. What follows is read from the session, the commands its sender received,
// the connection policy and the log. Many tests hold on to the session pointer, so its state can
// be read even after the controller has dropped it.
class SessionEndings : public ControllerFixture {
protected:
    // A person's connect to the receiver "Studio iPad" (P) on the local link.
    std::shared_ptr<DeviceSession> connectStudio(bool awaitingWake = false) {
        ConnectionTarget target = WifiTarget{receiverResult("Studio iPad", "P")};
        // The attempt is registered under two identifiers, the device's identity and its name on
        // the local link. A failure can therefore suppress both, which the timeout test checks.
        SenderController::ConnectAttempt request{target, "install:P", controller->autoConnectPolicy().beginAttempt("install:P", {"install:P", "wifi:Studio iPad"}, std::nullopt)};
        // This flag starts the 45 s wait; without it, or with awaitingWake set, the session may
        // wait longer without failing.
        request.explicitConnect = true;
        request.awaitingWake = awaitingWake;
        EXPECT_TRUE(controller->connect(request));
        return controller->session("wifi:Studio iPad");
    }
    SenderReportsOf& reports(const std::string& key) { return reports_.at(key); }
    bool suppressed(const std::string& id) const { return controller->autoConnectPolicy().suppressedIdentifiers.contains(id); }
};

// The last status is trimmed before use, so "  Dialing  " reads "Dialing". The sentence is left
// out when nothing remains, or when the status is only the initial "Starting…", which would tell
// the person nothing.
TEST(ExplicitConnectTimeoutStatus, NamesTheDeviceAndTheLastStatusItShowed) {
    const std::string base = "Couldn't reach Studio iPad. Make sure Velkora is open on it, then try again.";
    const std::pair<std::string, std::string> rows[] = {
        {"  Dialing  ", base + " Last status: Dialing"},
        {"Starting\u2026", base},
        {" \n\t ", base},
        {"", base},
        {"Waiting for approval\n", base + " Last status: Waiting for approval"},
    };
    for (const auto& [last, expected] : rows) EXPECT_EQ(explicitConnectTimeoutStatus("Studio iPad", last), expected) << last;
}

TEST_F(SessionEndings, AConnectAskedForFailsReadablyWhenNoHelloCameIn45Seconds) {
    build();
    auto session = connectStudio();
    reports("wifi:Studio iPad").status("  Dialing  ");
    LogWatch log;
    // One second short of the limit; the next step reaches 45 s exactly, so the two checks pin the
    // boundary.
    main.advance(44s);
    EXPECT_FALSE(session->failed);
    main.advance(1s);
    EXPECT_TRUE(session->failed);
    EXPECT_EQ(session->status,
              "Couldn't reach Studio iPad. Make sure Velkora is open on it, then try again. Last status: Dialing");
    EXPECT_EQ(callsOf("wifi:Studio iPad").back(), "stop");
    EXPECT_NE(log.since().find("connectDebug: explicitConnectTimedOut session=wifi:Studio iPad limit=45s beforeHello=true"),
              std::string::npos);
    // Both identifiers of the attempt are suppressed, so automatic connection does not redial the
    // device under either one after the person was told it failed.
    EXPECT_TRUE(suppressed("install:P"));
    EXPECT_TRUE(suppressed("wifi:Studio iPad"));
    EXPECT_EQ(controller->session("wifi:Studio iPad"), session) << "a failed session stays listed";
}

// Each row changes one thing before the limit, then lets it pass. A wait that fires must find a
// session that is listed, current and without a hello, otherwise it does nothing.
TEST_F(SessionEndings, TheWaitLeavesAloneWhatNoLongerWaits) {
    struct Row {
        const char* name;
        std::function<void(std::shared_ptr<DeviceSession>&)> before;  // within the 45 s
        bool awaitingWake;
    };
    const Row rows[] = {
        {"a hello at 44 s", [this](auto&) { reports("wifi:Studio iPad").authenticated("P", "Tablet"); }, false},
        {"removed before", [this](auto& s) {
             // The record leaves the list, but the test's own pointer keeps the session alive, so
             // the check that it was not marked failed still has something to read.
             controller->removeSession(controller->weakSelf(), s);
             main.drain();
         }, false},
        {"replaced by a newer attempt", [this](auto&) { controller->autoConnectPolicy().replaceAttempt("install:P"); }, false},
        {"a receiver known to be asleep", [](auto&) {}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        auto session = connectStudio(row.awaitingWake);
        main.advance(44s);
        row.before(session);
        LogWatch log;
        // 44 s and 2 s make 46 s, one second past the limit, so a wait still in force would have
        // fired.
        main.advance(2s);
        EXPECT_FALSE(session->failed);
        EXPECT_EQ(log.since().find("explicitConnectTimedOut"), std::string::npos);
        EXPECT_FALSE(suppressed("install:P"));
        controller.reset();
    }
    // An automatic connect has no such wait.
    build();
    ASSERT_TRUE(controller->connect({WifiTarget{receiverResult("Studio iPad", "P")}, "install:P",
                                     controller->autoConnectPolicy().replaceAttempt("install:P")}));
    // Also past 45 s. This request never set explicitConnect, so no wait was started for it.
    main.advance(46s);
    EXPECT_FALSE(controller->session("wifi:Studio iPad")->failed);
}

TEST_F(SessionEndings, ASleepingReceiverIsDialledAgainOnlyWithAutoReconnectOn) {
    for (bool autoReconnect : {false, true}) {
        SCOPED_TRACE(autoReconnect ? "auto-reconnect on" : "auto-reconnect off");
        // Set before build(), so the controller made for this pass works with the wanted setting
        // from the start.
        defaults.setBool("autoReconnectEnabled", autoReconnect);
        build();
        // A person's connect, said hello to and admitted.
        SenderController::ConnectAttempt request{RemoteTarget{"P"}, "install:P", controller->autoConnectPolicy().replaceAttempt("install:P")};
        // Gives the invitation a manual intent, which makes the change to automatic on the redial
        // visible.
        request.explicitConnect = true;
        ASSERT_TRUE(controller->connect(request));
        reports("remote:P").authenticated("P", "Tablet P");
        reports("remote:P").admitted();
        auto first = controller->session("remote:P");
        ASSERT_TRUE(first && first->invitationAdmitted);
        ASSERT_EQ(first->invitation.intent, SessionInvitationIntent::manual);
        // Kept as a string to compare with the next session: a redial after sleep continues the
        // same invitation and makes no new one.
        const std::string invitation = first->invitation.id;
        const size_t before = made_.size();
        LogWatch log;
        reports("remote:P").handlers.sink.onPeerSleeping();
        EXPECT_NE(log.since().find("session remote:P asleep \u2014 display down, waiting for wake"), std::string::npos);
        // Null when auto-reconnect is off, a new session when it is on. The check below holds for
        // both, since either way the old session is no longer listed.
        auto next = controller->session("remote:P");
        EXPECT_NE(next, first) << "the sleeping session is removed";
        if (!autoReconnect) {
            EXPECT_EQ(next, nullptr);
            EXPECT_EQ(made_.size(), before);
            EXPECT_NE(log.since().find("reconnectPolicy: automaticAttempt suppressed reason=disabled peer=install:P"), std::string::npos);
        } else {
            ASSERT_TRUE(next);
            ASSERT_EQ(made_.size(), before + 1);
            // The new sender is told that the receiver sleeps. The session must then outlast the
            // 45 s wait, as a device may stay asleep for much longer.
            EXPECT_TRUE(made_.back().awaitingWake);
            EXPECT_EQ(next->invitation.id, invitation) << "the same invitation";
            EXPECT_EQ(next->invitation.intent, SessionInvitationIntent::automatic);
            EXPECT_TRUE(next->isContinuation);
            main.advance(46s);
            EXPECT_FALSE(next->failed) << "no watchdog while the receiver sleeps";
        }
        controller.reset();
    }
}

// Three outcomes are independent of each other: whether the record stays, whether the device is
// suppressed, and whether a new pass is planned. A trust failure, for example, keeps the record
// but suppresses nothing.
TEST_F(SessionEndings, EachEndingDecidesTheRecordAndWhetherTheDeviceIsDialledAgain) {
    struct Row {
        const char* name;
        std::function<void(SenderReportsOf&)> report;
        bool listed;      // the record stays, failed
        bool suppressed;  // automatic connection leaves the device alone
        Calls calls;      // the sender's last commands
        std::vector<std::string> lines;
    };
    // When capture is stopped by the user, the sender gets "disconnect" before "stop". The other
    // endings go straight to "stop".
    const Row rows[] = {
        {"disconnected", [](SenderReportsOf& r) { r.handlers.sink.onDisconnected(); }, false, false, {"start", "lockScreenPermit 0 allowed", "stop"},
         {"device disconnected \u2014 session remote:P stopped"}},
        {"closed by the receiver", [](SenderReportsOf& r) { r.handlers.sink.onPeerClosed(); }, false, true, {"start", "lockScreenPermit 0 allowed", "stop"},
         {"session remote:P closed by the receiver \u2014 ending", "connectDebug: peerExplicitDisconnect peer=install:P",
          "connectDebug: autoConnectSuppressed peer=install:P"}},
        {"capture stopped by the user", [](SenderReportsOf& r) { r.handlers.sink.onCaptureStoppedByUser(); }, false, true,
         {"start", "lockScreenPermit 0 allowed", "disconnect", "stop"},
         {"session remote:P capture stopped via the system UI \u2014 honoring as disconnect", "connectDebug: explicitDisconnect peer=install:P"}},
        {"trust failure", [](SenderReportsOf& r) { r.handlers.onTrustFailure("This device failed verification"); }, true, false,
         {"start", "lockScreenPermit 0 allowed", "stop"}, {}},
        {"start that retrying cannot cure", [](SenderReportsOf& r) {
             // This error code, logged as 13, suppresses the device. The next row fails in the
             // same handler with code 2 and leaves automatic connection free to try again.
             r.handlers.onStartFailed(Error{"No display available to mirror", senderstart::kCaptureServiceSilent});
         }, true, true, {"start", "lockScreenPermit 0 allowed", "stop"}, {"sender failed to start: domain=SenderSession code=13: No display available to mirror"}},
        {"start that may succeed later", [](SenderReportsOf& r) { r.handlers.onStartFailed(Error{"Display not created", 2}); }, true,
         false, {"start", "lockScreenPermit 0 allowed", "stop"}, {"sender failed to start: domain=SenderSession code=2: Display not created"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        build();
        auto session = connectPeer("P");
        main.advance(SenderController::kAutoConnectDebounce);  // the pass the hello planned
        // Taken after the pass planned by the hello has run, so only a pass caused by the ending
        // can raise the count.
        const int passesBefore = autoConnectPasses;
        LogWatch log;
        row.report(reports_.at("remote:P"));
        main.drain();
        // Compares two truths: the very same session must still be listed exactly when the row
        // says so. A removed session gives null here, which counts as not listed.
        EXPECT_EQ(controller->session("remote:P") == session, row.listed);
        if (row.listed) EXPECT_TRUE(session->failed);
        EXPECT_EQ(suppressed("install:P"), row.suppressed);
        EXPECT_EQ(callsOf("remote:P"), row.calls);
        // Each search starts where the last line was found, so the lines must appear in the row's
        // order. Once one is missing, the position is npos and the later ones fail too.
        size_t at = 0;
        for (const auto& line : row.lines) {
            at = log.since().find(line, at);
            EXPECT_NE(at, std::string::npos) << line << " in order";
        }
        // A pass is planned with a delay, so the count is read only after the debounce has gone
        // by.
        main.advance(SenderController::kAutoConnectDebounce);
        EXPECT_EQ(autoConnectPasses > passesBefore, std::string(row.name) == "disconnected") << "only a drop asks for a pass";
        controller.reset();
        // The recorded commands outlive the controller. Without this the next row's full list
        // would begin with the commands of this one.
        calls.clear();
    }
    build();
    auto session = connectPeer("P");
    reports("remote:P").handlers.onStartFailed(Error{"No display available to mirror", senderstart::kCaptureServiceSilent});
    EXPECT_EQ(session->status, "Failed: No display available to mirror");
}

// A newer attempt outdates the session while it is still listed and its handlers still work. Late
// reports through them must change neither the record nor the policy nor the stored settings.
TEST_F(SessionEndings, EndingsOfASessionThatIsNoLongerCurrentDoNothing) {
    build();
    auto session = connectPeer("P");
    controller->autoConnectPolicy().replaceAttempt("install:P");
    auto& sink = reports("remote:P").handlers.sink;
    sink.onPeerClosed();
    sink.onDisconnected();
    sink.onDisplayIdentityBumped(4);
    reports("remote:P").handlers.onTrustFailure("refused");
    main.drain();
    EXPECT_EQ(controller->session("remote:P"), session);
    EXPECT_FALSE(session->failed);
    EXPECT_FALSE(suppressed("install:P"));
    // The bump of 4 was not stored, so an outdated session cannot shift the display identity of a
    // later one.
    EXPECT_FALSE(defaults.value("displaySerialBump.remote:P"));
}

TEST_F(SessionEndings, ABumpedDisplayIdentityIsKeptForTheNextSessionOfTheKey) {
    build();
    connectPeer("P");
    LogWatch log;
    reports("remote:P").handlers.sink.onDisplayIdentityBumped(7);
    EXPECT_NE(log.since().find("display identity for remote:P moved to offset 7 \u2014 the display server kept stale state for the old one"),
              std::string::npos);
    EXPECT_EQ(controller->session("remote:P")->failed, false) << "the session goes on";
    // Ends the session, so that the connect below makes a new sender under the same key. That
    // sender is handed the 7 stored before.
    reports("remote:P").failed("gone");
    connectPeer("P");
    EXPECT_EQ(made_.back().displaySerialBump, 7u);
}

}  // namespace
}  // namespace velkora::testing
