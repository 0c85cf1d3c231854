#pragma once
// The invitation every device session carries (the type both roles speak). A restarted session
// carries its invitation on as a continuation, so the device is not asked again, and with it the control
// the owner allowed for the session.
#include "wire/SessionInvitation.h"

namespace velkora {

struct SessionContinuation {
    SessionInvitation invitation;
    bool needsSenderApproval = false;
    bool controlAllowedForSession = false;  // as the session's record keeps them
    bool controlHeld = false;
};

}  // namespace velkora
