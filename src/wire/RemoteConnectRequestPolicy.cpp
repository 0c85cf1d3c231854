#include "wire/RemoteConnectRequestPolicy.h"

#include <nlohmann/json.hpp>

#include "wire/ControlMessageParse.h"

namespace velkora {

std::string RemoteConnectRequestPolicy::encode(SessionInvitationIntent intent) {
    nlohmann::ordered_json body;
    body["type"] = "remoteConnectRequest";
    body["intent"] = rawValue(intent);
    const std::string json = body.dump();
    const uint32_t length = uint32_t(json.size());
    std::string frame{char(length >> 24), char(length >> 16 & 0xff), char(length >> 8 & 0xff), char(length & 0xff)};
    return frame + json;
}

SessionInvitationIntent RemoteConnectRequestPolicy::decode(const std::optional<std::string_view>& frame) {
    constexpr auto automatic = SessionInvitationIntent::automatic;
    if (!frame || frame->size() < 5 || frame->size() > 4 + kMaxBodyBytes) return automatic;
    const auto* bytes = reinterpret_cast<const unsigned char*>(frame->data());
    uint32_t length = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    if (length == 0 || length != frame->size() - 4) return automatic;
    const auto parsed = wire::parseControlMessage(frame->substr(4));
    if (!parsed || !parsed->is_object()) return automatic;
    const nlohmann::json& body = *parsed;
    auto type = body.find("type");
    auto intent = body.find("intent");
    if (type == body.end() || intent == body.end() || *type != "remoteConnectRequest" ||
        *intent != rawValue(SessionInvitationIntent::manual))
        return automatic;
    return SessionInvitationIntent::manual;
}

}  // namespace velkora
