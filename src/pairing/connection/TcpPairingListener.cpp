/*
 * Listens on a TCP address and passes each admitted connection to the caller's handler once its
 * socket turns readable. listen builds the acceptor and posts the first acceptNext; from then on
 * each completed accept starts the next one, at once or after a pause. An accepted socket goes
 * through admitAccepted, where it holds a gate ticket while it waits on its own strand, and then
 * returns to the listener's strand for the handover. The stopped flag, the acceptor and the retry
 * timer are shared state of that strand, so stop posts its work there too.
 */
#include "pairing/connection/TcpPairingListener.h"

#include "foundation/Log.h"
#include "pairing/connection/TcpPairingConnectionImpl.h"
#include "transport/tls/ListenerRetryBackoff.h"
#include "transport/tls/PreAuthSlots.h"

namespace velkora {

using asio::ip::tcp;

struct TcpPairingListener::Impl {
    Impl(Strand strand, PendingPolicy pending)
        : strand(strand), acceptor(strand),
          gate(gateTimers, pending.limits, std::move(pending.lines),
               pending.sink ? std::move(pending.sink)
                            : [](std::string line, RefusalLogThrottle::Refused what) {
                                  PreAuthSlots::pairing().logRefusal(std::move(line), what);
                              }) {}
    Strand strand;
    tcp::acceptor acceptor;
    ConnectionHandler onConnection;
    FailureHandler onFailure;
    bool stopped = false;
    asio::steady_timer retry{strand};
    AcceptRetryPause retryPause;
    // Connections that have not sent a byte yet; its deadlines run on a queue of the listener's own.
    SerialQueue gateTimers{"pairing.listener.pending"};
    // Must stay below gateTimers: its constructor takes that queue, and members are built in
    // declaration order and destroyed in reverse, so the queue outlives the gate.
    PendingConnectionGate gate;
};

TcpPairingListener::TcpPairingListener(std::unique_ptr<Impl> impl, uint16_t port)
    : impl_(std::move(impl)), port_(port) {}

// Defaulted here rather than in the header because unique_ptr can only delete Impl where that type
// is complete.
TcpPairingListener::~TcpPairingListener() = default;

namespace {

// The listening socket itself is unusable: accepting again cannot succeed.
bool listeningSocketFailed(const std::error_code& ec) {
    return ec == asio::error::bad_descriptor || ec == asio::error::invalid_argument || ec == asio::error::not_socket;
}

}  // namespace

Result<std::shared_ptr<TcpPairingListener>> TcpPairingListener::listen(const std::string& address, uint16_t port,
                                                                       ConnectionHandler onConnection,
                                                                       FailureHandler onFailure,
                                                                       PendingPolicy pending) {
    std::error_code ec;
    auto where = asio::ip::make_address(address, ec);
    if (ec) return failure("pairing listener: bad address " + address, ec.value());
    auto impl = std::make_unique<Impl>(asio::make_strand(sharedIoContext()), std::move(pending));
    tcp::endpoint endpoint(where, port);
    impl->acceptor.open(endpoint.protocol(), ec);
    // From here each step runs only while ec is clear, so the check after the chain reports the
    // first failure. The option has to be set before bind to have an effect on it.
    if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) impl->acceptor.bind(endpoint, ec);
    if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return failure("pairing listener: " + ec.message(), ec.value());
    // Asked of the socket because a requested port of 0 is replaced by the one the system picked;
    // port() returns this value.
    uint16_t bound = impl->acceptor.local_endpoint(ec).port();
    impl->onConnection = std::move(onConnection);
    impl->onFailure = std::move(onFailure);
    auto listener = std::make_shared<TcpPairingListener>(std::move(impl), bound);
    // Posted, so that the acceptor is used on the strand from now on. Both handlers are already in
    // place, and the lambda keeps the listener alive until the first accept holds it.
    asio::post(listener->impl_->strand, [listener] { listener->acceptNext(); });
    return listener;
}

// Runs on the listener's strand and keeps at most one accept pending: it is called again only from
// its own completion or from the retry timer that completion armed.
void TcpPairingListener::acceptNext() {
    auto connectionStrand = asio::make_strand(sharedIoContext());
    // The strand passed here becomes the executor of the accepted socket. The completion itself
    // still runs on the acceptor's strand, so it may read stopped without a lock.
    impl_->acceptor.async_accept(connectionStrand, [self = shared_from_this(), connectionStrand](
                                                       const std::error_code& ec, tcp::socket peer) {
        if (self->impl_->stopped) return;
        if (!ec) {
            std::error_code unknown;
            const auto remote = peer.remote_endpoint(unknown);
            auto impl = std::make_unique<TcpPairingConnection::Impl>(connectionStrand);
            std::error_code assigned;
            const int family = peer.local_endpoint(assigned).protocol().family();
            // Moves the descriptor out of the TCP socket into the connection's generic stream
            // socket. After release, peer no longer owns it, so it is not closed when peer goes
            // out of scope.
            impl->socket.assign(asio::generic::stream_protocol(family, IPPROTO_TCP), peer.release(assigned), assigned);
            impl->accepted = true;
            if (!unknown) impl->peerSource = PendingConnectionGate::sourceOf(remote.address());
            auto connection = std::make_shared<TcpPairingConnection>(std::move(impl));
            // Without a remote address there is no source to count the connection under, so it is
            // closed instead of admitted. The accept loop carries on either way.
            if (unknown) connection->cancel();
            else self->admitAccepted(connection, connection->peerSource());
        }
        if (ec == asio::error::operation_aborted) return;
        // Without an onFailure handler these errors take the pause and retry path below instead of
        // ending the listener.
        if (ec && self->impl_->onFailure && listeningSocketFailed(ec)) {
            // Set before the callback, and no further accept is started, so the failure is
            // reported once.
            self->impl_->stopped = true;
            std::error_code ignored;
            self->impl_->acceptor.close(ignored);
            self->impl_->onFailure(Error{ec.message(), ec.value()});
            return;
        }
        // An aborted connection concerns just that one peer, so it skips the pause and the next
        // accept starts at once.
        if (ec && ec != asio::error::connection_aborted) {
            // Out of descriptors and the like: wait before accepting again rather than spin.
            bool changed = false;
            const auto delay = self->impl_->retryPause.next(changed);
            if (changed)
                log("ERROR: pairing listener could not accept: " + ec.message() + "; retrying in " +
                    std::to_string(delay.count()) + " ms");
            self->impl_->retry.expires_after(delay);
            // The handler owns the listener while it waits. A cancelled wait arrives with an
            // error; the stopped check covers a timer that had already expired when stop ran.
            self->impl_->retry.async_wait([self](const std::error_code& waited) {
                if (!waited && !self->impl_->stopped) self->acceptNext();
            });
            return;
        }
        // Only a successful accept resets the pause; an aborted connection leaves it where it was.
        if (!ec) self->impl_->retryPause.reset();
        self->acceptNext();
    });
}

void TcpPairingListener::admitAccepted(const std::shared_ptr<TcpPairingConnection>& connection,
                                       const std::string& source) {
    // The gate's close callback holds the connection weakly, so the gate does not prolong its
    // life.
    std::weak_ptr<TcpPairingConnection> weakConnection = connection;
    auto ticket = impl_->gate.admit(source, [weakConnection] {
        if (auto c = weakConnection.lock()) c->cancel();
    });
    if (!ticket) return connection->cancel();
    // Waiting does not read: the responder sees every byte. Cancelling the connection closes the socket,
    // which ends the wait; the ticket then goes with the callback.
    auto& socket = connection->impl().socket;
    // The socket belongs to the connection's strand, so the wait is started there. The reference
    // to it stays valid because both callbacks hold the connection, while the listener is held
    // weakly and can go away during the wait.
    asio::post(connection->impl().strand, [weak = weak_from_this(), connection, ticket, &socket] {
        socket.async_wait(asio::socket_base::wait_read, [weak, connection, ticket](const std::error_code& waited) {
            auto self = weak.lock();
            // Released before the checks, so the place in the gate is given back whether the wait
            // succeeded, failed or outlived the listener.
            ticket->release();
            if (waited || !self || connection->impl().ended()) return connection->cancel();
            // Back to the listener's strand, where stopped and onConnection are read. A stop that
            // ran in the meantime turns the handover into a cancel.
            asio::post(self->impl_->strand, [self, connection] {
                if (self->impl_->stopped || !self->impl_->onConnection) return connection->cancel();
                self->impl_->onConnection(connection);
            });
        });
    });
}

void TcpPairingListener::stop() {
    // Returns before anything is closed: the work is queued on the strand, which lets other
    // threads call it, and a handler queued earlier may still run first.
    asio::post(impl_->strand, [self = shared_from_this()] {
        self->impl_->stopped = true;
        std::error_code ignored;
        self->impl_->acceptor.close(ignored);
        self->impl_->retry.cancel();
        // Connections that never talked are never handed over now.
        self->impl_->gate.closeAll();
    });
}

}  // namespace velkora
