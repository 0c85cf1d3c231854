#pragma once
// Brings one top-level window of the desktop back into view: shown again when it is minimised, and
// raised. Called on the main actor.
#include <cstdint>

namespace velkora {

class WindowRestorer {
public:
    virtual ~WindowRestorer() = default;
    // False when the request could not be made (no server, no window manager).
    virtual bool restore(uint32_t windowID) = 0;
};

}  // namespace velkora
