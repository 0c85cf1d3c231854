#pragma once
// One secure connection of a sender session to its receiver, as the session sees it: started once, its
// states reported on the sender queue, read by the control receive loop, cancelled by its owner.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "sender/MacSenderControlReceive.h"
#include "transport/TLSSessionConfig.h"

namespace velkora {

class TlsConnection;
class TlsContext;
class SerialQueue;

class SenderConnection : public ControlFrameSource {
public:
    enum class State : uint8_t { setup, preparing, waiting, ready, failed, cancelled };
    struct Failure {
        std::string description;
        bool tlsError = false;  // the TLS handshake failed: the peer was not the pinned one, or spoke no TLS 1.3
        int posixError = 0;
    };
    using StateHandler = std::function<void(State, const std::optional<Failure>&)>;

    // `handler` runs on the sender queue, once per state.
    virtual void start(StateHandler handler) = 0;
    virtual State state() const = 0;
    virtual void cancel() = 0;
    // False when the connection is not ready; the completion then never runs.
    virtual bool send(std::string bytes, std::function<void(std::optional<std::string> error)> completion) = 0;
};

std::string_view describe(SenderConnection::State state);

// TLS over TCP to `endpoint` with `context`, carried on `io` (the sender queue itself in the program);
// states and reads are delivered on `senderQueue`.
std::shared_ptr<SenderConnection> makeTlsSenderConnection(std::shared_ptr<Scheduler> senderQueue, std::shared_ptr<SerialQueue> io,
                                                          NetworkEndpoint endpoint, std::shared_ptr<TlsContext> context);

}  // namespace velkora
