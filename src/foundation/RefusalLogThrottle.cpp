/*
 * Counts refusals in a window that opens with the first refusal after the previous one ran out,
 * all under one mutex.
 */
#include "foundation/RefusalLogThrottle.h"

#include "foundation/Log.h"

namespace velkora {

std::optional<std::string> RefusalLogThrottle::admit(std::string line) {
    std::lock_guard lock(mutex_);
    Instant now = clock_.now();
    if (!windowStart_ || now - *windowStart_ >= window_) {
        windowStart_ = now;
        logged_ = 0;
    }
    if (logged_ >= burst_) {
        ++left_;
        return std::nullopt;
    }
    ++logged_;
    // With a burst of 8, 11 refusals in one window log 8 lines, and the next window's first line
    // reports 3 more.
    if (left_ > 0) line += " (" + std::to_string(left_) + " more since the last report)";
    left_ = 0;
    return line;
}

void RefusalLogThrottle::log(std::string line) {
    if (auto admitted = admit(std::move(line))) velkora::log(*admitted);
}

}  // namespace velkora
