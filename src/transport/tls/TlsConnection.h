#pragma once
// One TLS-over-TCP connection between two devices, living on a serial queue: dialled with a sender's
// `TLSSessionConfig`, or accepted by a `TlsListener`. Its state handler runs on the queue and sees each
// state at most once, in order: preparing, then ready, or failed, or cancelled. A refused handshake is
// logged once with the reason, on the side that refused or was refused.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/tls/TlsContext.h"

namespace asio::ip {
class tcp;
template <typename InternetProtocol>
class basic_resolver_results;
}  // namespace asio::ip

namespace velkora {

class TlsConnection : public std::enable_shared_from_this<TlsConnection> {
public:
    enum class State { setup, preparing, ready, failed, cancelled };
    struct Failure {
        std::string description;
        bool tlsError = false;  // the handshake failed (refused peer, protocol version, ...)
        int posixError = 0;     // ECONNREFUSED etc. for TCP failures
        bool dnsError = false;  // the host name could not be resolved
    };
    using StateHandler = std::function<void(State, const std::optional<Failure>&)>;
    using SendCompletion = std::function<void(std::optional<std::string> error)>;
    using ReceiveCompletion = std::function<void(Result<std::string> bytes)>;

    ~TlsConnection();

    // A connection to a host-and-port endpoint; nothing happens until `start`.
    static std::shared_ptr<TlsConnection> dial(SerialQueue& queue, ConnectionEndpoint endpoint,
                                               std::shared_ptr<TlsContext> context);
    // The same from `boundSocket`, an IPv4 TCP socket already bound to its source address (which the
    // connection then owns), to an endpoint whose host is an IPv4 address.
    static std::shared_ptr<TlsConnection> dialFrom(SerialQueue& queue, int boundSocket, ConnectionEndpoint endpoint,
                                                   std::shared_ptr<TlsContext> context);

    void setStateHandler(StateHandler handler);
    void start();
    // Closes the connection at once; the state handler sees `cancelled` unless the connection already
    // ended. A connection closing gracefully closes its socket now.
    void cancel();
    // Ends the connection without losing what is on its way. New sends are refused; those already queued
    // go out, then close_notify and the end of this side's stream; then the state handler sees
    // `cancelled` and pending reads end as for `cancel`. The socket stays open, reading and dropping what
    // the peer still sends, until the peer ends its side or fails, or `limit` after the call: a socket
    // closed with unread bytes resets the connection, and a reset can discard the last bytes sent before
    // the peer reads them. A connection not yet ready is cancelled.
    void closeGracefully(Duration limit);
    // Runs `done` on the queue once the connection has ended and its socket is closed.
    void whenClosed(std::function<void()> done);

    // Queues `bytes` as one message; false when the connection is not ready (the completion never runs).
    bool send(std::string bytes, SendCompletion completion);
    // Keeps the bytes the socket holds unsent to about `bytes` (TCP_NOTSENT_LOWAT): what does not fit
    // waits here, where a send completes only once all of it went to the socket, so that the sends' pace
    // follows what the link delivers and nothing new waits behind a deep queue in the socket. Any thread;
    // applies from the socket's start when called before it.
    void limitUnsentBytes(size_t bytes);
    // Reads exactly `count` bytes. Once the peer has closed its side cleanly, reads end with an error
    // whose code is `kPeerClosedCode` (the end of the stream) and the state stays as it was: one close,
    // one report.
    void receive(size_t count, ReceiveCompletion completion);
    // Reads whatever is there, 1 to `maximum` bytes; the end of the stream as for `receive`.
    void receiveSome(size_t maximum, ReceiveCompletion completion);
    static constexpr int kPeerClosedCode = 0;

    // For a splice that owns a ready connection and runs on its queue, with no send or receive of its
    // own pending: bytes moved at once, without a hop through the queue.
    enum class Now { moved, wouldBlock, ended, failed };
    struct MovedNow {
        Now status = Now::failed;
        size_t count = 0;
    };
    // Decrypts the records that have arrived, up to `maximum` bytes; `ended` once the peer closed its side.
    MovedNow readNow(char* into, size_t maximum);
    // Encrypts all of `length` bytes and hands them to the socket as far as it takes them; `wouldBlock`
    // (nothing taken) while bytes taken before are still waiting. A length of 0 only sends those.
    MovedNow writeNow(const char* from, size_t length);
    // Calls `done` on the queue once the socket can be read (or written), false when the connection ended.
    void whenReady(bool reading, std::function<void(bool ready)> done);

    State state() const;
    // The leaf key the peer presented, in pinned form; nothing before the handshake finished.
    std::optional<std::string> peerCertificate() const;

    // The two ends of the TCP connection (numeric addresses, IPv6 with the scope's interface index);
    // nothing before the TCP connection exists.
    struct SocketAddresses {
        std::string localAddress;
        uint16_t localPort = 0;
        unsigned localScopeIndex = 0;  // IPv6 scope id, 0 when unscoped
        std::string remoteAddress;
        uint16_t remotePort = 0;
        unsigned remoteScopeIndex = 0;
    };
    std::optional<SocketAddresses> socketAddresses() const;

    struct Impl;
    explicit TlsConnection(std::unique_ptr<Impl> impl);

private:
    friend class TlsListener;
    void connectTo(asio::ip::basic_resolver_results<asio::ip::tcp> results);
    void beginTls();
    void driveHandshake();
    void pumpWrites();
    // The queued sends have gone out on a closing connection: close_notify, the end of the stream, then
    // the drain.
    void endSending();
    // Reads and drops what the peer sends until its end, a failure, or too long a run for one turn.
    void drain();
    // The drain is over (or cut short): the socket closes.
    void finishDrain();
    // The body of `cancel`, on the queue.
    void cancelNow();
    // Hands encrypted bytes to the socket; false while some wait (or the connection failed).
    bool flushOutbound();
    void pumpReads();
    // The peer closed its side cleanly: every pending and later read ends with the end of the stream.
    void endReads();
    // Queues a read into a buffer of `size` bytes that completes once `minimum` of them are filled.
    void queueRead(size_t size, size_t minimum, ReceiveCompletion completion);
    // Waits until the socket can be read (or written) again, then resumes the send or receive side.
    void waitFor(bool forReading, bool writer);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velkora
