#include <netinet/udp.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include <ngtcp2/ngtcp2_crypto.h>

#include "quic/QuicEngine.h"

namespace velkora::quic::detail {

namespace {

// A Retry token is good for this long after it was sent.
constexpr ngtcp2_duration kRetryTokenLifetime = 10 * NGTCP2_SECONDS;

// Opens the socket close-on-exec from the start: a program we start must never inherit (and so share)
// our port.
void openPrivate(udp::socket& socket, const udp& protocol, asio::error_code& ec) {
    int fd = ::socket(protocol.family(), SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ec = asio::error_code(errno, asio::system_category());
        return;
    }
    // Room for a burst of full-size datagrams: with the default buffers a fast sender overruns the
    // reader and every drop halves the congestion window. The kernel caps these at its own maximum.
    int bytes = 4 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    // Receive offload: a burst from one sender arrives in one read (a kernel without it ignores this).
    int on = 1;
    setsockopt(fd, SOL_UDP, UDP_GRO, &on, sizeof on);
    socket.assign(protocol, fd, ec);
    if (ec) ::close(fd);
}

// DSCP AF41, the interactive-video class; a network that ignores it loses nothing.
void markInteractiveVideo(udp::socket& socket) {
    int value = 0x88;
    int fd = socket.native_handle();
    if (socket.local_endpoint().protocol() == udp::v6()) {
        setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &value, sizeof value);
        setsockopt(fd, IPPROTO_IP, IP_TOS, &value, sizeof value);  // IPv4 peers of a dual-stack socket
    } else {
        setsockopt(fd, IPPROTO_IP, IP_TOS, &value, sizeof value);
    }
}

// The handshake's own 10 s deadline ends a stalled one; the gate's waits, as long, shrink under load.
PendingConnectionGate::Limits pendingLimits() {
    return {.total = Endpoint::kMaxPendingHandshakes,
            .perSource = Endpoint::kMaxPendingHandshakesPerSource,
            .firstByteWait = std::chrono::seconds(10),
            .handshakeWait = std::chrono::seconds(10),
            .earlyDropFrom = Endpoint::kRetryAbovePendingHandshakes};
}

PendingConnectionGate::Lines pendingLines() {
    return {.refused = "SECURITY: QUIC handshake refused (too many handshakes in progress)",
            .evicted = "SECURITY: QUIC handshake ended to make room (the oldest unfinished one)",
            .silent = "SECURITY: QUIC handshake ended (not done in time)",
            .tooSlow = "SECURITY: QUIC handshake ended (not done in time)",
            .penalised = "SECURITY: QUIC handshakes of an address refused for 30 s (it kept its share full)"};
}

}  // namespace

Endpoint::Endpoint(Strand strand, udp::socket socket)
    : strand_(std::move(strand)), socket_(std::move(socket)), buffer_(65536),
      pendingGate_(gateTimers_, pendingLimits(), pendingLines(),
                   [this](std::string line, RefusalLogThrottle::Refused what) { refusals_.log(std::move(line), what); }) {
    // No randomness: nothing safe can follow.
    if (getrandom(retrySecret_.data(), retrySecret_.size(), 0) != ssize_t(retrySecret_.size())) std::abort();
    asio::error_code ec;
    local_ = socket_.local_endpoint(ec);
    socket_.non_blocking(true, ec);
}

Result<std::shared_ptr<Endpoint>> Endpoint::bindServer(Strand strand, uint16_t port, bool interactiveVideo) {
    asio::error_code ec;
    // Dual-stack where IPv6 exists, IPv4 otherwise. No SO_REUSEADDR: on UDP it would let another socket
    // bind the same port and take our datagrams.
    udp::socket socket(strand);
    openPrivate(socket, udp::v6(), ec);
    if (!ec) socket.set_option(asio::ip::v6_only(false), ec);
    if (!ec) socket.bind(udp::endpoint(asio::ip::address_v6::any(), port), ec);
    if (ec && ec != asio::error::address_in_use) {
        asio::error_code ignored;
        socket.close(ignored);
        ec.clear();
        openPrivate(socket, udp::v4(), ec);
        if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
    }
    if (ec) return failure("cannot bind UDP port " + std::to_string(port) + ": " + ec.message(), ec.value());
    if (interactiveVideo) markInteractiveVideo(socket);
    return std::make_shared<Endpoint>(std::move(strand), std::move(socket));
}

Result<std::shared_ptr<Endpoint>> Endpoint::connectClient(Strand strand, const udp::endpoint& remote,
                                                         bool interactiveVideo) {
    asio::error_code ec;
    udp::socket socket(strand);
    openPrivate(socket, remote.protocol(), ec);
    if (!ec) socket.connect(remote, ec);
    if (ec) return failure("cannot open a UDP socket: " + ec.message(), ec.value());
    if (interactiveVideo) markInteractiveVideo(socket);
    return std::make_shared<Endpoint>(std::move(strand), std::move(socket));
}

void Endpoint::startReceiving() {
    if (receiving_) return;
    receiving_ = true;
    receiveNext();
}

void Endpoint::receiveNext() {
    socket_.async_wait(udp::socket::wait_read,
                       asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec) {
                           self->onReadable(ec);
                       }));
}

Endpoint::Received Endpoint::receiveOne() {
    sockaddr_storage from{};
    iovec part{buffer_.data(), buffer_.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        n = ::recvmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    Received out;
    if (n < 0) {
        out.error = errno;
        return out;
    }
    out.length = size_t(n);
    out.segment = out.length;
    // With receive offload the kernel hands over several datagrams of one sender at once, all of one
    // size but the last.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_UDP || header->cmsg_type != UDP_GRO) continue;
        int size = 0;
        std::memcpy(&size, CMSG_DATA(header), sizeof size);
        if (size > 0) out.segment = size_t(size);
    }
    if (message.msg_namelen <= sender_.capacity()) {
        std::memcpy(sender_.data(), &from, message.msg_namelen);
        sender_.resize(message.msg_namelen);
    }
    return out;
}

void Endpoint::onReadable(const asio::error_code& error) {
    if (error == asio::error::operation_aborted || !socket_.is_open()) {
        receiving_ = false;
        return;
    }
    if (error) {
        receiving_ = false;
        if (acceptor_ && acceptor_->onFailure) acceptor_->onFailure(Error{error.message(), error.value()});
        return;
    }
    // Take whatever is queued (a bounded amount) before going back to the reactor.
    for (int taken = 0; taken < 64 && socket_.is_open(); ++taken) {
        Received received = receiveOne();
        if (received.error == EAGAIN || received.error == EWOULDBLOCK) break;
        if (received.error) {
            // ICMP reports for a datagram we sent earlier: they concern one peer, not the endpoint.
            const int e = received.error;
            // A dial's socket is connected to its one peer: a refusal there says the peer's port is closed.
            if (e == ECONNREFUSED && client_) client_->notePeerPortClosed();
            if (e == ECONNREFUSED || e == EHOSTUNREACH || e == ENETUNREACH || e == EMSGSIZE) continue;
            receiving_ = false;
            if (acceptor_ && acceptor_->onFailure) acceptor_->onFailure(Error{std::strerror(e), e});
            return;
        }
        for (size_t offset = 0; offset < received.length; offset += received.segment)
            dispatch(buffer_.data() + offset, std::min(received.segment, received.length - offset), sender_);
    }
    std::vector<std::shared_ptr<ConnectionImpl>> touched;
    touched.swap(touched_);
    for (auto& connection : touched) connection->flush();
    if (socket_.is_open())
        receiveNext();
    else
        receiving_ = false;
}

void Endpoint::dispatch(const uint8_t* data, size_t length, const udp::endpoint& from) {
    auto touch = [&](const std::shared_ptr<ConnectionImpl>& connection) {
        if (std::find(touched_.begin(), touched_.end(), connection) == touched_.end()) touched_.push_back(connection);
    };
    if (client_) {
        auto connection = client_;
        touch(connection);
        return connection->onDatagram(data, length, from);
    }
    ngtcp2_version_cid version{};
    if (ngtcp2_pkt_decode_version_cid(&version, data, length, 18) != 0) return;
    std::string dcid(reinterpret_cast<const char*>(version.dcid), version.dcidlen);
    if (auto it = byId_.find(dcid); it != byId_.end()) {
        auto connection = it->second;
        touch(connection);
        return connection->onDatagram(data, length, from);
    }
    if (!acceptor_) return;
    ngtcp2_pkt_hd header{};
    if (ngtcp2_accept(&header, data, length) != 0) return;
    // The token first: a client that proved its address is never turned away by unproven handshakes.
    std::optional<ngtcp2_cid> retriedFrom;
    if (header.type == NGTCP2_PKT_INITIAL && header.token.len > 0 &&
        header.token.base[0] == NGTCP2_CRYPTO_TOKEN_MAGIC_RETRY) {
        // Back from our Retry: a token that is not ours, is stale or names another address is dropped.
        ngtcp2_cid original{};
        if (ngtcp2_crypto_verify_retry_token(&original, header.token.base, header.token.len, retrySecret_.data(),
                                             retrySecret_.size(), header.version,
                                             reinterpret_cast<const ngtcp2_sockaddr*>(from.data()),
                                             ngtcp2_socklen(from.size()), &header.dcid, kRetryTokenLifetime,
                                             timestampNow()) != 0)
            return;
        retriedFrom = original;
    } else if (pendingGate_.pending() > kRetryAbovePendingHandshakes) {
        if (header.type == NGTCP2_PKT_INITIAL) sendRetry(header, from);
        return;
    }
    auto connection = std::make_shared<ConnectionImpl>(strand_, acceptor_->tls, true);
    std::weak_ptr<ConnectionImpl> weak = connection;
    auto ticket = pendingGate_.admit(PendingConnectionGate::sourceOf(from.address()), [weak] {
        if (auto unproven = weak.lock()) unproven->cancel();
    });
    if (!ticket) return;
    // A proven address is past its first wait.
    if (retriedFrom) ticket->sawFirstByte();
    if (!connection->initServer(shared_from_this(), header, from, acceptor_->settings,
                                retriedFrom ? &*retriedFrom : nullptr))
        return;
    pendingTickets_[connection.get()] = std::move(ticket);
    connections_.insert(connection);
    for (const auto& id : connection->connectionIds()) byId_[id] = connection;
    touch(connection);
    connection->onDatagram(data, length, from);
}

void Endpoint::sendRetry(const ngtcp2_pkt_hd& header, const udp::endpoint& from) {
    ngtcp2_cid retryId{};
    retryId.datalen = 18;
    if (getrandom(retryId.data, retryId.datalen, 0) != ssize_t(retryId.datalen)) return;
    std::array<uint8_t, NGTCP2_CRYPTO_MAX_RETRY_TOKENLEN> token{};
    const ngtcp2_ssize tokenLength = ngtcp2_crypto_generate_retry_token(
        token.data(), retrySecret_.data(), retrySecret_.size(), header.version,
        reinterpret_cast<const ngtcp2_sockaddr*>(from.data()), ngtcp2_socklen(from.size()), &retryId, &header.dcid,
        timestampNow());
    if (tokenLength < 0) return;
    std::array<uint8_t, 1200> packet{};
    const ngtcp2_ssize written = ngtcp2_crypto_write_retry(packet.data(), packet.size(), header.version, &header.scid,
                                                           &retryId, &header.dcid, token.data(), size_t(tokenLength));
    if (written > 0) send(from, packet.data(), size_t(written));
}

void Endpoint::send(const udp::endpoint& to, const uint8_t* data, size_t length) {
    if (!socket_.is_open()) return;
    asio::error_code ec;
    if (client_)
        socket_.send(asio::buffer(data, length), 0, ec);
    else
        socket_.send_to(asio::buffer(data, length), to, 0, ec);
    // A full socket buffer drops the datagram; QUIC's loss recovery sends it again. The peer's port
    // reported closed may show up here first, on a dial's connected socket.
    if (ec == asio::error::connection_refused && client_) client_->notePeerPortClosed();
}

void Endpoint::sendSegments(const udp::endpoint& to, const uint8_t* data, size_t length, size_t segment) {
    if (!socket_.is_open() || length == 0) return;
    auto oneByOne = [&] {
        for (size_t offset = 0; offset < length; offset += segment)
            send(to, data + offset, std::min(segment, length - offset));
    };
    if (length <= segment || !segmentationOffload_) return oneByOne();
    iovec part{const_cast<uint8_t*>(data), length};
    msghdr message{};
    if (!client_) {
        message.msg_name = const_cast<sockaddr*>(to.data());
        message.msg_namelen = socklen_t(to.size());
    }
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_UDP;
    header->cmsg_type = UDP_SEGMENT;
    header->cmsg_len = CMSG_LEN(sizeof(uint16_t));
    const uint16_t size = uint16_t(segment);
    std::memcpy(CMSG_DATA(header), &size, sizeof size);
    ssize_t sent;
    do {
        sent = ::sendmsg(socket_.native_handle(), &message, MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0 && errno == ECONNREFUSED && client_) client_->notePeerPortClosed();
    if (sent >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) return;  // as a full buffer: lost
    const bool unsupported = errno == EIO || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOPROTOOPT;
    if (!unsupported && errno != EMSGSIZE) return;
    // No segmentation offload on this path (from now on, one datagram per call), or not for this size.
    if (unsupported) segmentationOffload_ = false;
    oneByOne();
}

bool Endpoint::claimForListener(uint64_t owner) {
    std::lock_guard guard(closing_);
    uint64_t expected = 0;
    return open_.load() && claimedBy_.compare_exchange_strong(expected, owner);
}

void Endpoint::releaseClaim(uint64_t owner) {
    uint64_t expected = owner;
    claimedBy_.compare_exchange_strong(expected, 0);
}

void Endpoint::setAcceptor(uint64_t owner, Acceptor acceptor) {
    if (claimedBy_.load() != owner) return;
    acceptorOwner_ = owner;
    acceptor_ = std::move(acceptor);
}

void Endpoint::clearAcceptor(uint64_t owner) {
    if (acceptorOwner_ == owner) {
        acceptor_.reset();
        acceptorOwner_ = 0;
    }
    releaseClaim(owner);
    closeIfUnused();
}

void Endpoint::setClient(std::shared_ptr<ConnectionImpl> connection) {
    client_ = connection;
    connections_.insert(std::move(connection));
}

void Endpoint::registerId(const std::string& id, const std::shared_ptr<ConnectionImpl>& connection) {
    if (!client_) byId_[id] = connection;
}

void Endpoint::unregisterId(const std::string& id) { byId_.erase(id); }

void Endpoint::handOn(const std::shared_ptr<ConnectionImpl>& connection) {
    pendingTickets_.erase(connection.get());
    if (acceptor_ && acceptor_->onConnection)
        acceptor_->onConnection(connection);
    else
        connection->cancel();  // nobody listens any more
}

void Endpoint::remove(const std::shared_ptr<ConnectionImpl>& connection) {
    if (!connections_.erase(connection)) return;
    pendingTickets_.erase(connection.get());
    for (const auto& id : connection->connectionIds()) byId_.erase(id);
    if (client_ == connection) client_.reset();
    closeIfUnused();
}

void Endpoint::closeIfUnused() {
    if (acceptor_ || !connections_.empty()) return;
    // A listener being made for this port on another thread either claims the socket before this looks, and
    // it stays open, or finds it closed and the port free to bind again: never a socket that is closing.
    std::lock_guard guard(closing_);
    if (claimedBy_.load() != 0) return;
    open_ = false;
    asio::error_code ignored;
    socket_.close(ignored);
}

}  // namespace velkora::quic::detail
