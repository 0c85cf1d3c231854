// Start-up from stored settings, connecting, restarts for streaming settings and display-mode answers.
#include "ControllerFixture.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// Drives a SenderController through a fixture whose services are replaced by recorders. Stored
// values go into defaults, build() creates the controller from them, and connectPeer() or
// controller->connect() makes a session with its own sender. The callbacks in reports_ then stand
// for what that sender reports, keyed by session key. Results are read back from the session, from
// defaults, from the calls recorded for a sender, and from made_, which holds what a sender was
// created with. Values that count at start-up must be in defaults before build(). Work that the
// controller posts runs only in main.drain(), so a check before the drain shows what happened
// synchronously.
class SenderControllerSessions : public ControllerFixture {};

TEST_F(SenderControllerSessions, StartUpStoresTheMergedRememberedReceivers) {
    defaults.set("wifiRemembered", json::array({"p"}));
    build();
    // Only the old key was stored, so this value proves that start-up read it and wrote the merged
    // set under the new key. The policy below must hold the same set in memory.
    EXPECT_EQ(defaults.value("knownReceiverIdentifiers"), json::array({"p"}));
    EXPECT_EQ(defaults.value("wifiRemembered"), json::array({"p"})) << "the old key is only read";
    EXPECT_EQ(controller->autoConnectPolicy().knownIdentifiers, std::set<std::string>{"p"});
}

TEST_F(SenderControllerSessions, TheIdentityExistsBeforeAnyListenerStarts) {
    // All three factories append to one vector, so comparing the whole vector checks the order and
    // also that each ran exactly once.
    std::vector<std::string> steps;
    moreServices = [&steps](SenderController::Services& s) {
        s.ensureIdentity = [&steps] { steps.push_back("identity"); };
        s.makePairingListener = [&steps] {
            steps.push_back("pairing listener");
            // An empty handle is enough here: start-up has to go on to the connect-request
            // listener even when this factory yields nothing.
            return std::unique_ptr<PairingListenerHandle>();
        };
        s.makeConnectRequestListener = [&steps](std::function<void(ConnectRequest)>) {
            steps.push_back("connect-request listener");
            return std::unique_ptr<ConnectRequestListener>();
        };
    };
    build();
    EXPECT_EQ(steps, (std::vector<std::string>{"identity", "pairing listener", "connect-request listener"}));
}

TEST_F(SenderControllerSessions, ConnectCreatesTheRecordAndStartsItsSender) {
    defaults.setString("quality", "fast");
    // Without this line the stored "fast" would not reach the sender, because the automatic
    // streaming mode uses the best quality whatever is stored.
    defaults.setString("streamingMode", "custom");
    build();
    auto session = connectPeer("P", false);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->logicalID, "install:P");
    EXPECT_EQ(session->intendedPeerID, "P");
    EXPECT_EQ(session->capturePhase, CaptureLifecyclePhase::recovering);
    EXPECT_EQ(session->status, "Starting\u2026");
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed"}));
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].quality, StreamQuality::fast) << "custom streaming mode keeps the user's quality";
    EXPECT_EQ(made_[0].assignment.mode, CaptureMode::mirror);

    // The route is reported apart from the status, and statusLine() joins the two: "Streaming"
    // plus Remote gives "Streaming · Remote". The session's status field alone does not carry the
    // route.
    reports_.at("remote:P").route(ConnectionRoute::remote, std::nullopt);
    reports_.at("remote:P").status("Streaming");
    EXPECT_EQ(session->statusLine(), "Streaming \u00b7 Remote");
    EXPECT_EQ(session->deviceID, "P");
    EXPECT_TRUE(session->authenticated);

    // The same attempt object is used for both connects below. Only the state of the existing
    // session changes between them, so the refusal comes from the live session and not from the
    // generation 99. The count of one session at the end shows that the failed one was replaced,
    // not joined by a second.
    SenderController::ConnectAttempt again{RemoteCallbackTarget{"P", "127.0.0.1", 9001}, "install:P", {"install:P", 99}};
    EXPECT_FALSE(controller->connect(again)) << "a live session holds the key";
    reports_.at("remote:P").failed("Connection Lost");
    EXPECT_TRUE(controller->connect(again)) << "a failed session gives its slot up";
    EXPECT_EQ(controller->sessions().size(), 1u);
}

// Refused connects make no sender and leave no attempt of theirs behind; a newer attempt of the device stays.
TEST_F(SenderControllerSessions, ConnectIsRefusedWhileThisComputerIsADisplayOrPairing) {
    build();
    controller->autoConnectPolicy().pairingIdentifiers.insert("install:Q");
    for (bool explicitConnect : {false, true}) {
        SCOPED_TRACE(explicitConnect ? "asked for" : "automatic");
        LogWatch log;
        // Each pass needs a new attempt, since the refused connect of the pass before has removed
        // its entry from the policy.
        SenderController::ConnectAttempt held{RemoteTarget{"Q"}, "install:Q", controller->autoConnectPolicy().replaceAttempt("install:Q")};
        held.explicitConnect = explicitConnect;
        EXPECT_FALSE(controller->connect(held));
        EXPECT_NE(log.since().find("pairDebug: media auto-connect suppressed reason=pairingInProgress"), std::string::npos);
        // The entry is dropped whether the user asked for the connect or it was automatic, so the
        // explicit flag gives no way past a running pairing.
        EXPECT_FALSE(controller->autoConnectPolicy().attempts.contains("install:Q"));
    }
    EXPECT_EQ(sendersMadeFor("remote:Q"), 0u);

    defaults.setBool("receiverModeEnabled", true);
    controller->setReceiverModeEnabled(true);
    // A new watch starts here, so the role message below cannot be matched by output of the
    // pairing part.
    LogWatch log;
    auto stale = controller->autoConnectPolicy().replaceAttempt("install:R");
    auto newer = controller->autoConnectPolicy().replaceAttempt("install:S");
    // Puts the generation of S's attempt into R's entry, so the entry no longer matches the
    // attempt held in stale. A refused connect may remove an entry only when the generations
    // agree: R's entry has to survive, while S, which connects with its own current generation,
    // loses its entry.
    controller->autoConnectPolicy().attempts["install:R"] = newer.generation;
    EXPECT_FALSE(controller->connect({RemoteTarget{"R"}, "install:R", stale}));
    EXPECT_NE(log.since().find("roleDebug: sender session to remote:R refused \u2014 this computer is being used as a display"), std::string::npos);
    EXPECT_EQ(controller->autoConnectPolicy().attempts.at("install:R"), newer.generation) << "another generation stays";
    EXPECT_FALSE(controller->connect({RemoteTarget{"S"}, "install:S", newer}));
    EXPECT_FALSE(controller->autoConnectPolicy().attempts.contains("install:S"));
}

TEST_F(SenderControllerSessions, StreamingSettingChangesRestartOnlyWhenTheyDiffer) {
    build();
    // With no session there is nothing to compare with, so the changed quality must leave the
    // ledger empty and not record settings that no sender runs with.
    controller->setQuality(StreamQuality::fast);
    controller->restartIfStreamingSettingsChanged();
    EXPECT_EQ(controller->streamingRestartLedger(), std::nullopt) << "nothing to restart";

    auto session = connectPeer("P");
    // The id is copied before the restarts because a continued session must carry the same
    // invitation on. Only its intent may change.
    std::string invitation = session->invitation.id;
    // Set to manual on purpose, so that the automatic intent read at the end can only come from
    // the restart itself.
    session->invitation.intent = SessionInvitationIntent::manual;
    controller->setQuality(StreamQuality::best);
    controller->restartIfStreamingSettingsChanged();
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u);
    // The number after # picks a sender by order of creation. This reads the first sender's calls
    // after its replacement exists and shows that the old one was stopped exactly once.
    EXPECT_EQ(calls["remote:P#1"], (Calls{"start", "lockScreenPermit 0 allowed", "stop"}));
    controller->setQuality(StreamQuality::fast);
    controller->restartIfStreamingSettingsChanged();
    controller->setQuality(StreamQuality::best);
    controller->restartIfStreamingSettingsChanged();
    // One sender from the connect plus three restarts makes four. Going back to a quality used
    // before still counts as a change, because the comparison is with the latest restart and not
    // with all earlier ones.
    EXPECT_EQ(sendersMadeFor("remote:P"), 4u) << "best, fast and best again each restart";
    controller->restartIfStreamingSettingsChanged();
    EXPECT_EQ(sendersMadeFor("remote:P"), 4u) << "the ledger matches: no restart";

    const auto& last = made_.back();
    EXPECT_EQ(last.invitation.id, invitation);
    EXPECT_EQ(last.invitation.intent, SessionInvitationIntent::automatic) << "the admitted device is not asked again";
    EXPECT_EQ(controller->sessions().size(), 1u);
    EXPECT_TRUE(controller->session("remote:P")->isContinuation);
    EXPECT_GT(autoConnectPasses, 0);
}

TEST_F(SenderControllerSessions, ModeSwitchesAndBetaFollowTheirOwnRules) {
    build();
    connectPeer("P");
    // The change from automatic to custom replaces the first sender, so the count goes from one to
    // two. From here on the mode is custom, which is why the beta switch below is stored but
    // restarts nothing.
    controller->setStreamingMode(StreamingMode::custom);
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u) << "the streaming mode restarts without the ledger test";
    controller->setAdaptiveAutomaticBeta(true);
    EXPECT_EQ(defaults.value("adaptiveAutomaticBeta"), json(true));
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u) << "the beta restarts only in the automatic mode";
    // Setting the mode it already has is no change, so even this setter, which skips the ledger,
    // must leave the sender alone.
    controller->setStreamingMode(StreamingMode::custom);
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u);

    reports_.at("remote:P").failed("Connection Lost");
    controller->setStreamingMode(StreamingMode::automatic);
    EXPECT_EQ(sendersMadeFor("remote:P"), 3u);
    // A restart of a running session marks the new one as a continuation. After a failure there is
    // nothing to continue, so the third sender belongs to an ordinary new session.
    EXPECT_FALSE(controller->session("remote:P")->isContinuation) << "a failed session reconnects afresh";
}

TEST_F(SenderControllerSessions, RejectedModeRequestsLeaveANoticeAndRetellTheMode) {
    build();
    auto session = connectPeer("P");
    ::testing::internal::CaptureStdout();
    controller->applyDisplayModeOutcome(DisplayModeRejection::videoOff, session);
    EXPECT_EQ(session->displayModeNotice, "Extend needs video. Turn video back on to extend onto this device.");
    // The device has asked for a mode it does not get, so it is told again which mode holds.
    // Without the resend it could go on showing the one it asked for.
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed", "resendDisplayMode"}));
    // This rejection adds two calls, the resend and then mirrorUnavailable, which brings the list
    // from three to five. The notice replaces the one left by the rejection before.
    controller->applyDisplayModeOutcome(DisplayModeRejection::noPhysicalDisplay, session);
    EXPECT_EQ(session->displayModeNotice, "Mirror needs an active physical display. This device keeps its current mode.");
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed", "resendDisplayMode", "resendDisplayMode", "mirrorUnavailable"}));
    // This also ends the capture, so output of the steps that follow is no longer collected.
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("routeDebug: rejected remote:P mode request \u2014 videoOff"), std::string::npos);
    controller->applyDisplayModeOutcome(DisplayModeRejection::unknownSession, session);
    // Still five calls: for an unknown session there is no mode to tell, so nothing is sent even
    // though a session object is passed in.
    EXPECT_EQ(callsOf("remote:P").size(), 5u);

    // The device asks for the mode it shows: accepted, stored as its own choice, told again.
    auto same = controller->displayModes().requestMode(CaptureMode::mirror, "remote:P", true);
    // An unchanged mode still has effects: it clears the notice of the last rejection and marks
    // the mode as the device's own, which later keeps changes of the default away from it.
    EXPECT_EQ(same.kind, DisplayModeChange::Kind::unchanged);
    controller->applyDisplayModeOutcome(controller->outcomeOf(same, "remote:P"), session);
    EXPECT_EQ(session->displayModeNotice, std::nullopt);
    EXPECT_TRUE(session->displayAssignment.modeIsDeviceChoice);
    EXPECT_EQ(callsOf("remote:P").back(), "resendDisplayMode");

    auto extend = controller->displayModes().requestMode(CaptureMode::extend, "remote:P", true);
    EXPECT_EQ(extend.kind, DisplayModeChange::Kind::changed);
    controller->applyDisplayModeOutcome(controller->outcomeOf(extend, "remote:P"), session);
    // Applying the outcome only posts the rebuild. The count stays at one until the drain runs it,
    // so code that needs the new sender must not look for it straight after this call.
    EXPECT_EQ(sendersMadeFor("remote:P"), 1u) << "the rebuild runs as its own step";
    main.drain();
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u);
    EXPECT_EQ(made_.back().assignment.mode, CaptureMode::extend);
    // The mode travels twice, in the assignment used for capture and in the invitation shown to
    // the device. A rebuild has to change both or the two sides would disagree.
    EXPECT_EQ(made_.back().invitation.mode, InvitationDisplayMode::extend);
    EXPECT_EQ(calls["remote:P#1"].back(), "stop");
}

TEST_F(SenderControllerSessions, ADevicesOwnModeWinsOverTheDefaults) {
    // P stores Mirror, which is also the default. P and Q therefore start in the same mode, and
    // only the stored choice tells them apart when the default changes.
    DeviceDisplayAssignment::save(defaults, "P", CaptureMode::mirror, std::nullopt);
    DeviceDisplayAssignment::save(defaults, "R", CaptureMode::extend, std::nullopt);
    build();
    connectPeer("P");
    connectPeer("Q");
    connectPeer("R");
    EXPECT_EQ(controller->session("remote:R")->displayAssignment.mode, CaptureMode::extend) << "a connect starts in the device's own mode";

    // The default moves to Extend: only the device without a choice of its own is rebuilt.
    controller->setMode(CaptureMode::extend);
    // Traced for the move to Extend: P keeps its stored Mirror and stays at one sender, Q follows
    // the default and gets a second, and R is already in Extend by its own choice and stays at
    // one.
    EXPECT_EQ(sendersMadeFor("remote:P"), 1u);
    EXPECT_EQ(sendersMadeFor("remote:Q"), 2u);
    EXPECT_EQ(sendersMadeFor("remote:R"), 1u);
    EXPECT_EQ(made_.back().assignment.mode, CaptureMode::extend);

    // A default mirror display reaches the Mirror sessions that did not pick one.
    controller->setMirrorDisplayUUID("D1");
    // P chose its mode but stored no display with it. The two parts are judged separately, so the
    // default display still applies and P is rebuilt although its mode did not move.
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u);
    EXPECT_EQ(made_.back().assignment.mirrorDisplayUUID, std::optional<std::string>("D1"));
    EXPECT_EQ(sendersMadeFor("remote:Q"), 2u) << "an Extend session shows no mirror display";
    EXPECT_EQ(controller->displayModes().live().size(), 3u) << "rebuilt sessions keep one live entry each";
}

TEST_F(SenderControllerSessions, ADeviceLearnedFromItsHelloGetsItsOwnStoredMode) {
    // Window differs from both stored modes used below, so a rebuild into Extend or into Mirror
    // shows up as a change from the starting mode.
    defaults.setString("mode", "window");
    DeviceDisplayAssignment::save(defaults, "P", CaptureMode::extend, std::nullopt);
    DeviceDisplayAssignment::save(defaults, "Q", CaptureMode::mirror, MirrorSourcePreference::display("D7"));
    DeviceDisplayAssignment::save(defaults, "R", CaptureMode::extend, std::nullopt);
    build();
    // One row is one receiver with its own link identifier, so the four sessions live side by side
    // and do not affect each other's counts.
    struct Row {
        const char* name;
        const char* udid;
        const char* peer;
        bool needsApproval;
        size_t senders;  // made for the session key, the first one included
        CaptureMode mode;
        std::optional<std::string> mirror;
    };
    // A receiver on the local link without an identifier is unknown until its hello names it.
    const std::vector<Row> rows = {
        {"stored Extend", "U1", "P", false, 2, CaptureMode::extend, std::nullopt},
        {"stored Mirror of a chosen display", "U2", "Q", false, 2, CaptureMode::mirror, "D7"},
        {"no stored choice", "U3", "S", false, 1, CaptureMode::window, std::nullopt},
        {"awaiting the owner's approval", "U4", "R", true, 1, CaptureMode::window, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string key = std::string("wifi:") + row.udid;
        // The missing identifier means that the controller cannot look up a stored choice at
        // connect time. The attempt and the session share the key built from the link identifier,
        // for example "wifi:U1".
        SenderController::ConnectAttempt request{WifiTarget{receiverResult(row.udid, std::nullopt)}, key,
                                                 controller->autoConnectPolicy().replaceAttempt(key)};
        request.explicitConnect = true;
        request.needsApproval = row.needsApproval;
        ASSERT_TRUE(controller->connect(request));
        EXPECT_EQ(made_.back().assignment.mode, CaptureMode::window);
        // The hello brings the peer name, and only now can the stored choice be found. For P this
        // gives Extend instead of Window and so a second sender. S has nothing stored, and R still
        // waits for approval, so both keep the first sender in Window mode.
        reports_.at(key).authenticated(row.peer, "Tablet");
        main.drain();
        ASSERT_EQ(sendersMadeFor(key), row.senders);
        EXPECT_EQ(made_.back().assignment.mode, row.mode);
        EXPECT_EQ(made_.back().assignment.mirrorDisplayUUID, row.mirror);
        auto session = controller->session(key);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->displayAssignment.mode, row.mode);
        // The live entry learns the peer name in all four rows, also where the mode is not applied
        // and no rebuild follows.
        EXPECT_EQ(controller->displayModes().live().at(key).peerID, std::optional<std::string>(row.peer));
        // A later hello of the same session binds nothing again.
        reports_.at(key).authenticated(row.peer, "Tablet");
        main.drain();
        EXPECT_EQ(sendersMadeFor(key), row.senders);
    }
    // The two rebuilt sessions replaced their predecessors under the same key, so four rows leave
    // four sessions although six senders were made.
    EXPECT_EQ(controller->sessions().size(), rows.size());
}

TEST_F(SenderControllerSessions, ResumingWindowModeTurnsVideoOnAndRebuildsTheSession) {
    defaults.setBool("videoEnabled", false);
    build();
    auto session = connectPeer("P");
    // Two levels are told apart here. For a live session the outer result is present, and its
    // empty mode means that no choice was made.
    EXPECT_EQ(controller->displayChoice(*session)->mode, std::nullopt) << "no choice of its own yet";
    const uint64_t generation = controller->videoTransitionGeneration();
    controller->resumeWindowMode(session);
    // The generation has to move on so that completions still due from an earlier switch to video
    // off are recognised as out of date.
    EXPECT_EQ(controller->videoTransitionGeneration(), generation + 1);
    EXPECT_TRUE(controller->settings().videoEnabled);
    ASSERT_EQ(sendersMadeFor("remote:P"), 2u) << "rebuilt at once in Window mode";
    EXPECT_EQ(made_.back().assignment.mode, CaptureMode::window);
    EXPECT_EQ(controller->displayChoice(*controller->session("remote:P"))->mode,
              std::optional<CaptureMode>(CaptureMode::window));
    // The choice already holds for the live session but is not yet in defaults. Only the report of
    // a running capture writes it, so a Window mode that never started is not remembered for the
    // next connect.
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::nullopt) << "stored once the capture runs in it";
    reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::optional<CaptureMode>(CaptureMode::window));
    EXPECT_EQ(callsOf("remote:P").back(), "desiredVideo on");

    DeviceSession gone;
    gone.id = "remote:Z";
    // Here the outer result itself is empty, because the id has no live entry. Callers have to
    // test it before they read the mode.
    EXPECT_FALSE(controller->displayChoice(gone)) << "not a live session";
}

TEST_F(SenderControllerSessions, DeviceVideoOffMovesExtendToMirrorAndWaitsForEverySender) {
    defaults.setString("mode", "extend");
    build();
    connectPeer("A");
    connectPeer("B");
    // Extend cannot go on without video, so the default mode and the session's assignment move to
    // Mirror at once. The video setting itself waits until both senders have reported that their
    // capture has stopped.
    controller->setVideoEnabled(false, false);
    EXPECT_EQ(defaults.value("mode"), json("mirror"));
    EXPECT_EQ(callsOf("remote:A").back(), "stopCapture");
    EXPECT_EQ(callsOf("remote:B").back(), "stopCapture");
    EXPECT_EQ(controller->session("remote:A")->displayAssignment.mode, CaptureMode::mirror);
    EXPECT_TRUE(controller->settings().videoEnabled);
    // Two reports are outstanding. A's report leaves one, so video still counts as on; B's report
    // further down leaves none, and only then is the setting turned off, stored and sent out.
    senders.at("remote:A")->completeHeld();
    EXPECT_TRUE(controller->settings().videoEnabled) << "one sender has not reported yet";
    controller->setVideoEnabled(false, false);
    // A's last call is still the stop, so the second request neither ended the running transition
    // early nor sent A the new video state.
    EXPECT_EQ(callsOf("remote:A").back(), "stopCapture") << "a second video-off waits for the first";
    senders.at("remote:B")->completeHeld();
    EXPECT_FALSE(controller->settings().videoEnabled);
    EXPECT_EQ(defaults.value("videoEnabled"), json(false));
    EXPECT_EQ(callsOf("remote:B").back(), "desiredVideo off");
    EXPECT_EQ(sendersMadeFor("remote:A"), 1u) << "the move to Mirror rebuilds nothing";
}

TEST_F(SenderControllerSessions, VideoOnDuringATransitionVoidsItsCompletions) {
    defaults.setString("mode", "extend");
    build();
    connectPeer("A");
    controller->setVideoEnabled(false, false);
    controller->setVideoEnabled(true, false);
    // This report belongs to the transition that the line before gave up. A is the only sender, so
    // if the report still counted it would complete the transition and turn video off against the
    // user's last choice.
    senders.at("remote:A")->completeHeld();
    EXPECT_TRUE(controller->settings().videoEnabled);
    EXPECT_EQ(callsOf("remote:A").back(), "desiredVideo on");
}

TEST_F(SenderControllerSessions, VideoOffWithoutWaitingTurnsOffAtOnce) {
    struct Case {
        bool preserve;
        bool physical;
        const char* mode;
    } cases[] = {{true, true, "extend"}, {false, false, "mirror"}};
    // Neither row waits for a sender: no held completion is released in the loop, yet the setting
    // is off straight after the call. The first row asks to preserve the mode and so keeps Extend;
    // the second has no physical display and is in Mirror from the start.
    for (const auto& c : cases) {
        calls.clear();
        defaults.setString("mode", c.mode);
        // The first pass leaves a stored false behind. Were it kept, the second controller would
        // start with video off and the check would pass without testing anything.
        defaults.remove("videoEnabled");
        physicalDisplay = c.physical;
        build();
        connectPeer("A");
        controller->setVideoEnabled(false, c.preserve);
        EXPECT_FALSE(controller->settings().videoEnabled) << c.mode;
        EXPECT_EQ(defaults.value("mode"), json(c.mode)) << "the mode is kept";
        // The controller has to go before the next pass changes the stored values, so that the
        // next build() starts from those values alone.
        controller.reset();
    }
}

TEST_F(SenderControllerSessions, AllowInputChangesReachEverySender) {
    build();
    connectPeer("A");
    // Input is allowed when nothing is stored, so this sets the value it already has, and the
    // sender's calls stay as they were after the connect.
    controller->setAllowInput(true);
    EXPECT_EQ(callsOf("remote:A"), (Calls{"start", "lockScreenPermit 0 allowed"})) << "unchanged: nothing happens";
    controller->setAllowInput(false);
    // Switching off sends the reset first and then the new state. The comparison covers the order
    // as well as the calls.
    EXPECT_EQ(callsOf("remote:A"), (Calls{"start", "lockScreenPermit 0 allowed", "inputReset", "allowInputState"}));
    controller->setAllowInput(true);
    EXPECT_EQ(callsOf("remote:A").back(), "allowInputState");
    EXPECT_EQ(defaults.value("allowInput"), json(true));
}

TEST_F(SenderControllerSessions, KeepAvailableHoldsOneBlock) {
    defaults.setBool("keepMacAvailable", true);
    build();
    EXPECT_TRUE(controller->keepHostAvailableActive());
    controller->applyKeepHostAvailable();
    controller->applyKeepHostAvailable();
    // Start-up has already taken the block, and the two further applies find it held. The count
    // stays at one, so a single switch to off is enough to release it.
    EXPECT_EQ(blocksTaken, 1);
    controller->setKeepHostAvailableRequested(false);
    EXPECT_FALSE(controller->keepHostAvailableActive());
    EXPECT_EQ(controller->keepAvailableAssertion().assertionID(), std::nullopt);
    EXPECT_EQ(defaults.value("keepMacAvailable"), json(false));
}

// The privacy shield hears of every welcomed device with its kind of route (afar or on the local link), and of the devices whose
// sessions are left after each change of the list.
TEST_F(SenderControllerSessions, ThePrivacyShieldHearsOfWelcomesAndOfTheDevicesLeft) {
    std::vector<std::pair<std::string, bool>> welcomed;
    std::vector<std::set<std::string>> live;
    moreServices = [&](SenderController::Services& services) {
        services.deviceWelcomed = [&](const std::string& peer, bool remote) { welcomed.emplace_back(peer, remote); };
        services.livePeersChanged = [&](const std::set<std::string>& peers) { live.push_back(peers); };
    };
    build();
    auto first = connectPeer("P");
    reports_.at("remote:P").welcomed();
    ASSERT_TRUE(controller->connect({WifiTarget{receiverResult("Tab Q", "Q")}, "install:Q",
                                     controller->autoConnectPolicy().replaceAttempt("install:Q")}));
    // The device's name has to be known before the welcome, since the shield is told which peer it
    // is. The session is reached under its link key "wifi:Tab Q", although the attempt was made
    // under "install:Q".
    reports_.at("wifi:Tab Q").authenticated("Q", "Tablet");
    reports_.at("wifi:Tab Q").welcomed();
    EXPECT_EQ(welcomed, (std::vector<std::pair<std::string, bool>>{{"P", true}, {"Q", false}}));
    ASSERT_FALSE(live.empty());
    // Only the last set is compared, because the list may be reported several times while the two
    // sessions are set up.
    EXPECT_EQ(live.back(), (std::set<std::string>{"P", "Q"}));

    controller->endSessionExplicitly(first);
    // The session is ended here, and the drain lets the posted work finish before the last
    // reported set is read.
    main.drain();
    EXPECT_EQ(live.back(), (std::set<std::string>{"Q"}));
}

}  // namespace
}  // namespace velkora::testing
