#pragma once
// The session's frame admission state that the encoder paths reset: the frame-rate limiter and the frame
// held back for a retry.
#include <optional>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "sender/PixelBuffer.h"

namespace velkora {

struct FrameRateLimiter {
    int fps = 60;
    std::optional<Instant> nextDeadline;
};

struct FrameAdmission {
    FrameRateLimiter limiter;
    std::optional<Instant> retryAt;
    std::optional<PixelBuffer> heldFrame;
    Timer heldFrameTimer;

    // Forgets the held frame, its retry time and its timer.
    void dropHeldFrame() {
        retryAt.reset();
        heldFrame.reset();
        if (heldFrameTimer) heldFrameTimer->cancel();
        heldFrameTimer.reset();
    }
};

}  // namespace velkora
