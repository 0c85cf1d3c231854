#pragma once
// Waiting for the program's answers to a device's "files" requests on the sender road.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "LoopbackReceiverPeer.h"
#include "support/ProgramSender.h"

namespace velkora::testing {

// The "files" message that answers a request: the next one after `from` with that op.
inline std::optional<nlohmann::json> awaitFilesReply(ProgramSender& road, const LoopbackReceiverPeer& peer, size_t& from,
                                              const std::string& op) {
    std::optional<nlohmann::json> found;
    road.pump([&] {
        for (auto& message : peer.controlMessagesFrom(from)) {
            ++from;
            if (message.value("type", "") == "files" && message.value("op", "") == op) {
                found = std::move(message);
                return true;
            }
        }
        return false;
    }, std::chrono::seconds(20));
    return found;
}

}  // namespace velkora::testing
