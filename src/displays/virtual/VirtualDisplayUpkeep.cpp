/*
 * Decides when failed mode attempts should pause and whether an observed origin calls for a move
 * back, a report or nothing.
 */
#include "displays/virtual/VirtualDisplayUpkeep.h"

namespace velkora {

bool HiDPIEnforcementBackoff::recordFailure(Instant now) {
    ++consecutiveFailures;
    if (consecutiveFailures < kFailuresBeforeBackoff) return false;
    // retryAfter outlasts its own expiry until reset, so a sixth failure renews the wait but
    // returns false.
    const bool starts = !retryAfter.has_value();
    retryAfter = now + kRetryInterval;
    return starts;
}

OriginRestore::Outcome OriginRestore::observe(Instant now, DisplayPoint current) {
    if (target) {
        if (!deadline) deadline = now + kHoldWindow;
        if (now < *deadline) {
            if (!(current == *target)) return Restore{*target};
            lastObserved = current;
            return std::monostate{};
        }
        target.reset();
        // Nothing was recorded before or during the hold, so the present origin becomes the
        // baseline without a report.
        if (!lastObserved) {
            lastObserved = current;
            return std::monostate{};
        }
    }
    if (lastObserved && *lastObserved == current) return std::monostate{};
    lastObserved = current;
    return Report{current};
}

}  // namespace velkora
