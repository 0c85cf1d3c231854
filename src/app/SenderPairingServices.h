#pragma once
// The sender role's pairing paths as the program runs them: the pairing prompt with its owner check and
// panel, the pairing flows and their bookkeeping (`SenderPairing`), this computer's pairing listener that
// the controller announces on the local link, Pair over Remote on port 9004, and the devices on a USB
// cable (the multiplexer's device watcher, pairing over the cable and the failover to Wi-Fi).
//
// Two steps around the controller's construction: `install` fills the controller's services (its pairing
// listener and what happens after each browse of receivers), `attach` builds the paths on the finished
// controller and starts the USB watcher. Main actor only; destroy it before the controller.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/paired/RemotePairing.h"
#include "devices/controller/SenderController.h"
#include "devices/paired/SenderPairing.h"
#include "devices/connect/UsbDeviceRoutes.h"
#include "pairing/protocol/PairingCommitThrottle.h"
#include "pairing/protocol/PairingPromptModel.h"
#include "pairing/trust/TrustStore.h"
#include "platform/session/OwnerAuthenticating.h"
#include "platform/discovery/ServiceResolver.h"
#include "platform/usbmux/Usbmux.h"

namespace velkora {

class UsbmuxDeviceWatcher;

class SenderPairingServices {
public:
    struct Parts {
        Scheduler* main = nullptr;
        TrustStore* trust = nullptr;
        // Resolves the receivers' pairing services found on the local link.
        ServiceResolver* resolver = nullptr;
        // Asks the owner of this computer before a pairing is accepted.
        std::shared_ptr<OwnerAuthenticating> ownerAuthenticator;
        // Shows the pairing panel for the prompt.
        std::function<void(const std::shared_ptr<PairingPromptModel>&)> showPairingPanel;
        // The computer's name, offered in pairings when no session advertisement names it.
        std::function<std::optional<std::string>()> hostName;
        // Where the announced pairing listener (any free port) and the Pair over Remote listener listen;
        // every address when empty.
        std::string listenAddress;
        uint16_t remotePort = RemotePairing::kPort;
        // The USB multiplexer's socket; none: devices on a cable are not watched.
        std::optional<std::string> usbmuxSocket = std::string(usbmux::kDefaultSocketPath);
    };

    explicit SenderPairingServices(Parts parts);
    ~SenderPairingServices();
    SenderPairingServices(const SenderPairingServices&) = delete;
    SenderPairingServices& operator=(const SenderPairingServices&) = delete;

    void install(SenderController::Services& services);
    void attach(SenderController& controller);

    const std::shared_ptr<PairingPromptModel>& prompt() const { return prompt_; }
    // None before `attach`.
    const std::shared_ptr<SenderPairing>& pairing() const { return paths_->pairing; }
    const std::shared_ptr<RemotePairing>& remote() const { return remote_; }
    const std::shared_ptr<UsbDeviceRoutes>& usb() const { return paths_->usb; }

private:
    // What the controller's callbacks reach, held weakly by them.
    struct Paths {
        std::shared_ptr<SenderPairing> pairing;
        std::shared_ptr<UsbDeviceRoutes> usb;
        // Why the pairing listener could not start, shown once the pairing paths exist.
        std::optional<std::string> listenerProblem;
    };
    std::unique_ptr<PairingListenerHandle> makePairingListener();

    Parts parts_;
    std::shared_ptr<PairingPromptModel> prompt_;
    PairingCommitThrottleGate throttle_;
    std::shared_ptr<Paths> paths_ = std::make_shared<Paths>();
    std::shared_ptr<RemotePairing> remote_;
    std::shared_ptr<UsbmuxDeviceWatcher> watcher_;
};

// The connection of a pairing dial: a service found on the local link is resolved first; an address is
// dialled as it is.
std::shared_ptr<PairingConnection> dialPairingService(const ConnectionEndpoint& endpoint, ServiceResolver& resolver);

}  // namespace velkora
