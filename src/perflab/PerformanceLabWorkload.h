#pragma once
// The test patterns the lab's fixture draws: each workload is a seeded cycle of timed segments, and for any
// time since the fixture started it says which segment shows and how its picture moves. Pure values; the
// catalogue is built once and never changes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/WireEnum.h"

namespace velkora {

enum class PerformanceLabWorkloadID { frameCounter, staticToMotion, scrollingText, highMotion, cursorTarget, idle };
enum class PerformanceLabSegmentKind { counter, still, scrollingText, highMotion, cursorTarget };

template <>
struct WireEnumTraits<PerformanceLabWorkloadID> {
    static constexpr std::array<std::string_view, 6> raw{"frame-counter", "static-to-motion", "scrolling-text",
                                                         "high-motion",   "cursor-target",    "idle"};
};
template <>
struct WireEnumTraits<PerformanceLabSegmentKind> {
    static constexpr std::array<std::string_view, 5> raw{"counter", "still", "scrollingText", "highMotion", "cursorTarget"};
};

// The lab's pseudo-random source (SplitMix64): the pseudo-text and the fixture's high-motion colours.
struct PerformanceLabGenerator {
    uint64_t state;
    uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        return mix(state);
    }
    static uint64_t mix(uint64_t z) {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
};

struct PerformanceLabSegment {
    PerformanceLabSegmentKind kind = PerformanceLabSegmentKind::counter;
    double seconds = 0;
    bool operator==(const PerformanceLabSegment&) const = default;
};

struct PerformanceLabFramePlan {
    int64_t segmentOrdinal = 0;  // counts every segment shown since the fixture started
    PerformanceLabSegmentKind kind = PerformanceLabSegmentKind::counter;
    bool animates = true;           // false only for a still segment, drawn once per segment
    double scrollOffsetPoints = 0;  // scrolling text only
    double targetX = 0.5, targetY = 0.5;  // the cursor target's centre as fractions of the content area
    bool operator==(const PerformanceLabFramePlan&) const = default;
};

struct PerformanceLabWorkload {
    // "DroxLab1", first byte most significant: every built-in workload's seed and the generator's start.
    static constexpr uint64_t labSeed = 0x44726F784C616231ULL;

    PerformanceLabWorkloadID id = PerformanceLabWorkloadID::frameCounter;
    int64_t version = 1;
    uint64_t seed = labSeed;
    std::vector<PerformanceLabSegment> cycle;  // repeats forever; at least one segment

    bool operator==(const PerformanceLabWorkload&) const = default;

    // The six built-in workloads in identifier order.
    static const std::vector<PerformanceLabWorkload>& catalog();
    static const PerformanceLabWorkload& workload(PerformanceLabWorkloadID id);

    // What shows `seconds` after the fixture's first tick (before it, or not a number: at 0). A cycle
    // whose length is not a positive finite number, or a time too far on to count its cycles, shows the
    // first segment as it starts.
    PerformanceLabFramePlan plan(double seconds) const;
    // "<id>@<version>:<kind>/<whole seconds>,..." (the seed takes no part).
    std::string signature() const;
    // `count` lines of `wordsPerLine` pseudo-words, numbered from 0000, from one generator seeded with
    // `labSeed`.
    static std::vector<std::string> makeTextLines(int count, int wordsPerLine);

    nlohmann::ordered_json toJSON() const;
    // None unless every key is present with a value of its kind and the cycle is not empty.
    static std::optional<PerformanceLabWorkload> fromJSON(const nlohmann::json& value);
};

}  // namespace velkora
