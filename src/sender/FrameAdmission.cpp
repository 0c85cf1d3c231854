#include "sender/FrameAdmission.h"

#include <algorithm>

namespace velkora {

FrameAdmission::Decision FrameAdmission::offer(double now) {
    const double p = limiter.period();
    if (!limiter.nextDeadline) {
        limiter.nextDeadline = now + p;
        retryAt.reset();
        return Admit{};
    }
    // A frame a little before its deadline is the frame of that period (capture clocks jitter by a
    // millisecond or two); the schedule still advances from the deadline, so the average rate holds.
    if (now >= *limiter.nextDeadline - p * kDeadlineTolerance) {
        const double late = now - *limiter.nextDeadline;
        // More than a whole period late: the schedule starts again from now.
        limiter.nextDeadline = late > p ? now + p : *limiter.nextDeadline + p;
        retryAt.reset();
        return Admit{};
    }
    if (retryAt) return Coalesce{};
    // The retry comes at the deadline, where it is admitted with the newest pixels.
    retryAt = *limiter.nextDeadline;
    return Hold{*retryAt};
}

FrameAdmission::Decision FrameAdmission::holdForEncoder(double now) {
    if (retryAt) return Coalesce{};
    const double base = limiter.nextDeadline.value_or(now);
    retryAt = std::max(now, base) + limiter.period();
    return Hold{*retryAt};
}

}  // namespace velkora
