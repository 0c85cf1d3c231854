// Automatic connection over the receivers the browser sees (debounce, which candidates connect and what
// each refusal logs, suppression after a Disconnect), the Connect press, the device rows and the default
// display-mode choice.
#include "ControllerFixture.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

class AutoConnect : public ControllerFixture {
protected:
    // A controller that remembers the receivers in `known`.
    void buildKnowing(std::vector<std::string> known) {
        // The list is stored before the controller is built, so it is in place for the very first
        // pass.
        defaults.set("knownReceiverIdentifiers", nlohmann::json(known));
        build();
    }
    // The browser reports `results`, and the planned pass runs.
    void see(std::vector<BrowseResult> results) {
        // The results plan a pass on the main scheduler, and moving the clock by exactly the
        // debounce is enough to run it.
        controller->handleBrowseResults(std::move(results));
        main.advance(SenderController::kAutoConnectDebounce);
    }
};

TEST_F(AutoConnect, ABurstOfTriggersRunsOnePassHalfASecondAfterTheLast) {
    buildKnowing({"install:P"});
    controller->handleBrowseResults({receiverResult("Tab", "P")});
    // The first trigger alone would run a pass at 500 ms. The second, at 300 ms, moves that to 800
    // ms, so at 799 ms there is still no pass and no sender, and one millisecond later there is
    // one of each.
    main.advance(300ms);
    controller->scheduleAutoConnect();
    main.advance(499ms);
    EXPECT_EQ(autoConnectPasses, 0);
    EXPECT_TRUE(made_.empty());
    main.advance(1ms);
    EXPECT_EQ(autoConnectPasses, 1);
    ASSERT_EQ(made_.size(), 1u);
    // The session is keyed by the service name "Tab", while the receiver is remembered under its
    // id as "install:P". Both spellings are used throughout these tests.
    EXPECT_EQ(made_[0].sessionID, "wifi:Tab");
    EXPECT_EQ(made_[0].invitation.intent, SessionInvitationIntent::automatic);
    // A pass that has run does not plan another by itself.
    main.advance(5s);
    EXPECT_EQ(autoConnectPasses, 1);
}

TEST_F(AutoConnect, OnlyRememberedReceiversConnectAndEachRefusalSaysWhy) {
    // The three flags are stored or applied before the browser reports anything. connects says
    // whether a sender is made, and line is the refusal that must appear in the output.
    struct Row {
        const char* name;
        std::vector<std::string> known;
        bool autoReconnect;
        bool pairing;
        bool autostart;
        bool connects;
        std::string line;  // empty: no line of these three
    };
    const Row rows[] = {
        {"remembered", {"install:P"}, true, false, true, true, ""},
        {"remembered by its session key", {"wifi:Tab"}, true, false, true, true, ""},
        {"not remembered", {"install:Q"}, true, false, true, false, ""},
        {"auto-reconnect off", {"install:P"}, false, false, true, false,
         "reconnectPolicy: automaticAttempt suppressed reason=disabled peer=install:P"},
        {"being paired", {"install:P"}, true, true, true, false, "pairDebug: media auto-connect suppressed reason=pairingInProgress"},
        {"automatic connection off for the run", {"install:P"}, true, false, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        defaults.setBool("autoReconnectEnabled", row.autoReconnect);
        defaults.setBool("autostart", row.autostart);
        buildKnowing(row.known);
        // The set of devices being paired belongs to the controller's policy, so it can be filled
        // only after the controller is built.
        if (row.pairing) controller->autoConnectPolicy().pairingIdentifiers.insert("install:P");
        made_.clear();
        ::testing::internal::CaptureStdout();
        see({receiverResult("Tab", "P")});
        std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(made_.size(), row.connects ? 1u : 0u);
        for (const char* line : {"reconnectPolicy: automaticAttempt", "pairDebug: media auto-connect", "autoConnect skipped"}) {
            // A prefix is expected only when the row's own line contains it. With auto-reconnect
            // off the first prefix must appear and the other two must not; a row with an empty
            // line expects none of the three, even where nothing connects.
            bool expected = !row.line.empty() && row.line.find(line) != std::string::npos;
            EXPECT_EQ(out.find(line) != std::string::npos, expected) << line << " in\n" << out;
        }
        if (!row.line.empty()) EXPECT_NE(out.find(row.line), std::string::npos) << out;
        controller.reset();
    }
}

// Cables first, then the local link, then paired peers afar, each group in the order of its session keys.
TEST_F(AutoConnect, CandidatesComeInRouteOrderThenByKey) {
    moreServices = [](SenderController::Services& s) {
        // The cables are listed as B then A, so the expected A then B shows that the keys are
        // sorted and the listing order is not simply kept.
        s.usbDevices = [] { return std::vector<UsbmuxDevice>{{1, "B", std::nullopt}, {2, "A", std::nullopt}}; };
        // P is listed twice (an address hint and a reported address); Q has an address but no pin, R a
        // pin but no address.
        s.remoteEndpointPeers = [] { return std::vector<std::string>{"Q", "P", "R", "P"}; };
        s.hasRemoteEndpoint = [](const std::string& peer) { return peer != "R"; };
    };
    // A distant peer needs both a pin and an address. P has both, Q lacks the pin and R lacks the
    // address.
    pinned = {"P", "R"};
    build();
    BrowseResult noService;
    // A result without a service still becomes a candidate, under the key "wifi:unknown", which
    // sorts after "wifi:Kitchen".
    noService.txt = TxtRecord{{"id", "Z"}};
    controller->setDiscovered({receiverResult("Kitchen", "K"), noService});
    std::vector<std::string> keys;
    for (const auto& candidate : controller->remoteAutoConnectTargets()) keys.push_back(sessionKey(candidate.target));
    // P is listed twice by the service but may appear once here, or one pass would have two
    // candidates for the same session key.
    EXPECT_EQ(keys, (std::vector<std::string>{"usb:A", "usb:B", "wifi:Kitchen", "wifi:unknown", "remote:P"}));
}

TEST_F(AutoConnect, ADisconnectedDeviceIsHeldBackUntilItLeavesOrIsConnectedByHand) {
    buildKnowing({"install:P"});
    see({receiverResult("Tab", "P")});
    auto session = controller->session("wifi:Tab");
    ASSERT_TRUE(session);
    reports_.at("wifi:Tab").authenticated("P", "Tablet");

    ::testing::internal::CaptureStdout();
    controller->endSessionExplicitly(session);
    // Whatever the ending left queued runs before the browser reports the device again.
    main.drain();
    see({receiverResult("Tab", "P")});
    see({receiverResult("Tab", "P")});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("connectDebug: explicitDisconnect peer=install:P"), std::string::npos) << out;
    EXPECT_NE(out.find("connectDebug: reconnectSuppressed peer=install:P"), std::string::npos) << out;
    const std::string skipped = "connectDebug: autoConnect skipped suppressed peer=install:P";
    auto first = out.find(skipped);
    ASSERT_NE(first, std::string::npos) << out;
    // The search resumes one character past the first match, so a single line cannot satisfy both
    // checks. Two passes ran, and each must say that it skipped the device.
    EXPECT_NE(out.find(skipped, first + 1), std::string::npos) << "on every pass";
    EXPECT_EQ(controller->session("wifi:Tab"), nullptr);
    // The one sender is from before the Disconnect; neither later pass made another.
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 1u);

    // Gone from the link once: the suppression lapses, and its return connects it again.
    see({});
    // The empty report before this one is what counts as leaving. Without it the device would
    // still be held back, as in the two passes above.
    see({receiverResult("Tab", "P")});
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 2u);

    // A Connect press after a Disconnect lifts the suppression and says so.
    controller->endSessionExplicitly(controller->session("wifi:Tab"));
    main.drain();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(controller->connectExplicitly(WifiTarget{receiverResult("Tab", "P")}));
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("connectDebug: explicitConnectClearedSuppression peer=install:P"), std::string::npos) << out;
    // The press makes the third sender right away, with no debounce to wait for, and its intent is
    // manual where a pass gives automatic.
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 3u);
    EXPECT_EQ(made_.back().invitation.intent, SessionInvitationIntent::manual);
}

TEST_F(AutoConnect, APairedPeerWithASavedAddressIsDialledFromAfarOnlyWhenTheLinkDoesNotShowIt) {
    pinned = {"P", "R"};
    moreServices = [](SenderController::Services& s) {
        // All three are remembered, so memory does not decide the outcome: R fails for want of an
        // address and U for want of a pin.
        s.remoteEndpointPeers = [] { return std::vector<std::string>{"P", "R", "U"}; };
        s.hasRemoteEndpoint = [](const std::string& peer) { return peer != "R"; };
    };
    buildKnowing({"install:P", "install:R", "install:U"});
    // An empty report still plans a pass, and that pass looks at distant peers too.
    see({});
    EXPECT_EQ(sendersMadeFor("remote:P"), 1u);
    EXPECT_EQ(sendersMadeFor("remote:R"), 0u) << "no usable address";
    EXPECT_EQ(sendersMadeFor("remote:U"), 0u) << "not paired";

    controller.reset();
    made_.clear();
    // The remembered list is still in the defaults, so a plain build is enough. Clearing made_
    // first keeps the earlier dial of remote:P out of the counts.
    build();
    see({receiverResult("Tab", "P")});
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 1u) << "the local link comes first";
    EXPECT_EQ(sendersMadeFor("remote:P"), 0u) << "the same device is not dialled twice in a pass";
}

// A device that asked to be dialled back and was being served when the program stopped is dialled again
// at the same address by the next program's first pass, as Auto-Reconnect says; a session that ended for
// good before the stop is not.
TEST_F(AutoConnect, ADeviceServedWhenTheProgramStoppedIsDialledAgainAtItsAddressByTheNextStart) {
    enum class Ending { none, disconnectedByHand, closedByDevice, givenUp, forgotten };
    struct Row {
        const char* name;
        Ending ending;
        bool autoReconnect;
        bool dialled;
        std::string line;  // empty: none asked for
    };
    const Row rows[] = {
        {"killed while serving", Ending::none, true, true, "connectDebug: autoConnect redialing served peer=install:P"},
        {"auto-reconnect off", Ending::none, false, false, "reconnectPolicy: automaticAttempt suppressed reason=disabled peer=install:P"},
        {"disconnected by the person", Ending::disconnectedByHand, true, false, ""},
        {"closed by the device", Ending::closedByDevice, true, false, ""},
        {"given up by the sender", Ending::givenUp, true, false, ""},
        {"no longer paired", Ending::forgotten, true, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // What an earlier row left in the record of served devices would otherwise be dialled in
        // this one.
        defaults.remove("servedDevices.v1");
        // The first program always runs with auto-reconnect on. The row's own setting is stored
        // only just before the restart, so it governs the redial and not the serving.
        defaults.setBool("autoReconnectEnabled", true);
        pinned = {"P"};
        made_.clear();
        buildKnowing({});
        const std::string identity = "install:P";
        // The request names the address and port that the second program must dial again, and
        // nothing else in the test supplies them.
        SenderController::ConnectAttempt request{RemoteCallbackTarget{"P", "192.0.2.9", 9001}, identity,
                                                 controller->autoConnectPolicy().replaceAttempt(identity)};
        ASSERT_TRUE(controller->connect(request));
        auto& reports = reports_.at("remote:P");
        reports.authenticated("P", "Tablet");
        reports.admitted();
        // Two endings arrive through the sender's callbacks and one through the controller. The
        // forgotten case ends no session: the pin alone is taken away, and the next start must
        // notice that.
        switch (row.ending) {
            case Ending::none: break;
            case Ending::disconnectedByHand: controller->endSessionExplicitly(controller->session("remote:P")); break;
            case Ending::closedByDevice: reports.handlers.sink.onPeerClosed(); break;
            case Ending::givenUp: reports.handlers.sink.onDisconnected(); break;
            case Ending::forgotten: pinned.clear(); break;
        }
        main.drain();
        defaults.setBool("autoReconnectEnabled", row.autoReconnect);

        // The program stops without ending the session; the next one starts.
        controller.reset();
        // Senders made by the first program are dropped here, so the count below covers the second
        // program alone.
        made_.clear();
        ::testing::internal::CaptureStdout();
        build();
        // No browse result is given, so the pass is planned by hand. The target can then come only
        // from what the first program stored.
        controller->scheduleAutoConnect();
        main.advance(SenderController::kAutoConnectDebounce);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // This check stops the test on a mismatch, because made_[0] is read next and would not
        // exist if nothing had been dialled.
        ASSERT_EQ(sendersMadeFor("remote:P"), row.dialled ? 1u : 0u) << out;
        if (row.dialled) {
            const auto* target = std::get_if<RemoteCallbackTarget>(&made_[0].target);
            ASSERT_TRUE(target);
            EXPECT_EQ(*target, (RemoteCallbackTarget{"P", "192.0.2.9", 9001}));
            EXPECT_EQ(made_[0].invitation.intent, SessionInvitationIntent::automatic);
        }
        if (!row.line.empty()) EXPECT_NE(out.find(row.line), std::string::npos) << out;
    }
}

TEST_F(AutoConnect, ConnectReplacesAnAutomaticAttemptAwaitingAdmissionButKeepsAnAdmittedSession) {
    buildKnowing({"install:P"});
    const BrowseResult tab = receiverResult("Tab", "P");
    see({tab});
    ASSERT_EQ(sendersMadeFor("wifi:Tab"), 1u);

    ::testing::internal::CaptureStdout();
    // The automatic sender has reported neither authentication nor admission yet, so the press
    // replaces it and a second sender is made with manual intent.
    EXPECT_TRUE(controller->connectExplicitly(WifiTarget{tab}));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("connectDebug: explicitConnectReplacedAutomaticAttempt session=wifi:Tab authenticated=false"),
              std::string::npos)
        << out;
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 2u);
    EXPECT_EQ(callsOf("wifi:Tab"), (std::vector<std::string>{"start"}));
    EXPECT_EQ(made_.back().invitation.intent, SessionInvitationIntent::manual);

    reports_.at("wifi:Tab").authenticated("P", "Tablet");
    // With both reports in, the same press has the opposite effect: the session is kept.
    reports_.at("wifi:Tab").admitted();
    ::testing::internal::CaptureStdout();
    // The press still returns true although it makes no sender, so the result does not tell a new
    // session from a kept one.
    EXPECT_TRUE(controller->connectExplicitly(WifiTarget{tab}));
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("connectDebug: explicitConnectKeptExistingSession session=wifi:Tab authenticated=true admitted=true"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("connectDebug: explicitConnectAbsorbedByExistingSession session=wifi:Tab"), std::string::npos) << out;
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 2u);
}

TEST_F(AutoConnect, DeviceRowsMergeBrowseResultsWithSessionsNoResultShows) {
    pinned = {"P"};
    build();
    // R is connected but no browse result shows it, so its row can come only from its session.
    connectPeer("R");
    controller->handleBrowseResults({receiverResult("Tab", "P"), receiverResult("Phone", "Q"),
                                     BrowseResult{std::nullopt, TxtRecord{{"id", "S"}}}});
    auto rows = controller->deviceEntries();
    // Three results and one session give three rows, because the result without a service name
    // gets none. Rows from the browser come first, in the order reported, and the session's row
    // follows.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "service:Tab");
    EXPECT_EQ(rows[0].routeLabel(), "Local Network") << "the controller knows no interfaces: the link's kind is unknown";
    EXPECT_EQ(controller->peerID(rows[0]), std::optional<std::string>("P"));
    EXPECT_EQ(rows[1].id, "service:Phone");
    EXPECT_EQ(controller->peerID(rows[1]), std::nullopt) << "a TXT id counts only when paired";
    EXPECT_EQ(rows[2].id, "remote:R");
    EXPECT_EQ(rows[2].name, "Remote device") << "not paired here: no label names it, and its hello gives only its kind";
    EXPECT_EQ(rows[2].routeLabel(), "");
}

TEST_F(AutoConnect, MirrorAsTheDefaultWithoutAPhysicalDisplayKeepsTheModeAndTellsEveryDevice) {
    defaults.setString("mode", "extend");
    physicalDisplay = false;
    build();
    connectPeer("P");
    connectPeer("Q");
    ::testing::internal::CaptureStdout();
    controller->handleMirrorRequest(CaptureMode::mirror);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The refused request leaves the stored choice at extend.
    EXPECT_EQ(controller->settings().mode, CaptureMode::extend);
    EXPECT_NE(out.find("routeDebug: rejected Mirror request \u2014 no usable physical display"), std::string::npos) << out;
    // The refusal shows as the last two calls, resendDisplayMode and then mirrorUnavailable, and
    // each connected device gets both.
    for (const char* key : {"remote:P", "remote:Q"})
        EXPECT_EQ(callsOf(key), (std::vector<std::string>{"start", "lockScreenPermit 0 allowed", "resendDisplayMode", "mirrorUnavailable"})) << key;

    // The same controller accepts the request once a display is there, so the check is made for
    // each request and an earlier refusal is not remembered.
    physicalDisplay = true;
    controller->handleMirrorRequest(CaptureMode::mirror);
    EXPECT_EQ(controller->settings().mode, CaptureMode::mirror);
}

}  // namespace
}  // namespace velkora::testing
