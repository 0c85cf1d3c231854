#pragma once
// The connections a relay client works with, all on its relay queue: TLS links to the relay service,
// plain TCP connections to a loopback port, and loopback listeners. Every handler runs on the queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velkora {

class RelayConnection {
public:
    enum class State { preparing, ready, waiting, failed, cancelled };
    using StateHandler = std::function<void(State)>;
    struct Received {
        std::string bytes;
        bool ended = false;   // the peer closed its side
        bool failed = false;  // the connection failed or was cancelled
    };

    virtual ~RelayConnection() = default;
    // An empty handler removes the current one.
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start() = 0;
    // Closes the connection; twice does nothing.
    virtual void cancel() = 0;
    // One complete send; `done` learns whether it went out.
    virtual void send(std::string bytes, std::function<void(bool sent)> done) = 0;
    // Whatever is there, 1 to `maximum` bytes, or the end or failure.
    virtual void receive(size_t maximum, std::function<void(Received)> done) = 0;
    // The connection's own port once it is up.
    virtual std::optional<uint16_t> localPort() const = 0;
};

class RelayListener {
public:
    enum class State { ready, failed };
    virtual ~RelayListener() = default;
    virtual void setStateHandler(std::function<void(State)> handler) = 0;
    // Each accepted connection, already up, with its source port on 127.0.0.1.
    virtual void setConnectionHandler(std::function<void(std::shared_ptr<RelayConnection>, uint16_t sourcePort)> handler) = 0;
    virtual void start() = 0;
    virtual void cancel() = 0;
    virtual std::optional<uint16_t> port() const = 0;
};

class RelayNetwork {
public:
    virtual ~RelayNetwork() = default;
    // A new, unstarted link connection to the relay service; nothing when none can be made.
    virtual std::shared_ptr<RelayConnection> relayConnection() = 0;
    // A plain TCP connection to 127.0.0.1 at `port`, unstarted.
    virtual std::shared_ptr<RelayConnection> loopbackConnection(uint16_t port) = 0;
    // A plain TCP listener on 127.0.0.1 with any port, unstarted.
    virtual std::shared_ptr<RelayListener> loopbackListener() = 0;
};

}  // namespace velkora
