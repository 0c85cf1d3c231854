#pragma once
// What a sender session's connection handling asks of its transport controller besides sending. The
// controller lives on the sender queue; every call is made there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/ConnectionEndpoint.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/NetworkCost.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

class SenderTransportConnection;

class SenderConnectionControl {
public:
    virtual ~SenderConnectionControl() = default;
    // Whether `connection` (compared by identity) is the controller's current connection.
    virtual bool isCurrentConnection(const void* connection) const = 0;
    // Closes any QUIC session without an application error code and cancels the current connection.
    virtual void closeQUICAndCancelConnection() = 0;
    // The live path is a direct cable link.
    virtual bool currentPathDirectLink() const = 0;

    // Closes any QUIC session and makes `connection` the current one (the previous one is released).
    virtual void adopt(std::shared_ptr<SenderTransportConnection> connection) = 0;
    // Advanced by every USB dial and every teardown for a redial.
    virtual uint64_t dialGeneration() const = 0;
    virtual uint64_t advanceDialGeneration() = 0;
    // The connection reached ready: the controller continues the session on it (and starts its control
    // receive loop) when it is still the current one.
    virtual void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>& connection,
                                       const SenderTransport& transport) = 0;
    // QUIC when a QUIC session carries the live connection, TCP for another live one, none without one.
    virtual std::optional<NetworkTransportProtocol> activeProtocol() const = 0;
    // Dials the receiver over QUIC in place of the live connection; false (nothing dialled) when the
    // controller is stopped or the local identity cannot be used.
    virtual bool dialQUIC(const ConnectionEndpoint& endpoint, const TLSSessionConfig& tls) = 0;
    // The receiver's hello was accepted over the QUIC session that carries the live connection.
    virtual void markApplicationReady() = 0;
    // The receiver is the gateway of this machine's current network path (it provides the network).
    virtual bool peerIsNetworkGateway() const = 0;
    // The key the peer of the live connection presented in its handshake, in pinned form.
    virtual std::optional<std::string> peerCertificate() const = 0;
    // Ends the controller for good: the QUIC session closed, the connection cancelled, probes ended.
    virtual void stop() = 0;
    // The live connection carries a session; cleared when the session on it is invalidated.
    virtual bool connectionReady() const = 0;
    virtual void clearConnectionReady() = 0;
    // Seconds since the hello of the QUIC session that carries the live connection; none without one.
    virtual std::optional<double> liveQUICAge() const = 0;
    // That QUIC session heard that nothing listens at the device's port any more: the device's program
    // went, which says nothing of how QUIC fares on the path.
    virtual bool liveQUICPeerPortClosed() const { return false; }
    // Forgets the direct-link fact, cancels the connection (QUIC closed) and answers the new dial
    // generation, which a delayed redial must still find.
    virtual uint64_t cancelConnectionForRedial() = 0;
    // The same, and the cable-path probes end: the session moves to another transport.
    virtual void cancelConnectionAndProbes() = 0;
    // How the live connection's bytes travel; none without a live route.
    virtual std::optional<ConnectionRoute> currentRoute() const { return std::nullopt; }
    // This computer's cost report of the live path and the route epoch, which grows when the route changes.
    virtual std::optional<NetworkCost::EndpointReport> currentCostReport() const { return std::nullopt; }
    virtual uint64_t routeEpoch() const { return 0; }

    // The receiver's hello named its device kind (`deviceKind`): the live connection's direct-link fact
    // and the path reported to the owner are read again with it. Nothing without a live connection.
    virtual void refreshPathForHello(const SenderTransport& /*transport*/,
                                     const std::optional<std::string>& /*deviceKind*/) {}
    // Whether the cable-path probes run for this session (their rounds repeat).
    virtual bool probesCablePaths() const { return false; }
    // One round of cable-path probes to `addresses` now, in place of a round under way.
    virtual void probeCablePathsNow(const SenderTransport& /*transport*/, const std::vector<std::string>& /*addresses*/) {}
};

}  // namespace velkora
