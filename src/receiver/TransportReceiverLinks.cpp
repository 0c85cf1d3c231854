#include "receiver/TransportReceiverLinks.h"

namespace velkora {
namespace {

std::optional<ConnectionEndpoint> remoteEndpointOf(const std::string& address, uint16_t port) {
    auto parsed = IPAddress::parse(address);
    if (!parsed) return std::nullopt;
    return ConnectionEndpoint::address(*parsed, port);
}

}  // namespace

TlsReceiverLink::TlsReceiverLink(std::shared_ptr<TlsConnection> connection, const NetworkInterfaces& interfaces,
                                 MeteredStatusReader& metered)
    : tls_(connection), transport_(std::move(connection), std::nullopt, interfaces, metered) {}

void TlsReceiverLink::send(std::string bytes, SendCompletion completion) {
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

QUICReceiverLink::QUICReceiverLink(std::shared_ptr<quic::Stream> control, std::shared_ptr<quic::Connection> group,
                                   const NetworkInterfaces& interfaces, MeteredStatusReader& metered)
    : group_(group), transport_(std::move(control), std::move(group), std::nullopt, interfaces, metered) {}

void QUICReceiverLink::send(std::string bytes, SendCompletion completion) {
    if (ended_->load()) {
        if (completion) completion(std::string("connection ended"));
        return;
    }
    transport_.send(std::move(bytes), std::move(completion));
}

std::optional<ConnectionEndpoint> QUICReceiverLink::endpoint() const {
    auto addresses = group_->socketAddresses();
    if (!addresses) return std::nullopt;
    return remoteEndpointOf(addresses->remoteAddress, addresses->remotePort);
}

void QUICReceiverLink::cancel() {
    markEnded();
    transport_.cancel();
    group_->cancel();
}

}  // namespace velkora
