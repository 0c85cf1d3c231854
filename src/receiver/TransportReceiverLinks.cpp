/*
 * Adapts a TLS connection and a QUIC control stream to the receiver's link calls, turning each
 * transport's send result into an optional error text where no value means success.
 */
#include "receiver/TransportReceiverLinks.h"

namespace velkora {
namespace {

std::optional<ConnectionEndpoint> remoteEndpointOf(const std::string& address, uint16_t port) {
    // Only a literal IP address gives an endpoint; text that does not parse, such as a host name,
    // gives none.
    auto parsed = IPAddress::parse(address);
    if (!parsed) return std::nullopt;
    return ConnectionEndpoint::address(*parsed, port);
}

}  // namespace

// The pointer is copied into tls_ and moved into transport_, so tls_ must be declared first in the
// class, or it would copy an emptied pointer.
TlsReceiverLink::TlsReceiverLink(std::shared_ptr<TlsConnection> connection, const NetworkInterfaces& interfaces,
                                 MeteredStatusReader& metered)
    : tls_(connection), transport_(std::move(connection), std::nullopt, interfaces, metered) {}

void TlsReceiverLink::send(std::string bytes, SendCompletion completion) {
    // Shared because both the callback and the refusal path below need the completion after it has
    // been moved.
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

void QUICReceiverLink::send(std::string bytes, SendCompletion completion) {
    // After the end the completion gets its error at once, and the control stream is not touched.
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
