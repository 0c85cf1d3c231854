// Devices on a USB cable: pairing over the cable once per attachment through a fake multiplexer service,
// and cable sessions that move to Wi-Fi when the cable goes.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "SenderPairingFixture.h"
#include "devices/connect/UsbDeviceRoutes.h"
#include "platform/linux/usbmux/UsbmuxDeviceWatcher.h"
#include "support/FakeUsbmuxd.h"

using namespace velkora;
using namespace velkora::testing;
using namespace std::chrono_literals;

namespace {

// An attachment at the fake service travels through the watcher to `handleUSBDevices` on `main`,
// which may start a pairing; that dials back through `client` to the device port the fake forwards
// to loopback. `listsHandled` counts the lists that got that far, so a test can wait until a
// change was handled before it checks that nothing happened.
class UsbPairing : public SenderPairingFixture {
protected:
    void SetUp() override {
        SenderPairingFixture::SetUp();
        UsbDeviceRoutes::Dependencies deps;
        deps.pairing = pairing;
        // The tunnel's descriptor passes to the pairing connection through `release`, as a Unix
        // socket because the multiplexer is reached over one. A failure is turned into text, which
        // the tests then find after `usbPairing: failed error=` in the log.
        deps.dialDevice = [client = client](std::string udid, uint16_t port, auto done) {
            client.connect(std::optional<std::string>(udid), port, [done](Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> tunnel) {
                if (!tunnel) return done(failure(describe(tunnel.error())));
                done(std::shared_ptr<PairingConnection>(TcpPairingConnection::adopt((*tunnel)->release(), AF_UNIX)));
            });
        };
        routes = UsbDeviceRoutes::make(std::move(deps));
        watcher = UsbmuxDeviceWatcher::start(client, main, [this](std::vector<UsbmuxDevice> list) {
            ++listsHandled;
            routes->handleUSBDevices(std::move(list));
        });
        // SetUp ends once the watcher is registered for events, so an attachment made by a test
        // reaches it as an event and not through the first scan.
        ASSERT_TRUE(pumpUntil(main, [&] { return service.listenerCount() == 1; }));
    }
    void TearDown() override { watcher.reset(); }

    // The Connect message carries the port in network byte order: 9002 is 0x232A, and its bytes
    // swapped give 0x2A23, which is 10787. Matching the port leaves out the connects the watcher
    // makes to fetch names.
    size_t pairingConnects() {
        size_t count = 0;
        for (const auto& r : service.requests()) count += r.messageType == "Connect" && r.portNumber == 10787u;
        return count;
    }
    // Re-attaches the device and waits until the controller has seen both changes.
    void replug(uint16_t port) {
        // Detaching gives one list and attaching another, hence two more than before; waiting for
        // just one could let a test go on while the device still counts as gone.
        const int before = listsHandled;
        service.detach(1);
        service.attach(1, "UDID-1", {{9002, port}});
        ASSERT_TRUE(pumpUntil(main, [&] { return listsHandled >= before + 2; }));
    }

    FakeUsbmuxd service{home / "usbmuxd"};
    UsbmuxClient client{service.path().string()};
    std::shared_ptr<UsbDeviceRoutes> routes;
    std::shared_ptr<UsbmuxDeviceWatcher> watcher;
    int listsHandled = 0;
};

// Three attachments of one device: the first is declined, the second accepted, the third finds it
// paired. The connect count goes 1, 2, 2, and the repeated report of the first attachment adds
// none.
TEST_F(UsbPairing, AnUnpairedDeviceIsPairedOncePerAttachmentAndAPairedOneNever) {
    PairingDevice device(home / "device", "Tablet", main);
    const uint16_t port = device.listen();
    device.owner = OwnerAnswer::declines;
    LogWatch log;

    service.attach(1, "UDID-1", {{9002, port}});
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Pairing was rejected"; }));
    EXPECT_EQ(pairingConnects(), 1u);
    EXPECT_NE(log.since().find("usbPairing: failed error=rejected"), std::string::npos);
    // The code this computer's owner accepted started the peer's pairing; the failure ended it.
    EXPECT_EQ(senderCodes.size(), 1u);
    EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
    EXPECT_TRUE(controller->autoConnectPolicy().pairingIdentifiers.empty());
    EXPECT_TRUE(routes->pairingAttemptedUDIDs().contains("UDID-1"));

    // The same attachment reported again starts nothing.
    const int before = listsHandled;
    service.attach(1, "UDID-1", {{9002, port}});
    ASSERT_TRUE(pumpUntil(main, [&] { return listsHandled > before; }));
    EXPECT_EQ(pairingConnects(), 1u);

    device.owner = OwnerAnswer::accepts;
    const int passes = autoConnectPasses;
    replug(port);
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Paired with Tablet"; }));
    EXPECT_EQ(pairingConnects(), 2u);
    EXPECT_EQ(senderCodes.back(), device.shownCodes.back());
    EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
    EXPECT_EQ(controller->settings().installIDByUDID.at("UDID-1"), device.deviceID);
    EXPECT_EQ(defaults.value("installIDByUDID"), nlohmann::json({{"UDID-1", device.deviceID}}));
    EXPECT_TRUE(pairing->activePairingPeerIDs().empty());
    main.advance(500ms);  // automatic connection runs once its triggers have settled
    EXPECT_GT(autoConnectPasses, passes);

    // The UDID now leads to an install ID with a pinned key, so a fresh attachment has nothing to
    // pair.
    replug(port);
    main.drain();
    EXPECT_EQ(pairingConnects(), 2u);
}

TEST_F(UsbPairing, ADeviceThatRefusesThePairingPortIsNotAskedAgainUntilReattached) {
    LogWatch log;
    service.attach(1, "UDID-1", {});
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Pairing failed"; }));
    EXPECT_NE(log.since().find("usbPairing: failed error=the device is not listening on the port"), std::string::npos);
    EXPECT_EQ(pairingConnects(), 1u);
    // Cleared so that the next wait sees the second failure and not the text left by the first.
    pairing->setPairingMessage(std::nullopt);
    replug(0);  // port 0 is not listening either
    ASSERT_TRUE(pumpUntil(main, [&] { return message() == "Pairing failed"; }));
    EXPECT_EQ(pairingConnects(), 2u);
}

// Cable sessions and the local network: the controller's lists are set directly.
class UsbFailover : public SenderPairingFixture {
protected:
    void SetUp() override {
        SenderPairingFixture::SetUp();
        UsbDeviceRoutes::Dependencies deps;
        deps.pairing = pairing;
        deps.dialDevice = [](std::string, uint16_t, auto done) { done(failure("no multiplexer here")); };
        routes = UsbDeviceRoutes::make(std::move(deps));
    }
    // A live session over the cable of `udid` with the device `peer`.
    std::shared_ptr<DeviceSession> cableSession(const std::string& udid, const std::string& peer) {
        // This string hides the member `key`, the device whose key `pin` stores.
        const std::string key = "usb:" + udid;
        // A cable is dialled under the install ID recorded for it, with that peer's pin.
        controller->recordInstallID(udid, peer);
        // Kept apart from `senderStore`: this entry serves the cable session, while a move to the
        // network needs a pin added with `pin`.
        pinned.insert(peer);
        SenderController::ConnectAttempt request{UsbTarget{udid}, key, controller->autoConnectPolicy().replaceAttempt(key)};
        EXPECT_TRUE(controller->connect(request));
        // Plays the sender's report that the device authenticated as this peer; `at` throws if
        // connecting set up no reports under the key.
        reports_.at(key).authenticated(peer, "Tablet " + peer);
        return controller->session(key);
    }
    void pin(const std::string& peer) { ASSERT_TRUE(senderStore.setPin(peer, key.ownKey, "Tablet", false)); }
    // The list replaces the one before, so a UDID left out counts as detached: `plug({"UDID-1"})`
    // and then `plug({})` is one cable put in and pulled out. Device IDs are given out from 1 in
    // list order.
    void plug(std::vector<std::string> udids) {
        std::vector<UsbmuxDevice> list;
        int64_t id = 1;
        for (auto& udid : udids) list.push_back(UsbmuxDevice{id++, udid, std::nullopt});
        routes->handleUSBDevices(std::move(list));
        main.drain();
    }
    std::vector<SenderTransport>& switches(const std::string& udid) { return senders.at("usb:" + udid)->switchedTo; }

    PairingDevice key{home / "key", "Tablet", main};  // a real key to pin
    std::shared_ptr<UsbDeviceRoutes> routes;
};

TEST_F(UsbFailover, ADetachedCableSessionOfAPairedVisibleDeviceMovesToItsServiceOnTheNetwork) {
    auto session = cableSession("UDID-1", "peer-1");
    pin("peer-1");
    controller->setDiscovered({deviceResult("Tablet", "peer-1")});
    plug({"UDID-1"});
    LogWatch log;
    plug({});
    EXPECT_NE(log.since().find("cable detached for usb:UDID-1 \u2014 failing over to WiFi"), std::string::npos);
    EXPECT_FALSE(session->onUSB);
    EXPECT_EQ(session->wifiServiceName, "Tablet");
    ASSERT_EQ(switches("UDID-1").size(), 1u);
    const auto& tcp = std::get<SenderTransport::Tcp>(switches("UDID-1")[0].route);
    EXPECT_TRUE(tcp.endpoint == ConnectionEndpoint::service("Tablet", "_brindlemoss._tcp", "local."))
        << tcp.endpoint.description();
    EXPECT_EQ(tcp.tls.peerID, "peer-1");
    EXPECT_EQ(tcp.tls.pinnedPeerSPKI, key.ownKey);
    ASSERT_TRUE(tcp.tls.identity.value);
    EXPECT_EQ(controller->session("usb:UDID-1"), session);  // the session stays
}

TEST_F(UsbFailover, WithoutAPinTheFirstSessionAsksForPairingAndTheNextWaitsForTheNetworksNextChange) {
    auto first = cableSession("UDID-1", "peer-1");
    auto second = cableSession("UDID-2", "peer-2");
    pin("peer-2");
    controller->setDiscovered({deviceResult("One", "peer-1"), deviceResult("Two", "peer-2")});
    plug({"UDID-1", "UDID-2"});
    // Both cables go in one list. The first session's device is visible but has no pin, so the
    // session leaves the cable with a request to pair and gets no new route; the second has a pin,
    // but this pass stops before it.
    plug({});
    EXPECT_EQ(first->status, "Pair this device before connecting wirelessly");
    EXPECT_FALSE(first->onUSB);
    EXPECT_TRUE(switches("UDID-1").empty());
    EXPECT_TRUE(second->onUSB);
    EXPECT_TRUE(switches("UDID-2").empty());

    LogWatch log;
    // Stands for the network's next change: the first session is already off the cable and is
    // passed over, so now the second moves.
    routes->failOverUSBSessionsToWiFi();
    EXPECT_NE(log.since().find("WiFi appeared for detached USB session usb:UDID-2 \u2014 failing over"), std::string::npos);
    EXPECT_EQ(log.since().find("usb:UDID-1"), std::string::npos);
    EXPECT_FALSE(second->onUSB);
    EXPECT_EQ(switches("UDID-2").size(), 1u);
}

TEST_F(UsbFailover, ADeviceNotOnTheNetworkKeepsItsCableSessionUntilItAppears) {
    auto session = cableSession("UDID-1", "peer-1");
    pin("peer-1");
    plug({"UDID-1"});
    plug({});
    EXPECT_TRUE(session->onUSB);
    EXPECT_TRUE(switches("UDID-1").empty());

    controller->setDiscovered({deviceResult("Tablet", "peer-1")});
    // The session kept `onUSB` although its cable is gone, and that is what marks it for this
    // later pass.
    routes->failOverUSBSessionsToWiFi();
    EXPECT_FALSE(session->onUSB);
    EXPECT_EQ(switches("UDID-1").size(), 1u);
}

class UsbFailoverWithoutAutostart : public UsbFailover {
public:
    // Set in the constructor because SetUp, which writes the setting and builds the controller,
    // runs before the test body.
    UsbFailoverWithoutAutostart() { autostart = false; }
};

// Everything a move needs is there, a pin and a visible service, so the setting alone holds the
// session. Both paths are tried: the detachment and the network's change.
TEST_F(UsbFailoverWithoutAutostart, NeitherFailoverMovesAnything) {
    auto session = cableSession("UDID-1", "peer-1");
    pin("peer-1");
    controller->setDiscovered({deviceResult("Tablet", "peer-1")});
    plug({"UDID-1"});
    plug({});
    routes->failOverUSBSessionsToWiFi();
    EXPECT_TRUE(session->onUSB);
    EXPECT_TRUE(switches("UDID-1").empty());
}

}  // namespace
