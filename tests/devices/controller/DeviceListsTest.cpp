// Devices on a cable beside those on the local network: their rows, the automatic pass's order and its
// moves onto the cable, one session per device; the paired devices' list; Reconnect, Connect with a mode
// and Forget; sessions whose receiver left the network; the auto-reconnect switch and a login session
// switched out reaching every sender.
#include "ControllerFixture.h"
#include "devices/controller/MenuBarQuickViewModel.h"
#include "displays/modes/DeviceDisplayAssignment.h"
#include "support/FakeNetworkInterfaces.h"
#include "support/LogWatch.h"
#include "support/ScriptedServiceBrowser.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/quic/QUICServiceNames.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Looks for the text anywhere in the log, so a test may give just the part of a line it cares
// about.
bool contains(const LogWatch& log, const std::string& line) { return log.since().find(line) != std::string::npos; }

// Gives the controller a scripted cable side (devices, a route, a refusal) next to the browse
// results of the local network. Time moves when a test advances main, so the delay before an
// automatic pass and the check of vanished receivers run without waiting.
class DeviceLists : public ControllerFixture {
protected:
    DeviceLists() {
        moreServices = [this](SenderController::Services& s) {
            s.interfaces = &interfaces;
            s.usbDevices = [this] { return usb; };
            // This value is copied when the services are set up, so cableRoute has to be set
            // before build(). The lambdas around it read their members at each call and follow
            // later changes.
            s.dialsCable = cableRoute;
            // Every peer gets a TLS configuration, so no connect in these tests fails for want of
            // one.
            s.tlsFor = [](const std::string& peer) -> std::optional<TLSSessionConfig> { return TLSSessionConfig{{}, {}, peer}; };
            s.pinnedPeers = [this] {
                std::vector<std::pair<std::string, std::string>> peers;
                // The label is made from the identifier, "Label P" for P, which lets a test tell a
                // name taken from the pairing from one given by a browse result or a hello.
                for (const auto& peer : pinnedOrder) peers.emplace_back(peer, "Label " + peer);
                return peers;
            };
            // The question is recorded and left unanswered, so the request stays pending.
            s.confirmForget = [this](const std::string& peer, const std::string& name) { forgetAsked.push_back(peer + "/" + name); };
            // The cable route has no sender when asked: the connect is refused for it.
            auto inner = s.makeSender;
            // Wraps the sender factory that was already set, kept in inner. A session whose key
            // starts with "usb:" gets no sender while refuseCable is true; others go through to
            // inner.
            s.makeSender = [this, inner](const NewSenderSession& made, SenderHandlers handlers) -> std::shared_ptr<SessionSender> {
                if (refuseCable && made.sessionID.rfind("usb:", 0) == 0) return nullptr;
                return inner(made, std::move(handlers));
            };
        };
    }
    // Stores the identifiers the automatic pass may dial, such as "install:P", and the map from a
    // cable device to its install identity, such as U1 to P. Both are in the preferences before
    // the controller is built on them.
    void buildKnowing(std::vector<std::string> known, nlohmann::json installs = nlohmann::json::object()) {
        defaults.set("knownReceiverIdentifiers", nlohmann::json(known));
        defaults.set("installIDByUDID", installs);
        build();
    }
    // Delivers browse results and then lets the debounce run out, since the automatic pass they
    // trigger doesn't dial at once.
    void see(std::vector<BrowseResult> results) {
        controller->handleBrowseResults(std::move(results));
        main.advance(SenderController::kAutoConnectDebounce);
    }
    // Runs an automatic pass without new browse results, for a change that happened on the cable
    // side.
    void pass() {
        controller->scheduleAutoConnect();
        main.advance(SenderController::kAutoConnectDebounce);
    }

    // Asked for again at each query, so assigning a new list is the same as plugging a device in
    // or out.
    std::vector<UsbmuxDevice> usb;
    FakeInterfaces interfaces;
    // The paired devices in the order they are listed. It is separate from pinned, so a test that
    // needs a peer both trusted and listed names it in both.
    std::vector<std::string> pinnedOrder;
    std::vector<std::string> forgetAsked;
    bool cableRoute = true;
    // Checked at each request for a sender: the cable is still seen and tried, but the connect
    // over it comes to nothing.
    bool refuseCable = false;
};

// Three cable devices meet three network receivers and one remote session. Two pairs are the same
// device and merge, so seven sources give five rows.
TEST_F(DeviceLists, CableDevicesShowAsRowsMergedWithTheirTwinOnTheNetwork) {
    pinned = {"P", "S"};
    pinnedOrder = {"S"};
    usb = {{1, "U1", std::nullopt}, {2, "U2", "Phone"}, {3, "U3", std::nullopt}};
    // br0 is deliberately not listed, so its kind is unknown and the receiver found over it is
    // labelled "Local Network".
    interfaces.types = {{"eth0", InterfaceType::wiredEthernet}, {"wlan0", InterfaceType::wifi}};
    buildKnowing({}, {{"U1", "P"}});
    connectPeer("S");
    // Each found over a link of its own: a wired port, a wireless one, a bridge.
    auto over = [](BrowseResult result, const std::string& link) {
        result.service->interfaceName = link;
        return result;
    };
    controller->handleBrowseResults({over(receiverResult("Tab", "P"), "eth0"), over(receiverResult("Phone", "Q"), "wlan0"),
                                     over(receiverResult("Other", "R"), "br0")});
    auto rows = controller->deviceEntries();
    // The rows come in a fixed order: cable devices first, then receivers seen on the network
    // alone, then sessions whose device has no target.
    struct Expected {
        std::string id, name, route;
        std::optional<std::string> peer;
    } expected[] = {
        {"device:U1", "Tab", "USB \u00b7 Ethernet", "P"},  // twin by the install identity; named after it
        {"device:U2", "Phone", "USB \u00b7 Wi-Fi", std::nullopt},  // twin by name; not paired
        {"device:U3", "iPhone / iPad", "USB", std::nullopt},
        {"service:Other", "Other", "Local Network", std::nullopt},  // the twins give no rows of their own
        {"remote:S", "Label S", "", "S"},  // named as paired; a row without targets is its session's device
    };
    // The sizes must agree before the loop, which indexes expected by the number of rows.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].name, expected[i].name);
        EXPECT_EQ(rows[i].routeLabel(), expected[i].route);
        EXPECT_EQ(controller->peerID(rows[i]), expected[i].peer);
    }
}

// A row names the kind of link its device on the local network was found over, and claims Wi-Fi only for
// a wireless one.
TEST(DeviceRouteLabel, NamesTheCableAndTheKindOfTheLocalNetworksLink) {
    const ConnectionTarget cable = UsbTarget{"U1"};
    const ConnectionTarget network = WifiTarget{receiverResult("Tab", "P")};
    // usb and wifi say which targets the row has, and link the kind of interface the network one
    // was found over. A row with both joins the two parts with a middle dot, cable first.
    const struct {
        const char* name;
        std::optional<ConnectionTarget> usb, wifi;
        std::optional<InterfaceType> link;
        std::string expected;
    } cases[] = {
        {"a wired port", std::nullopt, network, InterfaceType::wiredEthernet, "Ethernet"},
        {"a wireless port", std::nullopt, network, InterfaceType::wifi, "Wi-Fi"},
        {"a link of unknown kind", std::nullopt, network, std::nullopt, "Local Network"},
        {"a bridge, tunnel or virtual link", std::nullopt, network, InterfaceType::other, "Local Network"},
        {"the loopback", std::nullopt, network, InterfaceType::loopback, "Local Network"},
        {"a mobile modem", std::nullopt, network, InterfaceType::cellular, "Local Network"},
        {"a cable and a wired port", cable, network, InterfaceType::wiredEthernet, "USB \u00b7 Ethernet"},
        {"a cable and a wireless port", cable, network, InterfaceType::wifi, "USB \u00b7 Wi-Fi"},
        {"a cable and a link of unknown kind", cable, network, std::nullopt, "USB \u00b7 Local Network"},
        {"a cable alone", cable, std::nullopt, std::nullopt, "USB"},
        {"neither", std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // The entry is put together by hand, so the label is tested without a controller or real
        // interfaces.
        const SenderController::DeviceEntry entry{"row", "Tab", c.usb, c.wifi, c.link};
        EXPECT_EQ(entry.routeLabel(), c.expected) << c.name;
    }
}

// Both routes lead to the device install:P: the cable through the stored install identity of U1
// and the network through the browse result. One pass must therefore make one session between
// them.
TEST_F(DeviceLists, TheCableComesFirstAndARefusedCableLeavesTheNetworkToTheSamePass) {
    usb = {{1, "U1", std::nullopt}};
    buildKnowing({"install:P"}, {{"U1", "P"}});
    see({receiverResult("Tab", "P")});
    EXPECT_EQ(sendersMadeFor("usb:U1"), 1u);
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 0u) << "one session per device and pass";
    EXPECT_TRUE(controller->session("usb:U1")->onUSB);

    // The old controller goes first, along with its session. The preferences and the plugged-in
    // device stay, so the second round differs in the refused cable alone.
    controller.reset();
    made_.clear();
    refuseCable = true;
    build();
    see({receiverResult("Tab", "P")});
    EXPECT_EQ(sendersMadeFor("wifi:Tab"), 1u) << "a cable without a route does not hold the device back";
    // The attempt is recorded under the device's identifier, not under the route, so it covers the
    // network connect that followed the refused cable.
    EXPECT_TRUE(controller->autoConnectPolicy().attempts.contains("install:P"));
}

// Plugging the device in again must switch the running session over instead of opening a second
// one. Without a cable route the session has to stay on the network untouched.
TEST_F(DeviceLists, ASessionThatLeftTheCableMovesBackOntoItWhenTheDeviceIsPluggedInAgain) {
    for (bool route : {true, false}) {
        SCOPED_TRACE(route ? "with a cable route" : "without one");
        // Set before buildKnowing(), because the controller is given the value once, while it is
        // being built.
        cableRoute = route;
        // With no cable device present the first pass can dial only the network, which gives the
        // session that is to be moved later.
        usb.clear();
        buildKnowing({"install:P"}, {{"U1", "P"}});
        see({receiverResult("Tab", "P")});
        auto session = controller->session("wifi:Tab");
        ASSERT_TRUE(session);
        reports_.at("wifi:Tab").authenticated("P", "Tablet");
        // Set by hand in place of a real failover; it ties the network session to the cable device
        // U1.
        session->usbUDID = "U1";  // it ran over the cable before it failed over to the network

        usb = {{1, "U1", std::nullopt}};
        pass();
        EXPECT_EQ(sendersMadeFor("usb:U1"), 0u) << "no second session";
        auto& sender = *senders.at("wifi:Tab");
        // With a route the session is on the cable after one switch, whose target is a Usb
        // transport. Without one there is no switch and onUSB stays false.
        EXPECT_EQ(session->onUSB, route);
        EXPECT_EQ(sender.switchedTo.size(), route ? 1u : 0u);
        if (route) EXPECT_TRUE(std::holds_alternative<SenderTransport::Usb>(sender.switchedTo[0].route));
        controller.reset();
        made_.clear();
        senders.clear();
    }
}

// A device that is already served over the cable may ask to be dialled at a remote address. The
// cable is at least as good a route, so that connect is turned down and the running session keeps
// the device.
TEST_F(DeviceLists, ADialBackToADeviceOnTheCableLeavesTheCableSessionAlone) {
    usb = {{1, "U1", std::nullopt}};
    buildKnowing({}, {{"U1", "P"}});
    EXPECT_TRUE(controller->connectExplicitly(UsbTarget{"U1"}));
    reports_.at("usb:U1").authenticated("P", "Tablet");
    LogWatch log;
    auto attempt = controller->autoConnectPolicy().replaceAttempt("install:P");
    EXPECT_FALSE(controller->connect({RemoteCallbackTarget{"P", "192.0.2.7", 9001}, "install:P", attempt}));
    EXPECT_TRUE(contains(log, "routeDebug: connect attempt to remote:P ignored \u2014 usb:U1 already owns install:P at an equal/better route"));
    EXPECT_EQ(sendersMadeFor("remote:P"), 0u);
    // The refused connect gives its attempt up too, so no attempt for install:P is left standing
    // as current with no session behind it.
    EXPECT_FALSE(controller->autoConnectPolicy().isCurrent(attempt));
    EXPECT_TRUE(controller->session("usb:U1"));
}

// A receiver computer's hello says only what kind of device it is ("Mac"): the lists keep the name the
// session was made with, which for a remote address is the label its pin was stored under.
TEST_F(DeviceLists, AReceiverIsListedByItsNameNotByTheKindOfDeviceItsHelloNames) {
    pinnedOrder = {"P"};
    build();
    struct Case {
        ConnectionTarget target;
        std::string key, name;
    };
    // Each target has its own source for the name: the label of the pairing for P, a general name
    // for Q, which isn't in the paired list, and the service name for the receiver on the network.
    for (const auto& c : {Case{RemoteCallbackTarget{"P", "192.0.2.7", 9001}, "remote:P", "Label P"},
                          Case{RemoteTarget{"Q"}, "remote:Q", "Remote device"},
                          Case{WifiTarget{receiverResult("Studio Desktop", "W")}, "wifi:Studio Desktop", "Studio Desktop"}}) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(controller->connect({c.target, c.key, controller->autoConnectPolicy().replaceAttempt(c.key)}));
        // The hello gives an identifier that differs from the target's and the kind "Mac". That
        // kind goes into deviceKind and must not replace the session's name.
        reports_.at(c.key).authenticated("id-" + c.key, "Mac");
        auto session = controller->session(c.key);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->deviceKind, std::optional<std::string>("Mac"));
        // Without this flag the loop would pass even if the session had no row at all.
        bool listed = false;
        for (const auto& entry : controller->activeDisplays())
            if (entry.id == c.key) {
                listed = true;
                EXPECT_EQ(entry.name, c.name);
            }
        EXPECT_TRUE(listed);
        for (const auto& row : quickViewDisplayRows(*controller))
            if (row.id == c.key) EXPECT_EQ(row.name, c.name);
    }
}

// A device on a cable that gives no name, with no twin on the network, is named by the kind its session's
// hello gave, never by its cable identifier.
TEST_F(DeviceLists, ANamelessCableDeviceIsNamedByTheKindItsHelloGave) {
    usb = {{1, "U1", std::nullopt}};
    buildKnowing({}, {{"U1", "P"}});
    ASSERT_TRUE(controller->connectExplicitly(UsbTarget{"U1"}));
    // Builds the rows anew at each call, so the name can be compared before and after the hello.
    // If the row isn't there, the returned text shows up in the failure.
    auto nameOfCableRow = [&] {
        for (const auto& row : controller->deviceEntries())
            if (row.id == "device:U1") return row.name;
        return std::string("(no row)");
    };
    EXPECT_EQ(nameOfCableRow(), "iPhone / iPad") << "no hello yet";
    reports_.at("usb:U1").authenticated("P", "Tablet");
    EXPECT_EQ(nameOfCableRow(), "Tablet");
}

// Six paired devices, each brought into a different situation, are listed together. The rows keep
// the order of pinnedOrder, so expected is matched to them by index.
TEST_F(DeviceLists, PairedDevicesShowTheirConnectionTargetAndInputPolicy) {
    using State = SenderController::KnownDeviceConnection::State;
    pinned = {"A", "B", "C", "D", "E", "F"};
    pinnedOrder = {"A", "B", "C", "D", "E", "F"};
    usb = {{5, "U5", std::nullopt}};
    cableRoute = false;  // E's cable is seen but cannot be dialled: E stays idle
    // C has an unreadable policy and D, E and F have none; all four are expected to fall back to
    // ask.
    defaults.set("receiverInputAuthorization.v2", {{"A", "alwaysAllow"}, {"B", "neverAllow"}, {"C", "bogus"}});
    // C is the one identifier known for automatic connects, so D stays undialled although it is
    // seen on the network too.
    buildKnowing({"install:C"}, {{"U5", "E"}});
    connectPeer("A");
    connectPeer("B", false);
    controller->handleBrowseResults({receiverResult("TabC", "C"), receiverResult("TabD", "D")});
    main.advance(SenderController::kAutoConnectDebounce);  // C is dialled automatically
    connectPeer("D", false);
    // D's failed session no longer counts as its active one, but the receiver is still on the
    // network and so remains a target to connect to.
    reports_.at("remote:D").failed("Connection Lost");

    auto rows = controller->knownDevices();
    ASSERT_EQ(rows.size(), 6u);
    struct Expected {
        State state;
        std::optional<std::string> active;
        std::optional<std::string> targetKey;
        PeerInputRequestPolicy policy;
    } expected[] = {
        {State::connected, "remote:A", std::nullopt, PeerInputRequestPolicy::alwaysAllow},
        {State::awaitingApproval, "remote:B", std::nullopt, PeerInputRequestPolicy::neverAllow},
        {State::connecting, "wifi:TabC", "wifi:TabC", PeerInputRequestPolicy::ask},
        {State::failed, std::nullopt, "wifi:TabD", PeerInputRequestPolicy::ask},
        {State::idle, std::nullopt, "usb:U5", PeerInputRequestPolicy::ask},
        {State::idle, std::nullopt, std::nullopt, PeerInputRequestPolicy::ask},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(rows[i].name, "Label " + rows[i].id);
        EXPECT_EQ(rows[i].connection.state, expected[i].state);
        EXPECT_EQ(rows[i].activeSessionID, expected[i].active);
        std::optional<std::string> key;
        // Targets are compared by their session key. A device without a route has no target, and
        // its key stays empty.
        if (rows[i].resolvedTarget) key = sessionKey(*rows[i].resolvedTarget);
        EXPECT_EQ(key, expected[i].targetKey);
        EXPECT_EQ(rows[i].inputPolicy, expected[i].policy);
    }
    // The automatic pass dialled C, and the row says so, which tells it apart from a connect made
    // by hand.
    EXPECT_TRUE(rows[2].connection.automatic);
    EXPECT_EQ(rows[3].connection.status, "Connection Lost");
}

TEST_F(DeviceLists, ReconnectRemovesTheFailedSessionAndDialsItsTargetAgainByHand) {
    buildKnowing({});
    auto session = connectPeer("P");
    // The suppression would keep the automatic pass away from P. Reconnect is the owner's own
    // wish, so it must lift the suppression before it dials.
    controller->autoConnectPolicy().suppressedIdentifiers.insert("install:P");
    reports_.at("remote:P").failed("Connection Lost");
    LogWatch log;
    controller->reconnectSession(session);
    EXPECT_TRUE(contains(log, "connectDebug: explicitConnectClearedSuppression peer=install:P"));
    EXPECT_TRUE(contains(log, "deviceUI: activeSession removed peerID=P sessionID=remote:P"));
    // This is the list of the second sender, which has been started and has had no hello. The
    // count of two senders and the different session object confirm that the failed one wasn't
    // revived.
    EXPECT_EQ(callsOf("remote:P"), (std::vector<std::string>{"start"}));
    EXPECT_EQ(sendersMadeFor("remote:P"), 2u);
    EXPECT_EQ(made_.back().invitation.intent, SessionInvitationIntent::manual);
    auto again = controller->session("remote:P");
    ASSERT_TRUE(again);
    EXPECT_NE(again, session);
    EXPECT_FALSE(again->failed);
}

// Takes the same press through three situations: no session, a live session, and no session while
// video is off.
TEST_F(DeviceLists, ConnectWithAModeStartsInItOrChangesTheLiveSession) {
    buildKnowing({});
    // No session: the session starts in the mode, which becomes the device's own once its capture runs.
    controller->handleExplicitConnect(RemoteTarget{"P"}, CaptureMode::extend);
    ASSERT_EQ(sendersMadeFor("remote:P"), 1u);
    EXPECT_EQ(made_.back().assignment.mode, CaptureMode::extend);
    // Nothing is stored while the start may still fail; the report of a running capture two lines
    // down is what stores Extend.
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::nullopt);
    reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::optional<CaptureMode>(CaptureMode::extend));

    // A live session: the press only changes its mode; an unusable mode is refused with its notice.
    reports_.at("remote:P").authenticated("P", "Tablet");
    reports_.at("remote:P").admitted();
    // With video off, Extend can't be used. The live session shows a notice and gets no new
    // sender, while a device without a session is connected in Mirror.
    controller->setVideoEnabled(false, true);  // the settings page's switch
    controller->handleExplicitConnect(RemoteTarget{"P"}, CaptureMode::extend);
    EXPECT_EQ(sendersMadeFor("remote:P"), 1u);
    EXPECT_EQ(controller->session("remote:P")->displayModeNotice,
              std::optional<std::string>("Extend needs video. Turn video back on to extend onto this device."));

    // Video off and no session: the mode is not recorded, the connect goes on.
    controller->handleExplicitConnect(RemoteTarget{"Q"}, CaptureMode::extend);
    ASSERT_EQ(sendersMadeFor("remote:Q"), 1u);
    EXPECT_EQ(made_.back().assignment.mode, CaptureMode::mirror);
    EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "Q").mode, std::nullopt);
}

// Connect with Extend for a device that mirrors, with no session (the session starts in Extend) or with
// a live one (the session is rebuilt in Extend): the device's stored Mirror turns to Extend once the
// capture runs in it, and stays when the start fails, so the next connect mirrors again.
TEST_F(DeviceLists, ConnectWithAModeStoresItOnceTheCaptureRunsInIt) {
    // live says whether a mirroring session is running when Connect is pressed, and runs whether
    // the capture in Extend starts. storedAfter depends on runs alone.
    const struct {
        const char* name;
        bool live;
        bool runs;
        CaptureMode storedAfter;
    } cases[] = {
        {"no session, start fails", false, false, CaptureMode::mirror},
        {"no session, capture runs", false, true, CaptureMode::extend},
        {"live session, start fails", true, false, CaptureMode::mirror},
        {"live session, capture runs", true, true, CaptureMode::extend},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        made_.clear();
        reports_.clear();
        // The general mode is Extend while the device's own is Mirror, so a session that starts in
        // Mirror proves that the device's stored mode was used.
        defaults.setString("mode", "extend");
        DeviceDisplayAssignment::save(defaults, "P", CaptureMode::mirror, std::nullopt);
        buildKnowing({});
        if (c.live) {
            connectPeer("P");
            reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
            ASSERT_EQ(made_.back().assignment.mode, CaptureMode::mirror);
        }
        controller->handleExplicitConnect(RemoteTarget{"P"}, CaptureMode::extend);
        // The mirroring capture of a live session runs on until the rebuild: that is no capture in Extend.
        if (c.live) reports_.at("remote:P").capturePhase(CaptureLifecyclePhase::running);
        // A live session is rebuilt in a later turn of the main queue, so the second sender exists
        // only after this. Without a live session there is just the one.
        main.drain();
        ASSERT_EQ(sendersMadeFor("remote:P"), c.live ? 2u : 1u);
        EXPECT_EQ(made_.back().assignment.mode, CaptureMode::extend);
        EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::optional(CaptureMode::mirror));

        // Looked up after the drain, so the reports below go to the sender that starts in Extend
        // and not to the mirroring one it replaced.
        auto& started = reports_.at("remote:P");
        started.authenticated("P", "Tablet");
        started.admitted();
        if (c.runs) started.capturePhase(CaptureLifecyclePhase::running);
        else started.startFailed(Error{"virtual display creation failed", 0});
        EXPECT_EQ(DeviceDisplayAssignment::load(defaults, "P").mode, std::optional(c.storedAfter));

        // Ends the session and connects once more without giving a mode, which shows that the
        // stored mode is the one a later connect really uses.
        controller->endSessionExplicitly(controller->session("remote:P"));
        main.drain();
        connectPeer("P");
        EXPECT_EQ(made_.back().assignment.mode, c.storedAfter) << "the next session's mode";
        controller.reset();
    }
}

// The button alone asks and forgets nothing: the question is logged, handed to confirmForget with
// the identifier and the name, and kept as pending until it is answered.
TEST_F(DeviceLists, ForgetAsksTheOwnerToConfirm) {
    build();
    LogWatch log;
    controller->requestForget("P", "Tablet");
    EXPECT_TRUE(contains(log, "trustDebug: forgetButtonTapped peerID=P"));
    EXPECT_TRUE(contains(log, "trustDebug: confirmationPresented peerID=P"));
    ASSERT_TRUE(controller->pendingForget());
    EXPECT_EQ(controller->pendingForget()->name, "Tablet");
    EXPECT_EQ(forgetAsked, std::vector<std::string>{"P/Tablet"});
}

TEST_F(DeviceLists, ASessionWhoseReceiverLeftTheNetworkIsCheckedThreeSecondsLater) {
    buildKnowing({"install:P", "install:Q"});
    see({receiverResult("Tab", "P"), receiverResult("Pad", "Q")});
    connectPeer("R");
    // Counts how often a sender was told to end because its receiver is gone, so 0 and 1 also show
    // that the check isn't repeated.
    auto ended = [&](const std::string& key) {
        const auto& calls = callsOf(key);
        return std::count(calls.begin(), calls.end(), "endWhenReceiverGone");
    };

    // Tab's three seconds begin here. The empty result at 2.9 seconds must not start them again,
    // so Tab is checked at 3.0.
    controller->handleBrowseResults({receiverResult("Pad", "Q")});  // Tab withdrew
    main.advance(2900ms);
    controller->handleBrowseResults({});  // Pad withdrew too
    main.advance(100ms);
    EXPECT_EQ(ended("wifi:Tab"), 1);
    EXPECT_EQ(ended("wifi:Pad"), 0);
    // Pad left at 2.9 seconds and is back at 3.0, before its own check at 5.9. The advance that
    // follows runs to 6.0, past that moment, and must find Pad present.
    controller->handleBrowseResults({receiverResult("Pad", "Q")});  // Pad came back in time
    main.advance(3s);
    EXPECT_EQ(ended("wifi:Pad"), 0);
    EXPECT_EQ(ended("remote:R"), 0) << "a remote session is not on the network";
}

TEST_F(DeviceLists, TheAutoReconnectSwitchAndALoginSwitchReachEverySender) {
    LoginSessionConsole console(true);
    // The capture copies the fixture's function before the assignment replaces it, so the cable
    // and pairing services are still set up and the console is added to them.
    moreServices = [&console, base = moreServices](SenderController::Services& s) {
        base(s);
        s.console = &console;
    };
    buildKnowing({});
    connectPeer("P");
    connectPeer("Q");
    controller->setAutoReconnectEnabled(false);
    controller->setAutoReconnectEnabled(true);
    controller->loginSessionChanged(false);
    controller->loginSessionChanged(false);  // the same value again does nothing
    controller->loginSessionChanged(true);
    for (const char* key : {"remote:P", "remote:Q"}) {
        SCOPED_TRACE(key);
        // The exact list also shows what is not sent: two reports of a switched-out login give one
        // revokeInputGrant, and switching back in adds no call.
        EXPECT_EQ(callsOf(key), (std::vector<std::string>{"start", "lockScreenPermit 0 allowed", "autoRetry off", "autoRetry on", "revokeInputGrant"}));
    }
}

TEST_F(DeviceLists, ActiveDisplaysListAuthenticatedSessionsWithTheirRate) {
    defaults.setString("quality", "fast");
    buildKnowing({});
    connectPeer("P");
    connectPeer("Q", false);
    // R is dialled but never says hello, so it has a session and yet no row.
    EXPECT_TRUE(controller->connect({RemoteTarget{"R"}, "install:R", controller->autoConnectPolicy().replaceAttempt("install:R")}));
    auto rows = controller->activeDisplays();
    ASSERT_EQ(rows.size(), 2u) << "a session without a hello is not shown";
    EXPECT_EQ(rows[0].peerID, std::optional<std::string>("P"));
    EXPECT_FALSE(rows[0].awaitingApproval);
    EXPECT_TRUE(rows[1].awaitingApproval);
    // The rate follows from the quality chosen above: "fast" gives 6,000,000 bits per second.
    EXPECT_EQ(rows[0].bitrateBps, 6'000'000u);
    EXPECT_EQ(rows[0].statusText, controller->session("remote:P")->statusLine());

    // Their phases summed up: capture still starting, then one waiting for approval, then none at all.
    EXPECT_EQ(controller->connectionPhase(), CanonicalConnectionPhase::reconnecting);
    for (const char* key : {"remote:P", "remote:Q"}) reports_.at(key).capturePhase(CaptureLifecyclePhase::running);
    EXPECT_EQ(controller->connectionPhase(), CanonicalConnectionPhase::awaitingApproval);
    reports_.at("remote:Q").admitted();
    EXPECT_EQ(controller->connectionPhase(), CanonicalConnectionPhase::connected);
    // R has to be removed as well, since idle is expected when no session is left at all.
    for (const char* key : {"remote:P", "remote:Q", "remote:R"})
        SenderController::removeSession(controller->weakSelf(), controller->session(key));
    EXPECT_EQ(controller->connectionPhase(), CanonicalConnectionPhase::idle);
}

TEST_F(DeviceLists, TheReceiverAndQUICBrowsersLogEachChangeOfTheirState) {
    auto scripted = std::make_shared<ScriptedServiceBrowser>();
    browser = scripted;
    QUICDiscoveryHintStore hints;
    moreServices = [&hints, base = moreServices](SenderController::Services& s) {
        base(s);
        s.quicHints = &hints;
    };
    // Begins before build(), because the state "setup" is logged while the browsers are being
    // started.
    LogWatch log;
    build();
    // Two empty results are delivered to each browser. The first moves it to ready; the second
    // changes nothing and must not be logged again.
    for (int i = 0; i < 2; ++i) {
        scripted->results.at("_brindlemoss._tcp")({});
        scripted->results.at(std::string(kQUICServiceType))({});
        main.drain();
    }
    // The failure is given to the receivers' browser alone, so the QUIC one must not report a
    // failed state.
    scripted->failures.at("_brindlemoss._tcp")("avahi: Daemon not running");
    main.drain();
    // The log is copied once, after the last drain, and all the counts below are taken from that
    // copy.
    std::string out = log.since();
    auto count = [&](const std::string& line) {
        size_t n = 0;
        for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) ++n;
        return n;
    };
    for (const char* role : {"receivers", "quicHints"}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(count(std::string("discovery: browser=") + role + " state=setup"), 1u);
        EXPECT_EQ(count(std::string("discovery: browser=") + role + " state=ready"), 1u) << "once per change";
    }
    EXPECT_EQ(count("discovery: browser=receivers state=failed"), 1u);
    EXPECT_EQ(count("discovery: browser=quicHints state=failed"), 0u);
}

}  // namespace
}  // namespace velkora::testing
