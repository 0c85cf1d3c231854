#pragma once
// Dialing the device for a sender session: TLS over TCP with this computer's identity and the receiver's
// pinned key, QUIC when the dial plan picks it, or TLS through a USB bridge; the 5-second dial limit (a
// dial not ready by then is redialled, and a local-network block is reported); every state of the
// dialled connection; and the two endings that never fall back to another transport. It owns what the
// dials share: the protocol selector, the protocol being dialled, whether a QUIC dial leaned on the
// device's discovery hint, and the USB bridge of the route.
//
// Threads: the session's queue. The connection's states and the bridge's start come from other threads
// and reach the dial only through the host's guard, which does nothing once the session is gone.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "routes/USBTLSBridge.h"
#include "transport/policy/LocalNetworkProbe.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/sender/SenderTransportConnection.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

class SenderConnectionControl;
class SenderRecovery;
class TlsContext;
class UserDefaults;

class SessionDial {
public:
    static constexpr Duration kDialTimeLimit = std::chrono::seconds(5);

    using Connect =
        std::function<std::shared_ptr<SenderTransportConnection>(ConnectionEndpoint, std::shared_ptr<TlsContext>)>;
    // A dial from `boundSocket`, an IPv4 socket bound to its source address, which the connection owns.
    using ConnectFrom = std::function<std::shared_ptr<SenderTransportConnection>(int boundSocket, ConnectionEndpoint,
                                                                                 std::shared_ptr<TlsContext>)>;
    using LocalNetworkProbe = std::function<void(std::function<void(LocalNetworkProbeOutcome)>, double reuseWithin)>;
    // Called on the session's queue: runs `step` with the dial when the session still lives (true), else
    // nothing. Copies may be kept by work of other threads, which hop to the queue first.
    using Guard = std::function<bool(const std::function<void(SessionDial&)>& step)>;

    // What the dial asks of its session.
    class Host {
    public:
        virtual bool stopped() const = 0;
        virtual const std::string& endpointName() const = 0;
        virtual bool awaitingWake() const = 0;
        virtual const std::optional<SenderTransport>& transport() const = 0;
        // A session made without a route takes the one its first dial used.
        virtual void recordTransport(SenderTransport transport) = 0;
        virtual NetworkTransportPreference networkPreference() const = 0;
        // None while the session has no recovery.
        virtual SenderRecovery* recovery() = 0;
        // Whether the transport controller still holds `connection`.
        virtual bool isCurrentConnection(const SenderTransportConnection* connection) const = 0;
        virtual void postStatus(std::string text) = 0;
        virtual void log(std::string_view line) = 0;
        // Ends the session for good for a peer that cannot be trusted.
        virtual void endForTrustFailure(std::string text, Error helloError) = 0;
        virtual Guard guard() = 0;
        // Stops the program when a step runs off the session's queue.
        virtual void assertOnQueue(const char* step) const = 0;

    protected:
        ~Host() = default;
    };

    struct Collaborators {
        std::shared_ptr<Scheduler> queue;
        std::shared_ptr<SenderConnectionControl> connection;  // the transport controller; may be empty
        const UserDefaults* defaults = nullptr;
        QUICCooldownStore* quicCooldowns = nullptr;
        const QUICDiscoveryHintStore* quicHints = nullptr;
        Connect connect;             // empty: TLS over TCP on the session's queue
        USBTLSBridgeFactory usbBridges;  // empty: the USB route fails as a bridge that cannot start
        LocalNetworkProbe localNetworkProbe;  // empty: the program's probe
        ConnectFrom connectFrom;  // the USB route's TLS from its bound socket; empty: on the session's queue
    };

    SessionDial(Collaborators collaborators, Host& host);
    SessionDial(const SessionDial&) = delete;
    SessionDial& operator=(const SessionDial&) = delete;

    // One connection attempt by route, device preference, QUIC evidence and cooldown.
    void dial();
    // The outcome arrives through the connection's states.
    // From `boundSocket` when one is given (an IPv4 socket bound to its source address).
    void dialTCP(ConnectionEndpoint endpoint, TLSSessionConfig tls, int boundSocket = -1);
    void dialUSB(std::optional<std::string> udid, TLSSessionConfig tls);
    // The two endings that never fall back to another transport.
    void endOnCertificateRejected();
    void endOnQUICProtocolViolation(const std::string& detail);
    // Stops the USB bridge of the route, if any, and forgets its pending TLS set-up.
    void dropUSBBridge();

    // A connection became the session's: the protocol it runs (none on the USB route).
    void noteConnected(std::optional<NetworkTransportProtocol> protocol) { dialingProtocol_ = protocol; }
    std::optional<NetworkTransportProtocol> dialingProtocol() const { return dialingProtocol_; }
    // Shared with the recovery, which moves between protocols by the same evidence.
    TransportProtocolSelector& protocolSelector() { return protocolSelector_; }
    bool quicDialUsedDiscoveryHint() const { return quicDialUsedDiscoveryHint_; }
    void forgetDiscoveryHintUse() { quicDialUsedDiscoveryHint_ = false; }

private:
    void handleConnectionState(const std::shared_ptr<SenderTransportConnection>& connection,
                               SenderTransportConnection::State state,
                               const std::optional<SenderTransportConnection::Failure>& failure);
    void handleDialTimeout(uint64_t generation, const std::shared_ptr<SenderTransportConnection>& connection);
    void startUSBBridge(const std::shared_ptr<USBTLSBridge>& bridge, uint64_t generation);
    void connectThroughUSBBridge(uint64_t generation, const std::shared_ptr<USBTLSBridge>& bridge, uint16_t port);
    void handleUSBBridgeFailure(uint64_t generation, const USBBridgeError& error);

    Collaborators with_;
    Host& host_;
    TransportProtocolSelector protocolSelector_;
    std::optional<NetworkTransportProtocol> dialingProtocol_;
    bool quicDialUsedDiscoveryHint_ = false;
    // The last state the dialled connection reported on the queue.
    std::weak_ptr<SenderTransportConnection> dialStateOf_;
    SenderTransportConnection::State dialState_ = SenderTransportConnection::State::setup;
    std::shared_ptr<USBTLSBridge> activeUSBBridge_;
    std::optional<TLSSessionConfig> activeUSBBridgeTLS_;
};

}  // namespace velkora
