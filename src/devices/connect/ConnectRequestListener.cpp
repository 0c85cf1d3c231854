#include "devices/connect/ConnectRequestListener.h"

#include <cmath>
#include <mutex>

#include "wire/RemoteConnectRequestPolicy.h"
#include "foundation/Log.h"
#include "platform/network/InterfaceNames.h"
#include "platform/network/NetworkInterfaces.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"
#include "transport/tls/TlsListener.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

bool connectRequestPathUsesVPN(const NetworkInterfaces& interfaces, std::string_view localAddress) {
    // The path's interface is the one that holds the connection's local address (an IPv4 peer may show
    // up in its IPv6-mapped form).
    std::string_view address = localAddress;
    if (address.substr(0, 7) == "::ffff:") address.remove_prefix(7);
    for (const auto& entry : interfaces.addresses())
        if (entry.numericAddress && *entry.numericAddress == address)
            return interfaces.type(entry.name) == InterfaceType::other && interfaces::isVPNTunnelName(entry.name);
    return false;
}

namespace {
constexpr Duration kIntentWait = std::chrono::seconds(2);
// Connections of one source (an IPv4 address, an IPv6 /64) not done with their handshake: an address can
// take no more than a quarter of the connect-request slots.
constexpr size_t kPendingPerSource = 2;
constexpr const char* kUnavailable = "remote connect-request listener unavailable \u2014 no identity/pins yet";
}  // namespace

// The way from the network queue to the main actor. The listener closes it when it goes, so that
// connections still ending on the network queue afterwards reach nothing.
struct ConnectRequestListener::MainHop {
    void post(Task task) {
        std::lock_guard guard(lock);
        if (main) main->post(std::move(task));
    }
    template <class F>
    auto withMain(F use) -> decltype(use(std::declval<Scheduler&>())) {
        std::lock_guard guard(lock);
        if (!main) return {};
        return use(*main);
    }
    std::mutex lock;
    Scheduler* main = nullptr;
};

// What one ready connection carries into its request.
struct ConnectRequestListener::Context {
    std::shared_ptr<TlsConnection> connection;
    std::optional<std::string> observedHost;
    bool overTunnel = false;
    std::optional<RelayRoutes::Entry> relay;
    // Taken by whichever of the timer, the failed prefix or the read body comes first.
    std::shared_ptr<bool> delivered = std::make_shared<bool>(false);
};

ConnectRequestListener::ConnectRequestListener(Environment environment)
    : env_(std::move(environment)), hop_(std::make_shared<MainHop>()), self_(std::make_shared<ConnectRequestListener*>(this)) {
    hop_->main = env_.main;
}

ConnectRequestListener::~ConnectRequestListener() {
    stopListener();
    std::lock_guard guard(hop_->lock);
    hop_->main = nullptr;
}

uint16_t ConnectRequestListener::boundPort() const { return listener_ ? listener_->port() : 0; }

void ConnectRequestListener::stopListener() {
    if (listener_) listener_->stop();
    listener_.reset();
}

void ConnectRequestListener::start() {
    if (listener_) return;
    auto identity = env_.identity ? env_.identity() : nullptr;
    if (!identity) {
        log(kUnavailable);
        return;
    }
    auto context = TlsContext::forListener(SendableSecIdentity{identity}, env_.pinnedKeys);
    if (!context) {
        log("ERROR: sec_identity_create failed \u2014 identity unusable, refusing TLS setup");
        log(kUnavailable);
        return;
    }
    std::weak_ptr<ConnectRequestListener*> weak = self_;
    auto hop = hop_;
    PreAuthSlots& slots = *env_.preAuthSlots;
    auto admit = [hop, &slots](const std::shared_ptr<TlsConnection>& connection,
                               const std::string& source) -> TlsListener::StateObserver {
        std::weak_ptr<TlsConnection> weakConnection = connection;
        auto release = hop->withMain([&](Scheduler& main) {
            return admitConnectRequest(main, source, [weakConnection] {
                if (auto c = weakConnection.lock()) c->cancel();
            }, slots);
        });
        if (!release) return nullptr;
        // The slot is held until the handshake is over or the connection ends.
        return [release](TlsConnection::State state) {
            if (state == TlsConnection::State::ready || state == TlsConnection::State::failed ||
                state == TlsConnection::State::cancelled)
                release->fire();
        };
    };
    auto onReady = [weak, hop](std::shared_ptr<TlsConnection> connection) {
        hop->post([weak, connection] {
            auto self = weak.lock();
            if (!self) return connection->cancel();
            (**self).handleReady(connection);
        });
    };
    TlsListener::PendingPolicy pending;
    pending.limits.perSource = kPendingPerSource;
    auto listener = TlsListener::listen(*env_.queue, env_.address, env_.port, std::move(context).value(), onReady, admit,
                                        std::move(pending));
    if (!listener) {
        scheduleRetry("could not be created: " + listener.error().message);
        return;
    }
    listener_ = std::move(listener).value();
    log("remote connect-request listener ready: port=" + std::to_string(env_.port));
    retry_.reset();
}

void ConnectRequestListener::restart() {
    std::weak_ptr<ConnectRequestListener*> weak = self_;
    env_.main->post([weak] {
        auto self = weak.lock();
        if (!self) return;
        (**self).stopListener();
        (**self).start();
    });
}

void ConnectRequestListener::scheduleRetry(const std::string& reason) {
    if (retryPending_) return;
    double delay = retry_.nextDelay();
    if (auto line = ListenerRetryBackoff::connectRequestRestartLogLine(reason, retry_.failures, delay)) log(*line);
    retryPending_ = true;
    std::weak_ptr<ConnectRequestListener*> weak = self_;
    env_.main->schedule(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(delay)), [weak] {
        auto self = weak.lock();
        if (!self) return;
        (**self).retryPending_ = false;
        (**self).start();
    });
}

void ConnectRequestListener::handleReady(const std::shared_ptr<TlsConnection>& connection) {
    auto context = std::make_shared<Context>();
    context->connection = connection;
    if (auto ends = connection->socketAddresses()) {
        context->observedHost = ends->remoteAddress;
        if (env_.interfaces) context->overTunnel = connectRequestPathUsesVPN(*env_.interfaces, ends->localAddress);
        bool loopback = ends->remoteAddress == "127.0.0.1" || ends->remoteAddress == "::1";
        if (loopback && env_.relayEntry) context->relay = env_.relayEntry(ends->remotePort);
    }
    readIntent(std::move(context));
}

void ConnectRequestListener::readIntent(std::shared_ptr<Context> context) {
    std::weak_ptr<ConnectRequestListener*> weak = self_;
    auto hop = hop_;
    // Delivers on the main actor, once.
    auto deliver = [weak, context](SessionInvitationIntent intent) {
        if (*context->delivered) return;
        *context->delivered = true;
        auto self = weak.lock();
        if (!self) return context->connection->cancel();
        (**self).identify(intent, *context);
    };
    env_.main->schedule(kIntentWait, [deliver] { deliver(SessionInvitationIntent::automatic); });
    context->connection->receive(4, [deliver, context, hop](Result<std::string> prefix) {
        const uint32_t length = prefix && prefix.value().size() == kFrameLengthSize ? readFrameLength(prefix.value()) : 0;
        if (checkFrameLength(length, RemoteConnectRequestPolicy::kMaxBodyBytes) != FrameLengthVerdict::accepted)
            return hop->post([deliver] { deliver(SessionInvitationIntent::automatic); });
        std::string head = prefix.value();
        context->connection->receive(length, [deliver, head, length, hop](Result<std::string> body) {
            std::optional<std::string> frame;
            if (body && body.value().size() == length) frame = head + body.value();
            SessionInvitationIntent intent = RemoteConnectRequestPolicy::decode(frame);
            hop->post([deliver, intent] { deliver(intent); });
        });
    });
}

void ConnectRequestListener::identify(SessionInvitationIntent intent, const Context& context) {
    // Only the leaf's key was proved in the handshake, so only the leaf identifies the peer.
    auto key = context.connection->peerCertificate();
    std::optional<std::string> peer = key && env_.peerOfKey ? env_.peerOfKey(*key) : std::nullopt;
    context.connection->cancel();
    if (!peer) {
        log("SECURITY: remote connect-request from unresolvable/unpinned peer rejected");
        return;
    }
    ConnectRequest request{*peer, intent, context.observedHost, context.overTunnel, false};
    if (context.relay && context.relay->service == "knock" && env_.relayIDOfPeer) {
        auto relayID = env_.relayIDOfPeer(*peer);
        request.viaRelay = relayID && *relayID == context.relay->peerRelayID;
    }
    // Through the relay the source is the tunnel's loopback end.
    if (request.viaRelay) request.observedHost.reset();
    if (env_.onRequest) env_.onRequest(std::move(request));
}

}  // namespace velkora
