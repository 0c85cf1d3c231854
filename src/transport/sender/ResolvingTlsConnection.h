#pragma once
// A TLS-over-TCP dial to a receiver known only by its advertised service (a browse result on the local
// link): the service is resolved through the system's service discovery first, then TLS is dialled to
// the address and port the resolution gave. Until then the connection is preparing; a resolution that
// gives no address or fails ends it as failed, like a TCP dial that found no route. The connection
// keeps describing itself by its service, so the session still knows the receiver is on the local link.
//
// Thread contract: states and reads come on `queue`, as with a plain TLS dial; `start`, `cancel` and the
// queries may be called from any thread. Cancelling stops a resolution still under way.
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/Executor.h"
#include "platform/discovery/ServiceResolver.h"
#include "transport/sender/SenderTransportConnection.h"
#include "transport/tls/TlsContext.h"

namespace velkora {

class ResolvingTlsConnection final : public SenderTransportConnection,
                                     public std::enable_shared_from_this<ResolvingTlsConnection> {
public:
    // `service` must be a service endpoint.
    static std::shared_ptr<ResolvingTlsConnection> make(SerialQueue& queue, ConnectionEndpoint service,
                                                        std::shared_ptr<TlsContext> context, ServiceResolver& resolver,
                                                        const NetworkInterfaces& interfaces, MeteredStatusReader& metered);
    ~ResolvingTlsConnection() override;

    void setStateHandler(StateHandler handler) override;
    void start() override;
    void cancel() override;
    bool send(std::string bytes, SendCompletion completion) override;
    void receive(size_t count, ReceiveCompletion completion) override;
    std::optional<ConnectionEndpoint> endpoint() const override { return service_; }
    std::optional<NetworkPath> currentPath() const override;
    std::optional<std::string> localEndpointText() const override;
    bool isViable() const override;
    std::optional<std::string> peerCertificate() const override;

    ResolvingTlsConnection(SerialQueue& queue, ConnectionEndpoint service, std::shared_ptr<TlsContext> context,
                           ServiceResolver& resolver, const NetworkInterfaces& interfaces, MeteredStatusReader& metered);

private:
    void resolved(ServiceResolution outcome);
    void report(State state, const std::optional<Failure>& failure);
    std::shared_ptr<TlsTransportConnection> dialled() const;

    SerialQueue& queue_;
    const ConnectionEndpoint service_;
    const std::shared_ptr<TlsContext> context_;
    ServiceResolver& resolver_;
    const NetworkInterfaces& interfaces_;
    MeteredStatusReader& metered_;

    mutable std::mutex lock_;
    StateHandler handler_;
    bool started_ = false;
    bool finished_ = false;  // cancelled, failed, or handed to the TLS dial
    std::unique_ptr<ServiceResolutionHandle> resolution_;
    std::shared_ptr<TlsTransportConnection> connection_;
};

// How a sender session dials TLS over TCP: a service endpoint is resolved through `resolver` first, any
// other endpoint is dialled as it is. Connections report on `queue`.
std::function<std::shared_ptr<SenderTransportConnection>(ConnectionEndpoint, std::shared_ptr<TlsContext>)>
tlsDialResolvingServices(std::shared_ptr<SerialQueue> queue, ServiceResolver& resolver);

}  // namespace velkora
