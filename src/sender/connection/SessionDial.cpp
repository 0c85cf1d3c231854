/*
 * Carries out one dial at a time and turns what comes back into a status text, a redial through
 * the recovery, or the end of the session. dial() asks planDial for a route; the USB path starts a
 * bridge first and then joins the TCP path on the bridge's loopback port. Answers from timers,
 * connections and bridges arrive late, so they are posted to the session's queue, pass the host's
 * guard and are checked against the dial generation or the current connection before they change
 * anything.
 */
#include "sender/connection/SessionDial.h"

#include <unistd.h>

#include <cerrno>

#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "sender/connection/SenderConnectionControl.h"
#include "sender/connection/SenderDialPlan.h"
#include "sender/connection/SenderDialTexts.h"
#include "sender/recovery/SenderRecovery.h"
#include "transport/policy/LoopbackSource.h"
#include "transport/policy/RelayRoutes.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"

namespace velkora {
namespace {

constexpr double kLocalNetworkProbeReuse = 30;

// The switch has no default, so a compiler can warn about a newly added state; "?" covers a value
// outside the enum.
std::string_view describe(SenderTransportConnection::State state) {
    switch (state) {
    case SenderTransportConnection::State::setup: return "setup";
    case SenderTransportConnection::State::preparing: return "preparing";
    case SenderTransportConnection::State::ready: return "ready";
    case SenderTransportConnection::State::failed: return "failed";
    case SenderTransportConnection::State::cancelled: return "cancelled";
    }
    return "?";
}

// Both trust endings hand this same error to the host.
Error invalidKeyError() { return Error{"invalidKey: the device's key is not the pinned one", EKEYREJECTED}; }

// Accepts an empty pointer, because a bridge's start callback may find its bridge already gone.
void stopBridgeDetached(std::shared_ptr<USBTLSBridge> bridge) {
    if (bridge) bridge->stop();
}

}  // namespace

// The host is kept by reference and must outlive this object.
SessionDial::SessionDial(Collaborators collaborators, Host& host) : with_(std::move(collaborators)), host_(host) {}

void SessionDial::dial() {
    host_.assertOnQueue("dial");
    if (host_.stopped() || !host_.transport()) return;
    const std::string& peer = host_.endpointName();
    host_.log("connectDebug: senderStartRequested peer=" + peer);
    // A copy, so the references taken from it below stay valid whatever the host does with its own
    // route during the calls.
    const SenderTransport transport = *host_.transport();
    const NetworkTransportPreference networkPreference = host_.networkPreference();
    DialFacts facts{networkPreference, &protocolSelector_, with_.defaults, with_.quicHints, with_.quicCooldowns,
                    with_.queue->now()};
    DialPlan plan = planDial(transport, facts);
    const std::string preference(rawValue(networkPreference));
    switch (plan.kind) {
    case DialPlan::Kind::usb: {
        // This cannot throw: planDial answers `usb` only when the route holds no Tcp.
        const auto& usb = std::get<SenderTransport::Usb>(transport.route);
        host_.log("connectDebug: dialStarted peer=" + peer + " route=usb");
        dialUSB(usb.udid, usb.tls);
        return;
    }
    case DialPlan::Kind::tcp: {
        const auto& tcp = std::get<SenderTransport::Tcp>(transport.route);
        host_.log("connectDebug: dialStarted peer=" + peer + " route=tcp protocol=tcp preference=" + preference);
        // The plan says just `tcp` for a tunnel as well, so the endpoint is asked again to find
        // the port the tunnel listens on.
        if (auto tunnelPort = relayTunnelPort(tcp.endpoint)) {
            // A relay tunnel's port is anyone's to connect to: the connection leaves from a port bound
            // first, which the tunnel is told, and the tunnel carries only a connection from there.
            auto source = bindLoopbackSource();
            if (!source) return host_.postStatus(source.error().message);
            // The tunnel must learn the source port before the connection leaves. If it does not
            // take the caller, the socket still belongs to this function, so it is closed and the
            // dial goes out without a bound port.
            if (!RelayRoutes::shared().expectCaller(*tunnelPort, source->port)) {
                ::close(source->fd);
                return dialTCP(tcp.endpoint, tcp.tls);
            }
            return dialTCP(tcp.endpoint, tcp.tls, source->fd);
        }
        dialTCP(tcp.endpoint, tcp.tls);
        return;
    }
    case DialPlan::Kind::quic: {
        quicDialUsedDiscoveryHint_ = plan.usedDiscoveryHint;
        dialingProtocol_ = NetworkTransportProtocol::quic;
        // In this line `route=tcp` means the network route as opposed to USB; `protocol` names
        // what runs over it.
        host_.log("connectDebug: dialStarted peer=" + peer + " route=tcp protocol=quic preference=" + preference);
        if (!with_.connection || !with_.connection->dialQUIC(*plan.quicEndpoint, transport.tls()))
            host_.postStatus(std::string(TlsContext::kSecureConnectionUnavailable));
        return;
    }
    case DialPlan::Kind::quicUnavailable:
        // Nothing is being dialled now, so no protocol from an earlier dial may stay recorded.
        dialingProtocol_.reset();
        host_.log("connectDebug: explicit QUIC unavailable peer=" + peer + " reason=" + plan.reason);
        host_.postStatus("QUIC is unavailable: " + plan.reason + ". Choose Auto or TCP for this device.");
        if (auto* recovery = host_.recovery())
            recovery->reportGone("explicit QUIC unavailable (" + plan.reason + ") — not using TCP instead");
        return;
    }
}

// Takes ownership of `boundSocket` at the call: it is either closed on the early return or passed
// to connectFrom. Any value from 0 up is a real descriptor; -1 means none.
void SessionDial::dialTCP(ConnectionEndpoint endpoint, TLSSessionConfig tls, int boundSocket) {
    host_.assertOnQueue("dialTCP");
    auto context = TlsContext::forDial(tls);  // an unusable identity is logged there
    if (!context) {
        if (boundSocket >= 0) ::close(boundSocket);
        host_.postStatus(TlsContext::kSecureConnectionUnavailable);
        return;
    }
    // On the USB route dialUSB has recorded its own transport before this runs, so the bridge's
    // loopback address does not become the session's route.
    if (!host_.transport()) host_.recordTransport(SenderTransport{SenderTransport::Tcp{endpoint, tls}});
    // Missing factories are filled in at the first dial and kept for later ones. They capture the
    // queue by shared pointer, so a queue made here lives as long as they do.
    if (!with_.connect || !with_.connectFrom) {
        auto io = std::dynamic_pointer_cast<SerialQueue>(with_.queue);
        if (!io) io = std::make_shared<SerialQueue>("sender.connection");
        if (!with_.connect)
            with_.connect = [io](ConnectionEndpoint where,
                                 std::shared_ptr<TlsContext> context) -> std::shared_ptr<SenderTransportConnection> {
                // Copied before the call, since `where` is moved from inside the same argument
                // list, whose evaluation order is not fixed.
                auto described = where;
                return std::make_shared<TlsTransportConnection>(TlsConnection::dial(*io, std::move(where), std::move(context)),
                                                                std::move(described), systemNetworkInterfaces(),
                                                                systemMeteredStatus());
            };
        if (!with_.connectFrom)
            with_.connectFrom = [io](int bound, ConnectionEndpoint where,
                                     std::shared_ptr<TlsContext> context) -> std::shared_ptr<SenderTransportConnection> {
                auto described = where;
                return std::make_shared<TlsTransportConnection>(
                    TlsConnection::dialFrom(*io, bound, std::move(where), std::move(context)), std::move(described),
                    systemNetworkInterfaces(), systemMeteredStatus());
            };
    }
    dialingProtocol_ = NetworkTransportProtocol::tcp;
    auto connection = boundSocket >= 0 ? with_.connectFrom(boundSocket, std::move(endpoint), std::move(*context))
                                       : with_.connect(std::move(endpoint), std::move(*context));
    // The controller adopts the connection before the generation is read, so the timer below
    // carries the number that belongs to this dial.
    if (with_.connection) with_.connection->adopt(connection);
    dialStateOf_ = connection;
    // Clears the state left by the previous connection, which might have been `ready` and would
    // make the timeout look met.
    dialState_ = SenderTransportConnection::State::setup;
    const uint64_t generation = with_.connection ? with_.connection->dialGeneration() : 0;
    // Weak, because the connection stores the handler that captures it: a strong pointer would
    // form a cycle, and the timer would hold a replaced connection until it fires.
    std::weak_ptr<SenderTransportConnection> weak = connection;
    // The timer is not cancelled when the dial succeeds; handleDialTimeout finds out for itself
    // whether there is still something to do.
    with_.queue->schedule(kDialTimeLimit, [guard = host_.guard(), generation, weak] {
        guard([&](SessionDial& dial) {
            if (auto current = weak.lock()) dial.handleDialTimeout(generation, current);
        });
    });
    // The connection reports on its own queue; each state hops onto the sender queue.
    connection->setStateHandler([guard = host_.guard(), queue = with_.queue, weak](
                                    SenderTransportConnection::State state,
                                    const std::optional<SenderTransportConnection::Failure>& failure) {
        queue->post([guard, weak, state, failure] {
            guard([&](SessionDial& dial) {
                if (auto current = weak.lock()) dial.handleConnectionState(current, state, failure);
            });
        });
    });
    // Started last, with the handler already in place, so that the first state change has
    // somewhere to go.
    connection->start();
}

void SessionDial::handleConnectionState(const std::shared_ptr<SenderTransportConnection>& connection,
                                        SenderTransportConnection::State state,
                                        const std::optional<SenderTransportConnection::Failure>& failure) {
    host_.assertOnQueue("a connection state");
    // Recorded before the check for a replaced connection, as this state belongs to the connection
    // last dialled and is what the timeout reads.
    if (dialStateOf_.lock() == connection) dialState_ = state;
    if (!host_.isCurrentConnection(connection.get())) return;  // a connection the controller already replaced
    using State = SenderTransportConnection::State;
    const std::string error = failure ? failure->description : std::string("unknown error");
    const bool tlsError = failure && failure->tlsError;
    SenderRecovery* recovery = host_.recovery();
    switch (state) {
    case State::failed:
        host_.log("connection failed: " + error);
        // The session is invalidated before any reconnect is considered.
        if (recovery) recovery->invalidateSession(tlsError ? "certificateRejected" : "connectionFailed");
        // Returns ahead of the reconnect policy: a rejected certificate is neither counted as a
        // refusal nor redialled.
        if (tlsError) return endOnCertificateRejected();
        if (recovery) {
            // Only ECONNREFUSED counts as a refusal; other failures, such as an unreachable host,
            // go straight to the policy. The count comes first so that the policy can take it into
            // account.
            if (failure && failure->posixError == ECONNREFUSED) recovery->countDialRefusal();
            recovery->applyReconnectPolicy(true);
        }
        return;
    case State::ready:
        if (with_.connection && host_.transport()) with_.connection->handleConnectionReady(connection, *host_.transport());
        return;
    // No redial is asked for here, unlike after a failure.
    case State::cancelled:
        if (recovery) recovery->invalidateSession("connectionCancelled");
        return;
    case State::setup:
    case State::preparing: return;
    }
}

void SessionDial::handleDialTimeout(uint64_t generation, const std::shared_ptr<SenderTransportConnection>& connection) {
    // A timer set at generation 7 does nothing once a newer dial has moved the controller to 8.
    // Without a controller there is no generation to compare, so the timeout is ignored.
    if (!with_.connection || with_.connection->dialGeneration() != generation || host_.stopped() ||
        !host_.isCurrentConnection(connection.get()))
        return;
    auto state = dialStateOf_.lock() == connection ? dialState_ : SenderTransportConnection::State::setup;
    if (state == SenderTransportConnection::State::ready) return;
    // The timed-out connection is left to the redial, which replaces it.
    host_.log("dial timed out in " + std::string(describe(state)) + " — redialing");
    // The probe may answer on another thread and after the redial below, so it holds only the
    // guard and the queue. Any outcome but `denied` leaves the status alone.
    auto report = [guard = host_.guard(), queue = with_.queue](LocalNetworkProbeOutcome outcome) {
        if (outcome != LocalNetworkProbeOutcome::denied) return;
        queue->post([guard] {
            guard([](SessionDial& dial) { dial.host_.postStatus(std::string(kLocalNetworkBlockedText)); });
        });
    };
    if (with_.localNetworkProbe) with_.localNetworkProbe(report, kLocalNetworkProbeReuse);
    else probeLocalNetworkAccess(report, kLocalNetworkProbeReuse);
    // The redial does not wait for the probe's answer.
    if (auto* recovery = host_.recovery()) recovery->applyReconnectPolicy(true);
}

void SessionDial::endOnCertificateRejected() {
    if (host_.stopped()) return;
    if (auto* recovery = host_.recovery()) recovery->invalidateSession("certificateRejected");
    host_.endForTrustFailure(std::string(kCertificateRejectedText), invalidKeyError());
}

// Invalidates and ends without calling the reconnect policy, so nothing here starts another dial.
void SessionDial::endOnQUICProtocolViolation(const std::string& detail) {
    if (host_.stopped()) return;
    host_.log("SECURITY: QUIC protocol violation — ending session without fallback (" + detail + ")");
    if (auto* recovery = host_.recovery()) recovery->invalidateSession("quicProtocolViolation");
    host_.endForTrustFailure(std::string(kQUICProtocolViolationText), invalidKeyError());
}

void SessionDial::dialUSB(std::optional<std::string> udid, TLSSessionConfig tls) {
    host_.assertOnQueue("dialUSB");
    // Advanced before anything else, so a start still pending from an earlier bridge is recognised
    // as stale when it reports. Without a controller the number is a constant 0.
    const uint64_t generation = with_.connection ? with_.connection->advanceDialGeneration() : 0;
    if (activeUSBBridge_) stopBridgeDetached(std::exchange(activeUSBBridge_, nullptr));
    if (!host_.transport()) host_.recordTransport(SenderTransport{SenderTransport::Usb{udid, tls}});
    // Held until the bridge reports its port, since TLS runs over the connection made to that
    // port.
    activeUSBBridgeTLS_ = std::move(tls);
    if (!with_.usbBridges) {
        // No USB route in this build: the dial fails like a bridge that cannot start.
        handleUSBBridgeFailure(generation, USBBridgeError{std::nullopt, "USB connections are unavailable"});
        return;
    }
    // This member keeps the bridge alive while it starts; the start callback holds it only weakly.
    activeUSBBridge_ = with_.usbBridges(std::move(udid), *with_.queue);
    startUSBBridge(activeUSBBridge_, generation);
}

void SessionDial::dropUSBBridge() {
    if (auto bridge = std::exchange(activeUSBBridge_, nullptr)) stopBridgeDetached(std::move(bridge));
    // The generation does not change here, so the cleared TLS set-up is what tells
    // connectThroughUSBBridge to discard a start that reports afterwards.
    activeUSBBridgeTLS_.reset();
}

void SessionDial::startUSBBridge(const std::shared_ptr<USBTLSBridge>& bridge, uint64_t generation) {
    auto weakBridge = std::weak_ptr<USBTLSBridge>(bridge);
    bridge->start([weakBridge, guard = host_.guard(), queue = with_.queue,
                   generation](std::variant<uint16_t, USBBridgeError> result) {
        // Locked once and then captured strongly by the posted step, so the bridge cannot vanish
        // between its report and its use on the queue.
        auto bridge = weakBridge.lock();
        if (auto* port = std::get_if<uint16_t>(&result)) {
            queue->post([guard, bridge, generation, port = *port] {
                guard([&](SessionDial& dial) { dial.connectThroughUSBBridge(generation, bridge, port); });
            });
            return;
        }
        stopBridgeDetached(bridge);
        queue->post([guard, generation, error = std::get<USBBridgeError>(result)] {
            guard([&](SessionDial& dial) { dial.handleUSBBridgeFailure(generation, error); });
        });
    });
}

void SessionDial::connectThroughUSBBridge(uint64_t generation, const std::shared_ptr<USBTLSBridge>& bridge,
                                          uint16_t port) {
    // Without a controller a start is treated as superseded, whereas handleUSBBridgeFailure treats
    // a failure as current, so the user still hears of it.
    const bool current = with_.connection && with_.connection->dialGeneration() == generation;
    // These checks must precede any use of `bridge`. It can be empty only after this object let go
    // of it, and that either advanced the generation or cleared the TLS set-up.
    if (!current || host_.stopped() || !activeUSBBridgeTLS_) {
        stopBridgeDetached(bridge);  // a superseded start: its bridge is never used
        return;
    }
    // Taken out and cleared, so one set-up serves one connection and a repeated report for the
    // same start would be turned away above.
    auto tls = std::move(*activeUSBBridgeTLS_);
    activeUSBBridgeTLS_.reset();
    // The bridge's port is anyone's to connect to: the session's connection leaves from a port bound
    // first, which the bridge is told, and the bridge splices only a connection from there.
    auto source = bindLoopbackSource();
    if (!source) {
        stopBridgeDetached(bridge);
        return handleUSBBridgeFailure(generation, USBBridgeError{std::nullopt, source.error().message});
    }
    // Must come before dialTCP, which starts the connection: the bridge has to know the port by
    // the time the connection arrives.
    bridge->expectPeer(source->port);
    // From here dialTCP owns the socket, including closing it when no TLS context can be made.
    dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", port), std::move(tls), source->fd);
}

void SessionDial::handleUSBBridgeFailure(uint64_t generation, const USBBridgeError& error) {
    const bool current = !with_.connection || with_.connection->dialGeneration() == generation;
    if (!current || host_.stopped()) return;
    auto report = usbBridgeFailureReport(error, host_.endpointName(), host_.awaitingWake());
    // For example, a refused usbmux connection gives a refusal that is counted but not logged,
    // while a missing device is neither; all of them post a text and reach the reconnect policy.
    if (report.countsAsRefusal)
        if (auto* recovery = host_.recovery()) recovery->countDialRefusal();
    if (report.logged) host_.log("usb dial failed: " + error.description);
    host_.postStatus(std::move(report.text));
    if (auto* recovery = host_.recovery()) recovery->applyReconnectPolicy(true);
}

}  // namespace velkora
