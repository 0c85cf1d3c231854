#pragma once
// One QUIC connection (a group of streams). Handlers run on the connection's serial queue; the methods
// may be called from any thread. Ending is explicit: dropping the last reference does not close a live
// connection; `cancel` does.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "quic/QuicStream.h"

namespace velkora::quic {

enum class ConnectionState { setup, ready, failed, cancelled };
std::string_view nameOf(ConnectionState state);

// Where an error of a connection or one of its streams comes from: the socket layer (the code is an
// errno), resolving the host name, the TLS handshake, or the QUIC protocol itself.
enum class ErrorOrigin { system, nameResolution, tls, protocol };
ErrorOrigin originOf(const Error& error);

// The two ends of a connection's UDP socket: numeric addresses (an IPv4 peer of a dual-stack socket as its
// IPv4 address), IPv6 with its scope's interface index (0 when unscoped).
struct SocketAddresses {
    std::string localAddress;
    uint16_t localPort = 0;
    unsigned localScopeIndex = 0;
    std::string remoteAddress;
    uint16_t remotePort = 0;
    unsigned remoteScopeIndex = 0;
};

class Connection {
public:
    using StateHandler = std::function<void(ConnectionState, const std::optional<Error>&)>;
    using NewStreamHandler = std::function<void(std::shared_ptr<Stream>)>;

    virtual ~Connection() = default;
    virtual void setStateHandler(StateHandler handler) = 0;
    // Streams the peer opens, in the order they appear.
    virtual void setNewStreamHandler(NewStreamHandler handler) = 0;
    // Starts delivering states and streams (for a dial: starts the handshake); ready once the handshake
    // has completed and the peer was accepted.
    virtual void start() = 0;
    // Ends the connection without an application reason; the state becomes cancelled. Why this end
    // closes stays in its own log: the peer only sees the connection end.
    virtual void cancel() = 0;
    // A new bidirectional stream of ours; it becomes ready once the peer's stream limit allows it.
    virtual std::shared_ptr<Stream> openStream() = 0;
    // Where the connection's packets leave from and go to; nothing before a dial has resolved its host and
    // opened its socket. A server connection names the listening socket's (possibly wildcard) address.
    virtual std::optional<SocketAddresses> socketAddresses() const { return std::nullopt; }
    // A dialled connection whose peer's port answered that nothing listens there (ICMP port unreachable):
    // the peer's program let go of its socket, or died. Any thread.
    virtual bool peerPortClosed() const { return false; }
};

}  // namespace velkora::quic
