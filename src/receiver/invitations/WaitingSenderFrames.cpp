/*
 * Peeks at a waiting connection's buffered bytes without consuming them: frames are cut out,
 * parsed as control messages, then searched for an invitation and, failing that, a welcome.
 * Nothing is remembered between calls, so each call starts again at the first byte of the buffer.
 */
#include "receiver/invitations/WaitingSenderFrames.h"

#include <nlohmann/json.hpp>

#include "wire/ControlMessageParse.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {
namespace {

constexpr size_t kMaxInspectedPayload = 32'767;
constexpr int64_t kLastProtocolWithoutInvitations = 20;

}  // namespace

std::vector<std::string> extractJSONFrames(std::string_view buffer) {
    std::vector<std::string> frames;
    size_t offset = 0;
    // The subtraction cannot wrap, because offset only advances past complete frames. With 10
    // bytes and a first length of 2, offset becomes 6; a second length of 3 then finds 0 payload
    // bytes and ends the walk.
    while (buffer.size() - offset >= 4) {
        const uint64_t length = readFrameLength(buffer.substr(offset));
        if (buffer.size() - offset - 4 < length) break;
        std::string_view payload = buffer.substr(offset + 4, size_t(length));
        // The length verdict comes first because front() needs a non-empty payload. A payload that
        // fails is still stepped over in full, keeping later frames aligned.
        if (checkFrameLength(uint32_t(length), kMaxInspectedPayload) == FrameLengthVerdict::accepted && payload.front() == '{' &&
            payload.find('\0') == std::string_view::npos)
            frames.emplace_back(payload);
        offset += 4 + size_t(length);
    }
    return frames;
}

WaitingSenderFinding examineWaitingSender(std::string_view buffer) {
    std::vector<nlohmann::json> messages;
    for (const auto& frame : extractJSONFrames(buffer)) {
        auto message = wire::parseControlMessage(std::string_view(frame));
        if (!message || !message->is_object()) continue;
        messages.push_back(std::move(*message));
    }
    // A separate pass, so an invitation wins even when it follows an old sender's welcome.
    for (const auto& message : messages) {
        auto type = message.find("type");
        if (type != message.end() && type->is_string() && *type == "sessionInvite") return WaitingSenderFinding::invitation;
    }
    for (const auto& message : messages) {
        auto type = message.find("type");
        if (type == message.end() || !type->is_string() || *type != "welcome") continue;
        auto version = message.find("pv");
        if (version == message.end()) return WaitingSenderFinding::nothingYet;
        // Unsigned is tested first since is_number_integer() is also true for it; a huge value
        // read as int64_t could turn negative and pass as old. A "pv" of 20 is old, 21 or 20.0 is
        // not.
        const bool old = version->is_number_unsigned()  ? version->get<uint64_t>() <= uint64_t(kLastProtocolWithoutInvitations)
                         : version->is_number_integer() ? version->get<int64_t>() <= kLastProtocolWithoutInvitations
                                                        : false;
        if (old) return WaitingSenderFinding::oldSender;
        return WaitingSenderFinding::nothingYet;
    }
    return WaitingSenderFinding::nothingYet;
}

}  // namespace velkora
