#pragma once
// The input permission as a device is told it, and what the owner allows a device on the lock screen.
#include <cstdint>
#include <string_view>

#include "wire/WireEnumerations.h"
#include "platform/lock/LockScreenAdmission.h"

namespace velkora {

// Set by the session's owner: the device's input-request policy, whether it may control the lock screen,
// and whether a grant hand-off from before the lock matched.
struct LockScreenPermit {
    PeerInputRequestPolicy policy = PeerInputRequestPolicy::neverAllow;
    bool allowed = false;
    bool handoff = false;
};

}  // namespace velkora
