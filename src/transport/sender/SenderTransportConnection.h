#pragma once
// A connection as the sender's transport controller sees it: a TLS-over-TCP connection (to the receiver,
// to the USB bridge's loopback port, or a cable-path probe) with its state, its sends and reads, and the
// facts of the path it takes; or the control stream of a QUIC session. Callbacks come on the connection's
// own queue; the controller hops onto its own. `TlsTransportConnection` and `QUICControlStreamConnection`
// are the real ones; tests may drive the controller with another.
#include <memory>
#include <optional>
#include <string>

#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "quic/QuicConnection.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/policy/NetworkPath.h"
#include "transport/tls/TlsConnection.h"

namespace velkora {

class SenderTransportConnection {
public:
    using State = TlsConnection::State;
    using Failure = TlsConnection::Failure;
    using StateHandler = TlsConnection::StateHandler;
    using SendCompletion = TlsConnection::SendCompletion;
    using ReceiveCompletion = TlsConnection::ReceiveCompletion;

    virtual ~SenderTransportConnection() = default;
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start() = 0;
    virtual void cancel() = 0;
    // False when the connection is not ready; the completion then never runs.
    virtual bool send(std::string bytes, SendCompletion completion) = 0;
    virtual void receive(size_t count, ReceiveCompletion completion) = 0;
    // Where the connection was dialled to.
    virtual std::optional<ConnectionEndpoint> endpoint() const = 0;
    // The path its bytes take now; nothing before the TCP connection exists.
    virtual std::optional<NetworkPath> currentPath() const = 0;
    // The local endpoint of the TCP connection, as text; nothing before it exists.
    virtual std::optional<std::string> localEndpointText() const = 0;
    // False once the interface the connection leaves through is down, gone or lost the local address.
    virtual bool isViable() const = 0;
    // The leaf key the peer presented in its handshake, in pinned form; nothing before the handshake.
    virtual std::optional<std::string> peerCertificate() const { return std::nullopt; }
    // Keeps the unsent bytes in the socket to about `bytes` (TCP); nothing for a stream whose sends
    // already complete at the link's pace (QUIC's, once packets carry them).
    virtual void limitUnsentBytes(size_t) {}
};

// The path facts of a connection that runs over one socket, read from the socket's two ends. A socket bound
// to a wildcard address (a QUIC listener's) leaves from the address the routes choose toward the peer.
class SocketPathConnection : public SenderTransportConnection {
public:
    std::optional<ConnectionEndpoint> endpoint() const override { return endpoint_; }
    std::optional<NetworkPath> currentPath() const override;
    std::optional<std::string> localEndpointText() const override;
    bool isViable() const override;

protected:
    SocketPathConnection(std::optional<ConnectionEndpoint> endpoint, const NetworkInterfaces& interfaces,
                         MeteredStatusReader& metered)
        : endpoint_(std::move(endpoint)), interfaces_(interfaces), metered_(metered) {}
    // Nothing before the socket exists.
    virtual std::optional<TlsConnection::SocketAddresses> socketAddresses() const = 0;

private:
    // The interface holding the socket's local address, and whether it is up and running.
    struct LocalInterface {
        std::string name;
        bool running = false;
    };
    std::optional<LocalInterface> localInterface(const TlsConnection::SocketAddresses& addresses) const;
    // The socket's ends, a wildcard local address replaced by the one the routes choose toward the peer.
    std::optional<TlsConnection::SocketAddresses> boundAddresses() const;

    std::optional<ConnectionEndpoint> endpoint_;
    const NetworkInterfaces& interfaces_;
    MeteredStatusReader& metered_;
};

class TlsTransportConnection final : public SocketPathConnection {
public:
    TlsTransportConnection(std::shared_ptr<TlsConnection> connection, std::optional<ConnectionEndpoint> endpoint,
                           const NetworkInterfaces& interfaces, MeteredStatusReader& metered)
        : SocketPathConnection(std::move(endpoint), interfaces, metered), connection_(std::move(connection)) {}

    void setStateHandler(StateHandler handler) override { connection_->setStateHandler(std::move(handler)); }
    void start() override { connection_->start(); }
    void cancel() override { connection_->cancel(); }
    bool send(std::string bytes, SendCompletion completion) override {
        return connection_->send(std::move(bytes), std::move(completion));
    }
    void receive(size_t count, ReceiveCompletion completion) override {
        connection_->receive(count, std::move(completion));
    }

    const std::shared_ptr<TlsConnection>& tls() const { return connection_; }
    std::optional<std::string> peerCertificate() const override { return connection_->peerCertificate(); }
    void limitUnsentBytes(size_t bytes) override { connection_->limitUnsentBytes(bytes); }

private:
    std::optional<TlsConnection::SocketAddresses> socketAddresses() const override {
        return connection_->socketAddresses();
    }

    std::shared_ptr<TlsConnection> connection_;
};

// The control stream of a QUIC session as the session's live connection. The QUIC dial opened and
// started the stream and watches its states itself, so a state handler set here is never called; a
// stream that fails ends the dial, which reports the failure. Reads take exactly `count` bytes: a stream
// the receiver finishes early reads as the end (an error with code 0), like a closed TLS connection.
class QUICControlStreamConnection final : public SocketPathConnection {
public:
    QUICControlStreamConnection(std::shared_ptr<quic::Stream> stream, std::shared_ptr<quic::Connection> group,
                                std::optional<ConnectionEndpoint> endpoint, const NetworkInterfaces& interfaces,
                                MeteredStatusReader& metered)
        : SocketPathConnection(std::move(endpoint), interfaces, metered), stream_(std::move(stream)),
          group_(std::move(group)) {}

    void setStateHandler(StateHandler) override {}
    void start() override {}
    void cancel() override { stream_->cancel(); }
    bool send(std::string bytes, SendCompletion completion) override;
    void receive(size_t count, ReceiveCompletion completion) override;

    const std::shared_ptr<quic::Stream>& stream() const { return stream_; }
    // The QUIC handshake accepts exactly the dial's pinned key, so that is the key the peer presented.
    void setPeerCertificate(std::string key) { peerKey_ = std::move(key); }
    std::optional<std::string> peerCertificate() const override { return peerKey_; }

private:
    std::optional<TlsConnection::SocketAddresses> socketAddresses() const override;

    std::shared_ptr<quic::Stream> stream_;
    std::shared_ptr<quic::Connection> group_;
    std::optional<std::string> peerKey_;
};

}  // namespace velkora
