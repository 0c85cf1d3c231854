// Pairing from this computer the way the program wires it: a device found on the local link is paired
// through its announced pairing service, a device that finds this computer's announcement pairs with it,
// a new device on the USB cable is paired through the multiplexer, and a session over the cable moves to
// the device's service on the local link when the cable is detached.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/SenderPairingServices.h"
#include "app/SenderSessionFactory.h"
#include "devices/controller/SenderController.h"
#include "platform/linux/avahi/AvahiBrowser.h"
#include "platform/linux/avahi/AvahiResolver.h"
#include "platform/linux/avahi/AvahiServiceAdvertiser.h"
#include "receiver/role/ReceiverController.h"
#include "sender/road/LoopbackReceiverPeer.h"
#include "support/FakeUsbmuxd.h"
#include "support/LogWatch.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/PairedSenderParts.h"
#include "support/PairingDevice.h"
#include "support/PrivateAvahi.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

class ProgramPairing : public ::testing::Test {
protected:
    // One daemon for the whole process, whichever suites run in it: the D-Bus library keeps the first
    // system bus address a process uses.
    static PrivateAvahi& sharedAvahi() {
        static TempHome folder;
        static PrivateAvahi daemon(folder.path() / "mdns");
        return daemon;
    }

    void SetUp() override {
        ASSERT_TRUE(avahi->up()) << avahi->error();
        MainActor::install(&main);
        ASSERT_TRUE(senderStore.ensureInstallID());
        SenderPairingServices::Parts parts;
        parts.main = &main;
        parts.trust = &senderStore;
        parts.resolver = &resolver;
        parts.ownerAuthenticator = std::make_shared<GrantingAuthenticator>();
        // The panel shows the code; this computer's owner accepts it there.
        parts.showPairingPanel = [this](const std::shared_ptr<PairingPromptModel>& prompt) {
            senderCodes.push_back(prompt->pending() ? prompt->pending()->sas : "<none>");
            main.post([prompt] { prompt->answer(true); });
        };
        parts.hostName = [] { return std::optional<std::string>("Studio"); };
        parts.listenAddress = "127.0.0.1";
        parts.usbmuxSocket = usbmuxd.path().string();
        pairing = std::make_unique<SenderPairingServices>(std::move(parts));

        SenderController::Services services;
        services.serviceBrowser = std::make_shared<AvahiBrowser>();
        services.advertiser = makeAvahiServiceAdvertiser();
        services.localInstallID = [this] { return senderStore.ensureInstallID(); };
        services.isPinned = [this](const std::string& peer) { return senderStore.hasPin(peer); };
        services.makeSender = [this](const NewSenderSession& request, SenderHandlers handlers) -> std::shared_ptr<SessionSender> {
            dialled.push_back(request.sessionID);
            return makeSender ? makeSender(request, std::move(handlers)) : nullptr;
        };
        services.dialsCable = dialsCable;
        // A receiver on the link is dialled at its service once its identifier is pinned.
        services.networkTransport = [this](const ConnectionTarget& target) -> std::optional<SenderTransport> {
            const auto* wifi = std::get_if<WifiTarget>(&target);
            auto peer = wifi ? wifi->result.txtValue("id") : std::nullopt;
            auto tls = peer ? makeTLSSessionConfig(senderStore, *peer) : std::nullopt;
            if (!tls || !wifi->result.service) return std::nullopt;
            const ServiceInstance& service = *wifi->result.service;
            return SenderTransport{SenderTransport::Tcp{ConnectionEndpoint::service(service.name, service.type, service.domain), *tls}};
        };
        services.tlsFor = [this](const std::string& peer) { return makeTLSSessionConfig(senderStore, peer); };
        pairing->install(services);
        controller = std::make_unique<SenderController>(defaults, host, receiver, main, std::move(services));
        pairing->attach(*controller);
    }
    void TearDown() override {
        for (pid_t pid : published) PrivateAvahi::stopProcess(pid);
        if (controller)
            for (const auto& session : controller->sessions())
                if (session->sender) session->sender->stop();
        pump([] { return false; }, 200ms);
        pairing.reset();
        controller.reset();
        pump([] { return false; }, 100ms);
        MainActor::install(nullptr);
    }

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return drainUntil(main, done, limit);
    }

    // Announces a service of the device for this test only.
    void publish(const std::string& name, const std::string& type, uint16_t port, const std::string& peer) {
        published.push_back(avahi->startChild({"avahi-publish", "-s", name, type, std::to_string(port), "id=" + peer},
                                              name + type + ".log"));
    }

    // The device browse result named `name` for `peer`, once its TXT record was read. The daemon serves
    // every test of the process and remembers withdrawn records for a moment: each test announces its
    // own names.
    std::optional<BrowseResult> found(const std::string& name, const std::string& peer) {
        std::optional<BrowseResult> result;
        pump([&] {
            for (const auto& r : controller->discovered())
                if (r.service && r.service->name == name && r.txtValue("id") == peer) result = r;
            return result.has_value();
        });
        return result;
    }

    std::string message() const { return pairing->pairing()->pairingMessage().value_or("<none>"); }

    PrivateAvahi* avahi = &sharedAvahi();
    TempHome home;
    std::vector<pid_t> published;
    ManualScheduler main;
    MemoryDefaults defaults;
    FileKeychain senderKeychain{home.path() / "sender" / "keychain"};
    MemoryDefaults senderDefaults;
    TrustStore senderStore{TrustStore::Namespace::sender(), senderKeychain, senderDefaults};
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    AvahiResolver resolver;
    FakeUsbmuxd usbmuxd{home.path() / "usbmuxd"};
    std::vector<std::string> senderCodes;
    std::vector<std::string> dialled;  // the session keys the controller made senders for
    std::function<std::shared_ptr<SessionSender>(const NewSenderSession&, SenderHandlers)> makeSender;
    bool dialsCable = false;  // whether the controller routes sessions over a cable
    std::unique_ptr<SenderPairingServices> pairing;
    std::unique_ptr<SenderController> controller;
};

TEST_F(ProgramPairing, ADeviceFoundOnTheLinkIsPairedThroughItsPairingServiceAndThenDialled) {
    PairingDevice device(home.path() / "device", "Tablet", main);
    const std::string service = "Tablet " + device.deviceID.substr(0, 8);
    publish(service, "_ferrowinkle-pair._tcp", device.listen(), device.deviceID);
    publish(service, "_brindlemoss._tcp", 1, device.deviceID);
    auto result = found(service, device.deviceID);
    ASSERT_TRUE(result);
    ASSERT_TRUE(pump([&] { return controller->pairingService(device.deviceID).has_value(); }));

    pairing->pairing()->pair(*result);
    ASSERT_TRUE(pump([&] { return message() == "Paired with Tablet"; })) << message();
    ASSERT_EQ(senderCodes.size(), 1u);
    EXPECT_EQ(senderCodes, device.shownCodes);
    EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
    EXPECT_EQ(device.store.pin(*senderStore.installID()), senderStore.ownSPKI());
    EXPECT_EQ(dialled, std::vector<std::string>{"wifi:" + service});
    EXPECT_TRUE(pairing->pairing()->activePairingPeerIDs().empty());
}

TEST_F(ProgramPairing, ADeviceThatFindsThisComputersAnnouncementPairsWithIt) {
    // The device browses for this computer's pairing service and resolves it, as a receiver does.
    std::mutex lock;
    std::optional<ServiceInstance> announced;
    auto browsing = AvahiBrowser().browse(
        "_ferrowinkle-mac-pair._tcp",
        [&](std::vector<BrowsedService> services) {
            std::lock_guard guard(lock);
            for (const auto& s : services)
                if (s.txt && s.txt->count("id") && s.txt->at("id") == senderStore.installID()) announced = s.instance;
        },
        [](std::string) {}, {});
    ASSERT_TRUE(pump([&] {
        std::lock_guard guard(lock);
        return announced.has_value();
    }));
    std::promise<ServiceResolution> resolved;
    auto resolution = resolver.resolve(*announced, [&](ServiceResolution outcome) { resolved.set_value(std::move(outcome)); });
    auto where = resolved.get_future();
    ASSERT_EQ(where.wait_for(20s), std::future_status::ready);
    auto outcome = where.get();
    const auto* address = std::get_if<ResolvedAddress>(&outcome);
    ASSERT_TRUE(address);
    ASSERT_EQ(controller->pairingListener()->port(), address->port);

    PairingDevice device(home.path() / "device", "Tablet", main);
    auto paired = device.pairWith(address->port);
    ASSERT_TRUE(pump([&] { return message() == "Paired with Tablet" && paired->has_value(); })) << message();
    EXPECT_TRUE((*paired)->ok());
    EXPECT_EQ(senderCodes, device.shownCodes);
    EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
    EXPECT_EQ(device.store.pin(*senderStore.installID()), senderStore.ownSPKI());
    EXPECT_TRUE(dialled.empty());  // the device is not on the link: nothing to dial
}

TEST_F(ProgramPairing, ANewDeviceOnTheCableIsPairedThroughTheMultiplexer) {
    PairingDevice device(home.path() / "device", "Tablet", main);
    ASSERT_TRUE(pump([&] { return usbmuxd.listenerCount() == 1; }));  // the program watches the cable
    usbmuxd.attach(1, "UDID-1", {{9002, device.listen()}});
    ASSERT_TRUE(pump([&] { return message() == "Paired with Tablet"; })) << message();
    EXPECT_EQ(senderCodes, device.shownCodes);
    EXPECT_EQ(senderStore.pin(device.deviceID), device.ownKey);
    EXPECT_EQ(controller->settings().installIDByUDID.at("UDID-1"), device.deviceID);
}

TEST(ProgramPairingListeners, ListenersThatCannotStartSayWhy) {
    TempHome home;
    ManualScheduler main;
    MainActor::install(&main);
    MemoryDefaults defaults, senderDefaults;
    FileKeychain keychain{home.path() / "keychain"};
    TrustStore store{TrustStore::Namespace::sender(), keychain, senderDefaults};
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    SenderPairingServices::Parts parts;
    parts.main = &main;
    parts.trust = &store;
    parts.listenAddress = "no-such-address";
    parts.usbmuxSocket = std::nullopt;
    {
        SenderPairingServices pairing(std::move(parts));
        SenderController::Services services;
        pairing.install(services);
        SenderController controller(defaults, host, receiver, main, std::move(services));
        pairing.attach(controller);
        // The controller asked for its listener before the pairing paths existed; the message waited.
        EXPECT_FALSE(controller.pairingListener());
        EXPECT_EQ(pairing.pairing()->pairingMessage(), std::optional<std::string>("Pairing listener unavailable"));
        pairing.remote()->open();
        EXPECT_EQ(pairing.pairing()->pairingMessage(), std::optional<std::string>("Couldn't start Pair over Remote"));
        EXPECT_EQ(pairing.remote()->status(), RemotePairing::Status::off);
    }
    main.drain();
    MainActor::install(nullptr);
}

// A session over the cable: the multiplexer tunnel of a real cable is not built here, so the session's
// first route is a loopback TLS dial to one receiver (the "cable" end) while its record is the cable's;
// the device's service on the link points at a second receiver with the same identity.
class CableFailover : public ProgramPairing {
protected:
    CableFailover() { dialsCable = true; }
    static constexpr char kPeer[] = "receiver-1";
    static constexpr uint32_t kRed = 0xff0000;

    void SetUp() override {
        ProgramPairing::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(server.display().empty());
        ASSERT_TRUE(painter.ok());
        auto parts = pairedSenderParts(server.display(), defaults, privacy, kPeer, senderStore.identity(), receiverIdentity);
        parts.serviceResolver = &resolver;
        factory = std::make_unique<SenderSessionFactory>(std::move(parts));
        makeSender = [this](const NewSenderSession& request, SenderHandlers handlers) -> std::shared_ptr<SessionSender> {
            if (!std::holds_alternative<UsbTarget>(request.target)) return nullptr;
            NewSenderSession overCable = request;
            auto loopback = factory->transportFor(RemoteCallbackTarget{kPeer, "127.0.0.1", cableEnd.port()});
            if (!loopback) return nullptr;
            overCable.transport = *loopback;
            // Until the cable is detached, the loopback leg reports itself as the cable.
            handlers.onTransportPath = [this, path = std::move(handlers.onTransportPath)](std::optional<ConnectionRoute> reported) {
                path(cablePlugged ? std::optional<ConnectionRoute>(ConnectionRoute::usb) : reported);
            };
            handlers.onTransportPathDescription = [this, described = std::move(handlers.onTransportPathDescription)](
                                                      std::optional<ConnectionPathDescription> path) {
                if (!cablePlugged) described(path);
            };
            return factory->make(overCable, std::move(handlers));
        };
    }

    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 2048}, {"pixelsHigh", 1536}, {"scale", 2},
                {"id", kPeer},     {"pv", 23},           {"device", "Test tablet"}};
    }
    static bool decodedRed(const LoopbackReceiverPeer& peer) { return anyRed(peer.pictures()); }
    static bool anyRed(const std::vector<DecodedPictureRef>& pictures) {
        return std::any_of(pictures.begin(), pictures.end(), [](const auto& p) {
            return p->lumaAt(232, 132) < 110 && p->crAt(232, 132) > 200;
        });
    }

    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    PrivacyGate privacy{ScreenPrivacy::unlocked};
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    LoopbackReceiverPeer cableEnd{receiverIdentity, keyOf(senderStore.identity()), hello()};
    LoopbackReceiverPeer wifiEnd{receiverIdentity, keyOf(senderStore.identity()), hello()};
    std::unique_ptr<SenderSessionFactory> factory;
    bool cablePlugged = true;  // main actor
};

TEST_F(CableFailover, ACableSessionMovesToTheDevicesServiceOnTheLinkWhenTheCableIsDetached) {
    painter.fill(200, 100, 64, 64, kRed);
    ASSERT_TRUE(senderStore.setPin(kPeer, keyOf(receiverIdentity), "Tablet", false));
    controller->recordInstallID("UDID-1", kPeer);  // paired before: attaching it starts no pairing
    const std::string service = "Cable Tablet " + std::to_string(wifiEnd.port());
    publish(service, "_brindlemoss._tcp", wifiEnd.port(), kPeer);
    ASSERT_TRUE(found(service, kPeer));
    ASSERT_TRUE(pump([&] { return usbmuxd.listenerCount() == 1; }));
    usbmuxd.attach(1, "UDID-1");
    ASSERT_TRUE(pump([&] { return pairing->usb()->usbDevices().size() == 1; }));

    EXPECT_EQ(controller->startExplicitSession(UsbTarget{"UDID-1"}, SessionRole::sender, false),
              SenderController::ExplicitStart::started);
    auto session = controller->session("usb:UDID-1");
    ASSERT_TRUE(session);
    ASSERT_TRUE(pump([&] { return decodedRed(cableEnd) && session->deviceID == std::optional<std::string>(kPeer); }));
    EXPECT_TRUE(session->onUSB);
    EXPECT_EQ(wifiEnd.connections(), 0);

    LogWatch log;
    cablePlugged = false;
    usbmuxd.detach(1);
    ASSERT_TRUE(pump([&] { return decodedRed(wifiEnd); })) << log.since();
    EXPECT_NE(log.since().find("cable detached for usb:UDID-1 \u2014 failing over to WiFi"), std::string::npos) << log.since();
    EXPECT_EQ(controller->session("usb:UDID-1"), session);  // the same session, now on the link
    EXPECT_FALSE(session->onUSB);
    EXPECT_EQ(session->wifiServiceName, std::optional<std::string>(service));
    EXPECT_EQ(wifiEnd.connections(), 1);
    EXPECT_EQ(cableEnd.connections(), 1);
}

}  // namespace
}  // namespace velkora::testing
