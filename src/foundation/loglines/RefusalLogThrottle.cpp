#include "foundation/loglines/RefusalLogThrottle.h"

#include "foundation/Log.h"

namespace velkora {

std::optional<std::string> RefusalLogThrottle::admit(std::string line, Refused what) {
    std::lock_guard lock(mutex_);
    Budget& budget = what == Refused::source ? sources_ : connections_;
    Instant now = clock_.now();
    if (!budget.windowStart || now - *budget.windowStart >= window_) {
        budget.windowStart = now;
        budget.logged = 0;
    }
    if (budget.logged >= burst_) {
        ++budget.left;
        return std::nullopt;
    }
    ++budget.logged;
    if (budget.left > 0) line += " (" + std::to_string(budget.left) + " more since the last report)";
    budget.left = 0;
    return line;
}

void RefusalLogThrottle::log(std::string line, Refused what) {
    if (auto admitted = admit(std::move(line), what)) velkora::log(*admitted);
}

}  // namespace velkora
