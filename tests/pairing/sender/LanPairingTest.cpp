// Pairing on the local network: the user's Pair on a discovered device, and devices that pair with this
// computer's pairing listener. The device is the receiver role's pairing stack on loopback.
#include <gtest/gtest.h>

#include "SenderPairingFixture.h"
#include "pairing/connection/TcpPairingListener.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

// Exercises pairing in both directions over real loopback sockets: LanPairing starts from pair()
// and finds the device through the services map, while ListenerPairing lets the device connect to
// a listener whose handler calls acceptPairingConnection. Both directions end in the same shared
// state, which the tests read back: the message, the active peer IDs, the pairing identifiers in
// the auto-connect policy, the pins in senderStore and the dialled sessions in made_. Socket work
// needs pumpUntil to make progress, while time limits are crossed by advancing the main scheduler
// by hand. Answers, services and listener identity therefore have to be set before the step that
// uses them.
class LanPairing : public SenderPairingFixture {};

TEST_F(LanPairing, PairShowsOneCodeOnBothSidesPinsTheDeviceAndDialsIt) {
    PairingDevice device(home / "device", "Tablet", main);
    services[device.deviceID] = ConnectionEndpoint::hostPort("127.0.0.1", device.listen());
    LogWatch log;

    pairing->pair(deviceResult("Tablet", device.deviceID));
    // The message and the policy identifier are checked before main is pumped, so pair() has to
    // set both before it returns.
    EXPECT_EQ(message(), "Starting pairing\u2026");
    EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.contains("install:" + device.deviceID));
    // Waits for the message to change rather than for success, so that a failed pairing shows its
    // text in the next check instead of running into a timeout.
    ASSERT_TRUE(pumpUntil(main, [&] { return message() != "Starting pairing\u2026"; }));

    EXPECT_EQ(message(), "Paired with Tablet");
    ASSERT_EQ(senderCodes.size(), 1u);
    ASSERT_EQ(device.shownCodes.size(), 1u);
    EXPECT_EQ(senderCodes[0], device.shownCodes[0]);
    EXPECT_EQ(panelsShown, 1);
    EXPECT_EQ(identifiersWhilePending, std::set<std::string>{"install:" + device.deviceID});
    EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
    EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
    EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.empty());
    ASSERT_EQ(made_.size(), 1u);
    EXPECT_EQ(made_[0].sessionID, "wifi:Tablet");
    EXPECT_EQ(made_[0].target, ConnectionTarget(WifiTarget{deviceResult("Tablet", device.deviceID)}));
    // The sender's message can change before the device has finished, so the device's pin is read
    // after its own outcome has arrived.
    ASSERT_TRUE(pumpUntil(main, [&] { return device.finished.size() == 1; }));
    // Pinning is mutual: the device holds the sender's key under the sender's install ID, as the
    // sender holds the device's key.
    EXPECT_EQ(device.store.pin(senderStore.installID().value_or("")), senderStore.ownSPKI());
    const std::string logged = log.since();
    for (const char* line : {"pairDebug: explicit pairing started peerID=", "pairDebug: presenting classification=newPeer",
                             "pairDebug: pairingPanelPresented", "pairDebug: pairing finished success=true"})
        EXPECT_NE(logged.find(line), std::string::npos) << line;
}

// The pp text is judged as a number first. 12, +3 and -1 parse and are too low, so they give the
// update text although an id is present. An empty, absent, malformed or overflowing pp is not
// treated as too old: "12a" goes on to the identity check and fails there for want of an id, just
// as 13 does.
TEST_F(LanPairing, ResultsThatCannotBePairedAreRefusedBeforeAnyConnection) {
    struct Case {
        const char* name;
        std::optional<std::string> pp;
        std::optional<std::string> id;
        const char* expected;
    };
    const char* tooOld = "Update Velkora on this device to pair securely";
    const char* noID = "Pairing unavailable \u2014 device identity is missing";
    for (const Case& c : {Case{"pp 12", "12", "peer", tooOld}, Case{"pp +3", "+3", "peer", tooOld},
                          Case{"pp -1", "-1", "peer", tooOld}, Case{"pp 13 without id", "13", std::nullopt, noID},
                          Case{"empty pp", "", std::nullopt, noID}, Case{"pp not a number", "12a", std::nullopt, noID},
                          Case{"pp beyond integers", "99999999999999999999999", std::nullopt, noID},
                          Case{"no pp", std::nullopt, std::nullopt, noID}}) {
        SCOPED_TRACE(c.name);
        // Case lists pp before id, but deviceResult takes the id before the pp.
        pairing->pair(deviceResult("Tablet", c.id, c.pp));
        main.drain();
        EXPECT_EQ(message(), c.expected);
        EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
        EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.empty());
    }
}

// The first half publishes the service one second into the wait, and the second half never
// publishes one. The clock is moved by hand, so the three-second limit is tested exactly and
// without real waiting.
TEST_F(LanPairing, AServiceThatAppearsWithinThreeSecondsIsUsedAndOneThatDoesNotEndsThePairing) {
    PairingDevice device(home / "device", "Tablet", main);
    // The port is open from here on but missing from services, so the pairing has to keep looking
    // instead of failing at the first lookup.
    const uint16_t port = device.listen();
    // A session to the device runs when Pair is pressed: it goes when the pairing starts.
    auto running = connectPeer(device.deviceID);
    ASSERT_NE(running, nullptr);

    pairing->pair(deviceResult("Tablet", device.deviceID));
    main.drain();
    EXPECT_EQ(controller->session("remote:" + device.deviceID), nullptr);
    main.advance(1s);
    services[device.deviceID] = ConnectionEndpoint::hostPort("127.0.0.1", port);
    // Gives the repeated lookup time to run again and find the entry just added, at 1.1 s of the 3
    // s allowed.
    main.advance(100ms);
    ASSERT_TRUE(pumpUntil(main, [&] { return message() != "Starting pairing\u2026"; }));
    EXPECT_EQ(message(), "Paired with Tablet");

    services.clear();
    const int passesBefore = autoConnectPasses;
    pairing->pair(deviceResult("Phone", "other-peer"));
    // 2900 ms leaves the search running, and the 100 ms step below brings it to exactly 3000 ms,
    // where it gives up.
    main.advance(2900ms);
    EXPECT_EQ(message(), "Starting pairing\u2026");
    EXPECT_TRUE(pairing->activePairingPeerIDs().contains("other-peer"));
    main.advance(100ms);
    EXPECT_EQ(message(), "Pairing unavailable \u2014 pairing service was not found");
    EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
    EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.empty());
    main.advance(500ms);  // automatic connection runs once its triggers have settled
    // A failed search also lifts the hold on automatic connection, which shows as exactly one more
    // pass.
    EXPECT_EQ(autoConnectPasses, passesBefore + 1);
}

// The refusal comes from the device's owner, so it has to travel back over the connection. Neither
// a pin nor a dialled session may remain on the sender.
TEST_F(LanPairing, ADeclinedCodeEndsThePairingWithItsTextAndNoPin) {
    PairingDevice device(home / "device", "Tablet", main);
    services[device.deviceID] = ConnectionEndpoint::hostPort("127.0.0.1", device.listen());
    device.owner = OwnerAnswer::declines;

    pairing->pair(deviceResult("Tablet", device.deviceID));
    ASSERT_TRUE(pumpUntil(main, [&] { return message() != "Starting pairing\u2026"; }));
    EXPECT_EQ(message(), pairingErrorText(PairingError::rejected));
    EXPECT_FALSE(senderStore.pin(device.deviceID));
    EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
    EXPECT_TRUE(made_.empty());
}

// This computer's pairing listener, as the controller holds it.
class ListenerHandle final : public PairingListenerHandle {
public:
    // The listener may be null: both users create the handle first, because its address identifies
    // the listener in the accept handler, and fill the field once listen() has succeeded.
    explicit ListenerHandle(std::shared_ptr<TcpPairingListener> listener) : listener(std::move(listener)) {}
    ~ListenerHandle() override { cancel(); }
    void cancel() override {
        if (listener) listener->stop();
    }
    std::shared_ptr<TcpPairingListener> listener;
};

class ListenerPairing : public SenderPairingFixture {
protected:
    // The factory is installed before the base SetUp, which builds the controller from these
    // services. The install ID can be filled in afterwards because the handler reads the member
    // when a connection arrives, which also lets a test change it later.
    void SetUp() override {
        moreServices = [this](SenderController::Services& s) {
            s.makePairingListener = [this]() -> std::unique_ptr<PairingListenerHandle> {
                auto handle = std::make_unique<ListenerHandle>(nullptr);
                // The raw pointer stays valid when the handle is returned, since moving a
                // unique_ptr does not move the object it owns.
                ListenerHandle* raw = handle.get();
                // Port 0 lets the system choose a free port, which port() below reads back.
                auto made = TcpPairingListener::listen("127.0.0.1", 0, [this, raw](std::shared_ptr<PairingConnection> c) {
                    pairing->acceptPairingConnection(c, raw, listenerInstallID);
                });
                EXPECT_TRUE(made.ok());
                handle->listener = *made;
                return handle;
            };
        };
        SenderPairingFixture::SetUp();
        listenerInstallID = senderStore.ensureInstallID().value_or("");
    }
    uint16_t port() const {
        // The cast holds because the factory above creates nothing but ListenerHandle objects.
        return static_cast<ListenerHandle*>(controller->pairingListener().get())->listener->port();
    }
    std::string listenerInstallID;
};

TEST_F(ListenerPairing, ADeviceThatPairsIsDialledWhenDiscoveredAndOnlyThen) {
    for (bool discovered : {true, false}) {
        SCOPED_TRACE(discovered ? "discovered" : "not discovered");
        // Drops the session dialled in the previous pass, so that the size check counts this pass
        // alone.
        made_.clear();
        PairingDevice device(home / (discovered ? "seen" : "unseen"), "Tablet", main);
        if (discovered) controller->setDiscovered({deviceResult("Tablet", device.deviceID)});
        else controller->setDiscovered({});
        auto outcome = device.pairWith(port());
        // Both sides have to end: the device's outcome and the sender's message arrive
        // independently. rfind with position 0 tests for a prefix.
        ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value() && message().rfind("Paired", 0) == 0; }));
        ASSERT_TRUE((*outcome)->ok());
        EXPECT_EQ(message(), "Paired with Tablet");
        EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
        // Codes pile up in senderCodes across the two passes, so the last one belongs to this
        // device.
        EXPECT_EQ(senderCodes.back(), device.shownCodes.back());
        EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
        EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.empty());
        ASSERT_EQ(made_.size(), discovered ? 1u : 0u);
        if (discovered) EXPECT_EQ(made_[0].sessionID, "wifi:Tablet");
        // Without this reset the second pass would find the first pass's "Paired with Tablet" and
        // could stop waiting too early.
        pairing->setPairingMessage(std::nullopt);
    }
}

// Each pass makes one of the two values given to acceptPairingConnection wrong and keeps the other
// right. Either mismatch must end the attempt before a code is shown.
TEST_F(ListenerPairing, AStaleListenerOrInstallationTurnsConnectionsAway) {
    for (const char* change : {"installation", "listener"}) {
        SCOPED_TRACE(change);
        const uint16_t oldPort = port();
        // The handler now passes an ID that differs from the one in senderStore, while the handle
        // is still the controller's own.
        if (std::string(change) == "installation") listenerInstallID = "0E2F3C4B-0000-4000-8000-000000000000";
        else {
            // The handle of the listener that is stopped no longer is the controller's.
            auto stale = std::make_unique<ListenerHandle>(nullptr);
            auto made = TcpPairingListener::listen("127.0.0.1", 0, [this, raw = stale.get()](std::shared_ptr<PairingConnection> c) {
                pairing->acceptPairingConnection(c, raw, listenerInstallID);
            });
            ASSERT_TRUE(made.ok());
            stale->listener = *made;
            PairingDevice device(home / "stale-listener", "Tablet", main);
            auto outcome = device.pairWith(stale->listener->port());
            ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value(); }));
            EXPECT_FALSE((*outcome)->ok());
            EXPECT_TRUE(senderCodes.empty());
            // The stale handle goes out of scope here, and its destructor stops the extra
            // listener.
            continue;
        }
        PairingDevice device(home / "stale-installation", "Tablet", main);
        auto outcome = device.pairWith(oldPort);
        ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value(); }));
        EXPECT_FALSE((*outcome)->ok());
        EXPECT_TRUE(senderCodes.empty());
        EXPECT_FALSE(pairing->pairingMessage());
        // Restores the true ID, so that the handle is the only mismatch in the next pass.
        listenerInstallID = senderStore.ensureInstallID().value_or("");
    }
}

TEST_F(ListenerPairing, AFailedResponderEndsEveryActivePairingUnlessAConfirmationIsPending) {
    // These peers are only marked as started, with no device behind them, so nothing but the
    // failing responder can end them.
    pairing->markPairingStarted("peer-a");
    pairing->markPairingStarted("peer-b");
    senderOwner = OwnerAnswer::declines;
    LogWatch log;
    {
        PairingDevice device(home / "declined", "Tablet", main);
        auto outcome = device.pairWith(port());
        ASSERT_TRUE(pumpUntil(main, [&] { return outcome->has_value() && pairing->activePairingPeerIDs().empty(); }));
    }
    EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.empty());
    EXPECT_EQ(message(), pairingErrorText(PairingError::rejected));
    const std::string logged = log.since();
    size_t finished = 0;
    // Searching again from one past each hit counts every occurrence; two are expected, one for
    // each marked peer.
    for (size_t at = logged.find("pairing finished success=false"); at != std::string::npos;
         at = logged.find("pairing finished success=false", at + 1))
        ++finished;
    EXPECT_EQ(finished, 2u);

    // While another confirmation waits for its owner, a failing responder leaves everything alone.
    senderOwner = OwnerAnswer::waits;
    pairing->markPairingStarted("peer-c");
    // A recognisable text that would be overwritten if the failing responder touched the shared
    // state.
    pairing->setPairingMessage("earlier");
    PairingDevice waiting(home / "waiting", "Tablet", main);
    auto pending = waiting.pairWith(port());
    // The first confirmation has to be pending before the second device connects, otherwise the
    // second failure would clear everything as in the first half.
    ASSERT_TRUE(pumpUntil(main, [&] { return senderPrompt->pending().has_value(); }));
    PairingDevice second(home / "second", "Phone", main);
    // This time the refusal comes from the device's side, because the sender's owner is still set
    // to wait.
    second.owner = OwnerAnswer::declines;
    LogWatch duplicate;
    auto other = second.pairWith(port());
    ASSERT_TRUE(pumpUntil(main, [&] { return other->has_value(); }));
    // The device can learn its outcome before the responder here has ended, so the log line is
    // awaited separately.
    ASSERT_TRUE(pumpUntil(main, [&] {
        return duplicate.since().find("pairDebug: duplicate responder ended without disturbing pending confirmation") !=
               std::string::npos;
    }));
    EXPECT_EQ(message(), "earlier");
    EXPECT_TRUE(pairing->activePairingPeerIDs().contains("peer-c"));
    // Answers the held prompt, so that no confirmation is left waiting when the test ends.
    senderPrompt->answer(false);
}

}  // namespace
