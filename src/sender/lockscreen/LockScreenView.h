#pragma once
// The lock-screen view a sender session shows its device, and the gate that tags its frames.
#include <cstdint>
#include <optional>

namespace velkora {

// The lock-screen view the session shows the receiver, if any; its three parts change together.
struct LockScreenViewState {
    bool active = false;
    std::optional<uint64_t> generation;  // the connection generation the view belongs to
    std::optional<int> view;
};

// Frames of the lock screen: tagged from the first key frame captured at or after `since`.
struct LockScreenFrameGate {
    std::optional<int64_t> since;  // wall-clock milliseconds
    bool keyframeSent = false;
};

}  // namespace velkora
