#pragma once
// What a sender session asks of its transport controller: hand a framed payload to the network on a
// channel, whether the connection is ready, and how much a TCP socket may hold unsent. The controller
// lives on the sender queue.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "foundation/Result.h"
#include "transport/framing/TransportChannel.h"

namespace velkora {

class SenderTransportLink {
public:
    using SendCompletion = std::function<void(std::optional<Error>)>;
    virtual ~SenderTransportLink() = default;

    // False when nothing could be handed to the network (no connection, not ready, no stream for the
    // channel); the completion then never runs. Otherwise the completion runs once with the send error.
    virtual bool send(TransportChannel channel, std::string framed, SendCompletion completion) = 0;
    virtual bool connectionReady() const = 0;
    // About one video frame of `bytes`: what a TCP connection's socket may hold unsent.
    virtual void limitUnsentBytes(size_t) {}
};

}  // namespace velkora
