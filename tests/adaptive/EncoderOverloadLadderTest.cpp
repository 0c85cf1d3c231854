// The encoder's brake on the raster, driven by made-up encode times on a made-up clock: it steps down when
// the encoder falls behind over a short window, not on one slow picture, as far as the encode times say,
// and back up only after a quiet period, longer each time a raise did not hold.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "adaptive/EncoderOverloadLadder.h"

namespace velkora {
namespace {

const std::vector<double> kSteps{0.5, 0.625, 0.75, 0.875, 1.0};

// A source of `fps` pictures a second, each encode taking `encodeMs`, `busy` of them a second finding the
// encoder full, for `seconds`; returns every raster the ladder moved to.
// Windows of 1 s, and a second left out after each step.
EncoderOverloadRule secondWindows() {
    EncoderOverloadRule rule;
    rule.windowSeconds = 1;
    rule.settleSeconds = 1;
    return rule;
}

struct Feed {
    EncoderOverloadLadder ladder{kSteps, secondWindows()};
    double now = 50;
    int configuredFPS = 60;

    std::vector<double> run(double seconds, int fps, double encodeMs, int busy = 0) {
        std::vector<double> moves;
        const double start = now;
        int picture = 0;
        for (; double(picture) / fps < seconds; ++picture) {
            const double at = start + double(picture) / fps;
            ladder.noteEncode(at, encodeMs, configuredFPS);
            if (busy > 0 && picture % (fps / busy) == 0) ladder.noteEncoderBusy(at);
            if (auto moved = ladder.advance(at)) moves.push_back(*moved);
        }
        now = start + double(picture) / fps;
        return moves;
    }
    // Whole seconds of such encodes until the ladder moves (at most `limit`), and where it moved.
    std::pair<int, std::optional<double>> secondsUntilMove(int fps, double encodeMs, int limit) {
        for (int second = 1; second <= limit; ++second)
            if (auto moves = run(1, fps, encodeMs); !moves.empty()) return {second, moves.front()};
        return {limit, std::nullopt};
    }
};

TEST(EncoderOverloadLadder, StepsDownAsFarAsTheEncodeTimesSayWhileTheEncoderIsBehind) {
    struct Case {
        const char* name;
        bool keptUpFirst;  // a second of 5 ms encodes comes first
        int fps;
        double encodeMs;
        int busyPerSecond;
        double seconds;
        std::vector<double> moves;
    };
    const Case cases[] = {
        // 30 pictures a second (a 30 fps scene on a 60 Hz display), each answered after 80 ms, more than
        // the 67 ms two pictures leave: from the stream's start one window says so; 0.875 has 77% of the
        // pixels, 61 ms.
        {"encodes longer than two picture intervals from the start", false, 30, 80, 0, 1.05, {0.875}},
        // After a window that kept up, one bad window is not enough: two in a row.
        {"the same after a window that kept up", true, 30, 80, 0, 1.05, {}},
        {"and a second bad window", true, 30, 80, 0, 2.05, {0.875}},
        // Still behind after the step: two windows after the one that waits for the resized capture.
        {"and still behind after the step", false, 30, 80, 0, 4.05, {0.875, 0.75}},
        // 100 ms would still take 77 ms at 0.875 and 56 ms at 0.75; 200 ms fits only at 0.5.
        {"encodes slow one rung down too", false, 30, 100, 0, 1.05, {0.75}},
        {"encodes slow at every rung above the bottom", false, 30, 200, 0, 1.05, {0.5}},
        // Encodes within the interval, but a third of the pictures find both slots taken: the encodes
        // kept up, so the first window alone says nothing and the step is one rung.
        {"pictures waiting for an encoder slot", false, 60, 12, 20, 1.05, {}},
        {"and a second such window", false, 60, 12, 20, 2.05, {0.875}},
        // 50 ms at 30 a second: one picture converting while the one before encodes, within the 67 ms
        // two pictures leave, though above two 60 Hz frames.
        {"slower than the configured rate, keeping up with the source", false, 30, 50, 0, 6, {}},
        {"a fast encoder", false, 60, 5, 0, 6, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Feed feed;
        if (c.keptUpFirst) ASSERT_TRUE(feed.run(1, c.fps, 5).empty());
        EXPECT_EQ(feed.run(c.seconds, c.fps, c.encodeMs, c.busyPerSecond), c.moves);
    }
}

TEST(EncoderOverloadLadder, OneSlowPictureOrOneBadWindowIsNotAnOverload) {
    Feed feed;
    EXPECT_TRUE(feed.run(1, 60, 5).empty());
    // A single picture that took 400 ms (a key frame on a busy machine) among quick ones.
    feed.ladder.noteEncode(feed.now, 400, 60);
    EXPECT_TRUE(feed.run(3, 60, 5).empty());
    // One overloaded second between good ones, twice.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(feed.run(1, 60, 40).empty());
        EXPECT_TRUE(feed.run(1, 60, 5).empty());
    }
    EXPECT_EQ(feed.ladder.raster(), 1.0);
    // A still screen between two bad seconds: the streak starts again after it.
    EXPECT_TRUE(feed.run(1, 60, 40).empty());
    feed.now += 5;
    EXPECT_TRUE(feed.run(1, 60, 40).empty());
    EXPECT_TRUE(feed.run(1, 60, 5).empty());
    EXPECT_EQ(feed.ladder.raster(), 1.0);
}

TEST(EncoderOverloadLadder, StepsBackUpOnlyAfterAQuietPeriodThatGrowsWhenARaiseFails) {
    Feed feed;
    ASSERT_EQ(feed.run(2.05, 30, 80), std::vector<double>{0.875});
    // At 0.875 the encodes take 40 ms of the 67 ms: keeping up, but a raise to 1.0 would need 52 ms,
    // more than the headroom allows: no raise however long it lasts.
    EXPECT_TRUE(feed.run(30, 30, 40).empty());
    // Quick encodes: back up after the quiet period of 10 s (and the second the slower encodes leave in
    // the window they share), not before.
    auto [seconds, raised] = feed.secondsUntilMove(30, 10, 40);
    EXPECT_EQ(raised, 1.0);
    EXPECT_GE(seconds, 10);
    EXPECT_LE(seconds, 12);
    // The raise brings the overload back at once: down again, and the next raise needs 20 s.
    EXPECT_EQ(feed.run(3.05, 30, 80), std::vector<double>{0.875});
    std::tie(seconds, raised) = feed.secondsUntilMove(30, 10, 40);
    EXPECT_EQ(raised, 1.0);
    EXPECT_GE(seconds, 20);
    EXPECT_LE(seconds, 22);
}

TEST(EncoderOverloadLadder, StaysWithinItsRungs) {
    Feed feed;
    // Encodes too slow for any rung: the bottom one, and no further however long they last.
    auto moves = feed.run(30, 30, 400);
    EXPECT_EQ(moves, std::vector<double>{0.5});
    EXPECT_EQ(feed.ladder.raster(), 0.5);
    // A ladder with one rung never moves; steps that are not scales are left out.
    EncoderOverloadLadder single{{1.0, 0, -1}};
    for (int i = 0; i < 100; ++i) {
        single.noteEncode(i * 0.05, 500, 60);
        EXPECT_FALSE(single.advance(i * 0.05));
    }
    EXPECT_EQ(single.raster(), 1.0);
}

}  // namespace
}  // namespace velkora
