/*
 * Compares each picture's counter with the last one read and sorts the result into one outcome and
 * the tally. A new ID or a discontinuity becomes the next point of comparison; a repeat or an
 * unreadable picture leaves it in place. Pictures must be recorded in order, since each outcome
 * rests on the state the earlier calls left.
 */
#include "perflab/PerformanceLabFrameIDTracker.h"

#include <algorithm>

namespace velkora {

nlohmann::ordered_json PerformanceLabFrameIDTally::toJSON() const {
    return {{"read", read},         {"unique", unique},         {"duplicate", duplicate},
            {"skipped", skipped},   {"unreadable", unreadable}, {"discontinuities", discontinuities}};
}

PerformanceLabFrameIDTracker::Outcome PerformanceLabFrameIDTracker::record(
    const std::optional<PerformanceLabFrameIDReading>& reading, double nowMs) {
    using Kind = Outcome::Kind;
    if (!reading) {
        ++tally.unreadable;
        if (lastCounter) ++unreadSinceLastRead;
        return {Kind::unreadable, 0, std::nullopt};
    }
    ++tally.read;
    const int64_t unread = unreadSinceLastRead;
    unreadSinceLastRead = 0;
    const uint32_t f = reading->frameID % PerformanceLabFrameIDCode::kCounterModulus;
    if (!lastCounter) {
        lastCounter = f;
        lastUniqueMs = nowMs;
        ++tally.unique;
        return {Kind::first, 0, std::nullopt};
    }
    const uint32_t delta = (f - *lastCounter) % PerformanceLabFrameIDCode::kCounterModulus;
    if (delta == 0) {
        // The time of the last new ID stays, so the next interval runs from the first sight of
        // this ID.
        ++tally.duplicate;
        return {Kind::duplicate, 0, std::nullopt};
    }
    // A delta of 5 with 2 unread pictures between gives 5 - 1 - 2 = 2 skipped. Half the modulus or
    // more counts as a restart.
    if (delta < PerformanceLabFrameIDCode::kCounterModulus / 2) {
        // Unread pictures in between may have carried some of the missing IDs: only the rest count.
        const int64_t skipped = std::max<int64_t>(int64_t(delta) - 1 - unread, 0);
        ++tally.unique;
        tally.skipped += skipped;
        std::optional<double> interval;
        if (lastUniqueMs) interval = nowMs - *lastUniqueMs;
        lastCounter = f;
        lastUniqueMs = nowMs;
        return {Kind::unique, skipped, interval};
    }
    ++tally.discontinuities;
    lastCounter = f;
    lastUniqueMs = nowMs;
    return {Kind::discontinuity, 0, std::nullopt};
}

void PerformanceLabFrameIDTracker::forgetSequence() {
    lastCounter.reset();
    lastUniqueMs.reset();
    unreadSinceLastRead = 0;
}

}  // namespace velkora
