// A device's hello as the session answers it: refused for another key or identity, or welcomed,
// invited and admitted by the device and the owner, with the start-up's waits answered.
#include <gtest/gtest.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "sender/capture/SenderStartErrors.h"
#include "sender/control/DeviceSessionHarness.h"

namespace velkora::testing {
namespace {

// Both cases build a fresh session, vary one input of its hello and expect the same ending: one
// security log line, one text for the owner, one close of the control channel and nothing sent.
TEST_F(HelloAdmission, AHelloFromAnotherKeyOrIdentityEndsTheSession) {
    struct Case {
        const char* name;
        std::string presentedKey;
        std::string extra;
        std::string reason;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"another key", "other-key", R"(,"id":"device-1","pv":23)", "trustRevokedOrChanged",
         "This device is no longer trusted. Pair it again if needed."},
        {"no id", "pinned-key", R"(,"pv":23)", "applicationIdentityMismatch",
         "Device identity changed. Forget the device and pair again if you intentionally reset it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorders belong to the fixture and outlive a pass of the loop. Without these
        // resets, the exact comparisons below would also count what the previous case left behind,
        // such as its close.
        logs.clear();
        trustFailures.clear();
        acceptedHellos.clear();
        link->sent.clear();
        control->closes = 0;
        auto sender = makeDeviceSession();
        control->presentedKey = c.presentedKey;
        hello(*sender, c.extra);
        EXPECT_NE(std::find(logs.begin(), logs.end(), "SECURITY: application hello rejected reason=" + c.reason), logs.end());
        EXPECT_EQ(trustFailures, std::vector<std::string>{c.text});
        EXPECT_EQ(control->closes, 1);
        EXPECT_TRUE(sender->isStopped());
        EXPECT_TRUE(link->sent.empty()) << "no welcome";
        // Run whatever the session posted to the main actor before looking, otherwise an accepted
        // hello still waiting there would go unnoticed and the check would pass for the wrong
        // reason.
        mainActor.drain();
        EXPECT_TRUE(acceptedHellos.empty());
    }
}

TEST_F(HelloAdmission, AnAcceptedHelloIsWelcomedInvitedAndToldTheStreamState) {
    // With window streaming switched off, the welcome must leave out the workspaceFeatures key
    // altogether, which is checked further down.
    defaults.setBool("allowWindowStreaming", false);
    hostUserName = "Ada Lovelace";
    // The factory returns a null follower, yet textCaret is still expected among the features. The
    // offer therefore depends on a factory being set, not on what it produces.
    textCaretFollowers = [](TextCaretFollowerHooks) { return std::shared_ptr<TextCaretFollower>(); };
    WakeInterfaceFacts ethernet;
    ethernet.name = "eth0";
    ethernet.up = true;
    ethernet.mac = std::array<uint8_t, 6>{2, 0, 0, 0, 0, 1};
    ethernet.ipv4 = 0xc0a80114;
    wakeInterfaces = {ethernet};
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":23,"transports":["tcp","quic"],"qv":1)");
    auto types = sentTypes();
    const std::vector<std::string> head = {"welcome",          "sessionInvite",   "streamingProfileState", "streamingPriorityState",
                                           "wakeInfo", "displayModeState", "maxFPSState"};
    // This must stop the test when too few messages were sent, because the next line forms an
    // iterator head.size() places in and would run past the end. Only the opening messages and
    // their order are fixed; more may follow.
    ASSERT_GE(types.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(types.begin(), types.begin() + head.size()), head);

    auto welcome = sent("welcome");
    EXPECT_EQ(welcome["pv"], 23);
    EXPECT_EQ(welcome["min"], 1);
    EXPECT_EQ(welcome["qv"], 1);
    EXPECT_EQ(welcome["transports"], nlohmann::json({"tcp", "quic"}));
    EXPECT_EQ(welcome["user"], "Ada Lovelace");
    EXPECT_EQ(welcome["privacyShield"], false);
    EXPECT_EQ(welcome["features"], nlohmann::json({"textCaret", "files", "clipboard", "lockMac", "remoteEndpoints",
                                                   "exactKeyModifiers", "macLockState", "lockScreenControl",
                                                   "trackpadLayout", "scrollAtCursor", "preserveCaptureMode"}));
    EXPECT_FALSE(welcome.contains("workspaceFeatures"));
    auto invite = sent("sessionInvite");
    EXPECT_EQ(invite["id"], sender->admission().invitation().id);
    EXPECT_EQ(invite["mode"], "mirror");
    EXPECT_EQ(invite["awaitingSender"], false);
    // The setting's key ends in the device's id and its value matches the qv of 1 in the hello.
    // Reading with a default of 0 makes a missing entry fail the check.
    EXPECT_EQ(defaults.integer("quicCapability.v1.device-1", 0), 1) << "the device's QUIC support is remembered";
    EXPECT_EQ(statuses, std::vector<std::string>{"Connected"});
}

// The welcome offers the text caret only on a platform that follows it; the rest of the list stays.
TEST_F(HelloAdmission, TheWelcomeOffersTheTextCaretOnlyWhereThePlatformFollowsIt) {
    defaults.setBool("allowWindowStreaming", false);
    const nlohmann::json rest = {"files", "clipboard", "lockMac", "remoteEndpoints", "exactKeyModifiers", "macLockState",
                                 "lockScreenControl", "trackpadLayout", "scrollAtCursor", "preserveCaptureMode"};
    for (bool follows : {true, false}) {
        SCOPED_TRACE(follows ? "a platform with a caret follower" : "a platform without one");
        link->sent.clear();
        // An empty std::function stands for a platform without a follower. It is reset on each
        // pass so that the second one does not inherit the factory set by the first.
        textCaretFollowers = {};
        if (follows) textCaretFollowers = [](TextCaretFollowerHooks) { return std::shared_ptr<TextCaretFollower>(); };
        auto sender = makeDeviceSession();
        hello(*sender);
        nlohmann::json expected = rest;
        // The caret goes to the front because JSON arrays compare in order: the expected list has
        // eleven entries with a follower and ten without.
        if (follows) expected.insert(expected.begin(), "textCaret");
        EXPECT_EQ(sent("welcome")["features"], expected);
        // Stop this session on its own queue before the next pass builds another one over the same
        // fixture link.
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

// Once the device admits the session it hears this computer's lock state whenever the picture is held
// back for it: locked, in use by another user, or a state that cannot be read (no picture goes then either).
TEST_F(HelloAdmission, AnAdmittedDeviceHearsTheLockStateWheneverThePictureIsHeldBack) {
    // The unlocked state is the counter-case: the same steps must then produce no notice, which
    // shows that the other three notices come from the state and not from admission alone.
    for (ScreenPrivacy state : {ScreenPrivacy::locked, ScreenPrivacy::unknown, ScreenPrivacy::switchedOut, ScreenPrivacy::unlocked}) {
        SCOPED_TRACE(std::string(rawValue(state)));
        link->sent.clear();
        // The state is in place before the session exists and does not change afterwards, so a
        // notice cannot be the result of a lock transition.
        gate.set(state);
        auto sender = makeDeviceSession();
        hello(*sender);
        const std::string id = sender->admission().invitation().id;
        // Drop what the hello itself caused to be sent. Any macLockState found below was then sent
        // after the device accepted.
        link->sent.clear();
        onQueue(*sender, [&](SenderSession& s) {
            // The response has to quote the id of the session's own invitation, so it is read from
            // the admission state instead of being a fixed text.
            s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":"accepted"})");
        });
        mainActor.drain();
        auto notice = sent("macLockState");
        if (state == ScreenPrivacy::unlocked) {
            EXPECT_TRUE(notice.is_null()) << "nothing is held back";
        } else {
            ASSERT_FALSE(notice.is_null()) << "the device was not told why it sees nothing";
            EXPECT_EQ(notice["state"], std::string(rawValue(state)));
        }
        onQueue(*sender, [](SenderSession& s) { s.stop(); });
    }
}

// Follows one session through both consents. The device's acceptance alone gives waitingForSender,
// the owner's approval then gives admitted, and each parked waiter is answered at its own stage. A
// reconnect afterwards makes generation 1 stale.
TEST_F(HelloAdmission, TheDeviceAndTheOwnerAdmitTheSessionAndTheWaitsAreAnswered) {
    SenderSettings settings;
    settings.needsSenderApproval = true;
    auto sender = makeDeviceSession(std::move(settings));
    std::vector<uint64_t> hellos, admitted;
    sender->waitForHello([&](Result<ApplicationReadySession> r) { if (r) hellos.push_back(r->generation); });
    // Let the wait register on the queue before the hello arrives, so that this exercises a waiter
    // that is really parked.
    queue->drain();
    hello(*sender);
    ASSERT_EQ(hellos, std::vector<uint64_t>{1});
    EXPECT_EQ(sent("sessionInvite")["awaitingSender"], true);

    // This wait is parked while neither side has agreed. It must remain unanswered after the
    // device accepts, which the empty admitted list confirms, and then yield the generation once
    // the owner approves.
    sender->awaitSessionAdmission([&](Result<uint64_t> r) { if (r) admitted.push_back(*r); });
    const std::string id = sender->admission().invitation().id;
    onQueue(*sender, [&](SenderSession& s) {
        s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":"accepted"})");
    });
    mainActor.drain();
    using Kind = SessionInvitationProgress::Kind;
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].kind, Kind::waitingForSender);
    EXPECT_TRUE(admitted.empty());

    sender->resolveSenderApproval(true);
    // The approval is worked off on the session queue first, and its progress report reaches the
    // test through the main actor, so the queues are drained in this order.
    queue->drain();
    mainActor.drain();
    EXPECT_EQ(admitted, std::vector<uint64_t>{1});
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[1].kind, Kind::admitted);
    EXPECT_NE(std::find(logs.begin(), logs.end(), "sessionInvite: admitted generation=1 first=true"), logs.end());
    EXPECT_FALSE(sender->isStaleStart(1));
    EXPECT_EQ(sender->admission().admittedIntent()->generation, 1u);

    // A waiter parked across a reconnect gets the new connection's hello and generation.
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    // The reconnect alone makes generation 1 stale, before any new hello. A start still holding
    // that number can therefore be recognised at once.
    EXPECT_TRUE(sender->isStaleStart(1));
    sender->waitForHello([&](Result<ApplicationReadySession> r) { if (r) hellos.push_back(r->generation); });
    queue->drain();
    // The first connection's hello was already answered with generation 1. The new waiter must not
    // be given that old hello, so the count stays at one until the next hello brings generation 2.
    EXPECT_EQ(hellos.size(), 1u);
    hello(*sender);
    EXPECT_EQ(hellos, (std::vector<uint64_t>{1, 2}));
}

// A refusal is final for the session: admission is withdrawn even after it was granted, and
// neither a later acceptance nor a new connection with a new hello brings it back.
TEST_F(HelloAdmission, ADeviceThatDeclinesAfterAcceptingStaysRefusedThroughALaterAcceptAndAReconnect) {
    auto sender = makeDeviceSession();
    hello(*sender);
    const std::string id = sender->admission().invitation().id;
    // All replies reuse the id read after the first hello, including the one sent after the
    // reconnect. The main actor is drained inside the helper so that progress can be checked right
    // after each call.
    auto respond = [&](const char* result) {
        onQueue(*sender, [&](SenderSession& s) {
            s.handleControlMessage(R"({"type":"sessionInviteResponse","id":")" + id + R"(","result":")" + result + "\"}");
        });
        mainActor.drain();
    };
    using Kind = SessionInvitationProgress::Kind;
    respond("pending");
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress.back().kind, Kind::waitingForReceiver);
    respond("accepted");
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress.back().kind, Kind::admitted);
    EXPECT_TRUE(sender->isSessionAdmitted());

    respond("declined");
    ASSERT_EQ(progress.size(), 3u);
    // The whole value is compared, so the refusal must carry the device's declined result as well
    // as the refused kind.
    EXPECT_EQ(progress.back(), (SessionInvitationProgress{Kind::refused, SessionInvitationResult::declined}));
    EXPECT_NE(std::find(logs.begin(), logs.end(), "sessionInvite: refused id=" + id + " result=declined"), logs.end());
    respond("accepted");
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    hello(*sender);
    // Two acceptances follow the decline, one on the old connection and one on the new. Neither
    // may add a progress entry, so the count remains at the three from pending, accepted and
    // declined.
    respond("accepted");
    EXPECT_FALSE(sender->isSessionAdmitted());
    EXPECT_EQ(progress.size(), 3u) << "the refusal is published once and stays";
}

TEST_F(HelloAdmission, AHelloWaitParkedAcrossAReconnectIsAnsweredByTheNewConnection) {
    auto sender = makeDeviceSession();
    std::vector<std::pair<uint64_t, int64_t>> answers;  // generation, the hello's pixel width
    sender->waitForHello([&](Result<ApplicationReadySession> r) {
        if (r) answers.emplace_back(r->generation, r->info.pixelsWide);
    });
    queue->drain();
    // The connection drops before the device said hello; the device comes back on a new connection.
    onQueue(*sender, [](SenderSession& s) { s.transportDidConnect(); });
    EXPECT_TRUE(answers.empty()) << "a reconnect leaves the waiter parked";
    onQueue(*sender, [](SenderSession& s) {
        s.handleControlMessage(R"({"type":"hello","pixelsWide":1668,"pixelsHigh":2388,"scale":2,"id":"device-1","pv":23})");
    });
    // The single entry shows that the waiter was answered once. Generation 2 and width 1668 both
    // belong to the connection that delivered the hello, not to the one the wait began on.
    EXPECT_EQ(answers, (std::vector<std::pair<uint64_t, int64_t>>{{2, 1668}}));
}

// The owner's refusal takes effect without a device hello: the cancel message goes out at once. A
// later wait for admission is answered with an error instead of being parked for good.
TEST_F(HelloAdmission, TheOwnerRefusingBeforeTheHelloEndsTheAdmissionOnce) {
    SenderSettings settings;
    settings.needsSenderApproval = true;
    auto sender = makeDeviceSession(std::move(settings));
    sender->resolveSenderApproval(false);
    queue->drain();
    const std::string id = sender->admission().invitation().id;
    // Stops the test if nothing was sent, since the next check indexes the first message directly.
    ASSERT_FALSE(link->sent.empty());
    EXPECT_EQ(link->sent[0].payload, R"({"type":"sessionInviteCancel","id":")" + id + R"("})");
    hello(*sender);
    std::vector<int> errors;
    // The wait begins after the refusal was settled, so it must be answered from the stored
    // outcome. The owner's refusal arrives as ECANCELED here and as declined in the progress
    // report.
    sender->awaitSessionAdmission([&](Result<uint64_t> r) { if (!r) errors.push_back(r.error().code); });
    queue->drain();
    hello(*sender);  // a repeated hello reconciles again; the refusal is published only once
    mainActor.drain();
    EXPECT_EQ(errors, std::vector<int>{ECANCELED});
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].kind, SessionInvitationProgress::Kind::refused);
    EXPECT_EQ(progress[0].refusal, SessionInvitationResult::declined);
}

// A device too old for invitations still gets a welcome, followed by a request to update. The
// target android corresponds to the device text "Android tablet" in its hello.
TEST_F(HelloAdmission, AnOldDeviceIsWelcomedAndAskedToUpdate) {
    auto sender = makeDeviceSession();
    hello(*sender, R"(,"id":"device-1","pv":0,"device":"Android tablet")");
    EXPECT_FALSE(sent("welcome").is_null());
    EXPECT_TRUE(sent("sessionInvite").is_null()) << "devices before protocol 21 take no invitation";
    EXPECT_EQ(sent("updateRequired")["target"], "android");
    EXPECT_NE(std::find(logs.begin(), logs.end(), "receiver protocol 0 below supported 1 — requesting update"), logs.end());
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// Adds a start-up run to the admission fixture. Its log lines and status texts go into the same
// recorders the session uses, so the tests can check both through one list.
struct Startup : HelloAdmission {
    // Starts the start-up and returns with it waiting, because the tests send the hello
    // afterwards. Callers hold the returned pointer while they deliver messages and advance the
    // clock. Completion is recorded in results, so an empty list means the start-up is still under
    // way.
    std::shared_ptr<SessionStartup> runStartup(SenderSession& sender) {
        SessionStartup::Reports reports;
        reports.log = [this](std::string_view line) { logs.emplace_back(line); };
        reports.status = [this](std::string text) { statuses.push_back(std::move(text)); };
        auto startup = std::make_shared<SessionStartup>(sender.captureStartReach(), queue, permissions, modeStarts,
                                                        std::move(reports), [this](Status s) {
                                                            results.push_back(s ? 0 : s.error().code);
                                                        });
        startup->run();
        queue->drain();
        return startup;
    }
    bool logged(const std::string& line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
    std::vector<int> results;  // 0 for success, else the error code
};

TEST_F(Startup, ScreenRecordingHeldBackDelaysTheCaptureUntilTheGrant) {
    permissions.screenRecording = false;
    auto sender = makeDeviceSession();
    auto startup = runStartup(*sender);
    hello(*sender, R"(,"id":"device-1","pv":20)");  // admitted by itself: no invitation before protocol 21
    // Six seconds pass with the permission missing. The status must still appear exactly once, so
    // waiting for the grant may not repeat the prompt.
    queue->advance(std::chrono::seconds(6));
    EXPECT_TRUE(modeStarts->starts.empty()) << "no capture before the grant";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Screen Sharing permission needed — see Permissions below"), 1);
    EXPECT_TRUE(logged("Screen Sharing permission missing — waiting for grant via the permission panel"));

    permissions.screenRecording = true;
    // Changing the permission announces nothing by itself. The start-up has to notice it as time
    // advances, and two seconds must be enough for that.
    queue->advance(std::chrono::seconds(2));
    EXPECT_TRUE(logged("Screen Sharing permission granted"));
    EXPECT_TRUE(logged("startupStep: admitted generation=1 mode=mirror"));
    // The recorded text begins with the mode and the connection generation, so this also shows
    // that capture started once and for generation 1.
    EXPECT_EQ(modeStarts->starts, std::vector<std::string>{"mirror:1:checked"});
    EXPECT_EQ(results, std::vector<int>{0});
}

TEST_F(Startup, AReconnectBeforeCaptureIsFollowedToTheNewConnection) {
    SenderSettings settings;
    settings.needsSenderApproval = true;
    auto sender = makeDeviceSession(std::move(settings));
    auto startup = runStartup(*sender);
    hello(*sender, R"(,"id":"device-1","pv":20)");
    // The owner approves, and the connection is replaced before the start-up reads the hello again.
    sender->resolveSenderApproval(true);
    // The reconnect is posted right behind the approval without draining in between. Both are then
    // queued before the start-up can act on the admission; a drain here would let it start capture
    // for generation 1.
    sender->postThroughSelfBox([](SenderSession& s) { s.transportDidConnect(); });
    queue->drain();
    EXPECT_TRUE(modeStarts->starts.empty());
    hello(*sender, R"(,"id":"device-1","pv":20)");
    queue->advance(std::chrono::milliseconds(50));
    EXPECT_TRUE(logged("sessionDebug: startup follows the session — admitted generation=1 was superseded before capture"));
    // One start for generation 2 and one successful result: the superseded admission leaves no
    // failure behind. The owner approved once, before the reconnect, and that approval still holds
    // for the new connection.
    EXPECT_EQ(modeStarts->starts, std::vector<std::string>{"mirror:2:checked"});
    EXPECT_EQ(results, std::vector<int>{0});
}

TEST_F(Startup, WindowModeWithoutWorkspacesStreamsMirrorAndExtendWaitsForAccessibility) {
    auto sender = makeDeviceSession({}, CaptureMode::window);
    auto startup = runStartup(*sender);
    // With ws at 0 the session's own mode changes to mirror, not just the capture that is started,
    // as the check on mode() shows.
    hello(*sender, R"(,"id":"device-1","pv":20,"ws":0)");
    EXPECT_TRUE(logged("workspace: receiver has no window workspaces — streaming Mirror"));
    EXPECT_EQ(sender->mode(), CaptureMode::mirror);
    EXPECT_EQ(modeStarts->starts, std::vector<std::string>{"mirror:1"});

    // The second half runs another session over the same recorders, so the starts and results of
    // the first are cleared. The statuses are kept, which makes the count of one below cover both
    // runs.
    modeStarts->starts.clear();
    results.clear();
    permissions.accessibility = false;
    auto extend = makeDeviceSession({}, CaptureMode::extend);
    auto second = runStartup(*extend);
    hello(*extend, R"(,"id":"device-1","pv":20)");
    // Capture starts without Accessibility. The permission holds back only the completion, so the
    // start is recorded while results is still empty, and the success follows the grant.
    EXPECT_EQ(modeStarts->starts, std::vector<std::string>{"extend:1"});
    EXPECT_TRUE(results.empty()) << "waiting for Accessibility";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Grant Remote Control to control this computer from the device"), 1);
    permissions.accessibility = true;
    queue->advance(std::chrono::seconds(2));
    EXPECT_TRUE(logged("Remote Control permission granted — touch input live"));
    EXPECT_EQ(results, std::vector<int>{0});
}

// A session kept in Window mode on a desktop that cannot list its windows (a Wayland session) streams
// Mirror; any other failure of the Window start ends the start-up.
TEST_F(Startup, AWindowModeStartThisDesktopRefusesStreamsMirrorAndOtherFailuresEndTheStart) {
    struct Case {
        int code;
        std::vector<std::string> starts;
        CaptureMode mode;
        int result;
    };
    for (const Case& c : {Case{ENOTSUP, {"window:1", "mirror:1:checked"}, CaptureMode::mirror, 0},
                          Case{EIO, {"window:1"}, CaptureMode::window, EIO}}) {
        SCOPED_TRACE(c.code);
        modeStarts->starts.clear();
        // Both cases carry the same message and differ in the code alone. ENOTSUP must lead to
        // Mirror while EIO ends the start-up, so the decision cannot rest on the text.
        modeStarts->windowError = Error{"Window mode needs an X11 session", c.code};
        results.clear();
        logs.clear();
        auto sender = makeDeviceSession({}, CaptureMode::window);
        auto startup = runStartup(*sender);
        // A ws of 2 lets the start-up attempt Window mode. With 0 it would turn to Mirror
        // beforehand and the injected error would never be reached.
        hello(*sender, R"(,"id":"device-1","pv":20,"ws":2)");
        queue->advance(std::chrono::seconds(1));
        EXPECT_EQ(modeStarts->starts, c.starts);
        EXPECT_EQ(sender->mode(), c.mode);
        EXPECT_EQ(results, std::vector<int>{c.result});
        // The comparison works both ways: the log line must be present after the fallback and
        // absent when the start-up ends with EIO.
        EXPECT_EQ(logged("workspace: Window mode needs an X11 session here \u2014 streaming Mirror"), c.code == ENOTSUP);
    }
}

// An Extend start on a desktop where no display can be added streams Mirror and tells the device why;
// a display that came and was never listed, or any other failure, ends the start-up.
TEST_F(Startup, AnExtendStartWithNoDisplayAddedStreamsMirrorAndOtherFailuresEndTheStart) {
    struct Case {
        Error error;
        std::vector<std::string> starts;
        CaptureMode mode;
        int result;
    };
    // The first two errors lead to a second start in Mirror and a result of 0. The last two leave
    // a single Extend start, keep the mode and pass their own code through as the result.
    for (const Case& c : {Case{virtualDisplayNotCreated(), {"extend:1", "mirror:1:checked"}, CaptureMode::mirror, 0},
                          Case{savedStateBlocksDisplays(), {"extend:1", "mirror:1:checked"}, CaptureMode::mirror, 0},
                          Case{Error{"no capturable displays", senderstart::kNoCapturableDisplays}, {"extend:1"},
                               CaptureMode::extend, senderstart::kNoCapturableDisplays},
                          Case{startCancelled("stale"), {"extend:1"}, CaptureMode::extend, ECANCELED}}) {
        SCOPED_TRACE(c.error.message);
        modeStarts->starts.clear();
        modeStarts->extendError = c.error;
        results.clear();
        logs.clear();
        link->sent.clear();
        auto sender = makeDeviceSession({}, CaptureMode::extend);
        auto startup = runStartup(*sender);
        hello(*sender, R"(,"id":"device-1","pv":20)");
        queue->advance(std::chrono::seconds(1));
        EXPECT_EQ(modeStarts->starts, c.starts);
        EXPECT_EQ(sender->mode(), c.mode);
        EXPECT_EQ(results, std::vector<int>{c.result});
        const bool fellBack = c.mode == CaptureMode::mirror;
        // The log line must contain the message of the error that occurred, so the two fallback
        // cases expect different texts even though the outcome is the same.
        EXPECT_EQ(logged("extend: no display could be added on this desktop (" + c.error.message + ") \u2014 streaming Mirror"),
                  fellBack);
        const auto types = sentTypes();
        // The device must be told exactly once on a fallback and not at all otherwise. Counting
        // catches a duplicate notice that looking up one message would hide.
        EXPECT_EQ(std::count(types.begin(), types.end(), "extendUnavailable"), fellBack ? 1 : 0);
        if (fellBack) EXPECT_EQ(sent("extendUnavailable")["reason"], "noDisplayAdded");
    }
    modeStarts->extendError.reset();
}

TEST_F(Startup, AnExtendStartTellsTheOwnerItWaitsForTheDevice) {
    auto extend = makeDeviceSession({}, CaptureMode::extend);
    std::vector<std::string> shown;
    // The listener is attached before the start-up runs, so a status given early in the start is
    // recorded too.
    extend->statusSink().onStatus = [&](const std::string& text) { shown.push_back(text); };
    auto startup = runStartup(*extend);
    hello(*extend, R"(,"id":"device-1","pv":20)");
    mainActor.drain();
    EXPECT_EQ(modeStarts->starts, std::vector<std::string>{"extend:1"});
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "Waiting for the device to connect\u2026"), 1);
}

// No hello is ever sent, so the stop reaches the start-up while it is still waiting. It must
// finish once with ECANCELED and leave no capture started.
TEST_F(Startup, AStopEndsTheFollowingWithACancellation) {
    auto sender = makeDeviceSession();
    auto startup = runStartup(*sender);
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_EQ(results, std::vector<int>{ECANCELED});
    EXPECT_TRUE(modeStarts->starts.empty());
}

}  // namespace
}  // namespace velkora::testing

namespace velkora::testing {
namespace {

// Checks how a stored preference becomes the reported state. Enabled with 30 limits the rate to
// 30; disabled with 30 still reports the 30 but leaves the rate at 60. An unusable entry is
// ignored as a whole, giving disabled and 60.
TEST_F(HelloAdmission, TheFirstHelloTakesTheCeilingStoredForTheAuthenticatedDevice) {
    struct Case {
        const char* name;
        nlohmann::json stored;
        bool enabled;
        int64_t maxFPS;
        int64_t effective;
        const char* reason;
    };
    const Case cases[] = {
        {"enabled 30", {{"enabled", true}, {"maxFPS", 30}}, true, 30, 30, "userCeiling"},
        {"disabled 30", {{"enabled", false}, {"maxFPS", 30}}, false, 30, 60, "receiverCapability"},
        {"0 is nothing", {{"enabled", true}, {"maxFPS", 0}}, false, 60, 60, "receiverCapability"},
        {"a text is nothing", {{"enabled", true}, {"maxFPS", "30"}}, false, 60, 60, "receiverCapability"},
        {"no enabled is nothing", {{"maxFPS", 30}}, false, 60, 60, "receiverCapability"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link->sent.clear();
        // The key ends in the id the device gives in its hello. Each pass overwrites the same
        // entry, so no case sees the value of the one before.
        defaults.set("receiverMaxFPS.device-1", c.stored);
        SenderSettings settings;
        // Under this profile the effective rate is 60 when no ceiling applies, so an effective 30
        // can be put down to the stored preference.
        settings.streamingProfile = StreamingProfile::performance;
        auto sender = makeDeviceSession(settings);
        hello(*sender);
        auto state = sent("maxFPSState");
        EXPECT_EQ(state["enabled"], c.enabled);
        EXPECT_EQ(state["maxFPS"], c.maxFPS);
        EXPECT_EQ(state["effectiveFPS"], c.effective);
        EXPECT_EQ(state["reason"], c.reason);
    }
}

TEST_F(HelloAdmission, TheStoredCeilingIsReadOnlyForTheFirstHello) {
    defaults.set("receiverMaxFPS.device-1", nlohmann::json{{"enabled", true}, {"maxFPS", 30}});
    SenderSettings settings;
    settings.streamingProfile = StreamingProfile::performance;
    auto sender = makeDeviceSession(settings);
    hello(*sender);
    // Stored elsewhere meanwhile: the session keeps the preference it took.
    defaults.set("receiverMaxFPS.device-1", nlohmann::json{{"enabled", true}, {"maxFPS", 10}});
    // Remove the first state message so that the lookup below reads the answer to the second
    // hello. That answer must still say 30 although 10 is now stored.
    link->sent.clear();
    hello(*sender);
    EXPECT_EQ(sent("maxFPSState")["effectiveFPS"], 30);
}

}  // namespace
}  // namespace velkora::testing
