// What the controller does with a receiver's request to be dialled back.
#include "ControllerFixture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each test feeds requests to the controller and checks two things: the log, which tells why a
// request was dropped or which route was chosen, and made_, which records the senders the fixture
// was asked to make.
class SenderControllerConnectRequest : public ControllerFixture {
protected:
    // Returns what was logged while this one request was handled. GoogleTest allows one stdout
    // capture at a time, so a test must close its own capture before calling this.
    std::string handle(ConnectRequest request) {
        ::testing::internal::CaptureStdout();
        controller->handleConnectRequest(request);
        return ::testing::internal::GetCapturedStdout();
    }
    // Builds a request that did not come through the relay, with an observed source address by
    // default. Relay requests are written out in full in the tests, since they need the last field
    // true and carry no address.
    static ConnectRequest from(const std::string& peer, SessionInvitationIntent intent, std::optional<std::string> host = "192.0.2.7",
                               bool overTunnel = false) {
        return ConnectRequest{peer, intent, std::move(host), overTunnel, false};
    }
    // Matches any part of the output, so an expected line may leave out its beginning or its end.
    static bool has(const std::string& out, const std::string& line) { return out.find(line) != std::string::npos; }
};

// The limit is kept per peer and counts from the last request that got past it. The request at 0 s
// is ignored by policy but starts the five seconds, the one at 4 s is refused, and the one at 5 s
// is let through.
TEST_F(SenderControllerConnectRequest, OneRequestPerPeerInFiveSecondsEvenManual) {
    defaults.setBool("autoReconnectEnabled", false);
    build();
    auto out = handle(from("P", SessionInvitationIntent::automatic));
    EXPECT_TRUE(has(out, "routeDebug: automatic remote connect-request peer=P ignored (suppressed or Auto-Reconnect off)"));
    main.advance(4s);
    out = handle(from("P", SessionInvitationIntent::manual));
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=P ignored (rate-limited)")) << "the ignored request still counted";
    EXPECT_TRUE(made_.empty());
    // Now exactly 5 s after the first request and 1 s after the refused one. Being let through
    // shows that a refused request does not start the five seconds again.
    main.advance(1s);
    out = handle(from("P", SessionInvitationIntent::manual));
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=P intent=manual overTunnel=false viaRelay=false"));
    // The log masks all but the first number of the address, so the full target has to be checked
    // on the sender that was made.
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=P resolved via observed source 192.x.x.x")) << out;
    ASSERT_EQ(made_.size(), 1u);
    // The request brings an address without a port; the controller dials 9001 there.
    EXPECT_EQ(made_[0].target, ConnectionTarget(RemoteCallbackTarget{"P", "192.0.2.7", 9001}));
    // This computer does the dialling, but the session counts as started by the receiver, which is
    // what the consent rules for incoming sessions go by.
    EXPECT_EQ(made_[0].invitation.initiator, SessionRole::receiver);
    EXPECT_EQ(made_[0].invitation.intent, SessionInvitationIntent::manual);
    EXPECT_FALSE(made_[0].needsSenderApproval) << "automatic allow is on when absent";
}

// With automatic allow off, the answer depends on the stored policy and on the intent. Without an
// entry an automatic request is dropped and a manual one is put to the local user. A blocked peer
// is dropped even when manual, and an always-allowed one gets through without a question even when
// automatic.
TEST_F(SenderControllerConnectRequest, ThePolicyDropsOrAsksTheLocalUser) {
    defaults.setBool("incomingSessionAutomaticallyAllow", false);
    defaults.set("incomingSessionPeerPolicy.v1", json{{"B", "blocked"}, {"A", "alwaysAllow"}});
    build();
    auto out = handle(from("P", SessionInvitationIntent::automatic));
    EXPECT_TRUE(has(out, "sessionInvite: receiver request dropped peer=P reason=policy"));
    out = handle(from("B", SessionInvitationIntent::manual));
    EXPECT_TRUE(has(out, "sessionInvite: receiver request dropped peer=B reason=policy"));
    EXPECT_TRUE(made_.empty());

    handle(from("Q", SessionInvitationIntent::manual));
    ASSERT_EQ(made_.size(), 1u);
    // The sender is made at once and told to wait, so the question to the local user belongs to a
    // live session and not to a held-back request.
    EXPECT_TRUE(made_[0].needsSenderApproval);
    EXPECT_TRUE(controller->session("remote:Q")->awaitingLocalApproval);
    handle(from("A", SessionInvitationIntent::automatic));
    ASSERT_EQ(made_.size(), 2u);
    EXPECT_FALSE(made_[1].needsSenderApproval);
}

TEST_F(SenderControllerConnectRequest, RoutesAreTriedInTheOrderOfHowTheRequestCame) {
    build();
    BrowseResult tablet{ServiceInstance{"Tablet", "_brindlemoss._tcp", "local.", std::nullopt}, TxtRecord{{"id", "P"}}};
    // The other device is listed first, so taking the first result would dial the wrong one. The
    // match goes by the "id" in the TXT record.
    controller->setDiscovered({BrowseResult{ServiceInstance{"Other", "_brindlemoss._tcp", "local.", std::nullopt}, TxtRecord{{"id", "X"}}}, tablet});
    auto out = handle(from("P", SessionInvitationIntent::automatic));
    EXPECT_TRUE(has(out, "resolved via local mDNS"));
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].target, ConnectionTarget(WifiTarget{tablet}));

    // This peer is not among the discovered devices, so the observed tunnel address is what
    // remains. The log marks it as a tunnel route.
    out = handle(from("T", SessionInvitationIntent::automatic, "100.64.0.9", true));
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=T resolved via observed source 100.x.x.x (tunnel)"));
    EXPECT_EQ(made_.back().target, ConnectionTarget(RemoteCallbackTarget{"T", "100.64.0.9", 9001}));

    // The request carries no source address, so once relay and discovery have failed nothing is
    // left to dial.
    out = handle(ConnectRequest{"R", SessionInvitationIntent::automatic, std::nullopt, false, true});
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=R has no usable route")) << "no relay and no Bonjour result";
    // From here the fixture makes no senders. The route is still found and logged, and the second
    // message appears because no session could be built on it.
    refuseSenders = true;
    main.advance(5s);
    out = handle(from("P2", SessionInvitationIntent::automatic));
    EXPECT_TRUE(has(out, "resolved via observed source 192.x.x.x"));
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=P2 has no usable route")) << "a route without a transport falls through";
}

// Every step uses a new peer, because the clock stands still and a second request from the same
// one would fall under the five-second limit.
TEST_F(SenderControllerConnectRequest, ARelayKnockIsDialledBackThroughTheRelayOrFallsThrough) {
    std::vector<std::string> dialled;
    // The callbacks are kept so that the test decides when each dial ends. It can then look at the
    // state in between, while the tunnel is still being set up.
    std::vector<std::function<void(RelayDialOutcome)>> pending;
    int closed = 0;
    bool relayRuns = true;
    moreServices = [&](SenderController::Services& services) {
        services.dialRelay = [&](const std::string& peer, std::function<void(RelayDialOutcome)> done) {
            // False means that no dial was started and that done will not be called. The
            // controller then has to go on to the next route itself.
            if (!relayRuns) return false;
            dialled.push_back(peer);
            pending.push_back(std::move(done));
            return true;
        };
    };
    build();
    const ConnectRequest knock{"R", SessionInvitationIntent::manual, std::nullopt, false, true};
    handle(knock);
    ASSERT_EQ(dialled, std::vector<std::string>{"R"});
    EXPECT_TRUE(made_.empty()) << "nothing is dialled before the tunnel is there";
    ::testing::internal::CaptureStdout();
    pending[0](RelayDialOutcome{54321, [&] { ++closed; }, ""});
    auto out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=R resolved via Velkora Relay"));
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].target, ConnectionTarget(RemoteCallbackTarget{"R", "127.0.0.1", 54321}));
    // The tunnel has to stay open while the session uses it.
    EXPECT_EQ(closed, 0);

    // A failed relay dial goes on with the local network.
    BrowseResult tablet{ServiceInstance{"Tablet", "_brindlemoss._tcp", "local.", std::nullopt}, TxtRecord{{"id", "S"}}};
    controller->setDiscovered({tablet});
    handle(ConnectRequest{"S", SessionInvitationIntent::automatic, std::nullopt, false, true});
    // An assertion and not an expectation, since the next lines index into pending and would read
    // past its end.
    ASSERT_EQ(pending.size(), 2u);
    ::testing::internal::CaptureStdout();
    // No port means the dial failed. The text is logged as the reason, and the routes after the
    // relay are tried from within this callback.
    pending[1](RelayDialOutcome{std::nullopt, {}, "offline"});
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "routeDebug: Velkora Relay did not reach peer=S: offline"));
    EXPECT_TRUE(has(out, "resolved via local mDNS"));
    EXPECT_EQ(made_.back().target, ConnectionTarget(WifiTarget{tablet}));

    // A tunnel no session can use is closed; the other routes follow.
    refuseSenders = true;
    handle(ConnectRequest{"U", SessionInvitationIntent::automatic, std::nullopt, false, true});
    ASSERT_EQ(pending.size(), 3u);
    ::testing::internal::CaptureStdout();
    pending[2](RelayDialOutcome{54322, [&] { ++closed; }, ""});
    out = ::testing::internal::GetCapturedStdout();
    // The count was still 0 after the first tunnel, so this one close belongs to the tunnel that
    // got no session. Without it nobody would own that tunnel any more.
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=U has no usable route"));

    // No dial started (the relay is off): the next route at once.
    relayRuns = false;
    // Here the output of handle is enough: no callback is pending, so the fallback runs before
    // handleConnectRequest returns.
    out = handle(ConnectRequest{"V", SessionInvitationIntent::automatic, std::nullopt, false, true});
    EXPECT_TRUE(has(out, "routeDebug: remote connect-request peer=V has no usable route"));
}

// An explicit request takes the place of a session that began automatically and has not been
// admitted yet. An admitted session is left alone, since replacing it would cut off a running
// connection.
TEST_F(SenderControllerConnectRequest, AnUnadmittedAutomaticSessionIsReplacedOthersKept) {
    build();
    // False leaves the session connected but not admitted.
    auto automatic = connectPeer("P", false);
    auto out = handle(from("P", SessionInvitationIntent::manual));
    EXPECT_TRUE(has(out, "sessionInvite: replacing unadmitted automatic session for peer=P with its explicit request"));
    // The first sender made for this key is stopped, and the replacement is made with the receiver
    // as its initiator.
    EXPECT_EQ(calls["remote:P#1"].back(), "stop");
    EXPECT_EQ(made_.back().invitation.initiator, SessionRole::receiver);

    connectPeer("Q");
    main.advance(5s);
    out = handle(from("Q", SessionInvitationIntent::manual));
    EXPECT_TRUE(has(out, "connectDebug: senderStartRequested peer=Q alreadyConnecting=true"));
    // Still one sender for this peer: the request was logged but did not build a second session.
    EXPECT_EQ(sendersMadeFor("remote:Q"), 1u);
}

// The suppression is held under "install:P" while the request names just "P", so the controller
// has to connect the two forms. An automatic request respects the suppression; a manual one
// removes it.
TEST_F(SenderControllerConnectRequest, AManualRequestLiftsTheSuppressionOfTheDevice) {
    build();
    controller->autoConnectPolicy().suppressedIdentifiers.insert("install:P");
    auto out = handle(from("P", SessionInvitationIntent::automatic));
    EXPECT_TRUE(has(out, "ignored (suppressed or Auto-Reconnect off)"));
    // The ignored automatic request has started the five seconds, so the manual one has to wait
    // them out.
    main.advance(5s);
    out = handle(from("P", SessionInvitationIntent::manual));
    EXPECT_TRUE(has(out, "connectDebug: explicitConnectClearedSuppression peer=install:P"));
    EXPECT_FALSE(controller->autoReconnectSuppressed("install:P"));
    // Both identifiers of the device are stored as known, not just the one that was suppressed.
    EXPECT_EQ(defaults.value("knownReceiverIdentifiers"), json::array({"install:P", "remote:P"}));
}

// A device can also ask to be dialled through its Bonjour record, where "cr" holds a token. Browse
// results repeat while the device is on the network, so a token must be acted on once and not with
// every result.
TEST_F(SenderControllerConnectRequest, ABonjourDialTokenIsAnsweredOncePerToken) {
    build();
    BrowseResult asking{ServiceInstance{"R", "_brindlemoss._tcp", "local.", std::nullopt}, TxtRecord{{"id", "P"}, {"cr", "T"}}};
    ::testing::internal::CaptureStdout();
    controller->handleBrowseResults({asking});
    controller->handleBrowseResults({asking});
    std::string out = ::testing::internal::GetCapturedStdout();
    auto first = out.find("connectDebug: receiverConnectRequestRejected reason=untrustedPeer");
    ASSERT_NE(first, std::string::npos);
    // The offset of 20 lands inside the word already found, which begins 14 characters after
    // first. The search can therefore find a second message but not the same one again.
    EXPECT_EQ(out.find("receiverConnectRequestRejected", first + 20), std::string::npos) << "the token counts as handled";
    EXPECT_TRUE(made_.empty());

    // Pinning the peer is not enough by itself: token T has been handled, so the device has to
    // publish a new one to be answered.
    pinned = {"P"};
    asking.txt->at("cr") = "T2";
    ::testing::internal::CaptureStdout();
    controller->handleBrowseResults({asking});
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "connectDebug: receiverConnectRequestAccepted peer=P"));
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].target, ConnectionTarget(WifiTarget{asking}));
    EXPECT_EQ(made_[0].invitation.initiator, SessionRole::receiver);
    EXPECT_EQ(made_[0].invitation.intent, SessionInvitationIntent::manual);
    // Each call passes the whole list of what is visible, so repeating the same device leaves one
    // entry.
    EXPECT_EQ(controller->discovered().size(), 1u);

    // An unpinned peer that left the network leaves no token behind: its next token is answered again.
    BrowseResult stranger{ServiceInstance{"S", "_brindlemoss._tcp", "local.", std::nullopt}, TxtRecord{{"id", "S"}, {"cr", "A"}}};
    controller->handleBrowseResults({stranger});
    // An empty list means that the device has left. Its token A is forgotten, so the same token is
    // answered again below; were it remembered, the second rejection would not be logged.
    controller->handleBrowseResults({});
    ::testing::internal::CaptureStdout();
    controller->handleBrowseResults({stranger});
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "receiverConnectRequestRejected"));
}

}  // namespace
}  // namespace velkora::testing
