#pragma once
// One bidirectional QUIC stream. Handlers and completions run on the connection's serial queue; the
// methods may be called from any thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"

namespace velkora::quic {

enum class StreamState { setup, ready, failed, cancelled };
std::string_view nameOf(StreamState state);

class Stream {
public:
    using StateHandler = std::function<void(StreamState, const std::optional<Error>&)>;
    // `data` holds what arrived (possibly nothing); `isComplete` says the peer finished the stream and
    // nothing more will come; an error ends the stream's reading.
    using ReceiveCompletion = std::function<void(std::string data, bool isComplete, std::optional<Error> error)>;
    using SendCompletion = std::function<void(std::optional<Error> error)>;

    virtual ~Stream() = default;
    // The QUIC stream id, or -1 while a stream we open has no id yet.
    virtual int64_t id() const = 0;
    virtual void setStateHandler(StateHandler handler) = 0;
    // Starts delivering states: ready once the stream exists on the connection.
    virtual void start() = 0;
    // Completes once at least `minimum` bytes are there (at most `maximum` are taken), or the peer finished
    // the stream, or the stream failed. One receive at a time.
    virtual void receive(size_t minimum, size_t maximum, ReceiveCompletion completion) = 0;
    // Queues bytes; `finish` ends our side of the stream after them. The completion runs once the bytes
    // have left in packets, or with the error that stopped them.
    virtual void send(std::string bytes, bool finish, SendCompletion completion) = 0;
    // Resets the stream in both directions; the state becomes cancelled.
    virtual void cancel() = 0;
};

}  // namespace velkora::quic
