#pragma once
// Everything the receiver says to the sender leaves here: one JSON control message, compact, behind its
// 4-byte big-endian length, as one message on the session connection. Sending never fails towards the
// caller: with no connection, or a message that cannot be written, it is dropped silently; a send error
// is logged. The completion runs exactly once in every case. Callable from any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "receiver/control/SendTargetBox.h"

namespace velkora {

class ReceiverControlSender {
public:
    explicit ReceiverControlSender(std::shared_ptr<SendTargetBox> targets) : targets_(std::move(targets)) {}

    // To `connection`, or to the send target's connection when none is given.
    void send(const nlohmann::ordered_json& message, std::shared_ptr<ReceiverSessionLink> connection = nullptr,
              std::function<void()> completion = {}) const;

    // The frame of one message; none when it cannot be written as JSON (invalid UTF-8 text).
    static std::optional<std::string> frame(const nlohmann::ordered_json& message);

    const std::shared_ptr<SendTargetBox>& targets() const { return targets_; }

private:
    std::shared_ptr<SendTargetBox> targets_;
};

}  // namespace velkora
