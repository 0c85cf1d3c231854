#pragma once
// The connection a sender session reads the receiver's control frames from: a 4-byte big-endian length,
// then that many bytes of JSON. One read is outstanding at a time; completions run on the sender queue.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/network/NetworkError.h"

namespace velkora {

struct ControlReceiveOutcome {
    std::optional<std::string> content;  // what arrived; none at the end of the stream
    bool isComplete = false;             // the peer ended the stream
    std::optional<NetworkError> error;
};

class ControlFrameSource {
public:
    virtual ~ControlFrameSource() = default;
    // Reads exactly `count` bytes, or fewer when the stream ends first, or fails.
    virtual void receive(size_t count, std::function<void(ControlReceiveOutcome)> completion) = 0;
    // The connection the transport controller knows, compared by identity.
    virtual const void* connectionIdentity() const { return this; }
};

}  // namespace velkora
