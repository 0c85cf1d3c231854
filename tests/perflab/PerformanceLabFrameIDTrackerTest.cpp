/*
 * Feeds readings with a hand-set clock into a tracker and compares the last outcome and the
 * running tally. A tally lists read, unique, duplicate, skipped, unreadable and discontinuities in
 * that order; an outcome lists its kind, the IDs skipped and the milliseconds since the last new
 * ID.
 */
#include <gtest/gtest.h>

#include "perflab/PerformanceLabFrameIDTracker.h"

namespace velkora {
namespace {

using Kind = PerformanceLabFrameIDTracker::Outcome::Kind;
using Outcome = PerformanceLabFrameIDTracker::Outcome;

TEST(PerformanceLabFrameIDTracker, CountsNewRepeatedSkippedAndRestartedIDs) {
    struct Case {
        const char* name;
        std::vector<std::optional<uint32_t>> readings;  // none: unreadable
        Outcome last;
        PerformanceLabFrameIDTally tally;
    };
    // Skipped IDs are the gap less the unreadable pictures in it, never below zero: 5, none, 9
    // misses 6, 7 and 8, less one is 2. Distances are taken modulo 2^20, so 1048575 to 2 is 3
    // steps, and half the range or more, 524288, counts as a restart.
    const std::vector<Case> cases{
        {"a repeat", {5, 5}, {Kind::duplicate, 0, std::nullopt}, {2, 1, 1, 0, 0, 0}},
        {"an unreadable picture may have carried a missing ID", {5, std::nullopt, 9}, {Kind::unique, 2, 20}, {2, 2, 0, 2, 1, 0}},
        {"the counter wraps at 2^20", {1'048'575, 2}, {Kind::unique, 2, 10}, {2, 2, 0, 2, 0, 0}},
        {"going back is a restart", {100, 50}, {Kind::discontinuity, 0, std::nullopt}, {2, 1, 0, 0, 0, 1}},
        {"a jump of half the range is a restart", {0, 524'288}, {Kind::discontinuity, 0, std::nullopt}, {2, 1, 0, 0, 0, 1}},
        {"just under half the range is not", {0, 524'287}, {Kind::unique, 524'286, 10}, {2, 2, 0, 524'286, 0, 0}},
        {"more unreadable pictures than missing IDs", {5, std::nullopt, std::nullopt, 6}, {Kind::unique, 0, 30}, {2, 2, 0, 0, 2, 0}},
        {"unreadable before the first reading is not held against it", {std::nullopt, 1, 3}, {Kind::unique, 1, 10}, {2, 2, 0, 1, 1, 0}},
        {"after a restart the new ID is the base", {100, 50, 52}, {Kind::unique, 1, 10}, {3, 2, 0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        PerformanceLabFrameIDTracker tracker;
        Outcome last;
        double now = 0;
        for (const auto& id : c.readings) {
            // The clock moves for unreadable pictures too, so an interval spans them: 20 ms in the
            // second case.
            now += 10;
            last = tracker.record(id ? std::optional(PerformanceLabFrameIDReading{*id, 0}) : std::nullopt, now);
        }
        EXPECT_EQ(last, c.last) << c.name;
        EXPECT_EQ(tracker.tally, c.tally) << c.name;
    }
}

TEST(PerformanceLabFrameIDTracker, TheFirstReadingOfASequenceHasNoBaseAndTheSegmentTakesNoPart) {
    PerformanceLabFrameIDTracker tracker;
    EXPECT_EQ(tracker.record(PerformanceLabFrameIDReading{7, 1}, 0), (Outcome{Kind::first, 0, std::nullopt}));
    EXPECT_EQ(tracker.record(PerformanceLabFrameIDReading{7, 2}, 5), (Outcome{Kind::duplicate, 0, std::nullopt}));
    // Drops the base but not the tally. Without it, 3 after 7 would be a discontinuity instead of
    // a first reading, which counts as unique.
    tracker.forgetSequence();
    EXPECT_EQ(tracker.record(PerformanceLabFrameIDReading{3, 0}, 9), (Outcome{Kind::first, 0, std::nullopt}));
    EXPECT_EQ(tracker.tally, (PerformanceLabFrameIDTally{3, 2, 1, 0, 0, 0}));
    // Compared as text, so the order of the keys matters as well, and it is not alphabetical.
    EXPECT_EQ(tracker.tally.toJSON().dump(),
              R"({"read":3,"unique":2,"duplicate":1,"skipped":0,"unreadable":0,"discontinuities":0})");
}

}  // namespace
}  // namespace velkora
