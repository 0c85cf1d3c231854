// Forgetting a paired device (the Forget answers, the removal itself) and the clean-up of older pairings
// of a device paired again.
#include <nlohmann/json.hpp>

#include "ControllerFixture.h"
#include "devices/connect/ServedDevices.h"
#include "devices/consent/PeerPolicyStore.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointStore.h"
#include "discovery/WakeMetadata.h"
#include "displays/modes/DeviceDisplayAssignment.h"
#include "displays/arrangement/DisplayArrangementConfirmation.h"
#include "support/LogWatch.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// Backs the controller's trust services with plain maps in the test, so what forgetting did to a
// pin shows directly in trust. The preferences, QUIC cooldowns and QUIC hints are filled by the
// helpers below and read back by keptAbout(), which turns "everything is gone" into a comparison
// with an empty list.
class DeviceForgetting : public ControllerFixture {
protected:
    DeviceForgetting() {
        // The lambdas read the members when they are called, so a test can still change trust,
        // paired or pinRemovalFails after build().
        moreServices = [this](SenderController::Services& s) {
            s.isPinned = [this](const std::string& peer) { return trust.contains(peer); };
            // trustOrder supplies a stable order and trust decides who is still listed. A
            // forgotten peer stays in trustOrder, and without the contains() check trust.at()
            // would throw for it.
            s.pinnedPeers = [this] {
                std::vector<std::pair<std::string, std::string>> peers;
                for (const auto& peer : trustOrder)
                    if (trust.contains(peer)) peers.emplace_back(peer, trust.at(peer));
                return peers;
            };
            // A removal that fails is silent here: nothing is returned or thrown. The pin is
            // simply still in trust, which is what the "after" lines of the log have to show.
            s.forgetPin = [this](const std::string& peer) {
                if (!pinRemovalFails) trust.erase(peer);
            };
            s.pairedDates = [this] { return paired; };
            s.quicCooldowns = &cooldowns;
            s.quicHints = &hints;
            s.showPairingMessage = [this](const std::string& message) { pairingMessages.push_back(message); };
            s.usbDevices = [] { return std::vector<UsbmuxDevice>{}; };
        };
    }

    // Day counts from the clock's epoch, so day 1 is 24 hours after it and a larger day means a
    // newer pairing. Without a day the peer is pinned but gets no pairing date.
    void pair(const std::string& peer, const std::string& name, std::optional<int> day) {
        trust[peer] = name;
        trustOrder.push_back(peer);
        if (day) paired[peer] = Clock::time_point{} + std::chrono::hours(24 * *day);
    }

    // Something of every kind kept about a device.
    void storeEverythingAbout(const std::string& peer) {
        // The shared stores are loaded, extended and written back, so calling this for P and then
        // for Q leaves both devices in them.
        auto endpoints = RemoteEndpointStore::loadHints(defaults, false);
        endpoints[peer] = RemoteEndpointHint{1, peer + ".example.net", 9001};
        RemoteEndpointStore::saveHints(defaults, endpoints, false);
        AutomaticRemoteEndpointStore(defaults, false).record(peer, "key-" + peer, {}, {"100.64.0.1"}, std::nullopt,
                                                             Clock::now());
        auto wake = WakeMetadata::loadHints(defaults, false);
        WakeMetadata metadata;
        metadata.macAddress = "aa:bb:cc:dd:ee:ff";
        metadata.interfaceName = "eth0";
        metadata.updatedAt = Clock::time_point{} + 1000h;
        wake[peer] = metadata;
        WakeMetadata::saveHints(defaults, wake, false);
        peerpolicy::storeInputPolicy(defaults, peer, PeerInputRequestPolicy::alwaysAllow);
        // A store that doesn't exist yet starts as an empty object; one that does keeps its
        // entries for other peers.
        auto lockScreen = defaults.value("receiverLockScreenControl.v1").value_or(nlohmann::json::object());
        lockScreen[peer] = false;
        defaults.set("receiverLockScreenControl.v1", lockScreen);
        for (const char* key : {"remoteFilesDevicePolicy.v1", "clipboardDevicePolicy.v1"}) {
            auto dict = defaults.value(key).value_or(nlohmann::json::object());
            dict[peer] = "allow";
            defaults.set(key, dict);
        }
        setArrangementAlwaysAllowed(std::string("pin-") + peer, peer, defaults);
        peerpolicy::storeIncomingSessionPolicy(defaults, peer, IncomingSessionPeerPolicy::alwaysAllow);
        // The transport preference and the QUIC capability have one key per peer, made of a prefix
        // and the peer, instead of an entry in a shared dictionary. keptAbout() looks them up as
        // whole keys for that reason.
        defaults.setString(kTransportPreferencePrefix + peer, "quic");
        defaults.setBool(kQUICCapabilityPrefix + peer, true);
        DeviceDisplayAssignment::save(defaults, peer, CaptureMode::extend, std::nullopt);
        // Both variants of the cooldown start at the same fixed instant that keptAbout() asks
        // about, so the answer doesn't depend on how long the test runs.
        cooldowns.startCooldown(peer, true, Instant{});
        cooldowns.startCooldown(peer, false, Instant{});
        ServedDevices::record(defaults, peer, {"192.0.2.4", 9001});
    }

    // Whether anything of the kinds above is still kept about the peer, by kind.
    std::vector<std::string> keptAbout(const std::string& peer) {
        // Sixteen kinds can be reported: ten shared dictionaries, three keys of the peer's own,
        // the cooldown, the QUIC hint and the pin. The order is fixed, so results can be compared
        // as whole lists.
        std::vector<std::string> kept;
        // A store that is absent or isn't an object counts as holding nothing, so a malformed one
        // can be passed through here without an error.
        auto inDictionary = [&](const char* key) {
            auto value = defaults.value(key);
            return value && value->is_object() && value->contains(peer);
        };
        for (const char* key : {"remoteEndpointHints.v1", "automaticRemoteEndpoints.v1", "wakeMetadataHints.v1",
                                "receiverInputAuthorization.v2", "receiverLockScreenControl.v1", "remoteFilesDevicePolicy.v1",
                                "clipboardDevicePolicy.v1", "displayArrangementAlwaysAllow.v1", "incomingSessionPeerPolicy.v1",
                                "servedDevices.v1"})
            if (inDictionary(key)) kept.push_back(key);
        for (const std::string& key : {kTransportPreferencePrefix + peer, kQUICCapabilityPrefix + peer, "displayMode." + peer})
            if (defaults.contains(key)) kept.push_back(key);
        // Either variant still cooling down is enough for the one entry "cooldown", so clearing
        // just one of the two is noticed.
        if (cooldowns.isCoolingDown(peer, true, Instant{}) || cooldowns.isCoolingDown(peer, false, Instant{}))
            kept.push_back("cooldown");
        if (hints.hint(peer)) kept.push_back("quic hint");
        if (trust.contains(peer)) kept.push_back("pin");
        return kept;
    }

    // Hands over the hints of all the named peers in a single replaceHints() call; a test that
    // wants hints for two devices names both at once.
    void quicHintsFor(std::vector<std::string> peers) {
        std::vector<QUICDiscoveryHintStore::Entry> entries;
        for (const auto& peer : peers)
            entries.push_back({QUICDiscoveryHint{peer, 1}, ConnectionEndpoint::service(peer, "_droxdisp-q._udp", "local.")});
        hints.replaceHints(entries);
    }

    // Dials a receiver found on the local network whose browse result already names the peer, and
    // returns the session before any hello. The session therefore has no deviceID yet and can be
    // tied to the peer only through its target.
    std::shared_ptr<DeviceSession> connectWifi(const std::string& name, const std::string& peer) {
        auto target = WifiTarget{receiverResult(name, peer)};
        SenderController::ConnectAttempt request{target, "wifi:" + name,
                                                 controller->autoConnectPolicy().replaceAttempt("wifi:" + name)};
        EXPECT_TRUE(controller->connect(request));
        return controller->session(sessionKey(target));
    }

    std::map<std::string, std::string> trust;  // pinned peer -> label
    // The order in which peers were paired. Entries outlive the removal of the pin, so a test that
    // starts over clears this together with trust; otherwise pairing the same peer again would
    // list it twice.
    std::vector<std::string> trustOrder;
    std::map<std::string, Clock::time_point> paired;
    // While true, forgetPin leaves the pin where it is, standing for a trust store that refuses
    // the removal.
    bool pinRemovalFails = false;
    QUICCooldownStore cooldowns;
    QUICDiscoveryHintStore hints;
    std::vector<std::string> pairingMessages;
};

// The newline makes the match run to the end of a line: "sessionsTerminated=2" is not found in
// "sessionsTerminated=21". The start is left open, so text in front of the message doesn't matter.
bool logged(const LogWatch& log, const std::string& line) { return log.since().find(line + "\n") != std::string::npos; }

// P is given two sessions that are recognised in different ways, one by the target it was dialled
// for and one by the identifier in its hello. Q has the same stored data and a session too, which
// shows that nothing beyond P is touched.
TEST_F(DeviceForgetting, ForgettingRemovesEverythingKeptAboutTheDeviceAndEndsItsSessions) {
    pair("P", "Tablet", 1);
    pair("Q", "Phone", 2);
    storeEverythingAbout("P");
    storeEverythingAbout("Q");
    // A device whose identifier merely begins like P's keeps its QUIC memory.
    cooldowns.startCooldown("PX", true, Instant{});
    quicHintsFor({"P", "Q"});
    // Two cable identifiers lead to P, so removing just the first match would leave u2 behind.
    defaults.set("installIDByUDID", nlohmann::json{{"u1", "P"}, {"u2", "P"}, {"u3", "Q"}});
    build();
    auto dialling = connectWifi("Tab", "P");  // meant for P, no hello yet
    // A receiver on the local link without an identifier whose hello named P.
    ASSERT_TRUE(controller->connect({WifiTarget{receiverResult("Other", std::nullopt)}, "wifi:Other",
                                     controller->autoConnectPolicy().replaceAttempt("wifi:Other")}));
    // The browse result had no identifier, so this hello is what ties the session to P.
    reports_.at("wifi:Other").authenticated("P", "Tablet");
    auto hello = controller->session("wifi:Other");
    auto other = connectPeer("Q");
    ASSERT_TRUE(hello && dialling && other);
    EXPECT_FALSE(dialling->deviceID);

    LogWatch log;
    controller->forgetDevice("P");

    EXPECT_EQ(keptAbout("P"), std::vector<std::string>{});
    // Sixteen is the full count of kinds keptAbout() knows, so Q has lost none of them.
    EXPECT_EQ(keptAbout("Q").size(), 16u) << "the other device keeps everything";
    EXPECT_TRUE(cooldowns.isCoolingDown("PX", true, Instant{}));
    // The mapping is checked twice, in the controller's settings and in the stored preferences,
    // because a change to one alone would leave the two disagreeing.
    EXPECT_EQ(controller->settings().installIDByUDID, (std::map<std::string, std::string>{{"u3", "Q"}}));
    EXPECT_EQ(defaults.value("installIDByUDID"), (nlohmann::json{{"u3", "Q"}}));

    // Both of P's sessions ended and stay suppressed; Q's runs on.
    ASSERT_EQ(controller->sessions().size(), 1u);
    EXPECT_EQ(controller->sessions().front(), other);
    EXPECT_EQ(callsOf("wifi:Other").back(), "stop");
    EXPECT_EQ(callsOf(dialling->id).back(), "stop");
    const auto& suppressed = controller->autoConnectPolicy().suppressedIdentifiers;
    // All identifiers of both ended sessions have to be suppressed. If one were left out, the
    // automatic pass could pick the device up again under that name.
    for (const auto& id : hello->identifiers()) EXPECT_TRUE(suppressed.contains(id)) << id;
    for (const auto& id : dialling->identifiers()) EXPECT_TRUE(suppressed.contains(id)) << id;
    EXPECT_TRUE(suppressed.contains("install:P"));
    EXPECT_FALSE(suppressed.contains("install:Q"));

    // The "before" lines report what was stored when forgetting began and the "after" lines what
    // is left, so together they show that the removal took effect. Two sessions are counted: the
    // dialled one and the one known by its hello.
    for (const char* line : {"trustDebug: forgetPairingCalled peerID=P", "trustDebug: trustBefore=true",
                             "trustDebug: remoteEndpointBefore=true", "trustDebug: wakeMetadataBefore=true",
                             "trustDebug: sessionsTerminated=2", "trustDebug: trustDeleteResult=true",
                             "trustDebug: trustAfter=false", "trustDebug: pinnedPeersContainsAfter=false",
                             "trustDebug: remoteEndpointAfter=false", "trustDebug: wakeMetadataAfter=false",
                             "deviceUI: knownPeer removed peerID=P", "trustDebug: uiRefreshTriggered"})
        EXPECT_TRUE(logged(log, line)) << line;
    EXPECT_EQ(pairingMessages, std::vector<std::string>{"Device forgotten"});
    EXPECT_EQ(controller->knownDevices().size(), 1u);
}

TEST_F(DeviceForgetting, ForgettingStartsTheConnectRequestListenerAfresh) {
    // A listener without an identity says so each time it starts.
    const std::string unavailable = "remote connect-request listener unavailable";
    // Counts the message in the whole log since the watch began, so the result is a running total:
    // 1 after build() and 2 after the restart.
    auto starts = [&](const LogWatch& log) {
        size_t count = 0;
        const auto text = log.since();
        for (auto at = text.find(unavailable); at != std::string::npos; at = text.find(unavailable, at + 1)) ++count;
        return count;
    };
    // A copy of the fixture's function is kept and called first, so its trust services stay in
    // place. Calling moreServices from inside its own replacement would recurse without end.
    auto outer = moreServices;
    moreServices = [&, outer](SenderController::Services& s) {
        outer(s);
        s.makeConnectRequestListener = [this](std::function<void(ConnectRequest)> onRequest) {
            ConnectRequestListener::Environment env;
            env.main = &main;
            env.identity = [] { return std::shared_ptr<const TlsIdentity>(); };
            env.onRequest = std::move(onRequest);
            return std::make_unique<ConnectRequestListener>(std::move(env));
        };
    };
    pair("P", "Tablet", 1);
    // The watch has to begin before build(), because the first start is logged while the
    // controller is being built.
    LogWatch log;
    build();
    EXPECT_EQ(starts(log), 1u);
    controller->forgetDevice("P");
    EXPECT_EQ(starts(log), 1u) << "the restart waits for the main actor's next turn";
    main.drain();
    EXPECT_EQ(starts(log), 2u);
}

// Forgetting doesn't stop at a step that has nothing to do or that fails. The first case has
// nothing to remove, the second can't remove the pin, and both must still reach the last line of
// the log.
TEST_F(DeviceForgetting, EveryStepRunsAndTheAfterStateShowsWhatStayed) {
    struct Case {
        const char* what;
        bool paired;
        bool pinRemovalFails;
        std::vector<std::string> lines;
        std::string told;  // what the owner reads afterwards
    };
    // With nothing stored, the pin's deletion still counts as successful and the owner is told the
    // device was forgotten. When the pin stays, the message names the device by its label instead.
    const std::vector<Case> cases = {
        {"nothing stored about the peer", false, false,
         {"trustDebug: trustBefore=false", "trustDebug: remoteEndpointBefore=false", "trustDebug: wakeMetadataBefore=false",
          "trustDebug: sessionsTerminated=0", "trustDebug: trustDeleteResult=true", "trustDebug: trustAfter=false",
          "trustDebug: pinnedPeersContainsAfter=false", "trustDebug: remoteEndpointAfter=false",
          "trustDebug: wakeMetadataAfter=false"},
         "Device forgotten"},
        {"the pin could not be removed", true, true,
         {"trustDebug: trustBefore=true", "trustDebug: remoteEndpointBefore=true", "trustDebug: trustDeleteResult=false",
          "trustDebug: trustAfter=true", "trustDebug: pinnedPeersContainsAfter=true",
          "trustDebug: remoteEndpointAfter=false", "trustDebug: wakeMetadataAfter=false"},
         "Couldn't forget Tablet: its pairing is still stored."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        trust.clear();
        trustOrder.clear();
        // The policy store is made malformed before anything is stored about P, so in the second
        // case storeEverythingAbout() has to write its policy over the array as well.
        defaults.set("incomingSessionPeerPolicy.v1", nlohmann::json::array({"not", "a", "dictionary"}));
        if (c.paired) {
            pair("P", "Tablet", 1);
            storeEverythingAbout("P");
        }
        pinRemovalFails = c.pinRemovalFails;
        pairingMessages.clear();
        build();
        LogWatch log;
        controller->forgetDevice("P");
        EXPECT_EQ(pairingMessages, std::vector<std::string>{c.told});
        for (const auto& line : c.lines) EXPECT_TRUE(logged(log, line)) << line;
        auto kept = keptAbout("P");
        // A pin that can't be removed doesn't hold back the rest: the other fifteen kinds are gone
        // and "pin" is the single entry left.
        EXPECT_EQ(kept, c.pinRemovalFails ? std::vector<std::string>{"pin"} : std::vector<std::string>{});
        // A malformed session-policy store is written back as a well-formed, empty one.
        EXPECT_EQ(defaults.value("incomingSessionPeerPolicy.v1"), nlohmann::json::object());
    }
}

// An answer takes effect when it names the device the pending question is about. Any other answer
// forgets nothing, logs nothing and leaves the question open.
TEST_F(DeviceForgetting, OnlyTheAnswerToThePendingQuestionCounts) {
    struct Case {
        const char* what;
        // The device the question was asked about; nullopt means that no question is asked at all.
        std::optional<std::string> asked;
        bool confirm;
        std::string answeredFor;
        bool forgotten;
        std::string line;  // logged; empty: nothing of the question is logged
    };
    const std::vector<Case> cases = {
        {"no question pending", std::nullopt, true, "P", false, ""},
        {"a confirmation about another device", "Q", true, "P", false, ""},
        {"a cancel about another device", "Q", false, "P", false, ""},
        {"the owner cancelled", "P", false, "P", false, "trustDebug: confirmationCancelled peerID=P"},
        {"the owner confirmed", "P", true, "P", true, "trustDebug: confirmationAccepted peerID=P"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        trust.clear();
        trustOrder.clear();
        pair("P", "Tablet", 1);
        pair("Q", "Phone", 1);
        build();
        // The question is asked before the watch begins, because asking logs "trustDebug:" lines
        // itself and the cases with an empty line expect none.
        if (c.asked) controller->requestForget(*c.asked, "Device");
        LogWatch log;
        if (c.confirm) controller->forgetConfirmed(c.answeredFor);
        else controller->forgetCancelled(c.answeredFor);
        EXPECT_EQ(!trust.contains("P"), c.forgotten);
        EXPECT_TRUE(trust.contains("Q"));
        if (c.line.empty()) {
            EXPECT_EQ(log.since().find("trustDebug:"), std::string::npos) << log.since();
            // A question about Q is still pending after an answer for P, and where nothing was
            // asked nothing has become pending.
            EXPECT_EQ(controller->pendingForget().has_value(), c.asked.has_value());
        } else {
            EXPECT_TRUE(logged(log, c.line));
            EXPECT_FALSE(controller->pendingForget());
        }
    }
}

TEST_F(DeviceForgetting, OlderPairingsOfADeviceAreOfferedUnlessInUse) {
    pair("old", "Tablet", 1);
    // The name differs from "Tablet" by a leading space and by case, yet both count as the same
    // device. Day 5 is newer than day 1, so "old" is offered; "phone" has no second pairing and is
    // not.
    pair("new", " tablet", 5);
    pair("phone", "Phone", 1);
    build();
    auto offered = controller->knownDeviceCleanupCandidates();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], (KnownDeviceCleanup::Entry{"old", "Tablet", paired["old"], false}));

    // The older pairing has a session now: it stays, and the newer one is offered instead.
    connectPeer("old");
    offered = controller->knownDeviceCleanupCandidates();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].id, "new");

    // A pairing whose device is visible on the network (a route resolves) is in use too.
    controller->removeSession(controller->weakSelf(), controller->session("remote:old"));
    controller->setDiscovered({receiverResult("Tablet", "new")});
    offered = controller->knownDeviceCleanupCandidates();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].id, "old");
}

TEST_F(DeviceForgetting, CleanUpActsOnlyOnThisComputersOwnInput) {
    for (InputOrigin origin : {InputOrigin::injected, InputOrigin::unknown}) {
        trust.clear();
        trustOrder.clear();
        pair("old", "Tablet", 1);
        pair("new", "Tablet", 5);
        build();
        LogWatch log;
        // "old" really would be offered here, being four days older than its namesake, so the
        // refusal comes from the origin of the input alone.
        controller->cleanUpKnownDevices({"old"}, origin);
        EXPECT_TRUE(logged(log, "trustDebug: clean up ignored: it didn't come from this computer's own input"));
        EXPECT_EQ(log.since().find("forgetPairingCalled"), std::string::npos);
        EXPECT_TRUE(trust.contains("old"));
    }
}

TEST_F(DeviceForgetting, CleanUpForgetsTheChosenPairingsThatAreStillOffered) {
    pair("tab1", "Tablet", 1);
    pair("tab2", "Tablet", 2);
    pair("tab3", "Tablet", 3);
    pair("pad1", "Pad", 1);
    pair("pad2", "Pad", 2);
    storeEverythingAbout("tab1");
    build();
    LogWatch log;
    // tab3 and pad2 are the newest pairings and not offered; tab1 is named twice.
    controller->cleanUpKnownDevices({"tab3", "tab1", "pad1", "tab1", "pad2"}, InputOrigin::thisComputer);
    auto text = log.since();
    EXPECT_TRUE(logged(log, "trustDebug: cleaned up 2 old Known Devices entries")) << text;
    auto first = text.find("forgetPairingCalled peerID=tab1");
    auto second = text.find("forgetPairingCalled peerID=pad1");
    EXPECT_NE(first, std::string::npos);
    // tab1 is forgotten before pad1, which is the order of the request as well as the order in
    // which they were paired.
    EXPECT_LT(first, second);
    EXPECT_EQ(text.find("forgetPairingCalled peerID=tab3"), std::string::npos);
    EXPECT_EQ(text.find("forgetPairingCalled peerID=pad2"), std::string::npos);
    EXPECT_EQ(keptAbout("tab1"), std::vector<std::string>{});
    std::vector<std::string> left;
    for (const auto& device : controller->knownDevices()) left.push_back(device.id);
    EXPECT_EQ(left, (std::vector<std::string>{"tab2", "tab3", "pad2"}));
    // tab2 was not among the chosen ones and is older than tab3, so it is still on offer. pad2 is
    // now the only Pad and has nothing newer beside it.
    EXPECT_TRUE(controller->knownDeviceCleanupCandidates().size() == 1u);
}

}  // namespace
}  // namespace velkora::testing
