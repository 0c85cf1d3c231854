#include "receiver/control/ReceiverControlSender.h"

#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

std::optional<std::string> ReceiverControlSender::frame(const nlohmann::ordered_json& message) {
    std::string text;
    try {
        text = message.dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    auto framed = makeLengthPrefixedFrame(std::string_view(text));
    if (!framed) return std::nullopt;
    return std::string(framed->begin(), framed->end());
}

void ReceiverControlSender::send(const nlohmann::ordered_json& message, std::shared_ptr<ReceiverSessionLink> connection,
                                 std::function<void()> completion) const {
    if (!connection) connection = targets_->connection();
    auto bytes = connection ? frame(message) : std::nullopt;
    if (!bytes) {
        if (completion) completion();
        return;
    }
    connection->send(std::move(*bytes), [completion = std::move(completion)](std::optional<std::string> error) {
        if (error) log("control send error: " + *error);
        if (completion) completion();
    });
}

}  // namespace velkora
