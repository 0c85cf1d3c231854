/*
 * Creates invitations, writes them as messages and reads the device's response. The response
 * carries an id and a result; matching that id to an invitation is left to the caller, since
 * nothing here remembers the invitations made.
 */
#include "wire/SessionInvitation.h"

#include <array>
#include <nlohmann/json.hpp>

#include "foundation/text/UUIDText.h"

namespace velkora {
namespace {
// Indexed by SessionInvitationResult in both directions, so the order must follow the enum.
constexpr std::array<std::string_view, 5> kResultNames{"accepted", "pending", "declined", "blocked", "cancelled"};
}

std::string_view rawValue(SessionInvitationResult result) { return kResultNames[size_t(result)]; }

std::string_view rawValue(SessionInvitationIntent intent) {
    return intent == SessionInvitationIntent::manual ? "manual" : "automatic";
}

// `mode` and `awaitingSenderApproval` keep their defaults, extend and false.
SessionInvitation SessionInvitation::fresh(SessionRole initiator, SessionInvitationIntent intent) {
    SessionInvitation invitation;
    invitation.id = randomUUIDText();
    invitation.initiator = initiator;
    invitation.intent = intent;
    return invitation;
}

// The mode and the waiting flag come from the arguments; the invitation's own `mode` and
// `awaitingSenderApproval` are not read.
nlohmann::ordered_json makeSessionInviteMessage(const SessionInvitation& invitation, bool extendMode,
                                                bool awaitingSender) {
    nlohmann::ordered_json message;
    message["type"] = "sessionInvite";
    message["id"] = invitation.id;
    message["initiator"] = invitation.initiator == SessionRole::sender ? "sender" : "receiver";
    message["intent"] = rawValue(invitation.intent);
    message["mode"] = extendMode ? "extend" : "mirror";
    message["awaitingSender"] = awaitingSender;
    return message;
}

std::optional<SessionInviteResponse> parseSessionInviteResponse(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string() || *type != "sessionInviteResponse") return std::nullopt;
    auto id = message.find("id");
    auto result = message.find("result");
    if (id == message.end() || !id->is_string() || result == message.end() || !result->is_string()) return std::nullopt;
    // get_ref throws on a value that is not a string, so the is_string check has to come first.
    const auto& text = result->get_ref<const std::string&>();
    // "blocked" matches at index 3 and becomes SessionInvitationResult::blocked. An unknown name
    // falls through to no response, not to the struct's default of declined.
    for (size_t i = 0; i < kResultNames.size(); ++i)
        if (kResultNames[i] == text) return SessionInviteResponse{id->get<std::string>(), SessionInvitationResult(i)};
    return std::nullopt;
}

}  // namespace velkora
