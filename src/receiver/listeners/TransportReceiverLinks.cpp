/*
 * Adapts an accepted TLS connection and a QUIC control stream to the one link interface a session
 * talks to. Sends and reads go straight to the connection or stream, with their outcomes
 * translated into the session's completions. The QUIC link holds its group weakly and keeps an
 * ended flag: once an end is marked, new sends are refused here, and when the group is gone only
 * the stream is left to cancel.
 */
#include "receiver/listeners/TransportReceiverLinks.h"

#include "transport/quic/QUICReceiverGroup.h"

namespace velkora {
namespace {

// How long a connection ending after a goodbye waits for the sender to end it.
constexpr Duration kGoodbyeLimit = std::chrono::seconds(3);

// Text that does not parse as an IP address gives no endpoint at all.
std::optional<ConnectionEndpoint> remoteEndpointOf(const std::string& address, uint16_t port) {
    auto parsed = IPAddress::parse(address);
    if (!parsed) return std::nullopt;
    return ConnectionEndpoint::address(*parsed, port);
}

}  // namespace

// The first member copies the pointer and the second moves it; this relies on tls_ being declared
// before transport_.
TlsReceiverLink::TlsReceiverLink(std::shared_ptr<TlsConnection> connection, const NetworkInterfaces& interfaces,
                                 MeteredStatusReader& metered)
    : tls_(connection), transport_(std::move(connection), std::nullopt, interfaces, metered) {}

void TlsReceiverLink::send(std::string bytes, SendCompletion completion) {
    // Shared because two paths may need it: moved into the callback alone, it would be out of
    // reach when send() reports that nothing was queued.
    auto shared = std::make_shared<SendCompletion>(std::move(completion));
    const bool queued = tls_->send(std::move(bytes), [shared](std::optional<std::string> error) {
        if (*shared) (*shared)(std::move(error));
    });
    if (!queued && *shared) (*shared)(std::string("connection not ready"));
}

std::optional<ConnectionEndpoint> TlsReceiverLink::endpoint() const {
    auto addresses = tls_->socketAddresses();
    if (!addresses) return std::nullopt;
    return remoteEndpointOf(addresses->remoteAddress, addresses->remotePort);
}

// Three outcomes: bytes go on with the stream still open, a close by the peer is an end without
// error text, and any other error is an end with its message.
void TlsReceiverLink::receiveSome(size_t maximum, ReceiveCompletion completion) {
    tls_->receiveSome(maximum, [completion = std::move(completion)](Result<std::string> bytes) {
        if (bytes) return completion(std::move(*bytes), false, std::nullopt);
        if (bytes.error().code == TlsConnection::kPeerClosedCode) return completion({}, true, std::nullopt);
        completion({}, true, bytes.error().message);
    });
}

void TlsReceiverLink::closeGracefully() { tls_->closeGracefully(kGoodbyeLimit); }

void TlsReceiverLink::setEndHandler(std::function<void()> handler) {
    // The listener's handler only waited for `ready`; from here on an end is what matters.
    auto once = std::make_shared<std::atomic<bool>>(false);
    // Runs the handler at most once: the copies of this closure share one flag, and the first
    // exchange wins.
    auto fire = [once, handler = std::move(handler)] {
        if (!once->exchange(true) && handler) handler();
    };
    tls_->setStateHandler([fire](TlsConnection::State state, const auto&) {
        if (state == TlsConnection::State::failed || state == TlsConnection::State::cancelled) fire();
    });
    // The connection may have ended before the state handler was set, so the state is read again
    // afterwards. Checking first would leave a gap in which an end is missed; if both paths notice
    // it, the flag lets one through.
    const auto state = tls_->state();
    if (state == TlsConnection::State::failed || state == TlsConnection::State::cancelled) fire();
}

QUICReceiverLink::QUICReceiverLink(std::shared_ptr<quic::Stream> control, const std::shared_ptr<QUICReceiverGroup>& group,
                                   const NetworkInterfaces& interfaces, MeteredStatusReader& metered)
    : control_(control), group_(group),
      path_(std::move(control), group ? group->connection() : nullptr, std::nullopt, interfaces, metered) {}

std::optional<ConnectionEndpoint> QUICReceiverLink::endpoint() const {
    auto group = group_.lock();
    auto addresses = group ? group->connection()->socketAddresses() : std::nullopt;
    if (!addresses) return std::nullopt;
    return remoteEndpointOf(addresses->remoteAddress, addresses->remotePort);
}

std::optional<std::string> QUICReceiverLink::peerKey() const {
    auto group = group_.lock();
    return group ? group->peerKey() : std::nullopt;
}

void QUICReceiverLink::receiveSome(size_t maximum, ReceiveCompletion completion) {
    // An error also counts as the end, and data arriving with it is still delivered.
    control_->receive(1, maximum, [completion = std::move(completion)](std::string data, bool isComplete,
                                                                       std::optional<Error> error) {
        completion(std::move(data), isComplete || error.has_value(),
                   error ? std::optional<std::string>(error->message) : std::nullopt);
    });
}

void QUICReceiverLink::close(std::optional<QUICApplicationError> code) {
    // The connection's close carries the code; a stream reset sent first would reach the sender first.
    auto group = group_.lock();
    // Without the group there is no connection to carry the code; cancel() marks the end itself.
    if (!group) return cancel();
    markEnded();
    group->close(code);
}

void QUICReceiverLink::closeGracefully() {
    // Marked before the goodbye starts, so a later send() is refused instead of following it.
    markEnded();
    auto group = group_.lock();
    if (!group) return control_->cancel();
    group->closeQUICConnectionGracefully(kGoodbyeLimit);
}

void QUICReceiverLink::send(std::string bytes, SendCompletion completion) {
    // Refused sends complete at once, on the caller's thread, before send() returns.
    if (ended_->load()) {
        if (completion) completion(std::string("connection ended"));
        return;
    }
    control_->send(std::move(bytes), false, [completion = std::move(completion)](std::optional<Error> error) {
        if (completion) completion(error ? std::optional<std::string>(error->message) : std::nullopt);
    });
}

void QUICReceiverLink::cancel() {
    markEnded();
    control_->cancel();
}

}  // namespace velkora
