#include "transport/tls/TlsConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/Log.h"
#include "transport/tls/PeerPin.h"
#include "transport/tls/TlsConnectionImpl.h"

namespace velkora {

using tcp = asio::ip::tcp;

namespace {

constexpr const char* kPeerClosed = "the peer closed the connection";

// The reason of the last OpenSSL failure on this thread, for logs and failure descriptions.
std::string sslFailureText(SSL* ssl, int error) {
    if (ssl && SSL_get_verify_result(ssl) == X509_V_ERR_CERT_REJECTED) return "the peer's key is not pinned";
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code) {
        if (const char* reason = ERR_reason_error_string(code)) return reason;
        return "TLS error " + std::to_string(code);
    }
    if (error == SSL_ERROR_SYSCALL && errno != 0) return std::error_code(errno, std::generic_category()).message();
    if (error == SSL_ERROR_ZERO_RETURN) return kPeerClosed;
    return "the connection closed unexpectedly";
}

// Calls `then` once the socket has bytes, its end or an error to read (OpenSSL reads it then), or with
// the error that stopped the wait (cancelled, closed). Made as a peek of one byte, not as a readiness
// wait: asio re-registers a socket for all it was ever watched for at each readiness wait, so on a
// writable socket every wait for reading woke the reactor once more for nothing, while a peek is tried
// at once and otherwise watched for input only.
template <typename Then>
void whenReadable(TlsConnection::Impl& impl, Then then) {
    impl.socket.async_receive(asio::buffer(&impl.peeked, 1), tcp::socket::message_peek,
                              [then = std::move(then)](const std::error_code& ec, size_t) mutable {
                                  const bool stopped = ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor;
                                  then(stopped ? ec : std::error_code());
                              });
}

// A write-only BIO that appends to the connection's outbound buffer.
int outboundWrite(BIO* bio, const char* data, int length) {
    auto* impl = static_cast<TlsConnection::Impl*>(BIO_get_data(bio));
    impl->outbound.append(data, size_t(length));
    return length;
}

long outboundControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

const BIO_METHOD* outboundMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velkora outbound");
        BIO_meth_set_write(m, outboundWrite);
        BIO_meth_set_ctrl(m, outboundControl);
        return m;
    }();
    return method;
}

// Handshake records go straight to the socket. They are sent with MSG_NOSIGNAL: a peer that closes
// during the handshake is a failure of this connection, not a SIGPIPE that ends the program.
int handshakeWrite(BIO* bio, const char* data, int length) {
    int fd = int(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
    BIO_clear_retry_flags(bio);
    ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
    if (n >= 0) return int(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
    return -1;
}

const BIO_METHOD* handshakeWriteMethod() {
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "velkora handshake out");
        BIO_meth_set_write(m, handshakeWrite);
        BIO_meth_set_ctrl(m, outboundControl);
        return m;
    }();
    return method;
}

// Frames are encrypted in pieces of this size, each written to the socket before the next is made.
constexpr size_t kEncryptChunk = 256 * 1024;

// The least time before a lost packet is sent again when nothing says it was lost sooner, where the
// system lets a connection set it (TCP_RTO_MIN_US, Linux 6.15 and later; older kernels refuse it and
// keep their 200 ms): on a home link of a few tens of milliseconds a frame behind a lost packet waits
// about a round trip, not a fifth of a second. Longer round trips set longer times of their own.
constexpr int kRetransmitFloorOption = 45;
constexpr int kRetransmitFloorMicroseconds = 50'000;

// How a connection's socket recovers from loss: the retransmission floor above, and linear rather than
// doubling timeouts while only a few packets are on their way (the input, pings, a still screen's frames),
// so that a second loss in a row is not waited out twice as long. Both are hints the system may refuse.
void recoverQuickly(int fd) {
    const int on = 1, floor = kRetransmitFloorMicroseconds;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_THIN_LINEAR_TIMEOUTS, &on, sizeof on);
    (void)::setsockopt(fd, IPPROTO_TCP, kRetransmitFloorOption, &floor, sizeof floor);
}

}  // namespace

TlsConnection::Impl::Impl(Strand strand, std::shared_ptr<TlsContext> context, bool server)
    : strand(strand), context(std::move(context)), server(server), socket(strand), resolver(strand), closeLimit(strand) {}

TlsConnection::Impl::~Impl() {
    SSL_free(ssl);
    if (boundSocket >= 0) ::close(boundSocket);
}

TlsConnection::TlsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsConnection::~TlsConnection() = default;

std::shared_ptr<TlsConnection> TlsConnection::dial(SerialQueue& queue, ConnectionEndpoint endpoint,
                                                   std::shared_ptr<TlsContext> context) {
    auto impl = std::make_unique<Impl>(strandOf(queue), std::move(context), false);
    impl->endpoint = std::move(endpoint);
    return std::make_shared<TlsConnection>(std::move(impl));
}

std::shared_ptr<TlsConnection> TlsConnection::dialFrom(SerialQueue& queue, int boundSocket, ConnectionEndpoint endpoint,
                                                       std::shared_ptr<TlsContext> context) {
    auto connection = dial(queue, std::move(endpoint), std::move(context));
    connection->impl_->boundSocket = boundSocket;
    return connection;
}

void TlsConnection::setStateHandler(StateHandler handler) {
    asio::post(impl_->strand, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->impl_->handler = std::move(handler);
    });
}

TlsConnection::State TlsConnection::state() const { return impl_->state.load(); }

std::optional<std::string> TlsConnection::peerCertificate() const {
    std::lock_guard lock(impl_->peerKeyMutex);
    return impl_->peerKey;
}

std::optional<TlsConnection::SocketAddresses> TlsConnection::socketAddresses() const {
    std::lock_guard lock(impl_->peerKeyMutex);
    return impl_->addresses;
}

void TlsConnection::Impl::enter(State next, std::optional<Failure> failure) {
    if (ended()) return;
    state.store(next);
    if (handler) handler(next, failure);
    releaseClosedWaiters();
}

void TlsConnection::Impl::releaseClosedWaiters() {
    if (!ended() || draining) return;
    auto waiters = std::move(closedWaiters);
    closedWaiters.clear();
    for (auto& done : waiters) done();
}

void TlsConnection::Impl::close() {
    std::error_code ignored;
    resolver.cancel();
    closeLimit.cancel();
    socket.close(ignored);
}

void TlsConnection::Impl::fail(Failure failure, std::optional<int> readCode) {
    if (ended()) return;
    close();
    auto pendingWrites = std::move(writes);
    auto pendingReads = std::move(reads);
    enter(State::failed, failure);
    for (auto& w : pendingWrites)
        if (w.completion) w.completion(failure.description);
    for (auto& r : pendingReads) r.completion(velkora::failure(failure.description, readCode.value_or(failure.posixError)));
}

void TlsConnection::start() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        Impl& impl = *self->impl_;
        if (impl.state.load() != State::setup) return;
        impl.enter(State::preparing);
        if (impl.server) return self->beginTls();
        const HostPortEndpoint* hostPort = impl.endpoint.asHostPort();
        if (!hostPort) return impl.fail({"only host-and-port endpoints can be dialled", false, EINVAL});
        const std::string host = hostPort->hostText();
        // An address needs no resolver (which would cost a hop through its own thread).
        std::error_code parsed;
        auto address = asio::ip::make_address(host, parsed);
        if (impl.boundSocket >= 0) {
            // Connected from where the socket is bound: one address, no resolver, no fresh socket.
            std::error_code ec;
            const int bound = std::exchange(impl.boundSocket, -1);
            impl.socket.assign(tcp::v4(), bound, ec);
            if (ec) ::close(bound);  // the socket did not take it over
            if (ec || parsed || !address.is_v4()) return impl.fail({ec ? ec.message() : "a bound socket dials an IPv4 address", false, EINVAL});
            return impl.socket.async_connect(tcp::endpoint(address, hostPort->port), [self](const std::error_code& ec) {
                if (self->impl_->state.load() != State::preparing) return;
                if (ec) return self->impl_->fail({ec.message(), false, ec.value()});
                self->beginTls();
            });
        }
        if (!parsed) {
            tcp::endpoint where(address, hostPort->port);
            return self->connectTo(tcp::resolver::results_type::create(where, host,
                                                                       std::to_string(hostPort->port)));
        }
        impl.resolver.async_resolve(host, std::to_string(hostPort->port),
                                    [self](const std::error_code& ec, tcp::resolver::results_type results) {
                                        if (self->impl_->state.load() != State::preparing) return;
                                        if (ec) return self->impl_->fail({ec.message(), false, 0, true});
                                        self->connectTo(std::move(results));
                                    });
    });
}

void TlsConnection::connectTo(asio::ip::basic_resolver_results<asio::ip::tcp> results) {
    asio::async_connect(impl_->socket, results, [self = shared_from_this()](const std::error_code& ec, const tcp::endpoint&) {
        if (self->impl_->state.load() != State::preparing) return;
        if (ec) return self->impl_->fail({ec.message(), false, ec.value()});
        self->beginTls();
    });
}

void TlsConnection::Impl::applyUnsentLimit() {
    if (unsentLimit == 0 || !socket.is_open()) return;
    const int limit = int(std::min<size_t>(unsentLimit, size_t(1) << 30));
    (void)::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &limit, sizeof limit);
}

void TlsConnection::limitUnsentBytes(size_t bytes) {
    asio::post(impl_->strand, [self = shared_from_this(), bytes] {
        Impl& impl = *self->impl_;
        if (impl.unsentLimit == bytes) return;
        impl.unsentLimit = bytes;
        if (!impl.ended()) impl.applyUnsentLimit();
    });
}

void TlsConnection::beginTls() {
    Impl& impl = *impl_;
    std::error_code ec;
    impl.applyUnsentLimit();
    recoverQuickly(impl.socket.native_handle());
    impl.socket.set_option(tcp::no_delay(true), ec);
    if (!ec) impl.socket.non_blocking(true, ec);
    if (ec) return impl.fail({ec.message(), false, ec.value()});
    {
        std::error_code localError, remoteError;
        auto local = impl.socket.local_endpoint(localError);
        auto remote = impl.socket.remote_endpoint(remoteError);
        if (!localError && !remoteError) {
            // An IPv4 peer of a dual-stack listener is an IPv4 address at both ends (a loopback peer is on
            // the loopback interface, not on some IPv6 address no interface carries).
            auto unmapped = [](const asio::ip::address& a) -> asio::ip::address {
                if (a.is_v6() && a.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
                return a;
            };
            auto textOf = [&](const asio::ip::address& given) {
                const auto a = unmapped(given);
                return a.is_v6() ? a.to_v6().to_string().substr(0, a.to_v6().to_string().find('%')) : a.to_string();
            };
            auto scopeOf = [&](const asio::ip::address& given) {
                const auto a = unmapped(given);
                return a.is_v6() ? unsigned(a.to_v6().scope_id()) : 0u;
            };
            std::lock_guard lock(impl.peerKeyMutex);
            impl.addresses = SocketAddresses{textOf(local.address()), local.port(),  scopeOf(local.address()),
                                             textOf(remote.address()), remote.port(), scopeOf(remote.address())};
        }
    }
    ERR_clear_error();
    impl.ssl = SSL_new(impl.context->native());
    int fd = impl.socket.native_handle();
    BIO* in = impl.ssl ? BIO_new_socket(fd, BIO_NOCLOSE) : nullptr;
    BIO* out = in ? BIO_new(handshakeWriteMethod()) : nullptr;
    if (out) {
        BIO_set_data(out, reinterpret_cast<void*>(intptr_t(fd)));
        BIO_set_init(out, 1);
        SSL_set_bio(impl.ssl, in, out);
        impl.context->prepareConnection(impl.ssl, fd);
    }
    if (!impl.ssl || !out) {
        BIO_free(in);
        ERR_clear_error();
        return impl.fail({"TLS setup failed", true, 0});
    }
    SSL_set_mode(impl.ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (impl.server) SSL_set_accept_state(impl.ssl);
    else SSL_set_connect_state(impl.ssl);
    driveHandshake();
}

void TlsConnection::driveHandshake() {
    Impl& impl = *impl_;
    if (impl.state.load() != State::preparing) return;
    ERR_clear_error();
    int result = SSL_do_handshake(impl.ssl);
    if (result == 1) {
        {
            std::lock_guard lock(impl.peerKeyMutex);
            impl.peerKey = certificateSPKI(SSL_get0_peer_certificate(impl.ssl));
        }
        if (BIO* out = BIO_new(outboundMethod())) {
            BIO_set_data(out, &impl);
            BIO_set_init(out, 1);
            SSL_set0_wbio(impl.ssl, out);
        } else {
            return impl.fail({"TLS setup failed", true, 0});
        }
        impl.enter(State::ready);
        // Work queued by the ready handler starts now.
        pumpWrites();
        pumpReads();
        return;
    }
    int error = SSL_get_error(impl.ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        auto then = [self = shared_from_this()](const std::error_code& ec) {
            if (ec) return;  // closed or cancelled: the state already says so
            self->driveHandshake();
        };
        if (error == SSL_ERROR_WANT_READ) whenReadable(impl, std::move(then));
        else impl.socket.async_wait(tcp::socket::wait_write, std::move(then));
        return;
    }
    std::string reason = sslFailureText(impl.ssl, error);
    impl.context->refusals().log("SECURITY: TLS handshake refused (" + reason + ")");
    impl.fail({reason, true, 0});
}

void TlsConnection::cancel() {
    asio::post(impl_->strand, [self = shared_from_this()] {
        if (self->impl_->draining) return self->finishDrain();
        self->cancelNow();
    });
}

void TlsConnection::cancelNow() {
    Impl& impl = *impl_;
    if (impl.ended()) return;
    if (impl.ssl && impl.state.load() == State::ready && !impl.writerWaiting && !impl.notifySent) {
        ERR_clear_error();
        SSL_shutdown(impl.ssl);  // one try at close_notify; never waits
        ERR_clear_error();
        flushOutbound();
    }
    impl.close();
    auto pendingWrites = std::move(impl.writes);
    auto pendingReads = std::move(impl.reads);
    impl.enter(State::cancelled);
    for (auto& w : pendingWrites)
        if (w.completion) w.completion(std::string("connection cancelled"));
    for (auto& r : pendingReads) r.completion(failure("connection cancelled", ECANCELED));
}

void TlsConnection::closeGracefully(Duration limit) {
    asio::post(impl_->strand, [self = shared_from_this(), limit] {
        Impl& impl = *self->impl_;
        if (impl.ended() || impl.closing.load()) return;
        if (impl.state.load() != State::ready) return self->cancelNow();
        impl.closing.store(true);
        impl.closeLimit.expires_after(limit);
        impl.closeLimit.async_wait([self](const std::error_code& ec) {
            if (ec) return;
            // The peer neither took the last sends nor ended its side in time.
            if (self->impl_->draining) return self->finishDrain();
            self->cancelNow();
        });
        self->pumpWrites();
    });
}

void TlsConnection::whenClosed(std::function<void()> done) {
    asio::post(impl_->strand, [self = shared_from_this(), done = std::move(done)]() mutable {
        Impl& impl = *self->impl_;
        impl.closedWaiters.push_back(std::move(done));
        impl.releaseClosedWaiters();
    });
}

void TlsConnection::endSending() {
    Impl& impl = *impl_;
    if (!impl.notifySent) {
        impl.notifySent = true;
        ERR_clear_error();
        SSL_shutdown(impl.ssl);  // close_notify into `outbound`; the peer's is not awaited here
        ERR_clear_error();
    }
    if (!flushOutbound()) return;  // the rest goes once the socket takes it (or the connection failed)
    // The peer reads everything sent, then the end of the stream.
    ::shutdown(impl.socket.native_handle(), SHUT_WR);
    impl.draining = true;
    auto pendingReads = std::move(impl.reads);
    impl.enter(State::cancelled);
    for (auto& r : pendingReads) r.completion(failure("connection cancelled", ECANCELED));
    drain();
}

void TlsConnection::drain() {
    Impl& impl = *impl_;
    if (!impl.draining) return;
    // The bytes are dropped unread: nothing the peer sends now is for anyone.
    char scratch[16 * 1024];
    for (int turn = 0; turn < 64; ++turn) {
        ssize_t n = ::recv(impl.socket.native_handle(), scratch, sizeof scratch, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            whenReadable(impl, [self = shared_from_this()](const std::error_code& ec) {
                if (!ec) self->drain();
            });
            return;
        }
        return finishDrain();  // the peer's end, or the connection failed
    }
    // A peer sending without pause lets the limit's timer run between turns.
    asio::post(impl.strand, [self = shared_from_this()] { self->drain(); });
}

void TlsConnection::finishDrain() {
    Impl& impl = *impl_;
    if (!impl.draining) return;
    impl.draining = false;
    impl.close();
    impl.releaseClosedWaiters();
}

bool TlsConnection::send(std::string bytes, SendCompletion completion) {
    if (impl_->state.load() != State::ready || impl_->closing.load()) return false;
    asio::post(impl_->strand, [self = shared_from_this(), bytes = std::move(bytes),
                               completion = std::move(completion)]() mutable {
        Impl& impl = *self->impl_;
        if (impl.state.load() != State::ready || impl.closing.load()) {
            if (completion) completion(std::string("connection not ready"));
            return;
        }
        impl.writes.push_back({std::move(bytes), 0, std::move(completion)});
        if (impl.writes.size() == 1) self->pumpWrites();
    });
    return true;
}

void TlsConnection::receive(size_t count, ReceiveCompletion completion) {
    queueRead(count, count, std::move(completion));
}

void TlsConnection::receiveSome(size_t maximum, ReceiveCompletion completion) {
    queueRead(std::max<size_t>(maximum, 1), 1, std::move(completion));
}

void TlsConnection::queueRead(size_t size, size_t minimum, ReceiveCompletion completion) {
    asio::post(impl_->strand, [self = shared_from_this(), size, minimum, completion = std::move(completion)]() mutable {
        Impl& impl = *self->impl_;
        if (impl.ended()) {
            completion(failure("connection not ready"));
            return;
        }
        if (impl.peerFinished) {
            completion(failure(kPeerClosed, kPeerClosedCode));
            return;
        }
        impl.reads.push_back({std::string(size, '\0'), 0, std::move(completion), minimum});
        if (impl.state.load() == State::ready && impl.reads.size() == 1) self->pumpReads();
    });
}

TlsConnection::MovedNow TlsConnection::readNow(char* into, size_t maximum) {
    Impl& impl = *impl_;
    if (impl.ended() || impl.state.load() != State::ready) return {Now::failed, 0};
    if (impl.peerFinished) return {Now::ended, 0};
    size_t total = 0;
    while (total < maximum) {
        ERR_clear_error();
        int n = SSL_read(impl.ssl, into + total, int(std::min<size_t>(maximum - total, 1 << 30)));
        if (n > 0) {
            total += size_t(n);
            continue;
        }
        int error = SSL_get_error(impl.ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
        if (error == SSL_ERROR_ZERO_RETURN) {
            endReads();
            break;
        }
        const bool vanished = error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        std::string reason = sslFailureText(nullptr, error);
        impl.fail({reason, error == SSL_ERROR_SSL && !vanished, error == SSL_ERROR_SYSCALL ? errno : 0});
        break;
    }
    // Reading may have produced records to send (alerts, key updates).
    if (!impl.outbound.empty() && !impl.ended()) flushOutbound();
    if (total > 0) return {Now::moved, total};
    if (impl.peerFinished) return {Now::ended, 0};
    if (impl.ended()) return {Now::failed, 0};
    return {Now::wouldBlock, 0};
}

TlsConnection::MovedNow TlsConnection::writeNow(const char* from, size_t length) {
    Impl& impl = *impl_;
    if (impl.ended() || impl.state.load() != State::ready) return {Now::failed, 0};
    if (!impl.outbound.empty() && !flushOutbound()) return {impl.ended() ? Now::failed : Now::wouldBlock, 0};
    if (length == 0) return {Now::moved, 0};
    for (size_t offset = 0; offset < length;) {
        ERR_clear_error();
        int n = SSL_write(impl.ssl, from + offset, int(std::min(length - offset, kEncryptChunk)));
        if (n <= 0) {
            impl.fail({sslFailureText(nullptr, SSL_get_error(impl.ssl, n)), false, 0});
            return {Now::failed, 0};
        }
        offset += size_t(n);
    }
    flushOutbound();  // what the socket does not take now goes with the next call
    if (impl.ended()) return {Now::failed, 0};
    return {Now::moved, length};
}

void TlsConnection::whenReady(bool reading, std::function<void(bool)> done) {
    auto then = [self = shared_from_this(), done = std::move(done)](const std::error_code& ec) {
        done(!ec && !self->impl_->ended());
    };
    if (reading) whenReadable(*impl_, std::move(then));
    else impl_->socket.async_wait(tcp::socket::wait_write, std::move(then));
}

void TlsConnection::waitFor(bool forReading, bool writer) {
    Impl& impl = *impl_;
    bool& waiting = writer ? impl.writerWaiting : impl.readerWaiting;
    if (waiting) return;
    waiting = true;
    auto then = [self = shared_from_this(), writer](const std::error_code& ec) {
        Impl& impl = *self->impl_;
        (writer ? impl.writerWaiting : impl.readerWaiting) = false;
        if (ec) return;
        if (writer) self->pumpWrites();
        else self->pumpReads();
    };
    if (forReading) whenReadable(impl, std::move(then));
    else impl.socket.async_wait(tcp::socket::wait_write, std::move(then));
}

bool TlsConnection::flushOutbound() {
    Impl& impl = *impl_;
    while (impl.outboundSent < impl.outbound.size()) {
        ssize_t n = ::send(impl.socket.native_handle(), impl.outbound.data() + impl.outboundSent,
                           impl.outbound.size() - impl.outboundSent, MSG_NOSIGNAL);
        if (n > 0) {
            impl.outboundSent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            waitFor(false, true);
            return false;
        }
        int error = n < 0 ? errno : EPIPE;
        impl.fail({std::error_code(error, std::generic_category()).message(), false, error});
        return false;
    }
    impl.outbound.clear();
    impl.outboundSent = 0;
    return true;
}

void TlsConnection::pumpWrites() {
    Impl& impl = *impl_;
    while (impl.state.load() == State::ready && !impl.writerWaiting) {
        // A send completes only once everything encrypted before it is in the socket.
        if (!flushOutbound()) return;
        if (impl.writes.empty()) {
            if (impl.closing.load()) endSending();
            return;
        }
        auto& front = impl.writes.front();
        if (front.offset == front.bytes.size()) {
            auto done = std::move(impl.writes.front());
            impl.writes.pop_front();
            if (done.completion) done.completion(std::nullopt);
            continue;
        }
        ERR_clear_error();
        size_t piece = std::min(front.bytes.size() - front.offset, kEncryptChunk);
        int n = SSL_write(impl.ssl, front.bytes.data() + front.offset, int(piece));
        if (n > 0) {
            front.offset += size_t(n);
            continue;
        }
        int error = SSL_get_error(impl.ssl, n);
        return impl.fail({sslFailureText(nullptr, error), false, 0});
    }
}

void TlsConnection::endReads() {
    Impl& impl = *impl_;
    impl.peerFinished = true;
    auto pendingReads = std::move(impl.reads);
    for (auto& r : pendingReads) r.completion(failure(kPeerClosed, kPeerClosedCode));
}

void TlsConnection::pumpReads() {
    Impl& impl = *impl_;
    while (impl.state.load() == State::ready && !impl.reads.empty() && !impl.readerWaiting) {
        auto& front = impl.reads.front();
        if (front.filled >= front.minimum) {
            auto done = std::move(impl.reads.front());
            impl.reads.pop_front();
            done.bytes.resize(done.filled);
            done.completion(std::move(done.bytes));
            continue;
        }
        ERR_clear_error();
        int n = SSL_read(impl.ssl, front.bytes.data() + front.filled, int(std::min<size_t>(front.bytes.size() - front.filled, 1 << 30)));
        if (n > 0) {
            front.filled += size_t(n);
            continue;
        }
        int error = SSL_get_error(impl.ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            waitFor(error == SSL_ERROR_WANT_READ, false);
            break;
        }
        if (error == SSL_ERROR_ZERO_RETURN) return endReads();
        // A peer whose socket closed without close_notify (its process ended) is a lost connection.
        const bool vanished = error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
        std::string reason = sslFailureText(nullptr, error);
        // A TLS alert from the peer (it refused this side's certificate after the handshake) is a TLS
        // failure; a closed or reset connection is not.
        return impl.fail({reason, error == SSL_ERROR_SSL && !vanished, error == SSL_ERROR_SYSCALL ? errno : 0});
    }
    // Reading may have produced records to send (alerts, key updates).
    if (!impl.outbound.empty()) pumpWrites();
}

}  // namespace velkora
