#pragma once
// The two pieces of state a virtual display's upkeep keeps between passes: the back-off of its HiDPI
// mode selection, and the origin it holds for a while after a move before it reports moves instead.
#include <optional>
#include <variant>

#include "foundation/Clock.h"
#include "platform/displays/DisplayGeometry.h"

namespace velkora {

struct HiDPIEnforcementBackoff {
    static constexpr int kFailuresBeforeBackoff = 5;
    static constexpr Duration kRetryInterval = std::chrono::seconds(30);

    int consecutiveFailures = 0;
    std::optional<Instant> retryAfter;  // none: not backing off

    void reset() { *this = {}; }
    bool isBackingOff(Instant now) const { return retryAfter && now < *retryAfter; }
    // Counts a failure at `now`; from the fifth in a row the next attempt waits 30 s. True only when the
    // back-off starts with this failure.
    bool recordFailure(Instant now);
    bool operator==(const HiDPIEnforcementBackoff&) const = default;
};

struct OriginRestore {
    static constexpr Duration kHoldWindow = std::chrono::seconds(6);

    struct Restore {
        DisplayPoint to;
        bool operator==(const Restore&) const = default;
    };
    struct Report {
        DisplayPoint origin;
        bool operator==(const Report&) const = default;
    };
    using Outcome = std::variant<std::monostate, Restore, Report>;

    std::optional<DisplayPoint> target;  // the origin being held
    std::optional<Instant> deadline;     // end of the hold; starts at the first observation after a new target
    std::optional<DisplayPoint> lastObserved;

    // While a target is held (6 s from the first look), a display found elsewhere is moved back; after
    // that, every change of origin is reported once.
    Outcome observe(Instant now, DisplayPoint current);
    bool operator==(const OriginRestore&) const = default;
};

}  // namespace velkora
