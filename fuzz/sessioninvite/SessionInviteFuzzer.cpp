// A sender's {"type":"sessionInvite"} as the receiver reads it off its control channel, from any text:
// either none, or an invitation that holds only what the reading promises (an id of 1 to 64 characters as
// a person counts them, so a letter with its combining marks is one; the values the message named), whose
// answer names exactly that id.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "foundation/text/Graphemes.h"
#include "receiver/invitations/SessionInviteMessages.h"

using namespace velkora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;
    const auto invitation = parseSessionInviteMessage(message);
    if (!invitation) return 0;
    if (!message.is_object() || message.value("type", std::string()) != "sessionInvite") std::abort();
    if (invitation->id.empty() || graphemeCount(invitation->id) > 64) std::abort();
    if (!message["id"].is_string() || message["id"].get<std::string>() != invitation->id) std::abort();
    const auto awaiting = message.find("awaitingSender");
    const bool awaitingSender = awaiting != message.end() && awaiting->is_boolean() && awaiting->get<bool>();
    if (invitation->awaitingSenderApproval != awaitingSender) std::abort();

    for (auto result : {SessionInvitationResult::accepted, SessionInvitationResult::declined}) {
        const auto answer = makeSessionInviteResponseMessage(invitation->id, result);
        if (answer.size() != 3 || answer["id"] != invitation->id || answer["type"] != "sessionInviteResponse") std::abort();
    }
    return 0;
}
