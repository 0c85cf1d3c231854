/*
 * Puts a service lookup in front of a TLS dial and makes the two look like one connection. start
 * asks the resolver, whose answer is posted to the queue and handled by resolved, which either
 * reports a failure or creates the TLS connection and forwards its states. After that the other
 * calls pass through to that connection; before it they give fixed answers. lock_ guards the
 * handler, the flags, the handle and the connection, and the state handler is called with the lock
 * released.
 */
#include "transport/sender/ResolvingTlsConnection.h"

#include <cerrno>

namespace velkora {

std::shared_ptr<ResolvingTlsConnection> ResolvingTlsConnection::make(SerialQueue& queue, ConnectionEndpoint service,
                                                                     std::shared_ptr<TlsContext> context,
                                                                     ServiceResolver& resolver,
                                                                     const NetworkInterfaces& interfaces,
                                                                     MeteredStatusReader& metered) {
    return std::make_shared<ResolvingTlsConnection>(queue, std::move(service), std::move(context), resolver, interfaces,
                                                    metered);
}

ResolvingTlsConnection::ResolvingTlsConnection(SerialQueue& queue, ConnectionEndpoint service,
                                               std::shared_ptr<TlsContext> context, ServiceResolver& resolver,
                                               const NetworkInterfaces& interfaces, MeteredStatusReader& metered)
    : queue_(queue),
      service_(std::move(service)),
      context_(std::move(context)),
      resolver_(resolver),
      interfaces_(interfaces),
      metered_(metered) {}

ResolvingTlsConnection::~ResolvingTlsConnection() {
    // Declared outside the locked block so that the handle is destroyed after lock_ is released;
    // resolved and cancel do the same.
    std::unique_ptr<ServiceResolutionHandle> resolution;
    {
        std::lock_guard guard(lock_);
        resolution = std::move(resolution_);
    }
}

void ResolvingTlsConnection::setStateHandler(StateHandler handler) {
    std::lock_guard guard(lock_);
    handler_ = std::move(handler);
}

void ResolvingTlsConnection::start() {
    {
        std::lock_guard guard(lock_);
        // A second start does nothing, and neither does a start after cancel.
        if (started_ || finished_) return;
        started_ = true;
    }
    report(State::preparing, std::nullopt);
    const ServiceEndpoint* service = service_.asService();
    // For an endpoint that is no service, the failure is reported from within start, on the
    // caller's thread.
    if (!service) return resolved(NoAddress{});
    std::weak_ptr<ResolvingTlsConnection> weak = weak_from_this();
    SerialQueue* queue = &queue_;
    // The answer comes on the resolver's own thread; the handle is only ever dropped on the queue or by
    // `cancel`, never on that thread.
    auto handle = resolver_.resolve(
        ServiceInstance{service->name, service->type, service->domain.empty() ? "local." : service->domain,
                        service->interfaceName},
        [weak, queue](ServiceResolution outcome) {
            queue->post([weak, outcome = std::move(outcome)]() mutable {
                if (auto self = weak.lock()) self->resolved(std::move(outcome));
            });
        });
    // The answer may already have been handled on the queue before resolve returned here.
    // finished_ is then set and the handle is not stored, as nothing would be left to clear it.
    // Since handle is declared before guard, an unstored handle is destroyed after the lock is
    // released.
    std::lock_guard guard(lock_);
    if (!finished_) resolution_ = std::move(handle);  // else cancelled meanwhile: the handle goes here
}

void ResolvingTlsConnection::resolved(ServiceResolution outcome) {
    std::unique_ptr<ServiceResolutionHandle> resolution;
    std::shared_ptr<TlsTransportConnection> connection;
    std::optional<Failure> failure;
    {
        std::lock_guard guard(lock_);
        // Cancel came first and has already reported, so a late answer must not start a dial.
        if (finished_) return;
        // Set under the same lock that stores connection_, so cancel sees either a resolution it
        // can end or the connection it must cancel, with no gap between them.
        finished_ = true;
        resolution = std::move(resolution_);
        const std::string name = service_.asService() ? service_.asService()->name : service_.description();
        if (const auto* address = std::get_if<ResolvedAddress>(&outcome)) {
            const std::string host = scopedHost(address->address, address->interfaceName);
            auto dial = TlsConnection::dial(queue_, ConnectionEndpoint::hostPort(host, address->port), context_);
            // The dial goes to the resolved address, while the connection is described by the
            // service endpoint.
            connection_ = std::make_shared<TlsTransportConnection>(std::move(dial), service_,
                                                                   interfaces_, metered_);
            connection = connection_;
        } else if (const auto* error = std::get_if<NetworkError>(&outcome)) {
            // Both resolution failures carry EHOSTUNREACH, so they look alike to code that reads
            // only the number; the text tells them apart.
            failure = Failure{"the service " + name + " could not be resolved: " + error->description, false,
                              EHOSTUNREACH, true};
        } else {
            failure = Failure{"the service " + name + " resolved to no address", false, EHOSTUNREACH, true};
        }
    }
    if (failure) return report(State::failed, failure);
    // A strong pointer here would form a cycle: this object owns the connection, and the
    // connection owns the handler.
    std::weak_ptr<ResolvingTlsConnection> weak = weak_from_this();
    connection->setStateHandler([weak](State state, const std::optional<Failure>& failure) {
        if (auto self = weak.lock()) self->report(state, failure);
    });
    connection->start();
}

void ResolvingTlsConnection::cancel() {
    std::unique_ptr<ServiceResolutionHandle> resolution;
    std::shared_ptr<TlsTransportConnection> connection;
    bool wasResolving = false;
    {
        std::lock_guard guard(lock_);
        connection = connection_;
        // True also when start was not called, so cancelling an unused connection still reports
        // cancelled. A second cancel, or one after a failed resolution, finds finished_ set and no
        // connection, and reports nothing.
        wasResolving = !finished_;
        finished_ = true;
        resolution = std::move(resolution_);
    }
    resolution.reset();
    // Once dialled, the TLS connection reports its own states, which reach the handler through the
    // forwarding set in resolved; reporting here too could double them.
    if (connection) return connection->cancel();
    if (wasResolving) report(State::cancelled, std::nullopt);
}

void ResolvingTlsConnection::report(State state, const std::optional<Failure>& failure) {
    StateHandler handler;
    {
        std::lock_guard guard(lock_);
        // Copied under the lock and called without it, because the handler may call cancel or
        // setStateHandler, which take the same non-recursive mutex.
        handler = handler_;
    }
    if (handler) handler(state, failure);
}

// Returns a shared copy, so the caller can use the connection without holding lock_.
std::shared_ptr<TlsTransportConnection> ResolvingTlsConnection::dialled() const {
    std::lock_guard guard(lock_);
    return connection_;
}

bool ResolvingTlsConnection::send(std::string bytes, SendCompletion completion) {
    auto connection = dialled();
    // Before the dial this returns false, and the completion is dropped without being called.
    return connection && connection->send(std::move(bytes), std::move(completion));
}

void ResolvingTlsConnection::receive(size_t count, ReceiveCompletion completion) {
    if (auto connection = dialled()) return connection->receive(count, std::move(completion));
    // An early read fails with ENOTCONN instead of waiting for the dial. It is posted, so the
    // completion comes on the queue as other reads do.
    queue_.post([completion = std::move(completion)] { completion(failure("not connected yet", ENOTCONN)); });
}

std::optional<NetworkPath> ResolvingTlsConnection::currentPath() const {
    auto connection = dialled();
    return connection ? connection->currentPath() : std::nullopt;
}

std::optional<std::string> ResolvingTlsConnection::localEndpointText() const {
    auto connection = dialled();
    return connection ? connection->localEndpointText() : std::nullopt;
}

bool ResolvingTlsConnection::isViable() const {
    auto connection = dialled();
    // A connection still resolving counts as viable, since there is no path yet that could have
    // failed.
    return !connection || connection->isViable();
}

std::optional<std::string> ResolvingTlsConnection::peerCertificate() const {
    auto connection = dialled();
    return connection ? connection->peerCertificate() : std::nullopt;
}

std::function<std::shared_ptr<SenderTransportConnection>(ConnectionEndpoint, std::shared_ptr<TlsContext>)>
tlsDialResolvingServices(std::shared_ptr<SerialQueue> queue, ServiceResolver& resolver) {
    // The returned function shares ownership of the queue but holds the resolver by reference, so
    // the resolver must outlive it. The connections it makes take the queue by reference, so they
    // do not keep it alive themselves.
    return [queue, &resolver](ConnectionEndpoint where, std::shared_ptr<TlsContext> with) -> std::shared_ptr<SenderTransportConnection> {
        if (where.asService())
            return ResolvingTlsConnection::make(*queue, std::move(where), std::move(with), resolver,
                                                systemNetworkInterfaces(), systemMeteredStatus());
        // Copied because where is moved into the dial, while the connection also needs the
        // endpoint to describe itself.
        auto described = where;
        return std::make_shared<TlsTransportConnection>(TlsConnection::dial(*queue, std::move(where), std::move(with)),
                                                        std::move(described), systemNetworkInterfaces(),
                                                        systemMeteredStatus());
    };
}

}  // namespace velkora
