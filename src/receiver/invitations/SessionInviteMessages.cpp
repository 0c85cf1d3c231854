/*
 * Turns a sender's invitation from untrusted JSON into a typed value, and an invitation result
 * back into JSON for the reply. Parsing checks each required field in turn and fills the value
 * only once they have all passed, so a caller gets a complete invitation or none. Neither
 * direction keeps state between calls.
 */
#include "receiver/invitations/SessionInviteMessages.h"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"

namespace velkora {
namespace {

constexpr size_t kMaxInvitationIDCharacters = 64;
// Indexed by the numeric value of a SessionInvitationResult, so the order here must stay that of
// its enumerators.
constexpr std::array<const char*, 5> kResultNames{"accepted", "pending", "declined", "blocked", "cancelled"};

// Characters, not bytes: UTF-8 continuation bytes do not start one.
size_t invitationCharacters(std::string_view text) { return graphemeCount(text); }

// The string under `key` when it is one of `first` or `second`: 0 or 1; none otherwise.
std::optional<int> choice(const nlohmann::json& message, const char* key, std::string_view first,
                          std::string_view second) {
    // A missing key, a non-string value and an unknown word all give none. The comparison is
    // exact, so "Sender" does not match "sender".
    auto found = message.find(key);
    if (found == message.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (text == first) return 0;
    if (text == second) return 1;
    return std::nullopt;
}

}  // namespace

std::optional<SessionInvitation> parseSessionInviteMessage(const nlohmann::json& message) {
    if (!message.is_object()) return std::nullopt;
    auto type = message.find("type");
    if (type == message.end() || !type->is_string() || *type != "sessionInvite") return std::nullopt;
    auto id = message.find("id");
    if (id == message.end() || !id->is_string()) return std::nullopt;
    const auto& text = id->get_ref<const std::string&>();
    // The limit counts graphemes, so an accepted id can take more than 64 bytes.
    if (text.empty() || invitationCharacters(text) > kMaxInvitationIDCharacters) return std::nullopt;
    auto initiator = choice(message, "initiator", "sender", "receiver");
    auto intent = choice(message, "intent", "manual", "automatic");
    auto mode = choice(message, "mode", "mirror", "extend");
    if (!initiator || !intent || !mode) return std::nullopt;
    SessionInvitation invitation;
    invitation.id = text;
    invitation.initiator = *initiator == 0 ? SessionRole::sender : SessionRole::receiver;
    invitation.intent = *intent == 0 ? SessionInvitationIntent::manual : SessionInvitationIntent::automatic;
    invitation.mode = *mode == 0 ? InvitationDisplayMode::mirror : InvitationDisplayMode::extend;
    auto awaiting = message.find("awaitingSender");
    // An optional field never rejects the invitation: absent, null or 1 reads as false. The type
    // test must precede get<bool>(), which throws on a non-boolean.
    invitation.awaitingSenderApproval = awaiting != message.end() && awaiting->is_boolean() && awaiting->get<bool>();
    return invitation;
}

nlohmann::ordered_json makeSessionInviteResponseMessage(const std::string& id, SessionInvitationResult result) {
    // The ordered type writes the keys in the order they are set below.
    nlohmann::ordered_json message;
    message["type"] = "sessionInviteResponse";
    message["id"] = id;
    message["result"] = kResultNames[size_t(result)];
    return message;
}

}  // namespace velkora
