#include <gtest/gtest.h>

#include <vector>

#include "sender/video/RefinementSchedule.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// At 18 Mbit/s and 60 frames a second a frame's share is 37 500 bytes.
constexpr int64_t kShare = 37'500;

struct Frame {
    Duration picture;  // when its picture was captured, after the start
    int64_t bytes;
};

TEST(RefinementSchedule, AStarvedPictureIsRefinedAfterAFewStillFramesAnyOtherAfterASecond) {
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
    }
}

}  // namespace
}  // namespace velkora::testing
