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

    // Moving bytes at once, for a splice that owns a ready connection on the queue, with no send or
    // receive pending: what one call did.
    enum class Now { moved, wouldBlock, ended, failed };
    struct MovedNow {
        Now status = Now::failed;
        size_t count = 0;
    };
    // Whether the three calls below work; a connection that says no only has `send` and `receive`.
    virtual bool movesNow() const { return false; }
    // What has arrived, up to `maximum` bytes, without waiting; `ended` once the peer closed its side.
    virtual MovedNow readNow(char*, size_t) { return {}; }
    // Takes some of `length` bytes without waiting; `wouldBlock` while nothing can be taken. A length of
    // 0 sends what earlier calls took and may still hold: `moved` once all of it is out.
    virtual MovedNow writeNow(const char*, size_t) { return {}; }
    // Calls `done` on the queue once the connection can be read (or written) again; false when it ended.
    virtual void whenReady(bool reading, std::function<void(bool ready)> done) { done(false); }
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
