#pragma once
// The receiver's side of the admission exchange on the control channel: reading a sender's
// {"type":"sessionInvite"} and writing the {"type":"sessionInviteResponse"} that answers it.
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "wire/SessionInvitation.h"

namespace velkora {

// Requires "type" "sessionInvite", an "id" string of 1 to 64 characters, "initiator" "sender" or
// "receiver", "intent" "manual" or "automatic" and "mode" "mirror" or "extend"; the optional
// "awaitingSender" counts only as a Bool. Anything else gives none.
std::optional<SessionInvitation> parseSessionInviteMessage(const nlohmann::json& message);

// Exactly "type", "id" and "result".
nlohmann::ordered_json makeSessionInviteResponseMessage(const std::string& id, SessionInvitationResult result);

}  // namespace velkora
