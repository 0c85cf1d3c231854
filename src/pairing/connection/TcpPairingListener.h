#pragma once
// Accepts pairing connections over TCP and hands each one over unstarted, for a responder flow to run,
// once it has sent its first byte (the initiator always speaks first). Until then a connection waits in a
// `PendingConnectionGate`: at most 32 waiting, 4 of one source; from 16 on repeat sources are dropped at
// random and an address that keeps its share full is refused for 30 s; when full the oldest makes room for
// a newcomer; one goes after 2 s (less under load), so idle connections never reach the responders' slots. Accepts until `stop`, or, for a
// caller that wants to hear of it, until the listening socket itself fails (it no longer listens); running
// out of descriptors or memory only pauses accepting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/PendingConnectionGate.h"
#include "foundation/Result.h"
#include "pairing/connection/PairingConnection.h"

namespace velkora {

// The gate's budget and wording for pairing connections that have not sent a byte yet; refusal lines go
// to `sink` (by default the pairing refusals' throttle).
struct PairingListenerPendingPolicy {
    PendingConnectionGate::Limits limits{.total = 32, .perSource = 4, .earlyDropFrom = 16};
    PendingConnectionGate::Lines lines{
        .refused = "pairDebug: too many unauthenticated pairing connections \u2014 closing this one",
        .evicted = "pairDebug: idle pairing connection closed to make room",
        .silent = "pairDebug: pairing connection closed (nothing sent in time)",
        .tooSlow = "pairDebug: pairing connection closed (nothing sent in time)",
        .penalised = "pairDebug: pairing connections of an address refused for 30 s (it kept its share full)",
    };
    PendingConnectionGate::LineSink sink;
};

class TcpPairingListener : public std::enable_shared_from_this<TcpPairingListener> {
public:
    using ConnectionHandler = std::function<void(std::shared_ptr<PairingConnection>)>;
    using FailureHandler = std::function<void(Error)>;
    using PendingPolicy = PairingListenerPendingPolicy;
    struct Impl;

    // Binds `address`:`port` (port 0 picks a free one); the handlers run on the listener's strand. With
    // `onFailure` a failed listening socket ends accepting and is reported once.
    static Result<std::shared_ptr<TcpPairingListener>> listen(const std::string& address, uint16_t port,
                                                              ConnectionHandler onConnection,
                                                              FailureHandler onFailure = {},
                                                              PendingPolicy pending = {});
    ~TcpPairingListener();
    uint16_t port() const { return port_; }
    void stop();

    TcpPairingListener(std::unique_ptr<Impl> impl, uint16_t port);

private:
    void acceptNext();
    // Admits an accepted socket through the gate and hands it over once it has sent a byte.
    void admitAccepted(const std::shared_ptr<class TcpPairingConnection>& connection, const std::string& source);
    std::unique_ptr<Impl> impl_;
    uint16_t port_;
};

}  // namespace velkora
