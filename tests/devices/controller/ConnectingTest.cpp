// One connect per road to a device: what a new session's sender is made with, which routes keep or move a
// device's session, the record following its sender's reports and hello, and a cable attached to a device
// that streams over Wi-Fi.
#include "ControllerFixture.h"
#include "support/LogWatch.h"

namespace velkora::testing {
namespace {

// Supplies the controller with the cable services that the base fixture leaves unset. The
// constructor only stores the hook; build() runs it after filling in its own services, so nothing
// here takes effect until a test calls build(). The lambdas read usb when they are called, not
// when they are stored, so a test may change the list between builds.
class Connecting : public ControllerFixture {
protected:
    Connecting() {
        moreServices = [this](SenderController::Services& s) {
            s.usbDevices = [this] { return usb; };
            s.isRelayPort = [](uint16_t port) { return port == kRelayPort; };
            // One "udid/peer" string is kept per call, so a single comparison checks how often
            // pairing was asked for and with which arguments.
            s.pairOverCable = [this](const std::string& udid, const std::string& peer) { cablePairings.push_back(udid + "/" + peer); };
        };
    }
    // Needs build() first. replaceAttempt makes this request the current attempt of its device
    // before connect sees it; a session whose attempt is not current ignores its hello, so a test
    // that skipped this step could not go on to authenticate.
    bool connectTo(const ConnectionTarget& target, bool explicitConnect = false) {
        const std::string identity = controller->identityKey(target);
        SenderController::ConnectAttempt request{target, identity, controller->autoConnectPolicy().replaceAttempt(identity)};
        request.explicitConnect = explicitConnect;
        return controller->connect(request);
    }
    // Matches substrings of the text logged since the watch was made, so a longer line that
    // contains the wanted text counts as well. Create the LogWatch after any setup whose lines
    // must not count.
    size_t count(const LogWatch& log, const std::string& line) const {
        const std::string text = log.since();
        size_t found = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
        return found;
    }

    // The one port that isRelayPort accepts. A callback target on 47001 is therefore a relay
    // route, while the same peer and address on 47002 is not.
    static constexpr uint16_t kRelayPort = 47001;
    std::vector<UsbmuxDevice> usb;
    std::vector<std::string> cablePairings;
};

TEST_F(Connecting, ANewSessionsSenderGetsItsRouteDisplaySerialAndStoredBump) {
    // The key is the prefix plus the session key, so a bump belongs to one slot. The loop below
    // changes the stored value after build() and sees it at the next connect, so it is read per
    // connect.
    defaults.setInteger("displaySerialBump.wifi:Studio iPad", 3);
    build();
    ASSERT_TRUE(connectTo(WifiTarget{receiverResult("Studio iPad", "P")}));
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].displaySerial, 802824400u);
    EXPECT_EQ(made_[0].displaySerialBump, 3u);
    EXPECT_TRUE(std::holds_alternative<SenderTransport::Tcp>(made_[0].transport.route));
    auto session = controller->session("wifi:Studio iPad");
    ASSERT_TRUE(session);
    EXPECT_EQ(session->name, "Studio iPad");
    EXPECT_EQ(session->intendedPeerID, std::optional<std::string>("P"));
    EXPECT_EQ(session->wifiServiceName, std::optional<std::string>("Studio iPad"));
    // The whole list is compared, so a new session's sender gets start and no other call before
    // the device reports anything.
    EXPECT_EQ(callsOf("wifi:Studio iPad"), std::vector<std::string>{"start"});

    // Bumps below 1 read as none, above 32 bits as the largest.
    for (auto [stored, read] : {std::pair<int64_t, uint32_t>{-4, 0u}, {int64_t{1} << 40, 4294967295u}}) {
        defaults.setInteger("displaySerialBump.wifi:Other", stored);
        ASSERT_TRUE(connectTo(WifiTarget{receiverResult("Other", std::nullopt)}));
        EXPECT_EQ(made_.back().displaySerialBump, read);
        // Both passes use the key wifi:Other. Marking the first session failed lets the second
        // connect make a sender of its own, which made_.back() then shows.
        controller->session("wifi:Other")->failed = true;
    }
}

TEST_F(Connecting, ATargetWithoutARouteMakesNoSenderAndLeavesNoAttempt) {
    usb = {{1, "U1", std::string("Tab")}, {2, "U2", std::nullopt}};
    build();
    controller->recordInstallID("U2", "Q");  // recorded, but Q is not pinned
    noRoute.insert("remote:R");
    // Each target lacks something different: the first names no device, U1 has no recorded install
    // ID, U2 has an ID without a pin so tlsFor returns nothing, and R is listed in noRoute.
    const ConnectionTarget targets[] = {UsbTarget{std::nullopt}, UsbTarget{"U1"}, UsbTarget{"U2"}, RemoteTarget{"R"}};
    for (const auto& target : targets) {
        SCOPED_TRACE(sessionKey(target));
        EXPECT_FALSE(connectTo(target, true));
        // connectTo recorded an attempt before calling connect, so a refused connect has to take
        // it out again. The check fails if the attempt is left behind.
        EXPECT_FALSE(controller->autoConnectPolicy().attempts.contains(controller->identityKey(target)));
    }
    EXPECT_TRUE(made_.empty());
    EXPECT_TRUE(controller->sessions().empty());
}

TEST_F(Connecting, ADevicesSessionMovesOnlyToAStrictlyBetterRoute) {
    // One row is a first connect, the route its sender then reports if there is one, and a second
    // connect for the same device. moved is both the expected return value of the second connect
    // and whether the sender is told to switch.
    struct Row {
        const char* name;
        ConnectionTarget first;
        std::optional<ConnectionRoute> reported;  // the first session's published route
        ConnectionTarget second;
        bool moved;
    };
    // All these targets resolve to the identity install:P: the Wi-Fi result by its TXT id, the
    // cable by the stored U1 to P entry, and the remote ones by their peer. Without that shared
    // identity the second connect would not find the first session.
    const ConnectionTarget lan = WifiTarget{receiverResult("Tab", "P")};
    const ConnectionTarget cable = UsbTarget{"U1"};
    const ConnectionTarget remote = RemoteTarget{"P"};
    const ConnectionTarget relay = RemoteCallbackTarget{"P", "127.0.0.1", kRelayPort};
    const ConnectionTarget callback = RemoteCallbackTarget{"P", "127.0.0.1", 47002};
    // A reported route outranks the one implied by the first target. In the relay rows the first
    // connect was to lan, but after the relay report a callback on 47002 wins and one on 47001 is
    // merely equal, so it is ignored. In the last row the session already reports usb, so the
    // cable gains nothing.
    const Row rows[] = {
        {"cable over the local link", lan, std::nullopt, cable, true},
        {"local link over a cable", cable, std::nullopt, lan, false},
        {"remote over the local link", lan, std::nullopt, remote, false},
        {"remote over a relay", lan, ConnectionRoute::relay, callback, true},
        {"relay over a relay", lan, ConnectionRoute::relay, relay, false},
        {"local link over a session whose route is still unknown", remote, std::nullopt, lan, true},
        {"cable over a session already reported on the cable", lan, ConnectionRoute::usb, cable, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        usb = {{1, "U1", std::nullopt}};
        pinned = {"P"};
        defaults.set("installIDByUDID", nlohmann::json{{"U1", "P"}});
        build();
        ASSERT_TRUE(connectTo(row.first));
        const std::string firstKey = sessionKey(row.first);
        auto first = controller->session(firstKey);
        // Goes through the sender's own path handlers, so the published route is set the way a
        // running session sets it. With no report the route stays unknown and the controller has
        // to judge by the target.
        if (row.reported) reports_.at(firstKey).route(*row.reported, std::nullopt);
        const size_t before = made_.size();
        const std::string secondKey = sessionKey(row.second);
        LogWatch log;
        const std::string identity = controller->identityKey(row.second);
        // As a person's connect does: a new attempt that leaves the live session's attempt recorded.
        auto attempt = controller->autoConnectPolicy().beginAttempt(identity, {identity, secondKey}, first->attempt);
        EXPECT_EQ(controller->connect({row.second, identity, attempt}), row.moved);
        EXPECT_EQ(made_.size(), before) << "never a second session";
        ASSERT_EQ(controller->sessions().size(), 1u);
        // Pointer equality: a move keeps the same session record and changes its transport, so
        // whoever holds the record still holds the right one.
        EXPECT_EQ(controller->sessions().front(), first);
        EXPECT_TRUE(controller->isCurrentSession(first)) << "the session keeps its own attempt";
        // Looked up under the first key even after a move, since the session keeps its key: a
        // Wi-Fi session moved to the cable is still wifi:Tab.
        const auto& switched = senders.at(firstKey)->switchedTo;
        EXPECT_EQ(switched.size(), row.moved ? 1u : 0u);
        if (row.moved)
            EXPECT_EQ(count(log, "routeDebug: better route available for install:P \u2014 migrating " + firstKey + " to " + secondKey), 1u);
        else
            EXPECT_EQ(count(log, "routeDebug: connect attempt to " + secondKey + " ignored \u2014 " + firstKey +
                                     " already owns install:P at an equal/better route"),
                      1u);
        if (row.moved && std::holds_alternative<UsbTarget>(row.second)) {
            EXPECT_TRUE(first->onUSB);
            EXPECT_EQ(first->usbUDID, std::optional<std::string>("U1"));
            EXPECT_TRUE(std::holds_alternative<SenderTransport::Usb>(switched[0].route));
        }
        if (row.moved && std::holds_alternative<WifiTarget>(row.second)) {
            EXPECT_FALSE(first->onUSB);
            EXPECT_EQ(first->wifiServiceName, std::optional<std::string>("Tab"));
        }
        // The rows reuse the same session keys, so each starts without a controller, senders or
        // made_ entries. calls is kept, and its numbering restarts at #1 with made_, so a callsOf
        // check in this loop would also see the calls of earlier rows.
        controller.reset();
        made_.clear();
        senders.clear();
    }
}

TEST_F(Connecting, EqualStatusReportsAreLoggedOnceAndEveryReportReachesTheRecord) {
    build();
    ASSERT_TRUE(connectTo(WifiTarget{receiverResult("Tablet", "P")}));
    auto session = controller->session("wifi:Tablet");
    // A reference into the fixture's map, not into the session, so it can still be called after
    // the session has been removed.
    auto& sink = reports_.at("wifi:Tablet").handlers.sink;
    int changes = 0;
    controller->observeWillChange([&] { ++changes; });
    LogWatch log;
    sink.onStatus("Connecting");
    sink.onStatus("Connecting");
    EXPECT_EQ(count(log, "status[wifi:Tablet]: Connecting"), 1u);
    // The repeated status is dropped before observers are told, so two equal reports make one
    // announcement.
    EXPECT_EQ(changes, 1);
    sink.onStats(120, 8.5);
    sink.onMediaState(true, false, 1920, 1080, 60);
    sink.onNetworkProtocol(NetworkTransportProtocol::quic);
    sink.onSessionInputGrantChanged(true);
    sink.onMaxFPSChanged(ReceiverMaxFPSPreference{true, 30});
    sink.onMaxFPSChanged(ReceiverMaxFPSPreference{true, 30});
    // One announcement from the status plus one each from stats, media state, protocol, input
    // grant and the two equal frame rate reports: 1 + 6 = 7.
    EXPECT_EQ(changes, 7) << "every other report announces a change, equal or not";
    EXPECT_EQ(session->framesSent, 120);
    EXPECT_DOUBLE_EQ(session->mbps, 8.5);
    EXPECT_TRUE(session->videoActive);
    EXPECT_FALSE(session->audioActive);
    EXPECT_EQ(session->videoWidth, 1920);
    EXPECT_EQ(session->videoFPS, 60);
    EXPECT_EQ(session->networkProtocol, std::optional<NetworkTransportProtocol>(NetworkTransportProtocol::quic));
    EXPECT_TRUE(session->sessionInputGranted);
    EXPECT_EQ(session->maxFPSPreference, (ReceiverMaxFPSPreference{true, 30}));

    // Reports of a session that is gone change nothing.
    controller->removeSession(controller->weakSelf(), session);
    // Draining runs what the removal queued on the manual scheduler, and the reset below gives up
    // the test's own reference. Both come before the late report, so that it meets a session that
    // is really gone.
    main.drain();
    session.reset();
    sink.onStatus("Streaming");
    EXPECT_EQ(count(log, "status[wifi:Tablet]: Streaming"), 0u);
}

TEST_F(Connecting, TheHelloMakesTheSessionActiveAndKnownAndCopiesOnlyWhatItCarries) {
    // Stored choices are keyed by peer ID, so they can be applied only once a hello has named the
    // device as P.
    defaults.set("receiverInputAuthorization.v2", nlohmann::json{{"P", "alwaysAllow"}});
    defaults.set("receiverLockScreenControl.v1", nlohmann::json{{"P", false}});
    build();
    ASSERT_TRUE(connectTo(WifiTarget{receiverResult("Tablet", "P")}));
    auto session = controller->session("wifi:Tablet");
    LogWatch log;
    DeviceHello tray;
    tray.id = "P";
    // This hello carries an ID and the tray flag and nothing else, so every other receiver field
    // has to keep its default.
    tray.trayEnabled = false;
    reports_.at("wifi:Tablet").hello(tray);
    EXPECT_TRUE(session->authenticated);
    EXPECT_EQ(session->deviceID, std::optional<std::string>("P"));
    EXPECT_EQ(session->receiverProtocolVersion, 1) << "no pv: version 1";
    EXPECT_FALSE(session->receiverTrayEnabled);
    EXPECT_FALSE(session->receiverPreferencesReported) << "the tray alone is not the device's settings";
    // No route has been reported yet, hence "pending". The second hello arrives after a LAN report
    // and logs the same line with route=LAN.
    EXPECT_EQ(count(log, "deviceUI: activeSession added peerID=P route=pending"), 1u);
    EXPECT_EQ(defaults.value("knownReceiverIdentifiers"), nlohmann::json({"install:P"}));
    EXPECT_EQ(callsOf("wifi:Tablet").back(), "lockScreenPermit 1 refused") << "P's stored choices reach its sender";

    DeviceHello input;
    input.id = "P";
    input.pv = 23;
    // The input mode is what makes a hello count as the device's own settings; the fixture's
    // receiverPreferences leaves it out to say that nothing was reported.
    input.inputMode = "trackpad";
    input.avSyncOffsetMs = -40;
    reports_.at("wifi:Tablet").route(ConnectionRoute::lan, std::nullopt);
    reports_.at("wifi:Tablet").hello(input);
    EXPECT_TRUE(session->receiverPreferencesReported);
    EXPECT_FALSE(session->receiverTrayEnabled) << "left as the earlier hello set it";
    EXPECT_EQ(session->receiverInputMode, "trackpad");
    EXPECT_EQ(session->receiverAVSyncOffsetMs, -40);
    EXPECT_EQ(session->receiverProtocolVersion, 23);
    EXPECT_EQ(count(log, "deviceUI: activeSession added peerID=P route=LAN"), 1u);

    // A session whose attempt was replaced ignores its hello entirely.
    controller->autoConnectPolicy().replaceAttempt(session->logicalID);
    DeviceHello stale;
    stale.id = "Z";
    reports_.at("wifi:Tablet").hello(stale);
    EXPECT_EQ(session->deviceID, std::optional<std::string>("P"));
    EXPECT_EQ(count(log, "peerID=Z"), 0u);
}

TEST_F(Connecting, AReceiverThatAskedForTheSessionGetsTheModeItNamesWhenItCanBeShown) {
    // Every row varies one condition for honouring the request: who started the session, whether
    // approval is pending, whether there is a display to mirror, and whether the mode is known. A
    // request that is not honoured leaves the stored default in place.
    struct Row {
        const char* name;
        SessionRole initiator;
        const char* stored;  // this computer's default mode
        const char* requested;
        bool physicalDisplay;
        bool needsApproval;
        CaptureMode shown;
    };
    const Row rows[] = {
        {"extend asked for", SessionRole::receiver, "mirror", "extend", true, false, CaptureMode::extend},
        {"mirror without a display to mirror", SessionRole::receiver, "extend", "mirror", false, false, CaptureMode::extend},
        {"a session this computer started", SessionRole::sender, "mirror", "extend", true, false, CaptureMode::mirror},
        {"the owner's answer still pending", SessionRole::receiver, "mirror", "extend", true, true, CaptureMode::mirror},
        {"a mode it does not know", SessionRole::receiver, "mirror", "window", true, false, CaptureMode::mirror},
    };
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A peer of its own per row: an honoured mode is kept as that device's choice.
        const std::string peer = "P" + std::to_string(index++);
        const std::string key = "remote:" + peer;
        defaults.setString("mode", row.stored);
        physicalDisplay = row.physicalDisplay;
        build();
        // Built by hand because connectTo has no way to set the initiator or the pending approval,
        // and both must be on the request before connect.
        SenderController::ConnectAttempt request{RemoteTarget{peer}, "install:" + peer,
                                                 controller->autoConnectPolicy().replaceAttempt("install:" + peer)};
        request.initiator = row.initiator;
        request.needsApproval = row.needsApproval;
        ASSERT_TRUE(controller->connect(request));
        auto session = controller->session(key);
        LogWatch log;
        DeviceHello hello;
        hello.id = peer;
        hello.requestedMode = row.requested;
        reports_.at(key).hello(hello);
        EXPECT_EQ(controller->displayModes().live().at(key).assignment.mode, row.shown);
        // Tied to the text of the first row's name, so renaming that row means changing this line
        // as well.
        const bool honoured = std::string(row.name) == "extend asked for";
        EXPECT_EQ(log.since().find("sessionInvite: honoring receiver-requested mode") != std::string::npos, honoured);
        if (honoured) {
            EXPECT_EQ(session->invitation.mode, InvitationDisplayMode::extend);
            EXPECT_NE(log.since().find("sessionInvite: honoring receiver-requested mode extend for install:" + peer), std::string::npos);
        }
        // made_ and senders may stay as they are here, because the peer and so the session key
        // differ in each row.
        controller.reset();
    }
}

TEST_F(Connecting, AHelloOverTheCableRecordsTheDeviceAndPairsAnUnpairedOneOnce) {
    usb = {{1, "U1", std::string("Tab")}};
    pinned = {"P"};
    defaults.set("installIDByUDID", nlohmann::json{{"U1", "P"}});
    build();
    ASSERT_TRUE(connectTo(UsbTarget{"U1"}, true));
    auto session = controller->session("usb:U1");
    ASSERT_TRUE(session && session->onUSB);
    // The device on this cable now names itself N, a peer this computer has no pin for.
    struct Row {
        std::optional<int64_t> pp;
        std::vector<std::string> pairings;
    };
    // pairings is the whole list so far, not what one hello adds. A pp of 12 asks for nothing, the
    // first 13 adds U1/N, and the repeated 13 leaves that single entry.
    const Row rows[] = {{12, {}}, {13, {"U1/N"}}, {13, {"U1/N"}}};
    for (const Row& row : rows) {
        DeviceHello hello;
        hello.id = "N";
        hello.pp = row.pp;
        reports_.at("usb:U1").hello(hello);
        // Work queued on the manual scheduler has to run before the comparison; otherwise an empty
        // list could just mean that the pairing was still waiting.
        main.drain();
        EXPECT_EQ(cablePairings, row.pairings);
    }
    // The hello's ID replaces the P recorded for this cable, both in the live settings and in the
    // stored defaults, although N has no pin.
    EXPECT_EQ(controller->settings().installIDByUDID.at("U1"), "N");
    EXPECT_EQ(defaults.value("installIDByUDID"), (nlohmann::json{{"U1", "N"}}));
}

TEST_F(Connecting, ACableAttachedToADeviceOnWiFiMovesItsSessionOnlyWhenItIsTheSameDevice) {
    usb = {{1, "U1", std::string("iPad")}};
    pinned = {"a", "b"};
    // Two tablets of one name: "iPad" on Wi-Fi is a, the cable's "iPad" was recorded as b and has its session.
    defaults.set("installIDByUDID", nlohmann::json{{"U1", "b"}});
    build();
    ASSERT_TRUE(connectTo(UsbTarget{"U1"}));
    reports_.at("usb:U1").authenticated("b", "Tablet");
    ASSERT_TRUE(connectTo(WifiTarget{receiverResult("iPad", "a")}));
    LogWatch log;
    reports_.at("wifi:iPad").authenticated("a", "Tablet");  // the hello reconciles
    // A second pass over the same state: the recorded b outweighs the shared name "iPad", so both
    // sessions stay and neither is told to switch.
    controller->reconcileUSBTwin();
    EXPECT_EQ(controller->sessions().size(), 2u);
    EXPECT_TRUE(senders.at("wifi:iPad")->switchedTo.empty());
    EXPECT_EQ(log.since().find("cable attached"), std::string::npos);
    EXPECT_EQ(log.since().find("two sessions for one device"), std::string::npos);
}

TEST_F(Connecting, ACableWithNothingRecordedTakesOverTheWiFiSessionOfItsName) {
    usb = {{1, "U1", std::string("iPad")}};
    // Once the cable is matched to a, it can be dialled only because tlsFor finds a pin for that
    // ID.
    pinned = {"a"};
    build();
    ASSERT_TRUE(connectTo(WifiTarget{receiverResult("iPad", "a")}));
    auto session = controller->session("wifi:iPad");
    LogWatch log;
    reports_.at("wifi:iPad").authenticated("a", "Tablet");  // the hello reconciles
    // The hello has already moved the session, so this pass must find nothing left to do. The
    // counts of exactly one below cover both passes.
    controller->reconcileUSBTwin();
    EXPECT_EQ(count(log, "cable attached for wifi:iPad \u2014 preserving session while migrating to USB"), 1u);
    // Not a substring of the line checked above, where other words follow the dash, so the two
    // counts are independent.
    EXPECT_EQ(count(log, "cable attached for wifi:iPad \u2014 migrating to USB"), 1u);
    ASSERT_EQ(senders.at("wifi:iPad")->switchedTo.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SenderTransport::Usb>(senders.at("wifi:iPad")->switchedTo[0].route));
    EXPECT_TRUE(session->onUSB);
    EXPECT_EQ(session->usbUDID, std::optional<std::string>("U1"));
    // The match was made by name alone; the migration then records a for U1, so the cable is tied
    // to the device by its ID from here on.
    EXPECT_EQ(controller->settings().installIDByUDID.at("U1"), "a");
    EXPECT_EQ(controller->sessions().size(), 1u);
}

TEST_F(Connecting, ANewlyMatchedCableSessionEndsAndTheWiFiSessionMovesInstead) {
    usb = {{1, "U1", std::string("iPad")}};
    pinned = {"a"};
    build();
    // The receiver on Wi-Fi advertises no identifier and has not said hello: nothing ties it to a yet.
    ASSERT_TRUE(connectTo(WifiTarget{receiverResult("iPad", std::nullopt)}));
    auto session = controller->session("wifi:iPad");
    // Gives the cable a pinned identity so that it can connect. The Wi-Fi session has no
    // identifier, so the two do not share an identity and the cable gets a session of its own.
    controller->recordInstallID("U1", "a");
    ASSERT_TRUE(connectTo(UsbTarget{"U1"}));
    LogWatch log;
    // Only now are the two matched, by the name "iPad". The cable session is stopped first, then
    // the older Wi-Fi session is switched to USB, leaving one session and the original record.
    controller->reconcileUSBTwin();
    EXPECT_EQ(count(log, "ending newly matched USB twin usb:U1 before migration"), 1u);
    EXPECT_EQ(callsOf("usb:U1").back(), "stop");
    EXPECT_EQ(count(log, "cable attached for wifi:iPad \u2014 preserving session while migrating to USB"), 1u);
    EXPECT_EQ(count(log, "cable attached for wifi:iPad \u2014 migrating to USB"), 1u);
    ASSERT_EQ(controller->sessions().size(), 1u);
    EXPECT_EQ(controller->sessions().front(), session);
    EXPECT_EQ(senders.at("wifi:iPad")->switchedTo.size(), 1u);
}

}  // namespace
}  // namespace velkora::testing
