#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "quic/QuicEngine.h"

namespace velkora::quic::detail {

namespace {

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

}  // namespace

Endpoint::Endpoint(Strand strand, udp::socket socket)
    : strand_(std::move(strand)), socket_(std::move(socket)), buffer_(65536) {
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
    socket_.async_receive_from(asio::buffer(buffer_), sender_,
                               asio::bind_executor(strand_, [self = shared_from_this()](const asio::error_code& ec,
                                                                                         size_t length) {
                                   self->onReceive(ec, length);
                               }));
}

void Endpoint::onReceive(const asio::error_code& error, size_t length) {
    if (error == asio::error::operation_aborted || !socket_.is_open()) {
        receiving_ = false;
        return;
    }
    if (error) {
        // ICMP reports for a datagram we sent earlier: they concern one peer, not the endpoint.
        bool transient = error == asio::error::connection_refused || error == asio::error::host_unreachable ||
                         error == asio::error::network_unreachable || error == asio::error::message_size ||
                         error == asio::error::would_block || error == asio::error::interrupted;
        if (!transient) {
            receiving_ = false;
            if (acceptor_ && acceptor_->onFailure) acceptor_->onFailure(Error{error.message(), error.value()});
            return;
        }
    } else {
        dispatch(buffer_.data(), length, sender_);
        // Take whatever else is already queued before going back to the reactor.
        for (int more = 0; more < 64 && socket_.is_open(); ++more) {
            asio::error_code ec;
            size_t n = socket_.receive_from(asio::buffer(buffer_), sender_, 0, ec);
            if (ec) break;
            dispatch(buffer_.data(), n, sender_);
        }
        std::vector<std::shared_ptr<ConnectionImpl>> touched;
        touched.swap(touched_);
        for (auto& connection : touched) connection->flush();
    }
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
    if (!acceptor_ || pendingHandshakes_ >= kMaxPendingHandshakes) return;
    ngtcp2_pkt_hd header{};
    if (ngtcp2_accept(&header, data, length) != 0) return;
    auto connection = std::make_shared<ConnectionImpl>(strand_, acceptor_->tls, true);
    if (!connection->initServer(shared_from_this(), header, from, acceptor_->settings)) return;
    ++pendingHandshakes_;
    connections_.insert(connection);
    for (const auto& id : connection->connectionIds()) byId_[id] = connection;
    touch(connection);
    connection->onDatagram(data, length, from);
}

void Endpoint::send(const udp::endpoint& to, const uint8_t* data, size_t length) {
    if (!socket_.is_open()) return;
    asio::error_code ec;
    if (client_)
        socket_.send(asio::buffer(data, length), 0, ec);
    else
        socket_.send_to(asio::buffer(data, length), to, 0, ec);
    // A full socket buffer drops the datagram; QUIC's loss recovery sends it again.
}

bool Endpoint::claimForListener(uint64_t owner) {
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
    if (pendingHandshakes_ > 0) --pendingHandshakes_;
    if (acceptor_ && acceptor_->onConnection)
        acceptor_->onConnection(connection);
    else
        connection->cancel();  // nobody listens any more
}

void Endpoint::remove(const std::shared_ptr<ConnectionImpl>& connection) {
    if (!connections_.erase(connection)) return;
    if (!client_ && !connection->handedOn() && pendingHandshakes_ > 0) --pendingHandshakes_;
    for (const auto& id : connection->connectionIds()) byId_.erase(id);
    if (client_ == connection) client_.reset();
    closeIfUnused();
}

void Endpoint::closeIfUnused() {
    if (acceptor_ || claimedBy_.load() != 0 || !connections_.empty()) return;
    open_ = false;
    asio::error_code ignored;
    socket_.close(ignored);
}

}  // namespace velkora::quic::detail
