#pragma once
// The invitation every device session carries (the sender session's own type). A restarted session
// carries its invitation on as a continuation, so the device is not asked again.
#include "sender/SessionInvitation.h"

namespace velkora {

struct SessionContinuation {
    SessionInvitation invitation;
    bool needsSenderApproval = false;
};

}  // namespace velkora
