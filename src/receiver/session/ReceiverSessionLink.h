#pragma once
// The connection of one receiver session as the session side sees it: the TLS-over-TCP connection a
// sender dialled, or the control stream of its QUIC connection. Methods may be called from any thread;
// send completions come on the connection's own queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "transport/ConnectionEndpoint.h"
#include "transport/policy/NetworkPath.h"
#include "transport/framing/QUICApplicationError.h"

namespace velkora {

class QUICReceiverGroup;

class ReceiverSessionLink {
public:
    using SendCompletion = std::function<void(std::optional<std::string> error)>;

    virtual ~ReceiverSessionLink() = default;
    // The handshake is done and the connection has not ended.
    virtual bool isReady() const = 0;
    // Queues one complete message; the completion runs once, with the error when it could not go out.
    virtual void send(std::string bytes, SendCompletion completion) = 0;
    // The path the connection's bytes take now; nothing before the socket exists.
    virtual std::optional<NetworkPath> currentPath() const = 0;
    // The peer's end, when known.
    virtual std::optional<ConnectionEndpoint> endpoint() const = 0;
    // The leaf key the peer presented, in pinned form; nothing when the transport does not tell.
    virtual std::optional<std::string> peerKey() const = 0;
    // Ends the connection at once.
    virtual void cancel() = 0;
    // Ends the connection after what was queued has left (a QUIC group waits for the peer to close it).
    virtual void closeGracefully() { cancel(); }
    // Runs `done` once, from any thread, when a connection that was ended has let go of its socket (a TLS
    // connection ends its side, then reads until the sender ends its own); at once when nothing lingers.
    virtual void whenClosed(std::function<void()> done) { done(); }

    // Reads what is there, 1 to `maximum` bytes, before the connection is handed to the media pipeline.
    // `ended`: the peer ended the stream or the read failed (`error` says why). Any thread.
    using ReceiveCompletion = std::function<void(std::string bytes, bool ended, std::optional<std::string> error)>;
    virtual void receiveSome(size_t maximum, ReceiveCompletion completion) {
        if (completion) completion({}, true, std::string("connection cannot be read"));
    }
    // Ends the connection; the control stream of a QUIC connection closes the whole connection, with
    // `code` when one is given. A TLS connection ends as in `closeGracefully`.
    virtual void close(std::optional<QUICApplicationError> code) {
        (void)code;
        cancel();
    }
    // Runs `handler` once, from any thread, when the connection fails or is cancelled.
    virtual void setEndHandler(std::function<void()> handler) { (void)handler; }
    // True for the control stream of a QUIC connection.
    virtual bool isQUIC() const { return false; }
    // The QUIC connection whose control stream this is, while it lives; nothing for other connections.
    virtual std::shared_ptr<QUICReceiverGroup> quicGroup() const { return nullptr; }
};

}  // namespace velkora
