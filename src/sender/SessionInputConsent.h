#pragma once
// The input permission as a device is told it, and what the owner allows a device on the lock screen.
#include <cstdint>
#include <string_view>

#include "platform/LockScreenAdmission.h"

namespace velkora {

enum class SessionInputWireState : uint8_t { off, requesting, allowed, notAllowed, requestsDisabled };

constexpr std::string_view rawValue(SessionInputWireState state) {
    switch (state) {
        case SessionInputWireState::off: return "off";
        case SessionInputWireState::requesting: return "requesting";
        case SessionInputWireState::allowed: return "allowed";
        case SessionInputWireState::notAllowed: return "notAllowed";
        case SessionInputWireState::requestsDisabled: return "requestsDisabled";
    }
    return "off";
}

// Set by the session's owner: the device's input-request policy, whether it may control the lock screen,
// and whether a grant hand-off from before the lock matched.
struct LockScreenPermit {
    PeerInputRequestPolicy policy = PeerInputRequestPolicy::neverAllow;
    bool allowed = false;
    bool handoff = false;
};

}  // namespace velkora
