/*
 * Drives the session's USB dial, its transport preference, its scheduled redial and its release of
 * resources with doubles that the test controls. A USB dial asks the fixture for a bridge and
 * waits until the test finishes that bridge with a port or an error; only a port leads to a
 * connection. Results pass through the session's queue and then the main actor, so tests drain
 * them in that order before reading statuses. The preference and redial tests put a StandInControl
 * in place of the transport control to fix the active protocol or the dial generation.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DialHarness.h"
#include "support/RecordingSessionHelpers.h"
#include "transport/policy/QUICCooldownStore.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct Usb : DialHarness {
    // The factory runs once per USB dial and appends to both lists, so bridges[i] belongs to
    // udids[i]. A dial that names no device is recorded as "any".
    Usb() {
        usbBridges = [this](std::optional<std::string> udid, Scheduler&) {
            udids.push_back(udid.value_or("any"));
            bridges.push_back(std::make_shared<ManualBridge>());
            // The fixture keeps its own reference, so a test can finish or inspect a bridge after
            // the session has moved on to another.
            return bridges.back();
        };
    }
    std::vector<std::string> udids;
    std::vector<std::shared_ptr<ManualBridge>> bridges;
};

TEST_F(Usb, BridgePortCarriesThePinnedTLS) {
    listen();
    makeSender();
    onQueue([&](SenderSession& s) { s.dialUSB(std::string("00008110-A"), tlsPinning(receiverIdentity)); });
    ASSERT_EQ(bridges.size(), 1u);
    EXPECT_EQ(udids, std::vector<std::string>{"00008110-A"});
    // The dial counts as a generation as soon as it begins, before the bridge has a port.
    EXPECT_EQ(transportController->dialGeneration(), 1u);
    bridges[0]->finish(listener->port());  // the bridge listens where the receiver does
    ASSERT_TRUE(pumpUntil([&] { return delegate->connects == 1; }));
    EXPECT_EQ(bridges[0]->stops, 0);
    EXPECT_TRUE(recovery->events.empty());
    // The bridge was told the source port the session's connection came from.
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard lock(acceptedLock);
        return !accepted.empty();
    }));
    // Held to the end of the test, because the checks below read accepted, which this lock guards.
    std::lock_guard lock(acceptedLock);
    ASSERT_EQ(accepted.size(), 1u);
    auto ends = accepted[0]->socketAddresses();
    ASSERT_TRUE(ends);
    // Seen from the receiver, the remote port is the local port of the session's own socket.
    EXPECT_EQ(bridges[0]->expectedPeers, std::vector<uint16_t>{ends->remotePort});
}

TEST_F(Usb, SupersededBridgeIsStoppedAndNeverUsed) {
    makeSender();
    // Both dials run in one queue turn, so the first bridge has not reported when the second
    // replaces it.
    onQueue([&](SenderSession& s) {
        s.dialUSB(std::nullopt, tlsPinning(receiverIdentity));
        s.dialUSB(std::nullopt, tlsPinning(receiverIdentity));
    });
    ASSERT_EQ(bridges.size(), 2u);
    EXPECT_EQ(bridges[0]->stops, 1) << "the second dial stops the first bridge";
    // A usable port arriving late must still be ignored. The bridge is stopped again, so stop has
    // to tolerate a second call.
    bridges[0]->finish(uint16_t(40000));
    queue->drain();
    EXPECT_EQ(bridges[0]->stops, 2) << "its late start result stops it again and dials nothing";
    EXPECT_EQ(dials, 0);
    bridges[1]->finish(USBBridgeError{UsbmuxFailure{UsbmuxFailure::Kind::noDevice}, "no device"});
    queue->drain();
    mainActor.drain();
    EXPECT_EQ(bridges[1]->stops, 1);
    EXPECT_EQ(statuses, std::vector<std::string>{"Waiting for a USB device — plug in the iPhone or iPad…"});
    // A missing device is retried but not counted as a refusal.
    EXPECT_EQ(recovery->events, std::vector<std::string>{"reconnect:auto"});
}

TEST_F(Usb, EachFailureIsShownCountedAndRetried) {
    makeSender();
    for (int attempt = 0; attempt < 3; ++attempt) {
        onQueue([&](SenderSession& s) { s.dialUSB(std::nullopt, tlsPinning(receiverIdentity)); });
        // The newest bridge belongs to the dial just made; finishing an older one would count as a
        // late result and be ignored.
        bridges.back()->finish(USBBridgeError{UsbmuxFailure{UsbmuxFailure::Kind::refused}, "refused"});
        queue->drain();
    }
    onQueue([&](SenderSession& s) { s.dialUSB(std::nullopt, tlsPinning(receiverIdentity)); });
    bridges.back()->finish(USBBridgeError{UsbmuxFailure{UsbmuxFailure::Kind::protocolError, 0, "bad plist"},
                                          "USB multiplexer protocol error: bad plist"});
    queue->drain();
    // One drain at the end delivers the four statuses in the order of the attempts.
    mainActor.drain();
    EXPECT_EQ(statuses, (std::vector<std::string>{"Device found — open the Velkora app on it…",
                                                  "Device found — open the Velkora app on it…",
                                                  "Device found — open the Velkora app on it…",
                                                  "USB connection failed: USB multiplexer protocol error: bad plist"}));
    // Three refusals give two events each and the protocol error only a reconnect: 3 × 2 + 1 = 7.
    EXPECT_EQ(recovery->events, (std::vector<std::string>{"refusal", "reconnect:auto", "refusal", "reconnect:auto",
                                                          "refusal", "reconnect:auto", "reconnect:auto"}));
    // Refusals are not logged, so the protocol error is the single entry.
    EXPECT_EQ(logs, std::vector<std::string>{"usb dial failed: USB multiplexer protocol error: bad plist"});
}

TEST_F(Usb, FailureAfterTheSessionStoppedDoesNothing) {
    makeSender();
    onQueue([&](SenderSession& s) { s.dialUSB(std::nullopt, tlsPinning(receiverIdentity)); });
    onQueue([](SenderSession& s) { s.endOnCertificateRejected(); });
    // Ending the session records events of its own; clearing them leaves only what the late bridge
    // result might add.
    recovery->events.clear();
    bridges[0]->finish(USBBridgeError{UsbmuxFailure{UsbmuxFailure::Kind::refused}, "refused"});
    queue->drain();
    mainActor.drain();
    EXPECT_TRUE(recovery->events.empty());
    EXPECT_EQ(statuses, std::vector<std::string>{});
}

using Preference = DialHarness;

TEST_F(Preference, SwitchesOnlyWhenTheChoiceAsksForAnotherProtocol) {
    using P = NetworkTransportPreference;
    using Proto = NetworkTransportProtocol;
    struct Case {
        const char* name;
        std::optional<Proto> active;
        P choice;
        std::vector<std::string> logs;
        std::vector<std::string> events;
    };
    // Both migrating rows expect the same "switch:tcp" event, so the log line is what tells the
    // direction.
    const std::vector<Case> cases = {
        {"quic over tcp", Proto::tcp, P::quic, {"network transport preference=quic — migrating Tablet to QUIC"}, {"switch:tcp"}},
        {"quic over quic", Proto::quic, P::quic, {"network transport preference=quic — keeping current protocol"}, {}},
        {"tcp over quic", Proto::quic, P::tcp, {"network transport preference=tcp — migrating Tablet to TCP"}, {"switch:tcp"}},
        {"auto never migrates", Proto::quic, P::automatic, {"network transport preference=auto — keeping current protocol"}, {}},
        {"no connection", std::nullopt, P::tcp, {"network transport preference=tcp — keeping current protocol"}, {}},
    };
    for (const auto& c : cases) {
        // The rows share one fixture, so what the previous row recorded is cleared first.
        logs.clear();
        recovery->events.clear();
        SenderSettings settings;
        settings.transport = SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("10.0.0.2", 9001),
                                                                  tlsPinning(receiverIdentity)}};
        // The starting preference must differ from the choice, because applying the current one
        // does nothing. The automatic row therefore starts from tcp and the others from automatic.
        settings.networkPreference = c.choice == P::automatic ? P::tcp : P::automatic;
        auto control = std::make_shared<StandInControl>();
        control->active = c.active;
        makeSender(settings, control);
        // Each row starts with a running cooldown, so the check below can tell whether the choice
        // cleared it.
        QUICCooldownStore::shared().startCooldown("receiver-1", true, queue->now());
        onQueue([&](SenderSession& s) { s.applyTransportPreference(c.choice); });
        EXPECT_EQ(logs, c.logs) << c.name;
        EXPECT_EQ(recovery->events, c.events) << c.name;
        EXPECT_EQ(QUICCooldownStore::shared().isCoolingDown("receiver-1", true, queue->now()), c.choice != P::quic)
            << c.name << ": choosing QUIC clears the receiver's cooldowns";
        // The first call stored the choice, so this one finds no change and must add no log line.
        onQueue([&](SenderSession& s) { s.applyTransportPreference(c.choice); });  // the same choice again
        EXPECT_EQ(logs.size(), c.logs.size()) << c.name;
    }
    // The store is shared by the whole process, so a cooldown left by the last row would reach
    // other tests.
    QUICCooldownStore::shared().clearCooldowns("receiver-1");
}

TEST_F(Preference, UsbSessionOnlyStoresIt) {
    SenderSettings settings;
    settings.transport = SenderTransport{SenderTransport::Usb{std::nullopt, tlsPinning(receiverIdentity)}};
    auto control = std::make_shared<StandInControl>();
    // An active tcp connection with quic chosen is the pair that migrates a network session in the
    // table above; over USB it must stay silent.
    control->active = NetworkTransportProtocol::tcp;
    makeSender(settings, control);
    onQueue([](SenderSession& s) { s.applyTransportPreference(NetworkTransportPreference::quic); });
    EXPECT_TRUE(logs.empty());
    EXPECT_TRUE(recovery->events.empty());
}

using Redial = DialHarness;

TEST_F(Redial, OnlyTheDialGenerationItWasScheduledFor) {
    SilentPeer peer;
    SenderSettings settings;
    settings.transport = SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::hostPort("127.0.0.1", peer.port()),
                                                              tlsPinning(receiverIdentity)}};
    auto control = std::make_shared<StandInControl>();
    // The current generation is 4, so the redial scheduled for 3 is stale and the one for 4 goes
    // through.
    control->generation = 4;
    makeSender(settings, control);
    SenderSession::redialIfCurrent(sender->selfBox(), *queue, 3);  // another dial started since
    // The redial runs as work on the queue, so a check before this drain would prove nothing.
    queue->drain();
    EXPECT_EQ(dials, 0);
    SenderSession::redialIfCurrent(sender->selfBox(), *queue, 4);
    queue->drain();
    EXPECT_EQ(control->adopted, 1);
}

TEST_F(Redial, ReleaseTellsTheOwnerWhatEnded) {
    SessionHelperFakes helpers;
    adjustEnvironment = [&](SenderSessionEnvironment& e) { helpers.install(e); };
    makeSender();
    std::vector<std::string> reports;
    sender->statusSink().onSessionInputGrantChanged = [&](bool granted) {
        reports.push_back(granted ? "grant:on" : "grant:off");
    };
    sender->statusSink().onInputAuthorityReset = [&] { reports.push_back("authorityReset"); };
    // Starts a window browser and a lock-screen view, so the release has something to end.
    onQueue([](SenderSession& s) {
        s.windowBrowsers().ensureWindowBrowser();
        s.setLockScreenView({true, 1, std::nullopt});
    });
    // Watching is switched on first, so the final ledger call with false must come from the
    // release.
    helpers.ledger->setWatching(sender->streamingDisplayAwake().id, true);
    // With false the owner hears only of the authority reset. The second release below passes
    // true, which also reports the input grant as off, before the reset.
    onQueue([](SenderSession& s) { s.releaseSessionResources(false); });
    mainActor.drain();
    EXPECT_EQ(reports, std::vector<std::string>{"authorityReset"});
    // The connection's helpers end with it: the lock-screen view, the window catalog, the displays' watch.
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "lockScreen: ended (connection ended)"), 1);
    EXPECT_EQ(helpers.windowBrowsers.at(0)->stops, 1);
    EXPECT_EQ(helpers.ledger->calls.back(), std::make_pair(sender->streamingDisplayAwake().id, false));
    reports.clear();
    onQueue([](SenderSession& s) { s.releaseSessionResources(true); });
    mainActor.drain();
    EXPECT_EQ(reports, (std::vector<std::string>{"grant:off", "authorityReset"}));
}

}  // namespace
}  // namespace velkora::testing
