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
      advertisedName_(trimmedReceiverName(settings_.advertisedName, settings_.fallbackServiceName)) {
    reconnectPolicy_ = std::make_unique<AutoReconnectPolicy>(*services_.defaults, settings_.separateReceiverRole,
                                                             reconnectContext_);
}

void StreamReceiver::wire() {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    transportState_->setObserver([weak] {
        if (auto self = weak.lock()) self->publishTransportPath();
    });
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
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak] {
        if (auto self = weak.lock()) self->ping_.start();
    });
}

void StreamReceiver::stop(std::function<void()> finished) {
    std::weak_ptr<StreamReceiver> weak = weak_from_this();
    queue().post([weak, finished = std::move(finished)] {
        if (auto self = weak.lock()) self->ping_.stop();
        if (finished) finished();
    });
}

void StreamReceiver::updateDisplayGeometry(int pixelsWide, int pixelsHigh, double scale) {
    auto update = geometry_->update(pixelsWide, pixelsHigh, scale);
    if (!update.sizeChanged) return;
    log("panel changed -> " + std::to_string(update.stored.pixelsWide) + "x" + std::to_string(update.stored.pixelsHigh) +
        " @" + scaleText(update.stored.scale) + "x");
    if (auto connection = sendTargets_->connection()) hello_.send(connection);
}

void StreamReceiver::beginAdoption(const std::shared_ptr<ReceiverSessionLink>&, int64_t generation) {
    mediaAdmission_->setGeneration(generation);
    mediaAdmission_->setAdmitted(false);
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
