#pragma once
// A QUIC server on one UDP port. Connections are handed on only after their TLS handshake completed with
// an accepted peer certificate and the agreed application protocol; handshakes that fail never reach the
// caller. Cancelling the listener stops new connections; those already handed on live on.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "foundation/Result.h"
#include "quic/QuicConnection.h"
#include "quic/QuicTlsSettings.h"

namespace velkora::quic {

struct ListenerSettings {
    TlsSettings tls;
    uint16_t port = 0;                // 0 picks a free port (tests)
    uint64_t maxBidirectionalStreams = 4;
    uint64_t maxUnidirectionalStreams = 0;
    bool interactiveVideo = false;    // mark datagrams for interactive video (DSCP AF41)
};

enum class ListenerState { setup, ready, failed, cancelled };

class Listener {
public:
    using StateHandler = std::function<void(ListenerState, const std::optional<Error>&)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;

    // Loads the identity and binds the UDP port (SO_REUSEADDR is deliberately not set: no other socket,
    // of this process or another, may share the port). Work runs on `queue`.
    static Result<std::shared_ptr<Listener>> make(SerialQueue& queue, ListenerSettings settings);

    virtual ~Listener() = default;
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void setNewConnectionHandler(NewConnectionHandler handler) = 0;
    virtual void start() = 0;
    virtual void cancel() = 0;
    virtual uint16_t port() const = 0;
};

}  // namespace velkora::quic
