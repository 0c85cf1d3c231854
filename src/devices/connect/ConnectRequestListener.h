#pragma once
// The listener on TCP port 9003 where a paired receiver asks this computer to dial it back. TLS 1.3
// with a client certificate whose key must be pinned (read at every handshake); at most 8 connections
// may be in their handshake at once, each for at most 10 s, and at most 2 of one source address. A
// connection takes one of these slots only once it has sent its first byte: until then it waits in the TLS
// listener's gate, where an idle one makes room for a newcomer and goes after 2 s. The one request
// message is read for at most 2 s after the handshake. The peer is identified from its leaf certificate's
// key alone, and the connection is closed once its request is read. A listener that cannot be created is
// retried after 1, 2, 4, 8, 16, 32, then 60 s. Owned and driven on the main actor; network work runs on `queue`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/sessions/SessionInvitation.h"
#include "foundation/Executor.h"
#include "transport/tls/ListenerRetryBackoff.h"
#include "transport/tls/PreAuthSlots.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

class NetworkInterfaces;
class TlsConnection;
class TlsIdentity;
class TlsListener;

// One identified request to be dialled back.
struct ConnectRequest {
    std::string peerID;
    SessionInvitationIntent intent = SessionInvitationIntent::automatic;
    std::optional<std::string> observedHost;  // none when the request came through the relay
    bool overTunnel = false;
    bool viaRelay = false;
    bool operator==(const ConnectRequest&) const = default;
};

// Whether a connection whose local end is `localAddress` came over a VPN tunnel: the interface holding
// that address is a tunnel (type other) with a tunnel's name.
bool connectRequestPathUsesVPN(const NetworkInterfaces& interfaces, std::string_view localAddress);

class ConnectRequestListener {
public:
    struct Environment {
        SerialQueue* queue = nullptr;  // the listener's and its connections' network queue
        Scheduler* main = nullptr;     // the main actor: every decision and timer runs here
        std::string address = "0.0.0.0";
        uint16_t port = 9003;
        PreAuthSlots* preAuthSlots = &PreAuthSlots::connectRequests();  // must outlive every connection
        // This computer's identity, created when missing; none when it can be neither read nor made.
        std::function<std::shared_ptr<const TlsIdentity>()> identity;
        // The pinned keys the handshake accepts, and the one peer pinned to a key (none for no or several).
        std::function<std::vector<std::string>()> pinnedKeys;
        std::function<std::optional<std::string>(const std::string& key)> peerOfKey;
        // This computer's interfaces, to tell a request that came over a VPN tunnel; none: no request did.
        const NetworkInterfaces* interfaces = nullptr;
        // The relay tunnel behind a loopback port, and the relay ID of a peer's pinned key.
        std::function<std::optional<RelayRoutes::Entry>(uint16_t loopbackPort)> relayEntry;
        std::function<std::optional<std::string>(const std::string& peerID)> relayIDOfPeer;
        std::function<void(ConnectRequest)> onRequest;
    };

    explicit ConnectRequestListener(Environment environment);
    ~ConnectRequestListener();
    ConnectRequestListener(const ConnectRequestListener&) = delete;
    ConnectRequestListener& operator=(const ConnectRequestListener&) = delete;

    // Starts listening unless a listener runs already.
    void start();
    // On the next turn of the main actor: ends the running listener and starts a new one.
    void restart();
    bool running() const { return listener_ != nullptr; }
    uint16_t boundPort() const;
    const ListenerRetryBackoff& retry() const { return retry_; }
    bool retryPending() const { return retryPending_; }

private:
    struct Context;
    struct MainHop;
    void scheduleRetry(const std::string& reason);
    void stopListener();
    void handleReady(const std::shared_ptr<TlsConnection>& connection);
    void readIntent(std::shared_ptr<Context> context);
    void identify(SessionInvitationIntent intent, const Context& context);

    Environment env_;
    std::shared_ptr<MainHop> hop_;
    std::shared_ptr<TlsListener> listener_;
    ListenerRetryBackoff retry_;
    bool retryPending_ = false;
    std::shared_ptr<ConnectRequestListener*> self_;
};

}  // namespace velkora
