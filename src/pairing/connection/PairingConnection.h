#pragma once
// The byte stream of one pairing attempt. Completions and state reports arrive on the connection's own
// serial context, never inside the call that asked for them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Result.h"

namespace velkora {

class PairingConnection {
public:
    enum class State { setup, preparing, ready, failed, cancelled };
    // `error` is present with `failed` only.
    using StateHandler = std::function<void(State, const std::optional<Error>& error)>;
    using SendCompletion = std::function<void(std::optional<Error> error)>;
    // Between 1 and the requested count of bytes; empty bytes when the peer closed its side.
    using ReceiveCompletion = std::function<void(Result<std::string> bytes)>;

    virtual ~PairingConnection() = default;

    // Replaces the handler; it sees each state at most once, in order.
    virtual void setStateHandler(StateHandler handler) = 0;
    virtual void start() = 0;
    // Closes the connection: pending and later sends and receives fail; the handler sees `cancelled`
    // unless the connection already failed.
    virtual void cancel() = 0;
    // Sends `bytes` as one message, after any message queued before it.
    virtual void send(std::string bytes, SendCompletion completion) = 0;
    // Reads at least one and at most `maximum` bytes.
    virtual void receive(size_t maximum, ReceiveCompletion completion) = 0;
    // The source an accepted connection's peer counts under for admission (`PendingConnectionGate::
    // sourceOf`); empty when there is none to tell.
    virtual std::string peerSource() const { return {}; }
};

}  // namespace velkora
