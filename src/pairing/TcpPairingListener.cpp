/*
 * Opens a listening socket and runs an accept loop on one strand, wrapping accepted sockets as
 * pairing connections for the handler. `acceptNext` starts one accept, and its completion either
 * starts the next, waits on the retry timer, or ends the loop. `stop` and a reported socket
 * failure both set `stopped`, which later completions check. Pending operations hold the listener
 * by shared pointer, so dropping the caller's pointer doesn't end accepting; `stop` does.
 */
#include "pairing/TcpPairingListener.h"

#include "foundation/Log.h"
#include "pairing/TcpPairingConnectionImpl.h"
#include "transport/ListenerRetryBackoff.h"

namespace velkora {

using asio::ip::tcp;

// `strand` must stay declared ahead of the acceptor and the timer, which are both built from it.
struct TcpPairingListener::Impl {
    explicit Impl(Strand strand) : strand(strand), acceptor(strand) {}
    Strand strand;
    tcp::acceptor acceptor;
    ConnectionHandler onConnection;
    FailureHandler onFailure;
    bool stopped = false;
    asio::steady_timer retry{strand};
    AcceptRetryPause retryPause;
};

TcpPairingListener::TcpPairingListener(std::unique_ptr<Impl> impl, uint16_t port)
    : impl_(std::move(impl)), port_(port) {}

TcpPairingListener::~TcpPairingListener() = default;

namespace {

// The listening socket itself is unusable: accepting again cannot succeed.
bool listeningSocketFailed(const std::error_code& ec) {
    return ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument || ec == asio::error::not_socket;
}

}  // namespace

Result<std::shared_ptr<TcpPairingListener>> TcpPairingListener::listen(const std::string& address, uint16_t port,
                                                                       ConnectionHandler onConnection,
                                                                       FailureHandler onFailure) {
    std::error_code ec;
    auto where = asio::ip::make_address(address, ec);
    if (ec) return failure("pairing listener: bad address " + address, ec.value());
    auto impl = std::make_unique<Impl>(asio::make_strand(sharedIoContext()));
    tcp::endpoint endpoint(where, port);
    impl->acceptor.open(endpoint.protocol(), ec);
    // Later steps run only while `ec` is clear, so the error returned is that of the first step
    // that failed.
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure("pairing listener: " + ec.message(), ec.value());
    // Asks the socket for its port, because with port 0 the system picks the number during bind.
    uint16_t bound = impl->acceptor.local_endpoint(ec).port();
    impl->onConnection = std::move(onConnection);
    impl->onFailure = std::move(onFailure);
    auto listener = std::make_shared<TcpPairingListener>(std::move(impl), bound);
    // `acceptNext` uses `shared_from_this`, so it can't run from the constructor. Posting it keeps
    // the acceptor's asynchronous work on the strand.
    asio::post(listener->impl_->strand, [listener] { listener->acceptNext(); });
    return listener;
}

void TcpPairingListener::acceptNext() {
    // The new socket gets its own strand, so work on one connection doesn't hold up the accept
    // loop. The completion below still runs on the acceptor's strand.
    auto connectionStrand = asio::make_strand(sharedIoContext());
    impl_->acceptor.async_accept(connectionStrand, [self = shared_from_this(), connectionStrand](
                                                       const std::error_code& ec, tcp::socket peer) {
        // A peer accepted just before the stop took effect is dropped here, and its socket closes
        // with it.
        if (self->impl_->stopped) return;
        if (!ec) {
            auto impl = std::make_unique<TcpPairingConnection::Impl>(connectionStrand);
            std::error_code assigned;
            // The family is read before `release` takes the descriptor out of `peer`, as the
            // generic socket must be told whether it is IPv4 or IPv6.
            const int family = peer.local_endpoint(assigned).protocol().family();
            impl->socket.assign(asio::generic::stream_protocol(family, IPPROTO_TCP), peer.release(assigned), assigned);
            impl->accepted = true;
            auto connection = std::make_shared<TcpPairingConnection>(std::move(impl));
            if (self->impl_->onConnection) self->impl_->onConnection(connection);
        }
        if (ec == asio::error::operation_aborted) return;
        // Without a failure handler, the same errors take the pause and retry path below.
        if (ec && self->impl_->onFailure && listeningSocketFailed(ec)) {
            self->impl_->stopped = true;
            std::error_code ignored;
            self->impl_->acceptor.close(ignored);
            self->impl_->onFailure(Error{ec.message(), ec.value()});
            return;
        }
        // An aborted connection concerns just that one peer, so accepting goes on at once without
        // a pause.
        if (ec && ec != asio::error::connection_aborted) {
            // Out of descriptors and the like: wait before accepting again rather than spin.
            bool changed = false;
            const auto delay = self->impl_->retryPause.next(changed);
            if (changed)
                log("ERROR: pairing listener could not accept: " + ec.message() + "; retrying in " +
                    std::to_string(delay.count()) + " ms");
            self->impl_->retry.expires_after(delay);
            self->impl_->retry.async_wait([self](const std::error_code& waited) {
                // The flag is checked as well as the error, since the wait may have finished, with
                // this callback already queued, when `stop` cancels the timer.
                if (!waited && !self->impl_->stopped) self->acceptNext();
            });
            return;
        }
        // A successful accept ends the run of failures; an aborted connection leaves the pause as
        // it is.
        if (!ec) self->impl_->retryPause.reset();
        self->acceptNext();
    });
}

void TcpPairingListener::stop() {
    // Takes effect when the strand reaches it, so a connection may still be handed over shortly
    // after `stop` returns. Closing the acceptor ends a pending accept, and cancelling the timer
    // ends a pending retry.
    asio::post(impl_->strand, [self = shared_from_this()] {
        self->impl_->stopped = true;
        std::error_code ignored;
        self->impl_->acceptor.close(ignored);
        self->impl_->retry.cancel();
    });
}

}  // namespace velkora
