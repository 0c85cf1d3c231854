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
    if (now >= *limiter.nextDeadline) {
        const double late = now - *limiter.nextDeadline;
        // More than a whole period late: the schedule starts again from now.
        limiter.nextDeadline = late > p ? now + p : *limiter.nextDeadline + p;
        retryAt.reset();
        return Admit{};
    }
    if (retryAt) return Coalesce{};
    // One full period after the deadline, so the retry itself is admitted.
    retryAt = *limiter.nextDeadline + p;
    return Hold{*retryAt};
}

FrameAdmission::Decision FrameAdmission::holdForEncoder(double now) {
    if (retryAt) return Coalesce{};
    const double base = limiter.nextDeadline.value_or(now);
    retryAt = std::max(now, base) + limiter.period();
    return Hold{*retryAt};
}

}  // namespace velkora
