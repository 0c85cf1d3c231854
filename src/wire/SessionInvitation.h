#pragma once
// The session invitation a sender sends after a verified hello, the device's answer to it and the
// progress of the admission as the owner sees it.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velkora {

enum class SessionInvitationResult : uint8_t { accepted, pending, declined, blocked, cancelled };
std::string_view rawValue(SessionInvitationResult result);

enum class SessionRole : uint8_t { sender, receiver };
enum class SessionInvitationIntent : uint8_t { manual, automatic };
enum class InvitationDisplayMode : uint8_t { mirror, extend };
// "manual" or "automatic", as the wire writes an intent.
std::string_view rawValue(SessionInvitationIntent intent);

// Who started a session, whether a person or the program did, which display mode it asks for, and
// whether it waits for this computer's user.
struct SessionInvitation {
    std::string id;
    SessionRole initiator = SessionRole::sender;
    SessionInvitationIntent intent = SessionInvitationIntent::automatic;
    InvitationDisplayMode mode = InvitationDisplayMode::extend;
    bool awaitingSenderApproval = false;

    // A new invitation with a fresh random identifier.
    static SessionInvitation fresh(SessionRole initiator, SessionInvitationIntent intent);
};

// {"type":"sessionInvite","id":...,"initiator":...,"intent":...,"mode":...,"awaitingSender":...}
nlohmann::ordered_json makeSessionInviteMessage(const SessionInvitation& invitation, bool extendMode,
                                                bool awaitingSender);

struct SessionInviteResponse {
    std::string id;
    SessionInvitationResult result = SessionInvitationResult::declined;
};
// "type" "sessionInviteResponse", a string "id" and one of the five result names; nothing otherwise.
std::optional<SessionInviteResponse> parseSessionInviteResponse(const nlohmann::json& message);

struct SessionInvitationProgress {
    enum class Kind : uint8_t { refused, waitingForReceiver, waitingForSender, admitted };
    Kind kind = Kind::waitingForReceiver;
    SessionInvitationResult refusal = SessionInvitationResult::declined;  // for `refused`
    bool operator==(const SessionInvitationProgress& other) const {
        return kind == other.kind && (kind != Kind::refused || refusal == other.refusal);
    }
};

}  // namespace velkora
