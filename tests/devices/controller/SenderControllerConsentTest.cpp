// Each device's input, lock-screen, transport and incoming-session choices, and the local user's answers
// to sessions that wait for approval.
#include "ControllerFixture.h"

#include "receiver/invitations/SessionInvitations.h"

namespace velkora::testing {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// The tests change a policy or answer an approval and then compare the calls each fake sender
// received, in order, with what was stored in the defaults.
class SenderControllerConsent : public ControllerFixture {
protected:
    // Builds the approval the local user would answer, tied to the session by its invitation id.
    // The session must already know its device, because deviceID is dereferenced without a check.
    PendingSessionApproval approvalFor(const std::shared_ptr<DeviceSession>& session, const std::string& mode = "mirror") {
        PendingSessionApproval approval;
        approval.id = session->invitation.id;
        approval.peerID = *session->deviceID;
        approval.mode = mode;
        return approval;
    }
};

// Giving one device more rights is refused while any device controls this computer, here Q while P
// is being changed. Otherwise whoever holds the input could use it to grant such rights.
TEST_F(SenderControllerConsent, AlwaysAllowIsRefusedWhileADeviceHoldsInput) {
    build();
    connectPeer("P");
    connectPeer("Q");
    senders.at("remote:Q")->inputGrant = true;
    // A refusal returns false and leaves the defaults untouched, so the setting and what is stored
    // agree.
    EXPECT_FALSE(controller->setPeerInputPolicy(PeerInputRequestPolicy::alwaysAllow, "P"));
    EXPECT_FALSE(defaults.contains("receiverInputAuthorization.v2"));
    // Taking rights away goes through even while Q holds input.
    EXPECT_TRUE(controller->setPeerInputPolicy(PeerInputRequestPolicy::neverAllow, "P"));
    EXPECT_EQ(defaults.value("receiverInputAuthorization.v2"), (json{{"P", "neverAllow"}}));
    // Q's grant is still set, but with input switched off it has no effect, so it no longer stands
    // in the way.
    controller->setAllowInput(false);
    EXPECT_TRUE(controller->setPeerInputPolicy(PeerInputRequestPolicy::alwaysAllow, "P")) << "no effective input with input off";
    EXPECT_EQ(defaults.value("receiverInputAuthorization.v2"), (json{{"P", "alwaysAllow"}}));
    // Asking is the default, so choosing it removes the peer's entry. The dictionary itself stays,
    // as an empty object.
    EXPECT_TRUE(controller->setPeerInputPolicy(PeerInputRequestPolicy::ask, "P"));
    EXPECT_EQ(defaults.value("receiverInputAuthorization.v2"), json::object());
}

// In the recorded calls the number is the input policy: 0 for ask, 1 for always allow, 2 for never
// allow. The word after it says whether the lock screen may be controlled. A new session is sent
// this permit once at the start.
TEST_F(SenderControllerConsent, ThePermitReachesEverySessionOfThePeerOnly) {
    build();
    connectPeer("P");
    // A receiver on the local link that turns out to be P in its hello: a second session of P.
    controller->connect({WifiTarget{receiverResult("Tab", std::nullopt)}, "wifi:Tab", controller->autoConnectPolicy().replaceAttempt("wifi:Tab")});
    // Until this report the session was known by its local name alone. Its key stays "wifi:Tab",
    // so the sessions of a peer have to be found by device and not by key.
    reports_.at("wifi:Tab").authenticated("P", "Tablet");
    connectPeer("Q");
    defaults.set("receiverLockScreenControl.v1", json{{"Q", false}});
    ASSERT_TRUE(controller->setPeerInputPolicy(PeerInputRequestPolicy::alwaysAllow, "P"));
    EXPECT_EQ(callsOf("remote:P").back(), "lockScreenPermit 1 allowed") << "no lock-screen entry: allowed";
    EXPECT_EQ(callsOf("wifi:Tab").back(), "lockScreenPermit 1 allowed");
    // Q has heard nothing since its first permit, although its lock-screen entry changed: writing
    // the defaults directly sends no permit.
    EXPECT_EQ(callsOf("remote:Q"), (Calls{"start", "lockScreenPermit 0 allowed"}));
    // "sometimes" is not a known policy. This value also no longer contains P, which is why P
    // reads as ask at the end.
    defaults.set("receiverInputAuthorization.v2", json{{"Q", "sometimes"}});
    ASSERT_TRUE(controller->setPeerInputPolicy(PeerInputRequestPolicy::neverAllow, "Q"));
    // The permit combines both settings: 2 comes from the policy just set, and "refused" from the
    // lock-screen entry written earlier.
    EXPECT_EQ(callsOf("remote:Q").back(), "lockScreenPermit 2 refused");
    EXPECT_EQ(peerpolicy::inputPolicy(defaults, "P"), PeerInputRequestPolicy::ask) << "a malformed dictionary was replaced";
}

// Control of the lock screen is allowed by default, so off alone is stored. Each accepted change
// sends the peer's sessions a full permit, even if the stored value stays the same.
TEST_F(SenderControllerConsent, LockScreenControlIsStoredAndSentToThePeersSessions) {
    build();
    connectPeer("P");
    connectPeer("Q");
    // Written past the controller, so the running session has not been told. The next permit it
    // gets, for whatever reason, must carry the 2.
    defaults.set("receiverInputAuthorization.v2", json{{"P", "neverAllow"}});
    EXPECT_TRUE(controller->setLockScreenControl(true, "P"));
    EXPECT_FALSE(defaults.contains("receiverLockScreenControl.v1")) << "on is the default: nothing written";
    EXPECT_EQ(callsOf("remote:P").back(), "lockScreenPermit 2 allowed") << "the live session still hears it";

    EXPECT_TRUE(controller->setLockScreenControl(false, "P"));
    EXPECT_EQ(defaults.value("receiverLockScreenControl.v1"), (json{{"P", false}}));
    EXPECT_EQ(callsOf("remote:P").back(), "lockScreenPermit 2 refused");
    EXPECT_EQ(callsOf("remote:Q"), (Calls{"start", "lockScreenPermit 0 allowed"})) << "another device's session hears nothing";

    // Turning it back on widens what a device may do, which waits while one controls this computer.
    senders.at("remote:Q")->inputGrant = true;
    // The number of calls is kept because the last call alone could not show that an equal permit
    // had been sent a second time.
    size_t sent = callsOf("remote:P").size();
    EXPECT_FALSE(controller->setLockScreenControl(true, "P"));
    EXPECT_EQ(defaults.value("receiverLockScreenControl.v1"), (json{{"P", false}}));
    EXPECT_EQ(callsOf("remote:P").size(), sent);
    // Q is the device holding input here, and its own rights can still be cut.
    EXPECT_TRUE(controller->setLockScreenControl(false, "Q")) << "narrowing always goes through";
    EXPECT_EQ(defaults.value("receiverLockScreenControl.v1"), (json{{"P", false}, {"Q", false}}));
    EXPECT_EQ(callsOf("remote:Q").back(), "lockScreenPermit 0 refused");

    senders.at("remote:Q")->inputGrant = false;
    // The grant is gone, so the same call now succeeds. P's entry is removed, as on is the
    // default, while Q's refusal stays.
    EXPECT_TRUE(controller->setLockScreenControl(true, "P"));
    EXPECT_EQ(defaults.value("receiverLockScreenControl.v1"), (json{{"Q", false}}));
    EXPECT_EQ(callsOf("remote:P").back(), "lockScreenPermit 2 allowed");
}

// The choice is kept under one key per device and sent to each of its sessions. Choosing QUIC
// needs a sign that the device speaks it: a discovery hint, or QUIC already being its stored
// choice.
TEST_F(SenderControllerConsent, QUICIsChosenOnlyForADeviceKnownToSpeakItAndReachesItsLiveSessions) {
    QUICDiscoveryHintStore hints;
    moreServices = [&](SenderController::Services& s) { s.quicHints = &hints; };
    build();
    connectPeer("P");
    controller->connect({WifiTarget{receiverResult("Tab", std::nullopt)}, "wifi:Tab", controller->autoConnectPolicy().replaceAttempt("wifi:Tab")});
    reports_.at("wifi:Tab").authenticated("P", "Tablet");
    // Still dialling: the session knows its device only by the peer it was aimed at.
    ASSERT_TRUE(controller->connect({RemoteTarget{"R"}, "install:R", controller->autoConnectPolicy().replaceAttempt("install:R")}));
    connectPeer("Q");
    // The latest call is enough to tell whether a session heard of a change: until the first
    // change it is still the permit from the start.
    auto last = [&](const std::string& key) { return callsOf(key).back(); };

    // The refused choice is neither stored nor sent, so a session is not told to use a transport
    // its device may not have.
    controller->setTransportPreference(NetworkTransportPreference::quic, "P");
    EXPECT_FALSE(defaults.contains("networkTransportPreference.v1.P")) << "no capability, no hint";
    EXPECT_EQ(last("remote:P"), "lockScreenPermit 0 allowed");

    // TCP needs no such sign, so it is stored at once and reaches both sessions of P.
    controller->setTransportPreference(NetworkTransportPreference::tcp, "P");
    EXPECT_EQ(defaults.value("networkTransportPreference.v1.P"), json("tcp"));
    EXPECT_EQ(last("remote:P"), "transportPreference tcp");
    EXPECT_EQ(last("wifi:Tab"), "transportPreference tcp") << "the device named itself P in its hello";
    EXPECT_EQ(last("remote:Q"), "lockScreenPermit 0 allowed");

    // The hint now names P as a device that speaks QUIC, so the choice refused above is accepted.
    hints.replaceHints({{QUICDiscoveryHint{"P", 1}, ConnectionEndpoint::hostPort("192.0.2.7", 9002)}});
    controller->setTransportPreference(NetworkTransportPreference::quic, "P");
    EXPECT_EQ(defaults.value("networkTransportPreference.v1.P"), json("quic"));
    EXPECT_EQ(last("remote:P"), "transportPreference quic");
    // Hints come and go with the network. Without the stored choice as a second sign, confirming
    // the same setting would fail as soon as the hint had gone.
    hints.replaceHints({});
    controller->setTransportPreference(NetworkTransportPreference::quic, "P");
    EXPECT_EQ(defaults.value("networkTransportPreference.v1.P"), json("quic")) << "a device already on QUIC keeps it";
    // Automatic is the default and removes the key, but the sessions still have to be told, or
    // they would stay on the earlier choice.
    controller->setTransportPreference(NetworkTransportPreference::automatic, "P");
    EXPECT_FALSE(defaults.contains("networkTransportPreference.v1.P"));
    EXPECT_EQ(last("wifi:Tab"), "transportPreference auto");

    // R has not sent a hello yet, so its session is found by the peer it was aimed at. P's
    // sessions keep their own setting.
    controller->setTransportPreference(NetworkTransportPreference::tcp, "R");
    EXPECT_EQ(last("remote:R"), "transportPreference tcp");
    EXPECT_EQ(last("remote:P"), "transportPreference auto");
}

// P was not pinned, so it counts as revoked by the time the answer comes. Allowing it must then
// act as a refusal.
TEST_F(SenderControllerConsent, AnswersForEndedOrRevokedSessionsAreRefusals) {
    build();
    auto session = connectPeer("P", false);
    auto approval = approvalFor(session);
    ::testing::internal::CaptureStdout();
    controller->answerSessionApproval(approval, SenderApprovalDecision::allowMirror);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The log shortens identifiers.
    EXPECT_NE(out.find("sessionInvite: late answer for revoked peer P ignored id=" + approval.id.substr(0, 8)), std::string::npos) << out;
    // The refusal goes out before the disconnect, because after it there would be no connection
    // left to carry it.
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed", "refuse", "disconnect"}));
    // The session is taken out of the controller by work queued on the main loop, so it has to run
    // before the lookup below.
    main.drain();
    EXPECT_EQ(controller->session("remote:P"), nullptr);
    EXPECT_TRUE(controller->autoReconnectSuppressed("P"));

    ::testing::internal::CaptureStdout();
    // The same approval is answered again. Its session is gone, so the answer finds nothing to act
    // on and is just logged.
    controller->answerSessionApproval(approval, SenderApprovalDecision::allowMirror);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sessionInvite: approval for ended session ignored id=" + approval.id.substr(0, 8)), std::string::npos) << out;
}

// The answer has two halves with different fates. This one session is approved, but the lasting
// permission is not stored, since another device holds input and may be the one that pressed the
// button.
TEST_F(SenderControllerConsent, AllowPermanentlyWhileADeviceHoldsInputAllowsWithoutStoring) {
    // Both peers are pinned, or the answer would be treated as one for a revoked peer and refused.
    pinned = {"P", "Q"};
    build();
    auto session = connectPeer("P", false);
    connectPeer("Q");
    senders.at("remote:Q")->inputGrant = true;
    ::testing::internal::CaptureStdout();
    controller->answerSessionApproval(approvalFor(session), SenderApprovalDecision::allowPermanently);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sessionInvite: refused to persist Always Allow for peer P \u2014 a session has effective input"), std::string::npos);
    EXPECT_FALSE(defaults.contains("incomingSessionPeerPolicy.v1"));
    EXPECT_EQ(callsOf("remote:P").back(), "approve");
    EXPECT_FALSE(session->awaitingLocalApproval);
}

TEST_F(SenderControllerConsent, RejectPermanentlyBlocksThePeerAndEndsTheSession) {
    pinned = {"P"};
    build();
    auto session = connectPeer("P", false);
    // The block is stored for later requests, and the waiting session is also refused and
    // disconnected.
    controller->answerSessionApproval(approvalFor(session), SenderApprovalDecision::rejectPermanently);
    EXPECT_EQ(defaults.value("incomingSessionPeerPolicy.v1"), (json{{"P", "blocked"}}));
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed", "refuse", "disconnect"}));
    main.drain();
    EXPECT_EQ(controller->session("remote:P"), nullptr);
}

// Two sessions belong to the same device here, and who started them decides: the one P asked for
// ends, the one this computer opened stays. Blocking concerns incoming sessions and does not
// forbid dialling the device.
TEST_F(SenderControllerConsent, BlockingADeviceEndsTheSessionsItStartedAndDropsItsApprovals) {
    pinned = {"P", "Q"};
    moreServices = [this](SenderController::Services& s) { listPinnedAsTablets(s); };
    build();
    // P's own request for a session, which waits for the owner.
    SenderController::ConnectAttempt asked{RemoteTarget{"P"}, "install:P", controller->autoConnectPolicy().replaceAttempt("install:P")};
    // These two fields make the attempt P's own request that waits for an answer. The attempts
    // without them count as started by this computer.
    asked.initiator = SessionRole::receiver;
    asked.needsApproval = true;
    ASSERT_TRUE(controller->connect(asked));
    reports_.at("remote:P").authenticated("P", "Tablet P");
    auto theirs = controller->session("remote:P");
    ASSERT_TRUE(theirs && theirs->awaitingLocalApproval);
    // This computer's own session to a receiver on the local link that turns out to be P in its hello.
    controller->connect({WifiTarget{receiverResult("Tab", std::nullopt)}, "wifi:Tab", controller->autoConnectPolicy().replaceAttempt("wifi:Tab")});
    reports_.at("wifi:Tab").authenticated("P", "Tablet");
    auto ours = controller->session("wifi:Tab");
    ASSERT_TRUE(ours);
    auto other = connectPeer("Q");
    // One approval is waiting, that of the session P started; neither the session opened here nor
    // Q's adds one.
    ASSERT_EQ(controller->sessionApprovalPrompt()->approvals().size(), 1u);

    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(controller->setIncomingSessionPolicy(IncomingSessionPeerPolicy::blocked, "P"));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("sessionInvite: peer P blocked \u2014 ending its session remote:P"), std::string::npos) << out;
    EXPECT_EQ(out.find("ending its session wifi:Tab"), std::string::npos) << out;
    EXPECT_TRUE(controller->sessionApprovalPrompt()->approvals().empty()) << "P's waiting approval is dropped at once";
    // The same two calls as for a rejected session, in the same order: the refusal has to leave
    // before the connection closes.
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed", "refuse", "disconnect"}))
        << "its invitation is cancelled on the wire";
    main.drain();
    EXPECT_EQ(controller->session("remote:P"), nullptr);
    // Comparing the pointers also shows that the session was not torn down and built anew under
    // the same key.
    EXPECT_EQ(controller->session("wifi:Tab"), ours) << "the session this computer started stays";
    EXPECT_EQ(callsOf("wifi:Tab"), (Calls{"start", "lockScreenPermit 0 allowed"}));
    EXPECT_EQ(controller->session("remote:Q"), other);
    EXPECT_EQ(defaults.value("incomingSessionPeerPolicy.v1"), (json{{"P", "blocked"}}));
}

// The session was set up for mirroring, and a running one is not switched over. Allowing Extend
// replaces it with a new session in that mode, which has the consent already.
TEST_F(SenderControllerConsent, AllowingAnotherModeRebuildsTheSessionInIt) {
    pinned = {"P"};
    build();
    auto session = connectPeer("P", false);
    controller->answerSessionApproval(approvalFor(session, "extend"), SenderApprovalDecision::allowExtend);
    EXPECT_EQ(callsOf("remote:P"), (Calls{"start", "lockScreenPermit 0 allowed"})) << "the approval goes with the rebuilt session";
    // The new session is made by queued work, so the second sender exists once the queue has run.
    main.drain();
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u);
    EXPECT_EQ(made_.back().assignment.mode, CaptureMode::extend);
    // Without this the owner would be asked again for what was just allowed.
    EXPECT_FALSE(made_.back().needsSenderApproval);

    auto rebuilt = controller->session("remote:P");
    // The rebuilt session is a new connection and has to identify its device again before an
    // answer can be given for it.
    reports_.at("remote:P").authenticated("P", "Tablet");
    controller->answerSessionApproval(approvalFor(rebuilt, "extend"), SenderApprovalDecision::allowExtend);
    EXPECT_EQ(callsOf("remote:P").back(), "approve") << "already in Extend: approved at once";
}

// Extend needs video. With video off the answer still admits the session, but it stays in mirror
// mode and is not rebuilt, which would otherwise end a session for a mode it could not have.
TEST_F(SenderControllerConsent, ExtendCannotBeAllowedWhileVideoIsOff) {
    pinned = {"P"};
    defaults.setBool("videoEnabled", false);
    build();
    auto session = connectPeer("P", false);
    controller->answerSessionApproval(approvalFor(session), SenderApprovalDecision::allowExtend);
    EXPECT_EQ(callsOf("remote:P").back(), "approve");
    EXPECT_EQ(session->displayAssignment.mode, CaptureMode::mirror);
    main.drain();
    EXPECT_EQ(sendersMadeFor("remote:P"), 1u);
}

// A request without a stored policy opens the panel, and the question lives as long as both the
// request and its session. If either ends first, the question must go too, or the owner could
// grant control to nobody.
TEST_F(SenderControllerConsent, ADeviceAskingForControlIsPutToTheOwnerUntilItsSessionEnds) {
    int panels = 0;
    moreServices = [&](SenderController::Services& s) {
        s.showControlRequestPanel = [&](const std::shared_ptr<InputControlRequestPromptModel>& prompt) {
            // The panel gets the controller's own model, so an answer given in it reaches the
            // controller and not a copy.
            EXPECT_EQ(prompt, controller->inputControlPrompt());
            ++panels;
        };
    };
    build();
    connectPeer("P");
    std::vector<InputRequestAnswer> replies;
    // True asks for control and false withdraws the request; what the controller answers is added
    // to replies.
    reports_.at("remote:P").asksForInput(true, replies);
    EXPECT_EQ(panels, 1);
    ASSERT_TRUE(controller->inputControlPrompt()->pending());
    EXPECT_EQ(controller->inputControlPrompt()->pending()->peerID, "P");
    EXPECT_EQ(controller->inputControlPrompt()->pending()->id, "remote:P");
    // "requesting" is an interim answer: it tells the device that the owner is being asked, not
    // that control was granted.
    EXPECT_EQ(replies, std::vector{InputRequestAnswer::requesting});

    reports_.at("remote:P").asksForInput(false, replies);
    EXPECT_FALSE(controller->inputControlPrompt()->pending()) << "the withdrawn request's question ends";
    reports_.at("remote:P").asksForInput(true, replies);
    EXPECT_EQ(panels, 2);
    // Closing takes the session away at once here, without draining the queue.
    reports_.at("remote:P").handlers.sink.onPeerClosed();
    ASSERT_EQ(controller->session("remote:P"), nullptr);
    EXPECT_FALSE(controller->inputControlPrompt()->pending()) << "the ended session's question ends";
    // Two requests and two interim answers: neither the withdrawal nor the end of the session sent
    // a further reply.
    EXPECT_EQ(replies, (std::vector{InputRequestAnswer::requesting, InputRequestAnswer::requesting}));
}

// While another login session is in front, even an always-allowed device is turned down, and
// without asking the owner. The refusal holds for that one request; the stored policy stays.
TEST_F(SenderControllerConsent, NoDeviceIsGrantedControlWhileThisLoginSessionIsSwitchedOut) {
    LoginSessionConsole console(true);
    moreServices = [&](SenderController::Services& s) { s.console = &console; };
    peerpolicy::storeInputPolicy(defaults, "P", PeerInputRequestPolicy::alwaysAllow);
    build();
    connectPeer("P");
    std::vector<InputRequestAnswer> replies;
    controller->loginSessionChanged(false);
    reports_.at("remote:P").asksForInput(true, replies);
    EXPECT_EQ(replies, std::vector{InputRequestAnswer::notAllowed});
    controller->loginSessionChanged(true);
    // The same request now gets "grant" directly, with no "requesting" before it, because the
    // stored policy answers for the owner.
    reports_.at("remote:P").asksForInput(true, replies);
    EXPECT_EQ(replies, (std::vector{InputRequestAnswer::notAllowed, InputRequestAnswer::grant}));
}

// The panel follows the same rule as setting the policy directly. The owner's answer counts for
// this request, but the lasting part is dropped while Q holds input.
TEST_F(SenderControllerConsent, AlwaysAllowingADeviceInThePanelGrantsItButStoresNothingWhileAnotherHoldsInput) {
    build();
    connectPeer("P");
    connectPeer("Q");
    senders.at("remote:Q")->inputGrant = true;
    std::vector<InputRequestAnswer> replies;
    reports_.at("remote:P").asksForInput(true, replies);
    // P first got "requesting" and now gets "grant", while its policy still reads as ask, so its
    // next request will be put to the owner again.
    controller->inputControlPrompt()->resolve(InputControlRequestDecision::alwaysAllowDevice, "userDecision");
    EXPECT_EQ(replies, (std::vector{InputRequestAnswer::requesting, InputRequestAnswer::grant}));
    EXPECT_EQ(peerpolicy::inputPolicy(defaults, "P"), PeerInputRequestPolicy::ask);

    // Nobody holds input any more. Refusing for good would be stored in any case, as it takes
    // rights away.
    senders.at("remote:Q")->inputGrant = false;
    reports_.at("remote:Q").asksForInput(true, replies);
    controller->inputControlPrompt()->resolve(InputControlRequestDecision::neverAllowRequests, "userDecision");
    EXPECT_EQ(peerpolicy::inputPolicy(defaults, "Q"), PeerInputRequestPolicy::neverAllow);
    // The 2 is the new input policy. Lock-screen control stays allowed, since the two settings are
    // kept apart.
    EXPECT_EQ(callsOf("remote:Q").back(), "lockScreenPermit 2 allowed") << "the live session learns the new policy";
}

}  // namespace
}  // namespace velkora::testing
