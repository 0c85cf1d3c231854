/*
 * Checks what a workload shows at a given second, how it is named, the text it generates and how
 * it survives JSON. The plan is computed from the elapsed seconds alone: they select a segment of
 * the repeating cycle, and the segment's kind sets the animation and the scroll offset. No state
 * is carried from one call to the next, so times can be asked for in any order. Seeded text and
 * signatures are compared literally, because a change in either would make runs hard to compare.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "perflab/PerformanceLabWorkload.h"

namespace velkora {
namespace {

using K = PerformanceLabSegmentKind;
using I = PerformanceLabWorkloadID;

TEST(PerformanceLabWorkload, PlansFollowTheCycleAndCountEverySegment) {
    struct Case {
        I workload;
        double seconds;
        int64_t ordinal;
        K kind;
        bool animates;
        double scroll;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The static-to-motion cycle is 4 s + 4 s. At 12.5 s one cycle of two segments is over and 4.5
    // s of the next has passed, which is its second segment: ordinal 2 + 1 = 3. A segment's end
    // belongs to the next one, so 4.0 is already ordinal 1. Negative time and NaN count as the
    // start. Text scrolls 120 points a second from the start of its segment: 61.5 s is 1.5 s into
    // the second, hence 180.
    for (const auto& c : std::vector<Case>{
             {I::staticToMotion, 3.999, 0, K::still, false, 0},
             {I::staticToMotion, 4.0, 1, K::highMotion, true, 0},
             {I::staticToMotion, 8.0, 2, K::still, false, 0},
             {I::staticToMotion, 12.5, 3, K::highMotion, true, 0},
             {I::staticToMotion, -3, 0, K::still, false, 0},
             {I::staticToMotion, nan, 0, K::still, false, 0},
             {I::frameCounter, 125, 2, K::counter, true, 0},
             {I::scrollingText, 61.5, 1, K::scrollingText, true, 180},
             {I::scrollingText, 0.25, 0, K::scrollingText, true, 30},
             {I::idle, 59.9, 0, K::still, false, 0},
             {I::idle, 60, 1, K::still, false, 0},
         }) {
        const auto plan = PerformanceLabWorkload::workload(c.workload).plan(c.seconds);
        SCOPED_TRACE(std::string(rawValue(c.workload)) + " at " + std::to_string(c.seconds));
        EXPECT_EQ(plan.segmentOrdinal, c.ordinal);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.animates, c.animates);
        EXPECT_DOUBLE_EQ(plan.scrollOffsetPoints, c.scroll);
        EXPECT_EQ(plan.targetX, 0.5);
        EXPECT_EQ(plan.targetY, 0.5);
    }
}

TEST(PerformanceLabWorkload, TheCursorTargetGoesRoundEveryFourSecondsOfTotalTime) {
    const auto& workload = PerformanceLabWorkload::workload(I::cursorTarget);
    const auto start = workload.plan(0);
    // With a = 2 * pi * t / 4, x is 0.5 + 0.4 * sin(a) and y is 0.5 + 0.4 * sin(2a + pi / 4). At t
    // = 0 x is centred and y is not.
    EXPECT_DOUBLE_EQ(start.targetX, 0.5);
    EXPECT_DOUBLE_EQ(start.targetY, 0.5 + 0.4 * std::sin(std::numbers::pi / 4));
    // The sine of many whole turns isn't bit for bit the sine of 0, hence the tolerance. The times
    // 60 and 64 also lie in the second segment.
    for (double t : {4.0, 8.0, 60.0, 64.0}) {
        const auto again = workload.plan(t);
        EXPECT_NEAR(again.targetX, start.targetX, 1e-9) << t;
        EXPECT_NEAR(again.targetY, start.targetY, 1e-9) << t;
    }
    // A quarter turn: right-most point, and the second harmonic half way round.
    const auto quarter = workload.plan(1);
    EXPECT_NEAR(quarter.targetX, 0.9, 1e-9);
    EXPECT_NEAR(quarter.targetY, 0.5 + 0.4 * std::sin(std::numbers::pi + std::numbers::pi / 4), 1e-9);
    // The clock is the fixture's, not the segment's: 61 s is a quarter turn too, in the second segment.
    EXPECT_EQ(workload.plan(61).segmentOrdinal, 1);
    EXPECT_NEAR(workload.plan(61).targetX, 0.9, 1e-9);
}

TEST(PerformanceLabWorkload, SignaturesNameIdVersionAndWholeSeconds) {
    const std::vector<std::string> expected{"frame-counter@1:counter/60", "static-to-motion@1:still/4,highMotion/4",
                                            "scrolling-text@1:scrollingText/60", "high-motion@1:highMotion/60",
                                            "cursor-target@1:cursorTarget/60", "idle@1:still/60"};
    ASSERT_EQ(PerformanceLabWorkload::catalog().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(PerformanceLabWorkload::catalog()[i].signature(), expected[i]);
        EXPECT_EQ(PerformanceLabWorkload::catalog()[i].seed, PerformanceLabWorkload::labSeed);
    }
    // Seconds are cut, not rounded: 4.9 is written as 4 and 0.5 as 0.
    PerformanceLabWorkload custom{I::idle, 3, 7, {{K::still, 4.9}, {K::counter, 0.5}}};
    EXPECT_EQ(custom.signature(), "idle@3:still/4,counter/0");
    PerformanceLabWorkload reseeded = custom;
    reseeded.seed = 8;
    // The seed takes part in equality but not in the signature, so equal signatures don't prove
    // equal workloads.
    EXPECT_EQ(reseeded.signature(), custom.signature());
    EXPECT_NE(reseeded, custom);
}

TEST(PerformanceLabWorkload, TextLinesComeFromTheSeededGenerator) {
    const auto lines = PerformanceLabWorkload::makeTextLines(400, 12);
    ASSERT_EQ(lines.size(), 400u);
    // Pins the generator, its word parts and the order in which numbers are drawn; a change to one
    // of them shows up here.
    EXPECT_EQ(lines[0], "0000  Mos lenmosor feex kaduqu dorrium istaldu an ne ve dorneren lorilo quiska;");
    EXPECT_EQ(lines[399].substr(0, 6), "0399  ");
    // One generator for the whole call: the second line goes on from the first.
    EXPECT_NE(lines[1].substr(6), lines[0].substr(6));
    // A call starts again from the seed, and the number of lines asked for doesn't influence the
    // text, so a short call gives the beginning of a long one.
    EXPECT_EQ(PerformanceLabWorkload::makeTextLines(2, 12)[1], lines[1]);
    EXPECT_TRUE(PerformanceLabWorkload::makeTextLines(0, 12).empty());
    const auto bare = PerformanceLabWorkload::makeTextLines(1, 0);
    ASSERT_EQ(bare.size(), 1u);
    // Without words a line is its four-digit number, two spaces and one closing mark: 4 + 2 + 1 =
    // 7.
    ASSERT_EQ(bare[0].size(), 7u);
    EXPECT_EQ(bare[0].substr(0, 6), "0000  ");
    EXPECT_NE(std::string(".,;:?").find(bare[0][6]), std::string::npos);
}

TEST(PerformanceLabWorkload, JSONRoundTripsAndRefusesIncompleteObjects) {
    const auto& workload = PerformanceLabWorkload::workload(I::staticToMotion);
    const auto json = workload.toJSON();
    // The text is compared as written, so the order of the keys counts too. Reading goes by name:
    // the parsed object below has its keys sorted and still gives the same workload.
    EXPECT_EQ(json.dump(), R"({"id":"static-to-motion","version":1,"seed":4932127104392323633,)"
                           R"("cycle":[{"kind":"still","seconds":4.0},{"kind":"highMotion","seconds":4.0}]})");
    EXPECT_EQ(PerformanceLabWorkload::fromJSON(nlohmann::json::parse(json.dump())), workload);
    for (const char* key : {"id", "version", "seed", "cycle"}) {
        auto missing = nlohmann::json::parse(json.dump());
        missing.erase(key);
        EXPECT_FALSE(PerformanceLabWorkload::fromJSON(missing)) << key;
    }
    // One fault in each: an id in the wrong case, a negative seed, an empty cycle, a misspelt kind
    // and a segment without its seconds.
    for (const char* text : {R"({"id":"Idle","version":1,"seed":1,"cycle":[{"kind":"still","seconds":1}]})",
                             R"({"id":"idle","version":1,"seed":-1,"cycle":[{"kind":"still","seconds":1}]})",
                             R"({"id":"idle","version":1,"seed":1,"cycle":[]})",
                             R"({"id":"idle","version":1,"seed":1,"cycle":[{"kind":"stil","seconds":1}]})",
                             R"({"id":"idle","version":1,"seed":1,"cycle":[{"kind":"still"}]})"})
        EXPECT_FALSE(PerformanceLabWorkload::fromJSON(nlohmann::json::parse(text))) << text;
}

TEST(PerformanceLabWorkload, AnEmptyOrUntimedCycleStaysOnItsFirstSegment) {
    // fromJSON() refuses an empty cycle, but a workload built directly can have one, so plan() has
    // to cope with it.
    PerformanceLabWorkload empty{I::idle, 1, 1, {}};
    EXPECT_EQ(empty.plan(10).segmentOrdinal, 0);
    // The cycle's total length is 0 here, which can't serve as a divisor for the elapsed time.
    PerformanceLabWorkload untimed{I::idle, 1, 1, {{K::counter, 0}, {K::still, 0}}};
    EXPECT_EQ(untimed.plan(10).segmentOrdinal, 0);
    EXPECT_EQ(untimed.plan(std::numeric_limits<double>::infinity()).segmentOrdinal, 0);
    // Far beyond any run the count of cycles still fits.
    EXPECT_GT(PerformanceLabWorkload::workload(I::staticToMotion).plan(1e15).segmentOrdinal, 0);
    // 1e15 s is 1.25e14 cycles, which a 64-bit count holds. 1e300 s is far beyond it, and
    // converting such a double to an integer is undefined in C++, so the plan falls back to the
    // first segment.
    EXPECT_EQ(PerformanceLabWorkload::workload(I::staticToMotion).plan(1e300).segmentOrdinal, 0);
}

}  // namespace
}  // namespace velkora
