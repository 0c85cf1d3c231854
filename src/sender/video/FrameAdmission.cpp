#include "sender/video/FrameAdmission.h"

#include <algorithm>

namespace velkora {

FrameAdmission::Decision FrameAdmission::offer(double now, bool retry) {
    const double p = limiter.period();
    if (!limiter.nextDeadline) {
        limiter.nextDeadline = now + p;
        retryAt.reset();
        lastArrival = now;
        heldArrival.reset();
        return Admit{};
    }
    // A frame a little before its deadline is the frame of that period (capture clocks jitter by a
    // millisecond or two); the schedule still advances from the deadline, so the average rate holds.
    if (now >= *limiter.nextDeadline - p * kDeadlineTolerance) {
        const double late = now - *limiter.nextDeadline;
        // More than a whole period late: the schedule starts again from now.
        limiter.nextDeadline = late > p ? now + p : *limiter.nextDeadline + p;
        // A frame held only for coming early, yet a whole period or more after the frame before, comes at
        // the stream's rate but at another phase than the schedule: the schedule takes the frames' phase,
        // so that the next ones pass when they come instead of each waiting for most of a period. Frames
        // that come faster than the rate never move it.
        const bool rephase = retry && heldArrival && lastArrival && *heldArrival - *lastArrival >= p;
        if (rephase) limiter.nextDeadline = std::max(*heldArrival + p, now);
        lastArrival = retry && heldArrival ? *heldArrival : now;
        heldArrival.reset();
        retryAt.reset();
        return Admit{};
    }
    if (retryAt) {
        heldArrival.reset();  // a second early frame in the period: not one at the stream's rate
        return Coalesce{};
    }
    // The retry comes at the deadline, where it is admitted with the newest pixels.
    retryAt = *limiter.nextDeadline;
    heldArrival = now;
    return Hold{*retryAt};
}

FrameAdmission::Decision FrameAdmission::holdForEncoder(double now) {
    if (retryAt) return Coalesce{};
    heldArrival.reset();
    heldForEncoder = true;
    const double base = limiter.nextDeadline.value_or(now);
    retryAt = std::max(now, base) + limiter.period();
    return Hold{*retryAt};
}

}  // namespace velkora
