/*
 * Accepts TCP connections, runs their TLS handshakes and hands over those that become ready. Each
 * accepted socket goes through the admit handler, then a capped list of handshakes in progress,
 * then the ready handler; the next accept is queued after each outcome. A periodic sweep cancels
 * handshakes that take too long, and failed accepts are retried after a pause. All mutable state
 * is touched on one strand, so it has no locks, and `stop` must be called to end the accept loop.
 */
#include "transport/TlsListener.h"

#include <list>

#include "foundation/Log.h"
#include "transport/ListenerRetryBackoff.h"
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
    // Handshakes in progress, oldest first; a sweep ends those past the deadline.
    struct Handshake {
        // Weak, so that the list does not keep a dropped connection alive.
        std::weak_ptr<TlsConnection> connection;
        std::chrono::steady_clock::time_point started;
        // Shared with the connection's state handler, which sets it when the handshake ends; the
        // entry itself is removed later, at the next count.
        std::shared_ptr<bool> finished;
    };
    std::list<Handshake> handshakes;
    asio::steady_timer sweep{strand};
    bool sweeping = false;
    // Accepting again after a failed accept.
    asio::steady_timer retry{strand};
    AcceptRetryPause retryPause;
};

namespace {
constexpr auto kSweepInterval = std::chrono::milliseconds(500);

// Drops the finished handshakes; answers how many are still in progress.
size_t inProgress(std::list<TlsListener::Impl::Handshake>& handshakes) {
    handshakes.remove_if([](const auto& h) { return *h.finished || h.connection.expired(); });
    return handshakes.size();
}
}  // namespace

TlsListener::TlsListener(std::unique_ptr<Impl> impl, uint16_t port) : impl_(std::move(impl)), port_(port) {}

TlsListener::~TlsListener() = default;

Result<std::shared_ptr<TlsListener>> TlsListener::listen(SerialQueue& queue, const std::string& address, uint16_t port,
                                                         std::shared_ptr<TlsContext> context, ReadyHandler onReady,
                                                         AdmitHandler admit) {
    // Checked before any socket is opened, since accepted connections take the server side of the
    // handshake.
    if (!context || !context->isServer()) return failure("a listener needs a listener TLS context");
    std::error_code ec;
    auto ip = asio::ip::make_address(address, ec);
    if (ec) return failure("invalid listening address: " + ec.message(), ec.value());
    auto impl = std::make_unique<Impl>(strandOf(queue), std::move(context), std::move(onReady), std::move(admit));
    tcp::endpoint where(ip, port);
    impl->acceptor.open(where.protocol(), ec);
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(where, ec);
    // Each step runs only if the ones before it succeeded, so `ec` keeps the first error for the
    // message below.
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure("could not listen: " + ec.message(), ec.value());
    // Read back from the socket because port 0 asks the system to choose one.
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
        // An accept can complete just before `stop` closes the acceptor, with its handler still
        // queued. Such a connection is dropped here and the loop ends.
        if (!self->impl_->acceptor.is_open()) return;
        // An aborted connection means that the peer left before it was accepted. That is no fault
        // of the listener, so it goes straight on to the next accept without a pause.
        if (ec && ec != asio::error::connection_aborted) return self->acceptFailed(ec);
        self->impl_->retryPause.reset();
        if (!ec) {
            StateObserver observer;
            // An admit handler refuses a connection by returning an empty observer, and it is
            // cancelled before any TLS work. With no admit handler set, every connection goes on
            // to its handshake.
            if (self->impl_->admit) observer = self->impl_->admit(connection);
            if (self->impl_->admit && !observer) connection->cancel();
            else self->handshake(connection, std::move(observer));
        }
        self->acceptNext();
    });
}

void TlsListener::acceptFailed(const std::error_code& error) {
    // Out of descriptors and the like: accepting again at once would spin, giving up would stop serving.
    bool changed = false;
    const auto delay = impl_->retryPause.next(changed);
    // Logged only when the pause reports a change, so a lasting shortage does not fill the log
    // with one line per attempt.
    if (changed)
        log("ERROR: TLS listener could not accept: " + error.message() + "; retrying in " +
            std::to_string(delay.count()) + " ms");
    impl_->retry.expires_after(delay);
    impl_->retry.async_wait([self = shared_from_this()](const std::error_code& ec) {
        // The timer may already have fired when `stop` cancels it, so the acceptor is checked as
        // well as the error.
        if (ec || !self->impl_->acceptor.is_open()) return;
        self->acceptNext();
    });
}

void TlsListener::handshake(const std::shared_ptr<TlsConnection>& connection, StateObserver observer) {
    // Counting first drops finished entries, so only live handshakes use up the limit. At the
    // limit the newcomer is refused and the older ones continue.
    if (inProgress(impl_->handshakes) >= size_t(kMaxHandshakesInProgress)) {
        impl_->context->refusals().log("SECURITY: TLS handshake refused (too many handshakes in progress)");
        connection->cancel();
        return;
    }
    // Everything below runs on the listener's strand, which the connection shares.
    auto finished = std::make_shared<bool>(false);
    impl_->handshakes.push_back({connection, std::chrono::steady_clock::now(), finished});
    if (!impl_->sweeping) sweepHandshakes();
    std::weak_ptr<TlsListener> weak = weak_from_this();
    std::weak_ptr<TlsConnection> weakConnection = connection;
    // Set before `start`: both post to the same strand, so the handler is in place before the
    // first transition. It holds the connection weakly because the connection owns it, and the
    // listener weakly so that open connections do not prolong the listener's life.
    connection->setStateHandler([weak, weakConnection, observer, finished](TlsConnection::State state, const auto&) {
        if (observer) observer(state);
        if (state == TlsConnection::State::ready || state == TlsConnection::State::failed ||
            state == TlsConnection::State::cancelled)
            *finished = true;
        auto accepted = weakConnection.lock();
        if (state != TlsConnection::State::ready || !accepted) return;
        auto listener = weak.lock();
        // A handshake may complete after `stop`, or after the listener is gone; the connection is
        // then cancelled instead of handed out.
        if (listener && listener->impl_->acceptor.is_open()) listener->impl_->onReady(accepted);
        else accepted->cancel();
    });
    connection->start();
}

void TlsListener::sweepHandshakes() {
    impl_->sweeping = true;
    impl_->sweep.expires_after(kSweepInterval);
    // The weak pointer keeps the sweep from extending the listener's life, unlike the pending
    // accept and the retry timer.
    impl_->sweep.async_wait([weak = weak_from_this()](const std::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self) return;
        auto& handshakes = self->impl_->handshakes;
        const auto now = std::chrono::steady_clock::now();
        for (auto& h : handshakes) {
            // Handshakes are checked only every 500 ms, so a late one can overrun the deadline by
            // about that much.
            if (*h.finished || now - h.started < kHandshakeDeadline) continue;
            *h.finished = true;
            self->impl_->context->refusals().log("SECURITY: TLS handshake refused (not done within 10 s)");
            if (auto late = h.connection.lock()) late->cancel();
        }
        self->impl_->sweeping = false;
        // The sweep rearms only while handshakes remain, so an idle listener has no timer running.
        // The next handshake starts it again, which is why `sweeping` is cleared first.
        if (inProgress(handshakes) > 0 && self->impl_->acceptor.is_open()) self->sweepHandshakes();
    });
}

void TlsListener::stop() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        std::error_code ignored;
        self->impl_->acceptor.close(ignored);
        self->impl_->retry.cancel();
        self->impl_->sweep.cancel();
        // Handshakes not done yet are never handed out now.
        for (auto& h : self->impl_->handshakes)
            if (auto pending = h.connection.lock(); pending && !*h.finished) pending->cancel();
        self->impl_->handshakes.clear();
    });
}

}  // namespace velkora
