#pragma once
// Counting the frame IDs read from successive decoded pictures: new ones, repeats, IDs that provably went
// missing between two readings, unreadable pictures and restarts of the counter. A value; the probe keeps
// one under its lock.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "perflab/PerformanceLabFrameIDCode.h"

namespace velkora {

struct PerformanceLabFrameIDTally {
    int64_t read = 0;
    int64_t unique = 0;
    int64_t duplicate = 0;
    int64_t skipped = 0;
    int64_t unreadable = 0;
    int64_t discontinuities = 0;
    bool operator==(const PerformanceLabFrameIDTally&) const = default;
    nlohmann::ordered_json toJSON() const;
};

struct PerformanceLabFrameIDTracker {
    struct Outcome {
        enum class Kind { first, unique, duplicate, discontinuity, unreadable };
        Kind kind = Kind::unreadable;
        int64_t skipped = 0;                // unique only
        std::optional<double> intervalMs;   // unique only: since the previous new ID, when there was one
        bool operator==(const Outcome&) const = default;
    };

    PerformanceLabFrameIDTally tally;
    std::optional<uint32_t> lastCounter;
    std::optional<double> lastUniqueMs;
    int64_t unreadSinceLastRead = 0;  // counted only while there is a last ID

    // One picture: its reading, or none when it could not be read.
    Outcome record(const std::optional<PerformanceLabFrameIDReading>& reading, double nowMs);
    // The next reading starts afresh (`first`); the tally stays.
    void forgetSequence();
};

}  // namespace velkora
