#include "receiver/StreamReceiver.h"

#include <sstream>

#include "foundation/Log.h"
#include "receiver/DecodableCodecs.h"
#include "receiver/ReceiverIdentity.h"

namespace velkora {
namespace {

ReceiverHelloIdentity helloIdentity(const StreamReceiverSettings& settings) {
    return {settings.deviceKind, settings.installID, settings.maxEncodeWide, settings.maxEncodeHigh, settings.maxFPS};
}

// "2.0" for two, as a floating-point number prints by default.
std::string scaleText(double scale) {
    std::ostringstream out;
    out << scale;
    std::string text = out.str();
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

std::shared_ptr<StreamReceiver> StreamReceiver::make(StreamReceiverSettings settings, StreamReceiverServices services) {
    auto receiver = std::make_shared<StreamReceiver>(std::move(settings), std::move(services));
    receiver->wire();
    return receiver;
}

StreamReceiver::StreamReceiver(StreamReceiverSettings settings, StreamReceiverServices services)
    : settings_(std::move(settings)), services_(std::move(services)), control_(sendTargets_),
      hello_(helloIdentity(settings_), helloState_, geometry_, control_,
             [interfaces = services_.interfaces] { return interfaces->addresses(); }, decodableCodecs()),
      keyframes_(*services_.queue, control_), ping_(*services_.queue, control_), input_(control_),
      pathDescriber_(transportState_, *services_.relays, *services_.cables),
      sessionConnection_(sendTargets_, sessionConnectionEffects()),
      advertisedName_(trimmedReceiverName(settings_.advertisedName, settings_.fallbackServiceName)) {
    reconnectPolicy_ = std::make_unique<AutoReconnectPolicy>(*services_.defaults, settings_.separateReceiverRole,
                                                             reconnectContext_);
}

ReceiverSessionConnection::Effects StreamReceiver::sessionConnectionEffects() {
    // The session connection is a member and is only driven from this receiver's own queue jobs.
    ReceiverSessionConnection::Effects effects;
    effects.beginAdoption = [this](const auto& connection, int64_t generation) { beginAdoption(connection, generation); };
    effects.connectionReady = [this](const auto& connection) { noteConnectionReady(connection); };
    effects.sendHello = [this](const auto& connection) { hello_.send(connection); };
    effects.connectedChanged = [this](bool connected) { setConnected(connected); };
    return effects;
}

void StreamReceiver::wire() {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    transportState_->setObserver([weak] {
        if (auto self = weak.lock()) self->publishTransportPath();
    });
    portHealth_->setObserver([weak, main = services_.main](const std::vector<ReceiverPortFailure>& failures) {
        main->post([weak, failures] {
            auto self = weak.lock();
            if (!self) return;
            self->published_.portFailures = failures;
            if (self->onPublishedChange) self->onPublishedChange();
        });
    });

    QUICReceiverDependencies quic;
    quic.identity = [trust = services_.trust] { return trust->identity(); };
    quic.pinnedKeys = [trust = services_.trust] { return trust->pinnedKeys(); };
    quic.advertiser = services_.advertiser;
    quic.port = services_.quicPort;
    quic_ = std::make_shared<QUICReceiverContext>(std::move(quic));
    quic_->setAvailabilityObserver([hello = helloState_](bool available) { hello->setQUICAvailable(available); });

    ReceiverMediaListeners::Dependencies listeners;
    listeners.queue = services_.queue.get();
    listeners.network = services_.network;
    listeners.trust = services_.trust;
    listeners.quic = quic_;
    listeners.ports = portHealth_;
    listeners.pairingInProgress = pairingInProgress_;
    auto currentName = [weak] {
        auto self = weak.lock();
        return self ? self->advertisedName() : std::string();
    };
    listeners.advertisedName = currentName;
    listeners.installID = settings_.installID;
    listeners.interfaces = services_.interfaces;
    listeners.metered = services_.metered;
    listeners.listenAt = services_.mediaListenAt;
    advertiser_ = std::make_unique<ReceiverAdvertiser>(services_.advertiser, settings_.installID, advertisedName_.get());
    listeners.onTLSListening = [this](uint16_t port) { advertiser_->announceMedia(port); };
    mediaListeners_ = std::make_unique<ReceiverMediaListeners>(std::move(listeners), [weak](auto connection) {
        if (auto self = weak.lock()) self->adoptConnection(std::move(connection));
    });

    ReceiverPairingListener::Dependencies pairing;
    pairing.queue = services_.queue.get();
    pairing.main = services_.main;
    pairing.trust = services_.trust;
    pairing.prompt = services_.pairingPrompt;
    pairing.ports = portHealth_;
    pairing.pairingInProgress = pairingInProgress_;
    pairing.installID = settings_.installID;
    pairing.displayName = currentName;
    pairing.listenAt = services_.pairingListenAt;
    pairing.onListening = [this](uint16_t port) { advertiser_->announcePairing(port); };
    pairing.finished = [this](bool success) {
        if (success) mediaListeners_->restart();
    };
    pairingListener_ = std::make_unique<ReceiverPairingListener>(std::move(pairing));
    if (services_.pairingPrompt) {
        // The owner said yes: media connections wait until the pairing has finished.
        services_.pairingPrompt->onAccepted = [box = pairingInProgress_](const PendingPairing&) { box->set(true); };
        services_.pairingPrompt->onPending = [](const PendingPairing& pending) {
            log("pairDebug: onPending peerID=" + pending.peerID);
        };
    }

    ReceiverSessionCloser::Effects closing;
    closing.dropConnection = [this](const auto& announcedOn) { sessionConnection_.drop(announcedOn); };
    closing.cancelListeners = [this] {
        mediaListeners_->retire();
        pairingListener_->retire();
        advertiser_->withdraw();
    };
    closing.setStatus = [this](const std::string& text) { setStatus(text); };
    closer_ = std::make_unique<ReceiverSessionCloser>(queue(), control_, reconnectContext_, std::move(closing));
}

void StreamReceiver::onQueue(std::function<void(StreamReceiver&)> body) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

void StreamReceiver::setConnected(bool connected) {
    if (!connected) {
        transportState_->clear();
        reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.authenticatedPeerIDHint.reset(); });
        if (services_.media) services_.media->endConnection(sessionConnection_.generation());
    } else {
        setStatus("Connected · " + transportState_->snapshot().displayLabel);
    }
    onMain([connected](StreamReceiver& self) {
        if (self.published_.connected == connected) return;
        self.published_.connected = connected;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

void StreamReceiver::connectionEnded(int64_t generation) {
    onQueue([generation](StreamReceiver& self) { self.sessionConnection_.connectionEnded(generation); });
}

void StreamReceiver::setAdvertisedName(const std::string& name) {
    const std::string trimmed = trimmedReceiverName(name, settings_.fallbackServiceName);
    onQueue([trimmed](StreamReceiver& self) {
        if (!self.advertiser_->setName(trimmed)) return;
        self.advertisedName_.set(trimmed);
        log("re-advertising as \"" + trimmed + "\"");
        self.advertiser_->reannounce();
        self.mediaListeners_->reannounceQUIC();
    });
}

void StreamReceiver::userDisconnect(std::function<void()> completion) {
    onQueue([completion = std::move(completion)](StreamReceiver& self) { self.closer_->disconnect(completion); });
}

StreamReceiver::~StreamReceiver() = default;

void StreamReceiver::onMain(std::function<void(StreamReceiver&)> body) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    services_.main->post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

void StreamReceiver::publishTransportPath() {
    onMain([](StreamReceiver& self) {
        auto path = self.transportState_->snapshot().path;
        if (path == self.published_.connectionPath) return;
        self.published_.connectionPath = path;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

void StreamReceiver::setStatus(std::string text) {
    onMain([text = std::move(text)](StreamReceiver& self) {
        log("status: " + text);
        self.published_.status = text;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

void StreamReceiver::start() {
    onQueue([](StreamReceiver& self) {
        self.services_.trust->loadPinSnapshot();
        self.mediaListeners_->start();
        self.pairingListener_->start();
        self.ping_.start();
    });
}

void StreamReceiver::stop(std::function<void()> finished) {
    // Closing announces on the live connection first; the listeners go when it finishes.
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak, finished = std::move(finished)] {
        auto self = weak.lock();
        if (!self) {
            if (finished) finished();
            return;
        }
        self->closer_->close("closing", "Stopped", [weak, finished] {
            if (auto self = weak.lock()) self->ping_.stop();
            if (finished) finished();
        });
    });
}

void StreamReceiver::updateDisplayGeometry(int pixelsWide, int pixelsHigh, double scale) {
    auto update = geometry_->update(pixelsWide, pixelsHigh, scale);
    if (!update.sizeChanged) return;
    log("panel changed -> " + std::to_string(update.stored.pixelsWide) + "x" + std::to_string(update.stored.pixelsHigh) +
        " @" + scaleText(update.stored.scale) + "x");
    if (auto connection = sendTargets_->connection()) hello_.send(connection);
}

void StreamReceiver::beginAdoption(const std::shared_ptr<ReceiverSessionLink>& connection, int64_t generation) {
    mediaAdmission_->setAdmitted(false);
    connectionReset_.resetForNewConnection();
    mediaAdmission_->setGeneration(generation);
    if (services_.media) services_.media->beginConnection(connection, generation, connectionReset_.presentationGeneration);
}

std::optional<std::string> StreamReceiver::pairedPeerID(const ReceiverSessionLink& connection) const {
    auto key = connection.peerKey();
    if (!key || !services_.trust) return std::nullopt;
    return services_.trust->pinsMatching(*key);
}

void StreamReceiver::noteConnectionReady(const std::shared_ptr<ReceiverSessionLink>& connection) {
    reconnectContext_->with([](ReconnectSnapshot& snapshot) { snapshot.manualConnectPeerID.reset(); });
    transportState_->setConnection(connection);
    if (auto path = connection->currentPath()) pathDescriber_.describe(*connection, *path);
    auto peer = pairedPeerID(*connection);
    reconnectContext_->with([&](ReconnectSnapshot& snapshot) {
        snapshot.authenticatedPeerIDHint = peer;
        auto& request = snapshot.manualConnectRequest;
        if (peer && request && (!request->peerID || request->peerID == peer)) request.reset();
    });
    onMain([peer](StreamReceiver& self) {
        self.published_.authenticatedPeerID = peer;
        if (self.onPublishedChange) self.onPublishedChange();
    });
}

}  // namespace velkora
