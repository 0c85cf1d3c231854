#pragma once
// The sender road as the program builds it, for tests: a sender controller whose device sessions are made
// by the program's factory, capturing X display `display` and dialling one paired receiver on loopback.
// The main actor is a manual scheduler the test runs with `pump`. Tests that use it link velkora_app.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/SenderSessionFactory.h"
#include "app/WindowRequestQueues.h"
#include "app/X11SenderPlatform.h"
#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "receiver/media/DecodedPicture.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {

class ProgramSender {
public:
    // `receiverKey` answers the receiver's pinned key when a dial needs it.
    // `adjust` may add to the factory's parts before the factory is made.
    ProgramSender(std::string display, std::string peer, std::function<std::string()> receiverKey,
                  const std::function<void(SenderSessionFactory::Dependencies&)>& adjust = {})
        : peer_(std::move(peer)) {
        MainActor::install(&main);
        SenderSessionFactory::Dependencies parts;
        parts.makePlatform = [display = std::move(display)] { return X11SenderPlatform::open(display, {}); };
        parts.defaults = &defaults;
        parts.privacyGate = &privacy;
        parts.tlsFor = [this, receiverKey](const std::string& peer) -> std::optional<TLSSessionConfig> {
            if (peer != peer_) return std::nullopt;
            return TLSSessionConfig{{identity}, receiverKey(), peer};
        };
        parts.pinnedKeyOf = [this, receiverKey](const std::string& peer) -> std::optional<std::string> {
            if (peer != peer_) return std::nullopt;
            return receiverKey();
        };
        parts.hostUserName = [] { return std::optional<std::string>("Ada Lovelace"); };
    addWindowRequestQueues(parts.workspace);  // as the program makes them
        if (adjust) adjust(parts);
        factory_ = std::make_unique<SenderSessionFactory>(std::move(parts));
    }
    ~ProgramSender() {
        if (auto session = controller ? controller->session(key()) : nullptr; session && session->sender) {
            session->sender->stop();
            pump([] { return false; }, std::chrono::milliseconds(200));
        }
        controller.reset();
        pump([] { return false; }, std::chrono::milliseconds(100));
        MainActor::install(nullptr);
    }

    // The controller starts from the stored settings, so a test stores its own first.
    void build() {
        SenderController::Services services;
        services.makeSender = [this](const NewSenderSession& request, SenderHandlers handlers) {
            invitationID = request.invitation.id;
            return factory_->make(request, std::move(handlers));
        };
        services.networkTransport = [this](const ConnectionTarget& target) { return factory_->transportFor(target); };
        services.hasUsablePhysicalDisplay = [this] { return factory_->hasUsablePhysicalDisplay(); };
        // The receiver was paired under its own identifier as its label.
        services.pinnedPeers = [this] { return std::vector<std::pair<std::string, std::string>>{{peer_, peer_}}; };
        if (moreServices) moreServices(services);
        controller = std::make_unique<SenderController>(defaults, host, receiver, main, std::move(services));
    }

    std::string key() const { return "remote:" + peer_; }

    // Dials the receiver at `host`:`port`; the device session it made, or nothing. With
    // `needsApproval` the session waits for the owner's answer (`resolveSenderApproval`) before it admits.
    std::shared_ptr<DeviceSession> connect(uint16_t port, bool needsApproval = false, const std::string& host = "127.0.0.1") {
        SenderController::ConnectAttempt request{RemoteCallbackTarget{peer_, host, port}, "install:" + peer_,
                                                 controller->autoConnectPolicy().replaceAttempt("install:" + peer_)};
        request.explicitConnect = true;
        request.needsApproval = needsApproval;
        if (!controller->connect(request)) return nullptr;
        return controller->session(key());
    }

    // Runs the main actor while the sender, the capture and the receiver work on their own queues.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return drainUntil(main, done, limit);
    }

    ManualScheduler main;
    MemoryDefaults defaults;
    PrivacyGate privacy{ScreenPrivacy::unlocked};
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    std::shared_ptr<const TlsIdentity> identity = newIdentity();
    std::unique_ptr<SenderController> controller;
    std::string invitationID;  // of the last session made
    std::function<void(SenderController::Services&)> moreServices;  // a test's own services, added last

private:
    std::string peer_;
    std::unique_ptr<SenderSessionFactory> factory_;
};

// A red picture: low luma, high Cr.
inline bool redAt(const DecodedPicture& picture, int x, int y) {
    return picture.lumaAt(x, y) < 110 && picture.crAt(x, y) > 200;
}
inline bool anyRedAt(const std::vector<DecodedPictureRef>& pictures, int x, int y) {
    return std::any_of(pictures.begin(), pictures.end(), [&](const auto& picture) { return redAt(*picture, x, y); });
}

}  // namespace velkora::testing
