#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "sender/video/RefinementSchedule.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// At 18 Mbit/s and 60 frames a second a frame's share is 37 500 bytes.
constexpr int64_t kShare = 37'500;
// A frame's time at 30 frames a second.
const Duration kFrameAt30 = std::chrono::duration_cast<Duration>(1s) / 30;

struct Frame {
    Duration picture;  // when its picture was captured, after the start
    int64_t bytes;
};

TEST(RefinementSchedule, AStarvedPictureIsRefinedQuicklyAfterAStillFrameExactlyAfterThreeAnyOtherAfterASecond) {
    struct Case {
        const char* name;
        int fps;
        std::vector<Frame> frames;
        Duration asked;  // the picture whose delay is asked
        Duration delay;
    };
    const Case cases[] = {
        {"a frame within its share", 60, {{0ms, 20'000}}, 0ms, 1s},
        {"a frame over its share", 60, {{0ms, 60'000}}, 0ms, 50ms},
        {"three frames at 30 a second", 30, {{0ms, 90'000}}, 0ms, 100ms},
        {"the next picture's frame, held to the refilled buffer", 60, {{0ms, 60'000}, {10ms, 30'000}}, 10ms, 50ms},
        {"a frame at a tenth of the starved one: the quantiser settled", 60, {{0ms, 60'000}, {10ms, 5'000}}, 10ms, 1s},
        {"the starved picture after a newer one", 60, {{0ms, 60'000}, {10ms, 30'000}}, 0ms, 1s},
        {"an older picture's frame answered late changes nothing", 60, {{10ms, 60'000}, {0ms, 1'000}}, 10ms, 50ms},
        {"settled, then starved again", 60, {{0ms, 60'000}, {10ms, 1'000}, {20ms, 50'000}}, 20ms, 50ms},
    };
    for (const auto& c : cases) {
        RefinementSchedule schedule;
        schedule.setFrameRate(c.fps);
        const Instant t0{};
        for (const auto& frame : c.frames) schedule.frameEncoded(t0 + frame.picture, frame.bytes, c.fps == 60 ? kShare : 75'000);
        EXPECT_EQ(schedule.delay(t0 + c.asked), c.delay) << c.name;
        EXPECT_EQ(schedule.starved(t0 + c.asked), c.delay < 1s) << c.name;
        // The quick step: a frame's time, at least 25 ms; none for a picture refined after the usual wait.
        const std::optional<Duration> quick =
            c.delay < 1s ? std::optional<Duration>(c.fps == 30 ? kFrameAt30 : Duration(25ms)) : std::nullopt;
        EXPECT_EQ(schedule.quickDelay(t0 + c.asked), quick) << c.name;
    }
}

// The wait after a refinement that each change made stale, one after the other.
TEST(RefinementSchedule, ARefinementMadeStaleSoonDoublesTheWaitUpToItsLongestAndALaterChangeResetsIt) {
    struct Case {
        const char* name;
        std::vector<Duration> changesAfterRefinement;  // one refinement before each
        Duration wait;
    };
    const Case cases[] = {
        {"a change long after the refinement", {5s}, 1s},
        {"a change soon after it", {500ms}, 2s},
        {"the staleness limit itself", {2s}, 1s},
        {"four soon after, one after the other", {500ms, 500ms, 500ms, 500ms}, 16s},
        {"never longer than the longest wait", {1s, 1s, 1s, 1s, 1s, 1s, 1s}, 30s},
        {"a change that came after the picture stood still starts again", {500ms, 500ms, 3s}, 1s},
    };
    for (const auto& c : cases) {
        RefinementSchedule schedule;
        Instant at{};
        for (const auto after : c.changesAfterRefinement) {
            schedule.refined(at);
            at += after;
            schedule.changed(at);
            schedule.changed(at + 10ms);  // later frames of the change count once
        }
        EXPECT_EQ(schedule.wait(), c.wait) << c.name;
        schedule.frameEncoded(at, 60'000, kShare);
        EXPECT_EQ(schedule.delay(at), c.wait == 1s ? 50ms : c.wait) << c.name << ": a starved picture";
        EXPECT_EQ(schedule.quickDelay(at).has_value(), c.wait == 1s) << c.name << ": no quick step while it keeps changing";
    }
}

// A clock that ticks once a second for a minute on an otherwise still screen. After each refinement the
// stream goes on from a key frame of its own, which the rate control starves; the other ticks are small.
// A refinement goes out whenever the picture stands still for its delay before the next tick.
TEST(RefinementSchedule, AClockTickingOnceASecondForAMinuteIsRefinedAtMostFourTimes) {
    RefinementSchedule schedule;
    schedule.setFrameRate(60);
    const Instant t0{};
    schedule.refined(t0 - 10s);  // the still desktop before the clock
    bool keyFrameOwed = true;
    int refinements = 0;
    for (auto tick = 0s; tick < 60s; tick += 1s) {
        const Instant at = t0 + tick;
        schedule.changed(at);
        schedule.frameEncoded(at, std::exchange(keyFrameOwed, false) ? 60'000 : 2'000, kShare);
        if (const Duration delay = schedule.delay(at); delay < 1s) {
            schedule.refined(at + delay);
            keyFrameOwed = true;
            ++refinements;
        }
    }
    EXPECT_LE(refinements, 4);
    EXPECT_GE(refinements, 1) << "the first tick after a still screen is refined";
}

}  // namespace
}  // namespace velkora::testing
