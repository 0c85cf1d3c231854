/*
 * Writes and reads the framed connect request. Decoding starts from the automatic intent and gives
 * manual after the size, length prefix, JSON and both keys have passed, in that order.
 */
#include "wire/RemoteConnectRequestPolicy.h"

#include <nlohmann/json.hpp>

#include "wire/ControlMessageParse.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

std::string RemoteConnectRequestPolicy::encode(SessionInvitationIntent intent) {
    nlohmann::ordered_json body;
    body["type"] = "remoteConnectRequest";
    body["intent"] = rawValue(intent);
    // If framing refuses the body, the result is an empty string, which decode() reads as
    // automatic.
    return makeLengthPrefixedFrameString(body.dump()).value_or(std::string());
}

SessionInvitationIntent RemoteConnectRequestPolicy::decode(const std::optional<std::string_view>& frame) {
    constexpr auto automatic = SessionInvitationIntent::automatic;
    // Comes before the prefix is read, which needs four bytes to be there. The bounds are 4 + 1
    // and 4 + 252 bytes.
    if (!frame || frame->size() < 5 || frame->size() > 4 + kMaxBodyBytes) return automatic;
    const uint32_t length = readFrameLength(*frame);
    // For a 53-byte manual frame the prefix must say 49.
    if (checkFrameLength(length, kMaxBodyBytes) != FrameLengthVerdict::accepted || length != frame->size() - kFrameLengthSize)
        return automatic;
    const auto parsed = wire::parseControlMessage(frame->substr(4));
    if (!parsed || !parsed->is_object()) return automatic;
    const nlohmann::json& body = *parsed;
    auto type = body.find("type");
    auto intent = body.find("intent");
    // Comparing a JSON value of another type with a string gives unequal rather than throwing, so
    // no type check is needed.
    if (type == body.end() || intent == body.end() || *type != "remoteConnectRequest" ||
        *intent != rawValue(SessionInvitationIntent::manual))
        return automatic;
    return SessionInvitationIntent::manual;
}

}  // namespace velkora
