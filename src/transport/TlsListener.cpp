#include "transport/TlsListener.h"

#include "foundation/Log.h"
#include "transport/TlsConnectionImpl.h"

namespace velkora {

using tcp = asio::ip::tcp;

struct TlsListener::Impl {
    Impl(Strand strand, std::shared_ptr<TlsContext> context, ReadyHandler onReady, AdmitHandler admit)
        : strand(strand), acceptor(strand), context(std::move(context)), onReady(std::move(onReady)), admit(std::move(admit)) {}
    Strand strand;
    tcp::acceptor acceptor;
    std::shared_ptr<TlsContext> context;
    ReadyHandler onReady;
    AdmitHandler admit;
};

TlsListener::TlsListener(std::unique_ptr<Impl> impl, uint16_t port) : impl_(std::move(impl)), port_(port) {}

TlsListener::~TlsListener() = default;

Result<std::shared_ptr<TlsListener>> TlsListener::listen(SerialQueue& queue, const std::string& address, uint16_t port,
                                                         std::shared_ptr<TlsContext> context, ReadyHandler onReady,
                                                         AdmitHandler admit) {
    if (!context || !context->isServer()) return failure("a listener needs a listener TLS context");
    std::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return failure("invalid listening address: " + ec.message(), ec.value());
    auto impl = std::make_unique<Impl>(strandOf(queue), std::move(context), std::move(onReady), std::move(admit));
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
    std::weak_ptr<TlsListener> weak = weak_from_this();
    // The pending accept keeps the listener alive until `stop` ends it, so the acceptor is only ever
    // touched on the queue.
    impl_->acceptor.async_accept(connection->impl_->socket, [self = shared_from_this(), weak,
                                                             connection](const std::error_code& ec) {
        if (!self->impl_->acceptor.is_open()) return;
        if (ec && ec != asio::error::connection_aborted) {
            // Out of descriptors and the like: accepting again at once would spin.
            log("ERROR: TLS listener stopped accepting: " + ec.message());
            std::error_code ignored;
            self->impl_->acceptor.close(ignored);
            return;
        }
        StateObserver observer;
        if (!ec && self->impl_->admit) {
            observer = self->impl_->admit(connection);
            if (!observer) connection->cancel();
        }
        if (!ec && (observer || !self->impl_->admit)) {
            std::weak_ptr<TlsConnection> weakConnection = connection;
            connection->setStateHandler([weak, weakConnection, observer](TlsConnection::State state, const auto&) {
                if (observer) observer(state);
                auto accepted = weakConnection.lock();
                if (state != TlsConnection::State::ready || !accepted) return;
                auto listener = weak.lock();
                if (listener && listener->impl_->acceptor.is_open()) listener->impl_->onReady(accepted);
                else accepted->cancel();
            });
            connection->start();
        }
        self->acceptNext();
    });
}

void TlsListener::stop() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        std::error_code ignored;
        self->impl_->acceptor.close(ignored);
    });
}

}  // namespace velkora
