#pragma once
// The I/O side of a TlsConnection; included only by the TLS sources. OpenSSL reads straight from the
// non-blocking socket and asio only reports readiness, so one wake-up reads as many records as have
// arrived. Once the handshake is done, records are encrypted into `outbound` and go to the socket in
// large writes, so the peer wakes once per frame rather than once per record.
#include <openssl/ssl.h>

#include <asio.hpp>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "foundation/AsioQueue.h"
#include "transport/tls/TlsConnection.h"

namespace velkora {

struct TlsConnection::Impl {
    Impl(Strand strand, std::shared_ptr<TlsContext> context, bool server);
    ~Impl();

    // Moves to `next` and tells the handler, unless the connection already ended.
    void enter(State next, std::optional<Failure> failure = std::nullopt);
    // Ends the connection with `failure`: pending sends and receives end with its description.
    // Ends the connection; pending reads fail with `readCode` when given, else with the failure's errno.
    void fail(Failure failure, std::optional<int> readCode = std::nullopt);
    void close();
    bool ended() const {
        State s = state.load();
        return s == State::failed || s == State::cancelled;
    }
    // Runs what waits for the socket to close, once the connection ended and is not draining.
    void releaseClosedWaiters();

    struct PendingWrite {
        std::string bytes;
        size_t offset = 0;
        SendCompletion completion;
    };
    struct PendingRead {
        std::string bytes;
        size_t filled = 0;
        ReceiveCompletion completion;
        size_t minimum = 0;  // completes once this many bytes are there (the whole buffer for exact reads)
    };

    Strand strand;
    std::shared_ptr<TlsContext> context;
    bool server;
    ConnectionEndpoint endpoint;
    int boundSocket = -1;  // a socket already bound to its source address, connected from there
    size_t unsentLimit = 0;  // TCP_NOTSENT_LOWAT for the socket; 0: the system's
    // Applies `unsentLimit` to the open socket.
    void applyUnsentLimit();
    asio::ip::tcp::socket socket;
    asio::ip::tcp::resolver resolver;
    SSL* ssl = nullptr;
    std::atomic<State> state{State::setup};
    StateHandler handler;
    std::deque<PendingWrite> writes;
    std::deque<PendingRead> reads;
    std::string outbound;  // encrypted bytes not yet accepted by the socket
    size_t outboundSent = 0;
    bool readerWaiting = false;  // a readiness wait for the receive side is outstanding
    bool writerWaiting = false;  // a readiness wait for the send side is outstanding
    char peeked = 0;             // where a wait for reading peeks its byte (never read)
    bool peerFinished = false;   // the peer closed its side cleanly (close_notify)
    std::atomic<bool> closing{false};  // a graceful close began: no new sends
    bool notifySent = false;     // close_notify is in `outbound` (a second SSL_shutdown would read)
    bool draining = false;       // ended, its socket still open, reading until the peer's end
    asio::steady_timer closeLimit;  // how long a graceful close may take
    std::vector<std::function<void()>> closedWaiters;
    mutable std::mutex peerKeyMutex;
    std::optional<std::string> peerKey;
    std::optional<SocketAddresses> addresses;  // under peerKeyMutex
};

}  // namespace velkora
