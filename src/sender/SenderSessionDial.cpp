// Dialing the device: TLS over TCP with this computer's identity and the receiver's pinned key, or
// through a USB bridge; the 5-second dial limit; every connection state; the two endings that never
// fall back to another transport.
#include <cerrno>

#include "sender/SenderSession.h"
#include "sender/SenderDialPlan.h"
#include "sender/SenderDialTexts.h"
#include "platform/MeteredStatus.h"
#include "platform/NetworkInterfaces.h"
#include "transport/TlsConnection.h"
#include "transport/TlsContext.h"

namespace velkora {
namespace {

constexpr Duration kDialTimeLimit = std::chrono::seconds(5);
constexpr double kLocalNetworkProbeReuse = 30;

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

Error invalidKeyError() { return Error{"invalidKey: the device's key is not the pinned one", EKEYREJECTED}; }

}  // namespace

void SenderSession::dial() {
    assertOnQueue("dial");
    if (stoppedMirror_.get() || !settings_.transport) return;
    const std::string& peer = endpointName();
    logLine("connectDebug: senderStartRequested peer=" + peer);
    const SenderTransport transport = *settings_.transport;
    DialFacts facts{settings_.networkPreference, &protocolSelector_, &defaults_, &quicHints_, &quicCooldowns_, queue_->now()};
    DialPlan plan = planDial(transport, facts);
    const std::string preference(rawValue(settings_.networkPreference));
    switch (plan.kind) {
    case DialPlan::Kind::usb: {
        const auto& usb = std::get<SenderTransport::Usb>(transport.route);
        logLine("connectDebug: dialStarted peer=" + peer + " route=usb");
        dialUSB(usb.udid, usb.tls);
        return;
    }
    case DialPlan::Kind::tcp: {
        const auto& tcp = std::get<SenderTransport::Tcp>(transport.route);
        logLine("connectDebug: dialStarted peer=" + peer + " route=tcp protocol=tcp preference=" + preference);
        dialTCP(tcp.endpoint, tcp.tls);
        return;
    }
    case DialPlan::Kind::quic: {
        quicDialUsedDiscoveryHint_ = plan.usedDiscoveryHint;
        dialingProtocol_ = NetworkTransportProtocol::quic;
        logLine("connectDebug: dialStarted peer=" + peer + " route=tcp protocol=quic preference=" + preference);
        if (!connection_ || !connection_->dialQUIC(*plan.quicEndpoint, transport.tls()))
            postStatus(std::string(TlsContext::kSecureConnectionUnavailable));
        return;
    }
    case DialPlan::Kind::quicUnavailable:
        dialingProtocol_.reset();
        logLine("connectDebug: explicit QUIC unavailable peer=" + peer + " reason=" + plan.reason);
        postStatus("QUIC is unavailable: " + plan.reason + ". Choose Auto or TCP for this device.");
        if (recovery_) recovery_->reportGone("explicit QUIC unavailable (" + plan.reason + ") — not using TCP instead");
        return;
    }
}

void SenderSession::dialTCP(ConnectionEndpoint endpoint, TLSSessionConfig tls) {
    assertOnQueue("dialTCP");
    auto context = TlsContext::forDial(tls);  // an unusable identity is logged there
    if (!context) {
        postStatus(TlsContext::kSecureConnectionUnavailable);
        return;
    }
    if (!settings_.transport) settings_.transport = SenderTransport{SenderTransport::Tcp{endpoint, tls}};
    if (!connect_) {
        auto io = std::dynamic_pointer_cast<SerialQueue>(queue_);
        if (!io) io = std::make_shared<SerialQueue>("sender.connection");
        connect_ = [io](ConnectionEndpoint where, std::shared_ptr<TlsContext> with) -> std::shared_ptr<SenderTransportConnection> {
            auto described = where;
            return std::make_shared<TlsTransportConnection>(TlsConnection::dial(*io, std::move(where), std::move(with)),
                                                            std::move(described), systemNetworkInterfaces(),
                                                            systemMeteredStatus());
        };
    }
    dialingProtocol_ = NetworkTransportProtocol::tcp;
    auto connection = connect_(std::move(endpoint), std::move(*context));
    if (connection_) connection_->adopt(connection);
    dialStateOf_ = connection;
    dialState_ = SenderTransportConnection::State::setup;
    uint64_t generation = connection_ ? connection_->dialGeneration() : 0;
    std::weak_ptr<SenderTransportConnection> weak = connection;
    queue_->schedule(kDialTimeLimit, [box = selfBox_, generation, weak] { handleDialTimeout(box, generation, weak); });
    // The connection reports on its own queue; each state hops onto the sender queue.
    connection->setStateHandler([box = selfBox_, queue = queue_, weak](SenderTransportConnection::State state,
                                                                       const std::optional<SenderTransportConnection::Failure>& failure) {
        queue->post([box, weak, state, failure] {
            auto sender = box->load().lock();
            auto current = weak.lock();
            if (sender && current) sender->handleConnectionState(current, state, failure);
        });
    });
    connection->start();
}

void SenderSession::handleConnectionState(const std::shared_ptr<SenderTransportConnection>& connection,
                                      SenderTransportConnection::State state,
                                      const std::optional<SenderTransportConnection::Failure>& failure) {
    assertOnQueue("a connection state");
    if (dialStateOf_.lock() == connection) dialState_ = state;
    if (!isCurrentConnection(connection.get())) return;  // a connection the controller already replaced
    using State = SenderTransportConnection::State;
    const std::string error = failure ? failure->description : std::string("unknown error");
    const bool tlsError = failure && failure->tlsError;
    switch (state) {
    case State::failed:
        logLine("connection failed: " + error);
        if (recovery_) recovery_->invalidateSession(tlsError ? "certificateRejected" : "connectionFailed");
        if (tlsError) return endOnCertificateRejected();
        if (recovery_) {
            if (failure && failure->posixError == ECONNREFUSED) recovery_->countDialRefusal();
            recovery_->applyReconnectPolicy(true);
        }
        return;
    case State::ready:
        if (connection_ && settings_.transport) connection_->handleConnectionReady(connection, *settings_.transport);
        return;
    case State::cancelled:
        if (recovery_) recovery_->invalidateSession("connectionCancelled");
        return;
    case State::setup:
    case State::preparing: return;
    }
}

void SenderSession::handleDialTimeout(const std::shared_ptr<SenderSessionSelfBox>& box, uint64_t generation,
                                  const std::weak_ptr<SenderTransportConnection>& weak) {
    auto sender = box->load().lock();
    auto connection = weak.lock();
    if (!sender || !connection) return;
    SenderSession& s = *sender;
    if (!s.connection_ || s.connection_->dialGeneration() != generation || s.stoppedMirror_.get() ||
        !s.isCurrentConnection(connection.get()))
        return;
    auto state = s.dialStateOf_.lock() == connection ? s.dialState_ : SenderTransportConnection::State::setup;
    if (state == SenderTransportConnection::State::ready) return;
    // The timed-out connection is left to the redial, which replaces it.
    s.logLine("dial timed out in " + std::string(describe(state)) + " — redialing");
    auto report = [box, queue = s.queue_](LocalNetworkProbeOutcome outcome) {
        if (outcome != LocalNetworkProbeOutcome::denied) return;
        postThroughSelfBox(box, *queue, [](SenderSession& later) { later.postStatus(std::string(kLocalNetworkBlockedText)); });
    };
    if (s.localNetworkProbe_) s.localNetworkProbe_(report, kLocalNetworkProbeReuse);
    else probeLocalNetworkAccess(report, kLocalNetworkProbeReuse);
    if (s.recovery_) s.recovery_->applyReconnectPolicy(true);
}

void SenderSession::endOnCertificateRejected() {
    if (stoppedMirror_.get()) return;
    if (recovery_) recovery_->invalidateSession("certificateRejected");
    endForTrustFailure(std::string(kCertificateRejectedText), invalidKeyError());
}

void SenderSession::endOnQUICProtocolViolation(const std::string& detail) {
    if (stoppedMirror_.get()) return;
    logLine("SECURITY: QUIC protocol violation — ending session without fallback (" + detail + ")");
    if (recovery_) recovery_->invalidateSession("quicProtocolViolation");
    endForTrustFailure(std::string(kQUICProtocolViolationText), invalidKeyError());
}

void SenderSession::dialUSB(std::optional<std::string> udid, TLSSessionConfig tls) {
    assertOnQueue("dialUSB");
    uint64_t generation = connection_ ? connection_->advanceDialGeneration() : 0;
    if (activeUSBBridge_) stopBridgeDetached(std::exchange(activeUSBBridge_, nullptr));
    if (!settings_.transport) settings_.transport = SenderTransport{SenderTransport::Usb{udid, tls}};
    activeUSBBridgeTLS_ = std::move(tls);
    if (!usbBridges_) {
        // No USB route in this build: the dial fails like a bridge that cannot start.
        handleUSBBridgeFailure(generation, USBBridgeError{std::nullopt, "USB connections are unavailable"});
        return;
    }
    activeUSBBridge_ = usbBridges_(std::move(udid), *queue_);
    startUSBBridge(activeUSBBridge_, selfBox_, queue_, generation);
}

void SenderSession::stopBridgeDetached(std::shared_ptr<USBTLSBridge> bridge) {
    if (bridge) bridge->stop();
}

void SenderSession::startUSBBridge(std::shared_ptr<USBTLSBridge> bridge, std::shared_ptr<SenderSessionSelfBox> box,
                               std::shared_ptr<Scheduler> queue, uint64_t generation) {
    auto weakBridge = std::weak_ptr<USBTLSBridge>(bridge);
    bridge->start([weakBridge, box, queue, generation](std::variant<uint16_t, USBBridgeError> result) {
        auto bridge = weakBridge.lock();
        if (auto* port = std::get_if<uint16_t>(&result)) {
            postThroughSelfBox(box, *queue, [bridge, generation, port = *port](SenderSession& sender) {
                sender.connectThroughUSBBridge(generation, bridge, port);
            });
            return;
        }
        stopBridgeDetached(bridge);
        postThroughSelfBox(box, *queue, [generation, error = std::get<USBBridgeError>(result)](SenderSession& sender) {
            sender.handleUSBBridgeFailure(generation, error);
        });
    });
}

void SenderSession::connectThroughUSBBridge(uint64_t generation, const std::shared_ptr<USBTLSBridge>& bridge,
                                        uint16_t port) {
    bool current = connection_ && connection_->dialGeneration() == generation;
    if (!current || stoppedMirror_.get() || !activeUSBBridgeTLS_) {
        stopBridgeDetached(bridge);  // a superseded start: its bridge is never used
        return;
    }
    auto tls = std::move(*activeUSBBridgeTLS_);
    activeUSBBridgeTLS_.reset();
    dialTCP(ConnectionEndpoint::hostPort("127.0.0.1", port), std::move(tls));
}

void SenderSession::handleUSBBridgeFailure(uint64_t generation, const USBBridgeError& error) {
    bool current = !connection_ || connection_->dialGeneration() == generation;
    if (!current || stoppedMirror_.get()) return;
    auto report = usbBridgeFailureReport(error, endpointName(), settings_.awaitingWake);
    if (report.countsAsRefusal && recovery_) recovery_->countDialRefusal();
    if (report.logged) logLine("usb dial failed: " + error.description);
    postStatus(std::move(report.text));
    if (recovery_) recovery_->applyReconnectPolicy(true);
}

}  // namespace velkora
