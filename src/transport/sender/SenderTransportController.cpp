#include "transport/sender/SenderTransportController.h"

#include <algorithm>
#include <future>
#include <utility>

#include "foundation/Log.h"
#include "transport/policy/ConnectionPathUpdate.h"
#include "transport/policy/LinkLocalFilters.h"
#include "transport/quic/QUICDialEndpoint.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

namespace {

bool isUSB(const SenderTransport& transport) { return std::holds_alternative<SenderTransport::Usb>(transport.route); }

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

// A path's gateways as bare addresses.
std::vector<std::string> gatewayTexts(const NetworkPath& path) {
    std::vector<std::string> texts;
    for (const auto& gateway : path.gateways) {
        const auto* hostPort = gateway.asHostPort();
        if (!hostPort) continue;
        if (const auto* address = std::get_if<IPAddress>(&hostPort->host)) texts.push_back(address->text());
        else texts.push_back(std::get<std::string>(hostPort->host));
    }
    return texts;
}

bool samePath(const NetworkPath& a, const NetworkPath& b) {
    return a.status == b.status && a.availableInterfaces == b.availableInterfaces &&
           a.remoteEndpoint == b.remoteEndpoint && a.gateways == b.gateways && a.isExpensive == b.isExpensive &&
           a.isConstrained == b.isConstrained && a.costKnown == b.costKnown;
}

}  // namespace

std::shared_ptr<SenderTransportController> SenderTransportController::create(
    Scheduler& queue, std::string endpointName, SenderTransportStatus statusSink,
    SenderTransportEnvironment environment) {
    return std::make_shared<SenderTransportController>(queue, std::move(endpointName), std::move(statusSink),
                                                          std::move(environment));
}

SenderTransportController::SenderTransportController(Scheduler& queue, std::string endpointName,
                                                           SenderTransportStatus statusSink,
                                                           SenderTransportEnvironment environment)
    : queue_(queue), endpointName_(std::move(endpointName)), statusSink_(std::move(statusSink)),
      environment_(std::move(environment)) {
    if (!environment_.interfaces) environment_.interfaces = &systemNetworkInterfaces();
    if (!environment_.metered) environment_.metered = &systemMeteredStatus();
    if (!environment_.hostToHostCableInterfaces)
        environment_.hostToHostCableInterfaces = std::make_shared<ThunderboltIPInterfaces>(*environment_.interfaces);
    if (!environment_.makePathMonitor) environment_.makePathMonitor = [] { return makeSystemPathMonitor(); };
    if (!environment_.linkLocalScopes) environment_.linkLocalScopes = [] { return linkLocalScopeInterfaces(); };
    if (!environment_.wifiInterfaceNames) {
        const NetworkInterfaces* interfaces = environment_.interfaces;
        environment_.wifiInterfaceNames = [interfaces] {
            std::set<std::string> names;
            for (const auto& entry : interfaces->addresses())
                if (interfaces->type(entry.name) == InterfaceType::wifi) names.insert(entry.name);
            return names;
        };
    }
    if (!environment_.dialProbe) {
        const NetworkInterfaces* interfaces = environment_.interfaces;
        MeteredStatusReader* metered = environment_.metered;
        Scheduler* scheduler = &queue_;
        environment_.dialProbe = [interfaces, metered, scheduler](const std::string& host, uint16_t port,
                                                                  const TLSSessionConfig& tls)
            -> std::shared_ptr<SenderTransportConnection> {
            auto* serial = dynamic_cast<SerialQueue*>(scheduler);
            if (!serial) return nullptr;
            auto context = TlsContext::forDial(tls);
            if (!context.ok()) return nullptr;  // the context logged why
            auto endpoint = ConnectionEndpoint::hostPort(host, port);
            return std::make_shared<TlsTransportConnection>(TlsConnection::dial(*serial, endpoint, *context),
                                                            endpoint, *interfaces, *metered);
        };
    }
}

SenderTransportController::~SenderTransportController() {
    if (connectionMonitor_) connectionMonitor_->cancel();
    if (wiredPathMonitor_) wiredPathMonitor_->cancel();
    if (upgradeTimer_) upgradeTimer_->cancel();
}

bool SenderTransportController::forceUpgradeProbe() const {
    return environment_.defaults && environment_.defaults->boolean("forceUpgradeProbe", false);
}

void SenderTransportController::retire(const ConnectionPtr& connection) {
    if (!connection) return;
    connection->setStateHandler(nullptr);
    connection->cancel();
}

// ---- connecting -------------------------------------------------------------------------------------

void SenderTransportController::adoptConnection(ConnectionPtr connection) {
    closeQUIC();
    // A connection this one replaces is closed, so that it cannot hold one of the receiver's
    // pre-authentication slots until it times out.
    if (connection_ && connection_ != connection) connection_->cancel();
    connection_ = std::move(connection);
}

void SenderTransportController::handleConnectionReady(const ConnectionPtr& connection,
                                                         const SenderTransport& transport) {
    if (!connection || connection != connection_ || stopped_) return;
    log("connection ready to " + endpointName_);
    connectionReady_ = true;
    if (unsentLimit_) connection->limitUnsentBytes(*unsentLimit_);
    if (auto d = delegate()) d->transportDidConnect();
    watchConnection(connection);
    if (auto d = delegate()) d->startControlReceiveLoop(connection);
    if (connection != connection_ || stopped_) return;  // the session gave it up meanwhile
    if (auto path = connection->currentPath()) {
        lastPath_ = path;
        handlePathUpdate(connection, *path, transport);
    }
    const bool wanted = currentPathUsesWiFi_ || forceUpgradeProbe();
    if (wanted && isProbingAllowed()) startUpgradeProbing();
    else stopUpgradeProbing();
}

void SenderTransportController::watchConnection(const ConnectionPtr& connection) {
    if (connectionMonitor_) connectionMonitor_->cancel();
    watchedConnection_ = connection;
    lastPath_.reset();
    lastViable_ = true;
    connectionMonitor_ = environment_.makePathMonitor();
    std::weak_ptr<SenderTransportController> weak = weak_from_this();
    Scheduler* queue = &queue_;
    connectionMonitor_->start([weak, queue] {
        if (!weak.lock()) return;
        queue->post([weak] {
            if (auto self = weak.lock()) self->connectionNetworkChanged();
        });
    });
}

void SenderTransportController::connectionNetworkChanged() {
    auto connection = watchedConnection_;
    if (!connection || stopped_) return;
    const bool viable = connection->isViable();
    if (viable != lastViable_) {
        lastViable_ = viable;
        handleViability(connection, viable);
    }
    auto path = connection->currentPath();
    if (!path || (lastPath_ && samePath(*lastPath_, *path))) return;
    lastPath_ = path;
    auto d = delegate();
    if (!d) return;
    auto transport = d->transport();
    if (transport) handlePathUpdate(connection, *path, *transport);
}

void SenderTransportController::handleViability(const ConnectionPtr& connection, bool viable) {
    if (connection != connection_ || viable || !currentPathDirectLink_) return;
    if (auto d = delegate()) d->handleConnectionLoss("path no longer viable");
}

bool SenderTransportController::peerIsComputer() const {
    auto d = delegate();
    auto device = d ? d->lastHelloDevice() : std::nullopt;
    return device && *device == "Mac";
}

void SenderTransportController::handlePathUpdate(const ConnectionPtr& connection, const NetworkPath& path,
                                                    const SenderTransport& transport) {
    if (connection != connection_ || !connectionReady_) return;
    auto d = delegate();
    std::optional<std::string> device = d ? d->lastHelloDevice() : std::nullopt;
    updateDirectLink(connection, transport, device);

    const auto names = path.interfaceNames();
    const auto remote = path.remoteEndpoint ? path.remoteEndpoint : connection->endpoint();
    const std::string remoteText = remote ? remote->description() : "";
    bool isRelay = false;
    if (!isUSB(transport))
        if (auto port = RelayRoutes::loopbackPort(remoteText)) isRelay = RelayRoutes::shared().entry(*port).has_value();
    const auto update = ConnectionPathUpdate::evaluate(path, connection->endpoint(), isUSB(transport), isRelay,
                                                       device && *device == "Mac",
                                                       *environment_.hostToHostCableInterfaces);
    const ConnectionRoute route = update.description.route;
    const bool directCable = update.description.isDirectCable;
    currentPathUsesWiFi_ = route == ConnectionRoute::awdl || path.usesInterfaceType(InterfaceType::wifi);

    const std::string routeText(rawValue(route));
    std::string line = "connection path to " + endpointName_ + ": " + joined(names, ",") + " route=" + routeText +
                       " label=" + (directCable ? std::string("Thunderbolt") : routeText) +
                       " direct=" + (currentPathDirectLink_ ? "true" : "false") +
                       " local=" + connection->localEndpointText().value_or("?") +
                       " remote=" + (path.remoteEndpoint ? path.remoteEndpoint->description() : "?") +
                       " gateways=" + joined(gatewayTexts(path), ",") + " expensive=" + (path.isExpensive ? "true" : "false") +
                       " constrained=" + (path.isConstrained ? "true" : "false");
    if (path.remoteEndpoint && endpointMatchesAnyAddress(*path.remoteEndpoint, path.gateways)) line += " receiverHostsNetwork=true";
    log(line);

    if (!currentCostReport_ || *currentCostReport_ != update.cost || !currentRoute_ || *currentRoute_ != route)
        ++routeEpochValue_;
    currentCostReport_ = update.cost;
    currentRoute_ = route;
    currentPathCost_ = PathCost{path.isExpensive, path.isConstrained};
    reportToStatusSink(route, directCable);
}

void SenderTransportController::reportToStatusSink(ConnectionRoute route, bool directCable) {
    SenderTransportStatus sink = statusSink_;
    if (!sink.onTransportPath && !sink.onTransportPathDescription) return;
    MainActor::post([sink, route, directCable] {
        if (sink.onTransportPath) sink.onTransportPath(route);
        if (sink.onTransportPathDescription) sink.onTransportPathDescription({route, directCable});
    });
}

void SenderTransportController::updateDirectLink(const ConnectionPtr& connection, const SenderTransport& transport,
                                                    const std::optional<std::string>& deviceKind) {
    currentPathDirectLink_ = false;
    if (connection != connection_ || isUSB(transport) || !deviceKind || *deviceKind != "Mac") return;
    auto path = connection->currentPath();
    if (!path || path->usesInterfaceType(InterfaceType::wifi) || path->usesInterfaceType(InterfaceType::loopback) ||
        path->usesInterfaceType(InterfaceType::cellular))
        return;
    for (const auto& interface : path->availableInterfaces) {
        std::string lowered = interface.name;
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (lowered.rfind("awdl", 0) == 0 || lowered.rfind("llw", 0) == 0) return;
    }
    const auto remote = path->remoteEndpoint ? path->remoteEndpoint : connection->endpoint();
    currentPathDirectLink_ = ConnectionPathEvidence::remoteAddressFacts(remote).isLinkLocal;
}

void SenderTransportController::reportPathDescription(const ConnectionPtr& connection) {
    if (!connection || connection != connection_ || !connectionReady_ || !currentRoute_) return;
    auto path = connection->currentPath();
    if (!path) return;
    auto evidence = ConnectionPathEvidence::fromPath(*path, connection->endpoint(), peerIsComputer());
    reportToStatusSink(*currentRoute_,
                       ConnectionPathEvidence::isDirectCable(*currentRoute_, evidence, *environment_.hostToHostCableInterfaces));
}

// ---- QUIC -------------------------------------------------------------------------------------------

// The controller as its QUIC dialer sees it. Held strongly by the controller and weakly by the dialer;
// it reaches the controller weakly, so a dialer callback during the controller's end does nothing.
class SenderTransportController::QUICOwner final : public QUICSenderDialOwner {
public:
    explicit QUICOwner(std::weak_ptr<SenderTransportController> controller) : controller_(std::move(controller)) {}

    bool isStopped() const override {
        auto c = controller_.lock();
        return !c || c->stopped_;
    }
    std::string endpointName() const override {
        auto c = controller_.lock();
        return c ? c->endpointName_ : std::string();
    }
    void cancelLiveConnection() override {
        auto c = controller_.lock();
        if (!c) return;
        if (c->connection_) c->connection_->cancel();
        c->dropLiveConnection();
    }
    void adoptControlStream(std::shared_ptr<quic::Stream> control) override {
        auto c = controller_.lock();
        if (!c) return;
        auto session = c->quicSession();
        c->dropLiveConnection();
        auto live = std::make_shared<QUICControlStreamConnection>(
            std::move(control), session ? session->group : nullptr, c->quicEndpoint_, *c->environment_.interfaces,
            *c->environment_.metered);
        live->setPeerCertificate(c->quicPinnedKey_);
        c->connection_ = std::move(live);
    }
    bool liveConnectionIs(const quic::Stream* stream) const override {
        auto c = controller_.lock();
        if (!c) return false;
        if (!stream) return !c->connection_;
        const auto* live = c->liveQUICControl();
        return live && live->stream().get() == stream;
    }
    void forgetLiveConnection() override {
        if (auto c = controller_.lock()) c->dropLiveConnection();
    }
    void controlStreamReady(std::shared_ptr<quic::Stream> control) override {
        auto c = controller_.lock();
        if (!c) return;
        const auto* live = c->liveQUICControl();
        if (!live || live->stream() != control) return;
        auto d = c->delegate();
        auto transport = d ? d->transport() : std::nullopt;
        if (!transport) return;
        ConnectionPtr connection = c->connection_;
        c->handleConnectionReady(connection, *transport);
    }
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override {
        auto c = controller_.lock();
        if (auto d = c ? c->delegate() : nullptr) d->applyQUICFailurePolicy(failure);
    }

private:
    std::weak_ptr<SenderTransportController> controller_;
};

bool SenderTransportController::dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig& configuration) {
    if (stopped_) return false;
    if (!quic_) {
        quicOwner_ = std::make_shared<QUICOwner>(weak_from_this());
        QUICSenderDialDependencies dependencies;
        dependencies.queue = &queue_;
        dependencies.resolver = environment_.serviceResolver;
        dependencies.makeGroup = environment_.makeQUICGroup;
        if (!dependencies.makeGroup) {
            if (auto* serial = dynamic_cast<SerialQueue*>(&queue_)) {
                dependencies.makeGroup = quicGroupFactory(*serial);
            } else {
                quicQueue_ = std::make_shared<SerialQueue>("sender.quic");
                dependencies.makeGroup = [queue = quicQueue_](quic::DialSettings settings) {
                    return quic::dial(*queue, std::move(settings));
                };
            }
        }
        quic_ = std::make_shared<QUICSenderDialer>(quicOwner_, std::move(dependencies));
    }
    auto previousEndpoint = std::exchange(quicEndpoint_, endpoint);
    if (quic_->dialQUIC(endpoint, configuration)) {
        quicPinnedKey_ = configuration.pinnedPeerSPKI;
        return true;
    }
    quicEndpoint_ = std::move(previousEndpoint);
    return false;
}

void SenderTransportController::closeQUIC(std::optional<QUICApplicationError> code) {
    if (quic_) quic_->closeQUIC(code);
}

void SenderTransportController::markApplicationReady() {
    if (quic_) quic_->markApplicationReady();
}

bool SenderTransportController::isQUICEstablished() const { return quic_ && quic_->isQUICEstablished(); }

std::optional<double> SenderTransportController::quicLiveAge() const {
    return quic_ ? quic_->quicLiveAge() : std::nullopt;
}

bool SenderTransportController::quicPeerPortClosed() const { return quic_ && quic_->livePeerPortClosed(); }

std::shared_ptr<QUICTransportSession> SenderTransportController::quicSession() const {
    return quic_ ? quic_->session() : nullptr;
}

const QUICControlStreamConnection* SenderTransportController::liveQUICControl() const {
    return dynamic_cast<const QUICControlStreamConnection*>(connection_.get());
}

bool SenderTransportController::quicCarriesLiveConnection() const {
    auto session = quicSession();
    const auto* live = liveQUICControl();
    return session && live && session->controlStream() == live->stream();
}

void SenderTransportController::dropLiveConnection() {
    connection_.reset();
    connectionReady_ = false;
    stopWatchingConnection();
}

void SenderTransportController::stopWatchingConnection() {
    if (connectionMonitor_) connectionMonitor_->cancel();
    connectionMonitor_.reset();
    watchedConnection_.reset();
}

// ---- queries ----------------------------------------------------------------------------------------

std::optional<NetworkTransportProtocol> SenderTransportController::activeProtocol() const {
    if (!connection_) return std::nullopt;
    return quicCarriesLiveConnection() ? NetworkTransportProtocol::quic : NetworkTransportProtocol::tcp;
}

bool SenderTransportController::receiverHostsNetwork() const {
    if (!connection_) return false;
    const auto path = connection_->currentPath();
    return path && path->remoteEndpoint && endpointMatchesAnyAddress(*path->remoteEndpoint, path->gateways);
}

// ---- sending ----------------------------------------------------------------------------------------

bool SenderTransportController::send(TransportChannel channel, std::string payload, SendCompletion completion) {
    if (!connection_ || !connectionReady_) return false;
    // The completion comes back on the queue.
    Scheduler* queue = &queue_;
    auto done = [queue, completion = std::move(completion)](std::optional<std::string> error) mutable {
        if (!completion) return;
        queue->post([completion = std::move(completion), error = std::move(error)]() mutable { completion(std::move(error)); });
    };
    if (quicCarriesLiveConnection()) {
        // QUIC: each channel has its own stream.
        auto stream = quicSession()->stream(channel);
        if (!stream) return false;
        stream->send(std::move(payload), false, [done = std::move(done)](std::optional<Error> error) mutable {
            done(error ? std::optional<std::string>(error->message) : std::nullopt);
        });
        return true;
    }
    // TLS over TCP: the one connection carries every channel.
    return connection_->send(std::move(payload), std::move(done));
}

void SenderTransportController::limitUnsentBytes(size_t bytes) {
    if (unsentLimit_ == bytes) return;
    unsentLimit_ = bytes;
    if (connection_) connection_->limitUnsentBytes(bytes);
}

void SenderTransportController::sendFromAnyQueue(TransportChannel channel, std::string payload,
                                                     SendCompletion completion) {
    if (queue_.isCurrent()) {
        send(channel, std::move(payload), std::move(completion));
        return;
    }
    std::weak_ptr<SenderTransportController> weak = weak_from_this();
    queue_.post([weak, channel, payload = std::move(payload), completion = std::move(completion)]() mutable {
        if (auto self = weak.lock()) self->send(channel, std::move(payload), std::move(completion));
    });
}

// ---- session events ---------------------------------------------------------------------------------

void SenderTransportController::closeConnection() {
    closeQUIC();
    if (connection_) connection_->cancel();
}

uint64_t SenderTransportController::prepareRedial() {
    currentPathDirectLink_ = false;
    ++dialGeneration_;
    closeQUIC();
    if (connection_) connection_->cancel();
    connection_.reset();
    stopWatchingConnection();
    return dialGeneration_;
}

void SenderTransportController::resetForTransportSwitch() {
    prepareRedial();
    stopUpgradeProbing();
}

void SenderTransportController::stop() {
    auto body = [this] {
        stopped_ = true;
        closeQUIC();
        if (connection_) connection_->cancel();
        connection_.reset();
        stopWatchingConnection();
        stopUpgradeProbing();
    };
    if (queue_.isCurrent()) return body();
    std::promise<void> done;
    queue_.post([&] {
        body();
        done.set_value();
    });
    done.get_future().wait();
}

// ---- migrated connection ----------------------------------------------------------------------------

void SenderTransportController::handleConnectionState(const ConnectionPtr& connection,
                                                         SenderTransportConnection::State state,
                                                         const std::optional<SenderTransportConnection::Failure>& failure) {
    if (!connection || connection != connection_) return;
    auto d = delegate();
    switch (state) {
        case SenderTransportConnection::State::failed: {
            const std::string error = failure ? failure->description : "unknown error";
            log("connection failed: " + error);
            if (d) d->invalidateSession("connectionFailed");
            if (d) d->handleConnectionLoss("failed: " + error);
            break;
        }
        case SenderTransportConnection::State::cancelled:
            if (d) d->invalidateSession("connectionCancelled");
            break;
        default:
            break;
    }
}

}  // namespace velkora
