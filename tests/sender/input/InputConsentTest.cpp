/*
 * Drives a sender session on a manual queue and checks when the device may control input: how the
 * stored switch, the admission and the owner's grant combine, and what the device is told when one
 * of them changes. A test runs a step through onQueue(), which posts it and drains the queue, then
 * reads the fake transport's messages and the state the injector was bound to. Grant reports are
 * read after the main actor is drained as well. Whole message lists are compared, so messages left
 * by the setup are cleared before the step under test.
 */
#include <gtest/gtest.h>

#include "InputFixture.h"

namespace velkora::testing {
namespace {

using nlohmann::json;

struct InputConsent : InputFixture {
    // Built after the base fixture's constructor has installed the main actor. Tests that call
    // makeSender() again share this session's queue, transport and defaults, and `injector` then
    // describes the binding of the session made last.
    std::shared_ptr<SenderSession> sender = makeSender();
    std::vector<bool> grantReports;

    InputConsent() {
        sender->statusSink().onSessionInputGrantChanged = [this](bool granted) { grantReports.push_back(granted); };
    }
};

// Control counts as allowed only with a grant and a switch that is not stored as false. A switch
// that is absent or not a Boolean, such as 0, counts as on.
TEST_F(InputConsent, AllowInputStateFollowsTheSwitchTheAdmissionAndTheGrant) {
    struct Row {
        const char* name;
        std::optional<json> allowInput;  // the stored switch; empty: absent
        bool granted;
        // Handed to sendAllowInputState(). When empty, the session derives the state from the
        // switch and the grant; a given value is sent as it is.
        std::optional<SessionInputWireState> state;
        json expected;
    };
    const std::vector<Row> rows = {
        {"absent switch, granted", std::nullopt, true, std::nullopt,
         {{"type", "allowInputState"}, {"allowed", true}, {"state", "allowed"}}},
        {"switch on, no grant", json(true), false, std::nullopt,
         {{"type", "allowInputState"}, {"allowed", false}, {"state", "off"}}},
        {"switch off, granted", json(false), true, std::nullopt,
         {{"type", "allowInputState"}, {"allowed", false}, {"state", "off"}}},
        {"switch not a Boolean", json(0), true, std::nullopt,
         {{"type", "allowInputState"}, {"allowed", true}, {"state", "allowed"}}},
        {"given state", std::nullopt, false, SessionInputWireState::requestsDisabled,
         {{"type", "allowInputState"}, {"allowed", false}, {"state", "requestsDisabled"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = makeSender();
        // The defaults outlive the row, so an absent switch has to be removed or the row would
        // inherit the one before: the last row would run with the 0 of the fourth. The session
        // already exists here, so the switch must take effect without making a new one.
        if (row.allowInput) defaults.set("allowInput", *row.allowInput);
        else defaults.remove("allowInput");
        onQueue(*s, [&](SenderSession& m) {
            admit(m);
            if (row.granted) grant(m);
        });
        // The grant sends messages of its own, which would break the count of exactly one below.
        forgetSent();
        onQueue(*s, [&](SenderSession& m) { m.sendAllowInputState(row.state); });
        ASSERT_EQ(messages().size(), 1u);
        EXPECT_EQ(messages()[0], row.expected);
        EXPECT_EQ(transport->sent[0].channel, TransportChannel::control);
    }
}

// An answer has to match both the live connection and the revision of the device's request.
// Forcing it skips the revision check but not the connection check, as the rows with generation 1
// and generation 0 show.
TEST_F(InputConsent, GrantAnswersApplyOnlyToTheCurrentRequestAndConnection) {
    struct Row {
        const char* name;
        // Compared with the live connection, which admit() numbers 1 unless told otherwise.
        uint64_t generation;
        // The device withdraws its request before the answer arrives, so an answer for revision 0
        // is out of date.
        bool olderRevision;
        bool force;
        bool onConsole;
        bool granted;
        std::vector<json> told;
        // When empty, no line with "inputConsent:" may be printed at all; an answer to a withdrawn
        // request is dropped silently.
        std::string logLine;
    };
    const json allowed = {{"type", "allowInputState"}, {"allowed", true}, {"state", "allowed"}};
    const json notAllowed = {{"type", "allowInputState"}, {"allowed", false}, {"state", "notAllowed"}};
    const std::vector<Row> rows = {
        {"current request", 1, false, false, true, true, {allowed}, ""},
        {"answer to a withdrawn request", 1, true, false, true, false, {}, ""},
        {"forced answer to a withdrawn request", 1, true, true, true, true, {allowed}, ""},
        {"forced answer for an older connection", 0, false, true, true, false, {},
         "inputConsent: ignored grant for superseded connection generation=0"},
        {"another user in front", 1, false, false, false, false, {notAllowed},
         "inputConsent: ignored grant while this login session is switched out"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = makeSender();
        grantReports.clear();
        // The constructor connected only the first session's sink, so each row's session needs the
        // callback too.
        s->statusSink().onSessionInputGrantChanged = [this](bool g) { grantReports.push_back(g); };
        console.set(row.onConsole);
        onQueue(*s, [&](SenderSession& m) {
            admit(m);
            // The device asks for input; the owner answers that first request (revision 0).
            m.handleControlMessage(R"({"type":"allowInputRequest","allowed":true})");
            // The device withdrew it meanwhile.
            if (row.olderRevision) m.handleControlMessage(R"({"type":"allowInputRequest","allowed":false})");
        });
        // Runs whatever the admission and the requests posted to the main actor, so that the
        // reports and messages cleared next cannot be taken for effects of the answer.
        mainActor.drain();
        grantReports.clear();
        forgetSent();
        const std::string printed =
            logOf(*s, [&](SenderSession& m) { m.grantInputControl(row.generation, 0, row.force); });
        mainActor.drain();
        EXPECT_EQ(s->isInputAllowed(), row.granted);
        // The box was recorded when this row's session made its injector, so it shows the grant as
        // the injector sees it. It has to agree with isInputAllowed().
        EXPECT_EQ(injector->grant->get(), row.granted);
        EXPECT_EQ(messages(), row.told);
        if (row.logLine.empty()) EXPECT_EQ(printed.find("inputConsent:"), std::string::npos) << printed;
        else EXPECT_NE(printed.find(row.logLine), std::string::npos) << printed;
        // A grant is reported exactly once, and an ignored answer causes no report, not even one
        // of false.
        EXPECT_EQ(grantReports, row.granted ? std::vector<bool>{true} : std::vector<bool>{});
    }
}

TEST_F(InputConsent, AGrantBelongsToOneConnection) {
    onQueue(*sender, [&](SenderSession& m) {
        admit(m, 1);
        grant(m);
    });
    ASSERT_TRUE(sender->isInputAllowed());
    // The same session moves on to connection 2. No revoke is called: the new connection alone has
    // to end the grant.
    onQueue(*sender, [&](SenderSession& m) { admit(m, 2); });
    EXPECT_FALSE(sender->isInputAllowed());
}

// Revoking without a grant still tells the device the state, but sends no inputReset, releases
// nothing and reports nothing. With a grant held, all of these happen once.
TEST_F(InputConsent, RevokingReleasesAndResetsOnlyWhenAGrantWasHeld) {
    onQueue(*sender, [&](SenderSession& m) { admit(m); });
    onQueue(*sender, [](SenderSession& m) { m.revokeInputGrant(SessionInputWireState::off); });
    mainActor.drain();
    EXPECT_EQ(types(), std::vector<std::string>{"allowInputState"});
    EXPECT_EQ(injector->releases, 0);
    EXPECT_TRUE(grantReports.empty());

    forgetSent();
    onQueue(*sender, [](SenderSession& m) { grant(m); });
    forgetSent();
    // The report of the grant may still wait on the main actor. Draining before the clear keeps
    // its `true` out of the list, which must hold just one `false` at the end.
    mainActor.drain();
    grantReports.clear();
    onQueue(*sender, [](SenderSession& m) { m.revokeInputGrant(SessionInputWireState::off); });
    mainActor.drain();
    // The order matters: the device is told to reset its held input before it learns that control
    // is off.
    EXPECT_EQ(types(), (std::vector<std::string>{"inputReset", "allowInputState"}));
    EXPECT_EQ(messagesOfType("allowInputState")[0]["allowed"], false);
    EXPECT_EQ(injector->releases, 1);
    EXPECT_EQ(grantReports, std::vector<bool>{false});
    EXPECT_FALSE(injector->grant->get());
}

TEST_F(InputConsent, LockingTellsTheDeviceToResetThenTheLockStateThenNoVideo) {
    onQueue(*sender, [&](SenderSession& m) {
        admit(m);
        grant(m);
    });
    forgetSent();
    gate.set(ScreenPrivacy::locked);
    onQueue(*sender, [](SenderSession& m) { m.resetInputState(true); });
    EXPECT_EQ(types(), (std::vector<std::string>{"inputReset", "macLockState", "videoState"}));
    EXPECT_EQ(messagesOfType("macLockState")[0]["state"], "locked");
    const auto video = messagesOfType("videoState")[0];
    EXPECT_EQ(video["enabled"], false);
    // Index 2 is the videoState in the order checked above. It travels on the video channel, while
    // allowInputState uses the control channel.
    EXPECT_EQ(transport->sent[2].channel, TransportChannel::video);
    EXPECT_EQ(injector->releases, 1);
}

TEST_F(InputConsent, AnOldReceiverIsNotToldAboutVideo) {
    // The hello carries pv 8 instead of the fixture's default 15. No grant is made either, yet
    // inputReset is still expected: resetInputState() does not depend on a grant as
    // revokeInputGrant() does.
    onQueue(*sender, [&](SenderSession& m) { admit(m, 1, 8); });
    gate.set(ScreenPrivacy::locked);
    onQueue(*sender, [](SenderSession& m) { m.resetInputState(true); });
    EXPECT_EQ(types(), (std::vector<std::string>{"inputReset", "macLockState"}));
}

TEST_F(InputConsent, UnlockingEndsTheLockScreenViewAndAsksForAKeyFrame) {
    onQueue(*sender, [this](SenderSession& m) { liveView(m); });
    // Taking the flag also clears it, so a key frame requested while the view started cannot
    // satisfy the check after the unlock.
    sender->takeNeedsKeyframe();
    forgetSent();
    gate.set(ScreenPrivacy::unlocked);
    onQueue(*sender, [](SenderSession& m) { m.resetInputState(false); });
    EXPECT_FALSE(sender->isLockScreenSessionLive());
    EXPECT_FALSE(injector->lockScreenGate->live());
    EXPECT_TRUE(sender->takeNeedsKeyframe());
    // The view's end, then the unlock report; an unlocked notice carries no offer.
    EXPECT_EQ(types(), (std::vector<std::string>{"inputReset", "videoState", "macLockState", "videoState"}));
    EXPECT_EQ(messagesOfType("macLockState")[0],
              (json{{"type", "macLockState"}, {"state", "unlocked"}, {"remoteUnlock", false}}));
    // Two videoState messages were sent; the last one decides what the device shows, so that one
    // has to enable video.
    EXPECT_EQ(messagesOfType("videoState").back()["enabled"], true);
}

TEST_F(InputConsent, TheInjectorIsBoundToTheGrantTheLockStateAndTheLiveView) {
    // The fixture makes its injector with makeInputInjector(1), and that number has to arrive in
    // the binding.
    EXPECT_EQ(injector->display, 1u);
    ASSERT_TRUE(injector->grant);
    EXPECT_EQ(injector->privacyGate, &gate);
    ASSERT_TRUE(injector->lockScreenGate);
    // The pointer is kept and read again after liveView(): the injector shares the session's own
    // box, so a later grant shows without a new binding.
    EXPECT_FALSE(injector->grant->get());

    onQueue(*sender, [this](SenderSession& m) { liveView(m); });
    EXPECT_TRUE(injector->grant->get());
    // The live view's number, as the device was last told it.
    ASSERT_FALSE(messagesOfType("macLockState").empty());
    EXPECT_EQ(injector->lockScreenGate->live(),
              std::optional<int64_t>(messagesOfType("macLockState").back()["lockScreenView"].get<int64_t>()));
}

TEST_F(InputConsent, MessagesForAConnectionGoOnlyToThatLiveAdmittedConnection) {
    struct Row {
        const char* name;
        // The connection the message is meant for; the live one is 3 in each row.
        uint64_t generation;
        bool admitted;
        bool sent;
    };
    const std::vector<Row> rows = {
        {"live and admitted", 3, true, true},
        {"an older connection", 2, true, false},
        {"not admitted", 3, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto s = makeSender();
        forgetSent();
        onQueue(*s, [&](SenderSession& m) {
            // Not admitted: connection 3 is adopted after the device said hello on connection 2.
            admit(m, row.admitted ? 3 : 2);
            // Moves the session from connection 2 to 3. The generation then matches, so only the
            // missing admission can hold the message back.
            if (!row.admitted) m.transportDidConnect();
            m.sendControlMessageForGeneration(row.generation, nlohmann::ordered_json{{"type", "filesState"}});
        });
        EXPECT_EQ(types(), row.sent ? std::vector<std::string>{"filesState"} : std::vector<std::string>{});
    }
}

TEST_F(InputConsent, PostedAnnouncementsReachTheQueue) {
    onQueue(*sender, [&](SenderSession& m) { admit(m); });
    forgetSent();
    // Called directly rather than inside onQueue(): both methods only post, and their messages
    // appear, in call order, once the queue is drained.
    sender->announceInputRequesting();
    sender->announceInputState();
    queue->drain();
    ASSERT_EQ(messages().size(), 2u);
    EXPECT_EQ(messages()[0]["state"], "requesting");
    EXPECT_EQ(messages()[1]["state"], "off");
}

TEST_F(InputConsent, WithoutAnInjectorFactoryTheSessionPostsNoInput) {
    SenderSessionEnvironment environment;
    environment.queue = queue;
    environment.privacyGate = &gate;
    environment.defaults = &defaults;
    environment.console = &console;
    auto bare = SenderSession::create({}, std::move(environment));
    // Starts as a real injector, so the null found at the end proves that the queued body ran and
    // assigned it.
    std::shared_ptr<DeviceInputInjector> made = std::make_shared<DeviceInputInjector>(
        InputInjectorBinding{}, injector->sink, injector->screen, nullptr);
    onQueue(*bare, [&](SenderSession& m) { made = m.makeInputInjector(1); });
    EXPECT_EQ(made, nullptr);
}

}  // namespace
}  // namespace velkora::testing
