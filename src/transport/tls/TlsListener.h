#pragma once
// A TLS-over-TCP listener of device-to-device sessions on a serial queue. Each accepted connection must
// complete a TLS 1.3 handshake in which the client presents a certificate whose leaf key the listener's
// context accepts; only then is it handed to `onReady`. Refused handshakes end that connection alone.
// A listener accepts until `stop`, even when its owner lets go of it.
//
// A flood cannot starve a paired peer: accepted connections pass a `PendingConnectionGate` (by default
// at most 32 unfinished, 8 of one source; from 16 on repeat sources are dropped at random, an address that
// keeps its share full is refused for 30 s, and the waits shrink; when full the oldest makes room for a
// newcomer whatever it has sent; no first byte within 2 s or no finished handshake within 10 s ends it),
// and an accept that fails (out of descriptors and the like) is retried after a pause that grows from
// 50 ms to 1 s, so the listener keeps listening without spinning. Refusals are logged through the
// context's throttle.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/Executor.h"
#include "foundation/PendingConnectionGate.h"
#include "foundation/Result.h"
#include "transport/tls/TlsConnection.h"
#include "transport/tls/TlsContext.h"

namespace velkora {

// The gate's budget and wording for connections that have not finished their handshake.
struct TlsListenerPendingPolicy {
    PendingConnectionGate::Limits limits{.total = 32, .perSource = 8, .earlyDropFrom = 16};
    PendingConnectionGate::Lines lines{
        .refused = "SECURITY: TLS handshake refused (too many handshakes in progress)",
        .evicted = "SECURITY: TLS connection closed to make room (the oldest unfinished handshake)",
        .silent = "SECURITY: TLS handshake refused (nothing sent in time)",
        .tooSlow = "SECURITY: TLS handshake refused (not done in time)",
        .penalised = "SECURITY: TLS handshakes of an address refused for 30 s (it kept its share full)",
    };
};

class TlsListener : public std::enable_shared_from_this<TlsListener> {
public:
    static constexpr int kMaxHandshakesInProgress = 32;
    static constexpr Duration kHandshakeDeadline = std::chrono::seconds(10);

    using ReadyHandler = std::function<void(std::shared_ptr<TlsConnection>)>;
    using StateObserver = std::function<void(TlsConnection::State)>;
    // Asked for each connection the gate admitted once it has sent its first byte, before its handshake
    // starts, with the source its peer counts under (`PendingConnectionGate::sourceOf`): an observer of
    // its states from then on, or none to close it at once.
    using AdmitHandler = std::function<StateObserver(const std::shared_ptr<TlsConnection>&, const std::string& source)>;
    using PendingPolicy = TlsListenerPendingPolicy;

    // Binds `address`:`port` (port 0 picks a free one) with SO_REUSEADDR and starts accepting.
    static Result<std::shared_ptr<TlsListener>> listen(SerialQueue& queue, const std::string& address, uint16_t port,
                                                       std::shared_ptr<TlsContext> context, ReadyHandler onReady,
                                                       AdmitHandler admit = {}, PendingPolicy pending = {});
    ~TlsListener();

    uint16_t port() const { return port_; }
    // Stops accepting; connections already handed out stay open.
    void stop();

    struct Impl;
    TlsListener(std::unique_ptr<Impl> impl, uint16_t port);

private:
    void acceptNext();
    void acceptFailed(const std::error_code& error);
    // Admits an accepted connection through the gate, waits for its first byte and then asks `admit`.
    void admitAccepted(const std::shared_ptr<TlsConnection>& connection);
    // On the connection's strand: starts the handshake of a connection that has talked; its ticket goes once
    // the handshake ends.
    void handshake(const std::shared_ptr<TlsConnection>& connection, StateObserver observer,
                   std::shared_ptr<PendingConnectionGate::Ticket> ticket);
    // Holds the queue's strand, not the queue: a listener may outlive the queue object it was made on.
    std::unique_ptr<Impl> impl_;
    uint16_t port_;
};

}  // namespace velkora
