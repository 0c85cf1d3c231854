#include "transport/tls/TlsListener.h"

#include "foundation/Log.h"
#include "transport/tls/ListenerRetryBackoff.h"
#include "transport/tls/TlsConnectionImpl.h"

namespace velkora {

using tcp = asio::ip::tcp;

struct TlsListener::Impl {
    Impl(Strand strand, std::shared_ptr<TlsContext> context, ReadyHandler onReady, AdmitHandler admit,
         PendingPolicy pending)
        : strand(strand), acceptor(strand), context(std::move(context)), onReady(std::move(onReady)), admit(std::move(admit)),
          gate(gateTimers, pending.limits, std::move(pending.lines),
               [refusals = this->context](std::string line, RefusalLogThrottle::Refused what) {
                   refusals->refusals().log(std::move(line), what);
               }) {}
    Strand strand;
    tcp::acceptor acceptor;
    std::shared_ptr<TlsContext> context;
    ReadyHandler onReady;
    AdmitHandler admit;
    // Connections that have not finished their handshake; its deadlines run on a queue of the listener's own.
    SerialQueue gateTimers{"tls.listener.pending"};
    PendingConnectionGate gate;
    // Accepting again after a failed accept.
    asio::steady_timer retry{strand};
    AcceptRetryPause retryPause;
};

TlsListener::TlsListener(std::unique_ptr<Impl> impl, uint16_t port) : impl_(std::move(impl)), port_(port) {}

TlsListener::~TlsListener() = default;

Result<std::shared_ptr<TlsListener>> TlsListener::listen(SerialQueue& queue, const std::string& address, uint16_t port,
                                                         std::shared_ptr<TlsContext> context, ReadyHandler onReady,
                                                         AdmitHandler admit, PendingPolicy pending) {
    if (!context || !context->isServer()) return failure("a listener needs a listener TLS context");
    std::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return failure("invalid listening address: " + ec.message(), ec.value());
    auto impl = std::make_unique<Impl>(strandOf(queue), std::move(context), std::move(onReady), std::move(admit),
                                       std::move(pending));
    tcp::endpoint where(ip, port);
    impl->acceptor.open(where.protocol(), ec);
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(where, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure("could not listen: " + ec.message(), ec.value());
    uint16_t bound = impl->acceptor.local_endpoint(ec).port();
    auto listener = std::make_shared<TlsListener>(std::move(impl), bound);
    asio::post(listener->impl_->strand, [listener] { listener->acceptNext(); });
    return listener;
}

void TlsListener::acceptNext() {
    auto connection = std::make_shared<TlsConnection>(
        std::make_unique<TlsConnection::Impl>(impl_->strand, impl_->context, true));
    // The pending accept keeps the listener alive until `stop` ends it, so the acceptor is only ever
    // touched on the queue.
    impl_->acceptor.async_accept(connection->impl_->socket, [self = shared_from_this(),
                                                             connection](const std::error_code& ec) {
        if (!self->impl_->acceptor.is_open()) return;
        if (ec && ec != asio::error::connection_aborted) return self->acceptFailed(ec);
        self->impl_->retryPause.reset();
        if (!ec) self->admitAccepted(connection);
        self->acceptNext();
    });
}

void TlsListener::acceptFailed(const std::error_code& error) {
    // Out of descriptors and the like: accepting again at once would spin, giving up would stop serving.
    bool changed = false;
    const auto delay = impl_->retryPause.next(changed);
    if (changed)
        log("ERROR: TLS listener could not accept: " + error.message() + "; retrying in " +
            std::to_string(delay.count()) + " ms");
    impl_->retry.expires_after(delay);
    impl_->retry.async_wait([self = shared_from_this()](const std::error_code& ec) {
        if (ec || !self->impl_->acceptor.is_open()) return;
        self->acceptNext();
    });
}

void TlsListener::admitAccepted(const std::shared_ptr<TlsConnection>& connection) {
    std::error_code ec;
    const auto remote = connection->impl_->socket.remote_endpoint(ec);
    if (ec) return connection->cancel();
    std::weak_ptr<TlsConnection> weakConnection = connection;
    const std::string source = PendingConnectionGate::sourceOf(remote.address());
    auto ticket = impl_->gate.admit(source, [weakConnection] {
        if (auto c = weakConnection.lock()) c->cancel();
    });
    if (!ticket) return connection->cancel();
    // Waiting does not read: the handshake sees every byte. Cancelling the connection closes the socket,
    // which ends the wait.
    connection->impl_->socket.async_wait(
        tcp::socket::wait_read, [weak = weak_from_this(), connection, ticket, source](const std::error_code& waited) {
            auto self = weak.lock();
            if (waited || !self || !self->impl_->acceptor.is_open() || connection->impl_->ended()) {
                ticket->release();
                return connection->cancel();
            }
            ticket->sawFirstByte();
            // Only a connection that talks is put to the owner: idle ones never take its slots.
            StateObserver observer;
            if (self->impl_->admit) {
                observer = self->impl_->admit(connection, source);
                if (!observer) {
                    ticket->release();
                    return connection->cancel();
                }
            }
            self->handshake(connection, observer, ticket);
        });
}

void TlsListener::handshake(const std::shared_ptr<TlsConnection>& connection, StateObserver observer,
                            std::shared_ptr<PendingConnectionGate::Ticket> ticket) {
    std::weak_ptr<TlsListener> weak = weak_from_this();
    std::weak_ptr<TlsConnection> weakConnection = connection;
    // Installed here on the connection's strand rather than posted: a close already on its way (a gate
    // deadline) then still tells the observer, whose slot would otherwise stay taken.
    connection->impl_->handler = [weak, weakConnection, observer, ticket](TlsConnection::State state, const auto&) {
        if (observer) observer(state);
        if (state == TlsConnection::State::ready || state == TlsConnection::State::failed ||
            state == TlsConnection::State::cancelled)
            ticket->release();
        auto accepted = weakConnection.lock();
        if (state != TlsConnection::State::ready || !accepted) return;
        auto listener = weak.lock();
        if (listener && listener->impl_->acceptor.is_open()) listener->impl_->onReady(accepted);
        else accepted->cancel();
    };
    connection->start();
}

void TlsListener::stop() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        std::error_code ignored;
        self->impl_->acceptor.close(ignored);
        self->impl_->retry.cancel();
        // Handshakes not done yet are never handed out now.
        self->impl_->gate.closeAll();
    });
}

}  // namespace velkora
