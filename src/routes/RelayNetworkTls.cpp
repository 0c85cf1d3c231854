#include "routes/RelayNetworkTls.h"

#include <asio.hpp>
#include <deque>

#include "foundation/AsioQueue.h"
#include "transport/ConnectionEndpoint.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"

namespace velkora {

namespace {

using asio::ip::tcp;

// A link to the relay service over the program's TLS connection.
class RelayTlsConnection final : public RelayConnection {
public:
    RelayTlsConnection(SerialQueue& queue, std::shared_ptr<TlsConnection> connection)
        : queue_(queue), connection_(std::move(connection)) {}

    void setStateHandler(StateHandler handler) override {
        if (!handler) return connection_->setStateHandler(nullptr);
        connection_->setStateHandler([handler = std::move(handler)](TlsConnection::State state,
                                                                    const std::optional<TlsConnection::Failure>&) {
            switch (state) {
                case TlsConnection::State::setup:
                case TlsConnection::State::preparing: return handler(State::preparing);
                case TlsConnection::State::ready: return handler(State::ready);
                case TlsConnection::State::failed: return handler(State::failed);
                case TlsConnection::State::cancelled: return handler(State::cancelled);
            }
        });
    }
    void start() override { connection_->start(); }
    void cancel() override { connection_->cancel(); }
    void send(std::string bytes, std::function<void(bool)> done) override {
        auto shared = std::make_shared<std::function<void(bool)>>(std::move(done));
        if (!connection_->send(std::move(bytes), [shared](std::optional<std::string> error) { (*shared)(!error); })) {
            queue_.post([shared] { (*shared)(false); });
        }
    }
    void receive(size_t maximum, std::function<void(Received)> done) override {
        connection_->receiveSome(maximum, [done = std::move(done)](Result<std::string> bytes) {
            if (bytes) return done(Received{std::move(*bytes), false, false});
            const bool ended = bytes.error().code == TlsConnection::kPeerClosedCode;
            done(Received{{}, ended, !ended});
        });
    }
    std::optional<uint16_t> localPort() const override {
        auto addresses = connection_->socketAddresses();
        if (!addresses) return std::nullopt;
        return addresses->localPort;
    }
    bool movesNow() const override { return true; }
    MovedNow readNow(char* into, size_t maximum) override { return converted(connection_->readNow(into, maximum)); }
    MovedNow writeNow(const char* from, size_t length) override { return converted(connection_->writeNow(from, length)); }
    void whenReady(bool reading, std::function<void(bool)> done) override {
        connection_->whenReady(reading, std::move(done));
    }

private:
    static MovedNow converted(TlsConnection::MovedNow moved) {
        switch (moved.status) {
            case TlsConnection::Now::moved: return {Now::moved, moved.count};
            case TlsConnection::Now::wouldBlock: return {Now::wouldBlock, 0};
            case TlsConnection::Now::ended: return {Now::ended, 0};
            case TlsConnection::Now::failed: return {Now::failed, 0};
        }
        return {};
    }

    SerialQueue& queue_;
    std::shared_ptr<TlsConnection> connection_;
};

// A plain TCP connection on the loopback interface: one this side dials, or one a listener accepted.
class LoopbackConnection final : public RelayConnection, public std::enable_shared_from_this<LoopbackConnection> {
public:
    LoopbackConnection(SerialQueue& queue, uint16_t port) : socket_(strandOf(queue)), port_(port) {}
    explicit LoopbackConnection(tcp::socket socket) : socket_(std::move(socket)), accepted_(true) {
        state_ = State::ready;
        std::error_code ignored;
        socket_.set_option(tcp::no_delay(true), ignored);
    }

    void setStateHandler(StateHandler handler) override { handler_ = std::move(handler); }
    void start() override {
        if (accepted_ || started_) return;
        started_ = true;
        enter(State::preparing);
        socket_.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_),
                              [self = shared_from_this()](const std::error_code& ec) {
                                  if (self->state_ != State::preparing) return;
                                  std::error_code ignored;
                                  if (!ec) self->socket_.set_option(tcp::no_delay(true), ignored);
                                  self->enter(ec ? State::failed : State::ready);
                              });
    }
    void cancel() override {
        std::error_code ignored;
        socket_.close(ignored);
        if (state_ != State::failed) enter(State::cancelled);
    }
    void send(std::string bytes, std::function<void(bool)> done) override {
        auto buffer = std::make_shared<std::string>(std::move(bytes));
        writes_.push_back({buffer, std::move(done)});
        if (writes_.size() == 1) writeNext();
    }
    void receive(size_t maximum, std::function<void(Received)> done) override {
        auto buffer = std::make_shared<std::string>(maximum, '\0');
        socket_.async_read_some(asio::buffer(*buffer), [self = shared_from_this(), buffer, done = std::move(done)](
                                                           const std::error_code& ec, size_t count) {
            buffer->resize(count);
            const bool ended = ec == asio::error::eof;
            done(Received{std::move(*buffer), ended, ec && !ended});
        });
    }
    std::optional<uint16_t> localPort() const override {
        std::error_code ec;
        auto local = socket_.local_endpoint(ec);
        if (ec) return std::nullopt;
        return local.port();
    }
    bool movesNow() const override { return true; }
    MovedNow readNow(char* into, size_t maximum) override {
        std::error_code ec;
        if (!socket_.is_open()) return {Now::failed, 0};
        socket_.non_blocking(true, ec);
        const size_t count = ec ? 0 : socket_.read_some(asio::buffer(into, maximum), ec);
        if (!ec) return {Now::moved, count};
        if (ec == asio::error::would_block || ec == asio::error::try_again) return {Now::wouldBlock, 0};
        return {ec == asio::error::eof ? Now::ended : Now::failed, 0};
    }
    MovedNow writeNow(const char* from, size_t length) override {
        std::error_code ec;
        if (!socket_.is_open()) return {Now::failed, 0};
        if (length == 0) return {Now::moved, 0};
        socket_.non_blocking(true, ec);
        const size_t count = ec ? 0 : socket_.write_some(asio::buffer(from, length), ec);
        if (!ec) return {Now::moved, count};
        if (ec == asio::error::would_block || ec == asio::error::try_again) return {Now::wouldBlock, 0};
        return {Now::failed, 0};
    }
    void whenReady(bool reading, std::function<void(bool)> done) override {
        socket_.async_wait(reading ? tcp::socket::wait_read : tcp::socket::wait_write,
                           [self = shared_from_this(), done = std::move(done)](const std::error_code& ec) {
                               done(!ec && self->socket_.is_open());
                           });
    }

private:
    struct Write {
        std::shared_ptr<std::string> bytes;
        std::function<void(bool)> done;
    };
    void writeNext() {
        asio::async_write(socket_, asio::buffer(*writes_.front().bytes),
                          [self = shared_from_this()](const std::error_code& ec, size_t) {
                              auto write = std::move(self->writes_.front());
                              self->writes_.pop_front();
                              if (!self->writes_.empty()) self->writeNext();
                              if (write.done) write.done(!ec);
                          });
    }
    void enter(State next) {
        if (state_ == State::cancelled || state_ == State::failed) return;
        state_ = next;
        if (auto handler = handler_) handler(next);
    }

    tcp::socket socket_;
    uint16_t port_ = 0;
    bool accepted_ = false;
    bool started_ = false;
    State state_ = State::preparing;
    StateHandler handler_;
    std::deque<Write> writes_;
};

class LoopbackListener final : public RelayListener, public std::enable_shared_from_this<LoopbackListener> {
public:
    explicit LoopbackListener(SerialQueue& queue) : queue_(queue), acceptor_(strandOf(queue)) {}

    void setStateHandler(std::function<void(State)> handler) override { stateHandler_ = std::move(handler); }
    void setConnectionHandler(std::function<void(std::shared_ptr<RelayConnection>, uint16_t)> handler) override {
        connectionHandler_ = std::move(handler);
    }
    void start() override {
        std::error_code ec;
        tcp::endpoint where(asio::ip::address_v4::loopback(), 0);
        acceptor_.open(where.protocol(), ec);
        if (!ec) acceptor_.bind(where, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        asio::post(strandOf(queue_), [self = shared_from_this(), failed = bool(ec)] {
            if (self->cancelled_) return;
            if (auto handler = self->stateHandler_) handler(failed ? State::failed : State::ready);
            if (!failed) self->acceptNext();
        });
    }
    void cancel() override {
        cancelled_ = true;
        std::error_code ignored;
        acceptor_.close(ignored);
        stateHandler_ = nullptr;
        connectionHandler_ = nullptr;
    }
    std::optional<uint16_t> port() const override {
        std::error_code ec;
        auto local = acceptor_.local_endpoint(ec);
        if (ec) return std::nullopt;
        return local.port();
    }

private:
    void acceptNext() {
        acceptor_.async_accept(strandOf(queue_), [self = shared_from_this()](const std::error_code& ec, tcp::socket socket) {
            if (self->cancelled_) return;
            if (ec) {
                if (auto handler = self->stateHandler_) handler(State::failed);
                return;
            }
            std::error_code peerError;
            const auto peer = socket.remote_endpoint(peerError);
            auto connection = std::make_shared<LoopbackConnection>(std::move(socket));
            if (auto handler = self->connectionHandler_; handler && !peerError) {
                handler(connection, peer.port());
            } else {
                connection->cancel();
            }
            if (!self->cancelled_) self->acceptNext();
        });
    }

    SerialQueue& queue_;
    tcp::acceptor acceptor_;
    std::function<void(State)> stateHandler_;
    std::function<void(std::shared_ptr<RelayConnection>, uint16_t)> connectionHandler_;
    bool cancelled_ = false;
};

class TlsRelayNetwork final : public RelayNetwork {
public:
    TlsRelayNetwork(SerialQueue& queue, RelayConfiguration configuration, std::shared_ptr<TlsContext> context)
        : queue_(queue), configuration_(std::move(configuration)), context_(std::move(context)) {}

    std::shared_ptr<RelayConnection> relayConnection() override {
        auto connection = TlsConnection::dial(queue_, ConnectionEndpoint::hostPort(configuration_.host, configuration_.port), context_);
        if (!connection) return nullptr;
        return std::make_shared<RelayTlsConnection>(queue_, std::move(connection));
    }
    std::shared_ptr<RelayConnection> loopbackConnection(uint16_t port) override {
        return std::make_shared<LoopbackConnection>(queue_, port);
    }
    std::shared_ptr<RelayListener> loopbackListener() override { return std::make_shared<LoopbackListener>(queue_); }

private:
    SerialQueue& queue_;
    RelayConfiguration configuration_;
    std::shared_ptr<TlsContext> context_;
};

}  // namespace

std::shared_ptr<RelayNetwork> makeRelayNetworkTls(SerialQueue& queue, const RelayConfiguration& configuration,
                                                  std::shared_ptr<const TlsIdentity> identity) {
    auto context = TlsContext::forRelay(SendableSecIdentity{std::move(identity)}, configuration.host,
                                        configuration.pinnedServerKeySHA256);
    if (!context) return nullptr;
    return std::make_shared<TlsRelayNetwork>(queue, configuration, *context);
}

}  // namespace velkora
