#pragma once
// The capture start of each mode, as a session's start-up hands an admitted connection to it. Each runs
// `done` once on the sender queue; a start that became stale ends with a cancellation.
#include <cstdint>
#include <functional>

#include "foundation/Result.h"
#include "sender/handshake/HelloWait.h"

namespace velkora {

class CaptureModeStarts {
public:
    using Done = std::function<void(Status)>;
    virtual ~CaptureModeStarts() = default;
    // Mirror: with `checkUsableDisplay`, a computer without a usable physical display goes through the
    // readiness wait and the mirror-unavailable offer instead of a direct start.
    virtual void startMirror(const ApplicationReadySession& session, uint64_t generation, bool checkUsableDisplay,
                             Done done) = 0;
    virtual void startExtend(const ApplicationReadySession& session, uint64_t generation, Done done) = 0;
    virtual void startWindow(const ApplicationReadySession& session, uint64_t generation, Done done) = 0;
};

}  // namespace velkora
