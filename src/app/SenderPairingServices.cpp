#include "app/SenderPairingServices.h"

#include <sys/socket.h>

#include "foundation/Log.h"
#include "pairing/connection/ResolvingPairingConnection.h"
#include "pairing/connection/TcpPairingConnection.h"
#include "pairing/connection/TcpPairingListener.h"
#include "platform/linux/usbmux/UsbmuxClient.h"
#include "platform/linux/usbmux/UsbmuxDeviceWatcher.h"
#include "receiver/hello/ReceiverIdentity.h"
#include "transport/tls/PreAuthSlots.h"

namespace velkora {

namespace {

constexpr const char* kListenerUnavailableText = "Pairing listener unavailable";

// Binds every address (IPv6 with IPv4 mapped, or IPv4 alone where IPv6 is off) unless told one.
Result<std::shared_ptr<TcpPairingListener>> listenOn(const std::string& address, uint16_t port,
                                                     TcpPairingListener::ConnectionHandler handler,
                                                     TcpPairingListener::FailureHandler failed = {}) {
    if (!address.empty()) return TcpPairingListener::listen(address, port, std::move(handler), std::move(failed));
    auto both = TcpPairingListener::listen("::", port, handler, failed);
    if (both) return both;
    return TcpPairingListener::listen("0.0.0.0", port, std::move(handler), std::move(failed));
}

// The announced pairing listener as the controller holds it.
class AnnouncedPairingListener final : public PairingListenerHandle {
public:
    ~AnnouncedPairingListener() override { cancel(); }
    void cancel() override {
        if (listener) listener->stop();
    }
    std::optional<uint16_t> port() const override {
        if (!listener) return std::nullopt;
        return listener->port();
    }
    std::shared_ptr<TcpPairingListener> listener;
};

}  // namespace

std::shared_ptr<PairingConnection> dialPairingService(const ConnectionEndpoint& endpoint, ServiceResolver& resolver) {
    const ServiceEndpoint* service = endpoint.asService();
    if (!service) {
        const HostPortEndpoint* hostPort = endpoint.asHostPort();  // any other endpoint fails when dialled
        return hostPort ? TcpPairingConnection::dial(hostPort->hostText(), hostPort->port)
                        : TcpPairingConnection::dial(endpoint.description(), 0);
    }
    ServiceInstance instance{service->name, service->type,
                             service->domain.empty() ? std::string("local.") : service->domain, service->interfaceName};
    return ResolvingPairingConnection::make(std::move(instance), resolver);
}

SenderPairingServices::SenderPairingServices(Parts parts) : parts_(std::move(parts)) {
    prompt_ = PairingPromptModel::make(*parts_.main);
    prompt_->ownerAuthenticator = parts_.ownerAuthenticator;
    prompt_->trustPinLookup = [trust = parts_.trust](const std::string& peerID) -> std::optional<PairingBytes> {
        auto pinned = trust->pin(peerID);
        if (!pinned) return std::nullopt;
        return PairingBytes(pinned->begin(), pinned->end());
    };
}

SenderPairingServices::~SenderPairingServices() {
    watcher_.reset();
    remote_.reset();
    paths_->usb.reset();
    paths_->pairing.reset();
}

void SenderPairingServices::install(SenderController::Services& services) {
    services.makePairingListener = [this] { return makePairingListener(); };
    services.receiversChanged = [weak = std::weak_ptr<Paths>(paths_)] {
        auto paths = weak.lock();
        if (paths && paths->usb) paths->usb->failOverUSBSessionsToWiFi();
    };
    services.usbDevices = [weak = std::weak_ptr<Paths>(paths_)] {
        auto paths = weak.lock();
        return paths && paths->usb ? paths->usb->usbDevices() : std::vector<UsbmuxDevice>{};
    };
    services.pairOverCable = [weak = std::weak_ptr<Paths>(paths_)](const std::string& udid, const std::string& peerID) {
        auto paths = weak.lock();
        if (paths && paths->usb) paths->usb->pairSessionDevice(udid, peerID);
    };
    services.forgetPin = [trust = parts_.trust](const std::string& peerID) { trust->forget(peerID); };
    services.pairedDates = [trust = parts_.trust] { return trust->pinCreationDates(); };
    services.showPairingMessage = [weak = std::weak_ptr<Paths>(paths_)](const std::string& message) {
        auto paths = weak.lock();
        if (paths && paths->pairing) paths->pairing->setPairingMessage(message);
    };
}

std::unique_ptr<PairingListenerHandle> SenderPairingServices::makePairingListener() {
    auto installID = parts_.trust->ensureInstallID();
    auto problem = [this](std::string text) -> std::unique_ptr<PairingListenerHandle> {
        if (paths_->pairing) paths_->pairing->setPairingMessage(std::move(text));
        else paths_->listenerProblem = std::move(text);
        return nullptr;
    };
    if (!installID) {
        log("pairing listener not started: local key store identity/install ID unavailable");
        return problem(kListenerUnavailableText);
    }
    auto handle = std::make_unique<AnnouncedPairingListener>();
    const PairingListenerHandle* acceptedBy = handle.get();
    Scheduler* main = parts_.main;
    std::weak_ptr<Paths> weak = paths_;
    // Connections hop onto the main actor; the responder checks there that this listener is still the
    // controller's and that the installation has not changed since it started.
    auto listener = listenOn(parts_.listenAddress, 0, [main, weak, acceptedBy, id = *installID](std::shared_ptr<PairingConnection> connection) {
        main->post([weak, acceptedBy, id, connection] {
            auto paths = weak.lock();
            if (!paths || !paths->pairing) return connection->cancel();
            paths->pairing->acceptPairingConnection(connection, acceptedBy, id);
        });
    });
    if (!listener) return problem(kListenerUnavailableText);
    handle->listener = std::move(listener).value();
    return handle;
}

void SenderPairingServices::attach(SenderController& controller) {
    SenderPairing::Dependencies deps;
    deps.controller = &controller;
    deps.main = parts_.main;
    deps.trust = parts_.trust;
    deps.prompt = prompt_;
    deps.preAuthSlots = &PreAuthSlots::pairing();
    deps.throttle = &throttle_;
    deps.displayName = [&controller, hostName = parts_.hostName] {
        if (auto advertisement = controller.makeSessionAdvertisement())
            return SenderSessionAdvertisement::serviceName(advertisement->hostName, advertisement->sessionLabel);
        auto host = hostName ? hostName() : std::nullopt;
        return host && !host->empty() ? *host : std::string(kUnnamedComputerName);
    };
    deps.pairingService = [&controller](const std::string& peerID) { return controller.pairingService(peerID); };
    deps.dial = [resolver = parts_.resolver](const ConnectionEndpoint& endpoint) { return dialPairingService(endpoint, *resolver); };
    deps.showPairingPanel = [show = parts_.showPairingPanel, prompt = std::weak_ptr<PairingPromptModel>(prompt_)] {
        auto shown = prompt.lock();
        if (show && shown) show(shown);
    };
    paths_->pairing = SenderPairing::make(std::move(deps));
    if (auto problem = std::exchange(paths_->listenerProblem, std::nullopt)) paths_->pairing->setPairingMessage(*problem);

    RemotePairing::Dependencies remote;
    remote.pairing = paths_->pairing;
    remote.listen = [address = parts_.listenAddress, port = parts_.remotePort](
                        TcpPairingListener::ConnectionHandler handler, TcpPairingListener::FailureHandler failed) {
        return listenOn(address, port, std::move(handler), std::move(failed));
    };
    remote_ = RemotePairing::make(std::move(remote));

    if (!parts_.usbmuxSocket) return;
    UsbmuxClient client(*parts_.usbmuxSocket);
    UsbDeviceRoutes::Dependencies usb;
    usb.pairing = paths_->pairing;
    usb.dialDevice = [client](std::string udid, uint16_t port, auto done) {
        client.connect(std::optional<std::string>(std::move(udid)), port,
                       [done](Result<std::shared_ptr<UsbmuxTunnel>, UsbmuxError> tunnel) {
                           if (!tunnel) return done(failure(describe(tunnel.error())));
                           done(std::shared_ptr<PairingConnection>(TcpPairingConnection::adopt((*tunnel)->release(), AF_UNIX)));
                       });
    };
    paths_->usb = UsbDeviceRoutes::make(std::move(usb));
    watcher_ = UsbmuxDeviceWatcher::start(client, *parts_.main, [weak = std::weak_ptr<Paths>(paths_)](std::vector<UsbmuxDevice> devices) {
        auto paths = weak.lock();
        if (paths && paths->usb) paths->usb->handleUSBDevices(std::move(devices));
    });
}

}  // namespace velkora
