#pragma once
// The invitation every device session carries: who started it, whether a person or the program did,
// which display mode it asks for, and whether it waits for this computer's user. A restarted session
// carries its invitation on as a continuation, so the device is not asked again.
#include <string>

namespace velkora {

enum class SessionRole { sender, receiver };
enum class SessionInvitationIntent { manual, automatic };
enum class InvitationDisplayMode { mirror, extend };

struct SessionInvitation {
    std::string id;
    SessionRole initiator = SessionRole::sender;
    SessionInvitationIntent intent = SessionInvitationIntent::automatic;
    InvitationDisplayMode mode = InvitationDisplayMode::extend;
    bool awaitingSenderApproval = false;

    // A new invitation with a fresh random identifier.
    static SessionInvitation fresh(SessionRole initiator, SessionInvitationIntent intent);
};

struct SessionContinuation {
    SessionInvitation invitation;
    bool needsSenderApproval = false;
};

}  // namespace velkora
