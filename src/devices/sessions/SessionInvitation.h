#pragma once
// The invitation every device session carries (the type both roles speak). A restarted session
// carries its invitation on as a continuation, so the device is not asked again.
#include "wire/SessionInvitation.h"

namespace velkora {

struct SessionContinuation {
    SessionInvitation invitation;
    bool needsSenderApproval = false;
};

}  // namespace velkora
