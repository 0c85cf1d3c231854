#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "../CircleStrokes.h"
#include "workspace/layout/WorkspaceCircleGesture.h"
#include "workspace/layout/WorkspaceFloat.h"

namespace velkora {
namespace gesture_test {

using Gesture = WorkspaceCircleGesture;
constexpr double kPi = std::numbers::pi;

using testing::Sample;
using testing::Strokes;

struct Feed {
    Gesture gesture;
    std::vector<double> recognisedAt;
    double largestProgress = 0;

    void play(const std::vector<Sample>& samples, size_t from = 0) {
        for (size_t i = from; i < samples.size(); ++i) {
            if (gesture.add(samples[i].x, samples[i].y, samples[i].t)) recognisedAt.push_back(samples[i].t);
            EXPECT_GE(gesture.progress, 0);
            EXPECT_LE(gesture.progress, 1);
            largestProgress = std::max(largestProgress, gesture.progress);
        }
    }
};

// A clockwise circle of radius 40 drawn over the turn, played into a fresh recogniser.
Feed circled(Strokes& strokes, double turn) {
    strokes.arc(40, turn);
    Feed feed;
    feed.play(strokes.samples);
    return feed;
}

TEST(WorkspaceCircleGesture, FitsCirclesByLeastSquares) {
    auto pointsOn = [](double cx, double cy, double r, int count, double spread) {
        std::vector<Gesture::Point> points;
        for (int i = 0; i < count; ++i) {
            const double a = spread * i / count;
            points.push_back({cx + r * std::cos(a), cy + r * std::sin(a), 0, 0, 0});
        }
        return points;
    };
    struct Case {
        std::vector<Gesture::Point> points;
        std::optional<Gesture::Circle> expected;
    } cases[] = {
        {pointsOn(100, 50, 40, 12, 2 * kPi), Gesture::Circle{100, 50, 40}},
        {pointsOn(-30, 70, 7.5, 5, kPi), Gesture::Circle{-30, 70, 7.5}},
        {pointsOn(0, 0, 40, 3, kPi), std::nullopt},
        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}}, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto fit = Gesture::fitCircle(c.points, 0, c.points.size());
        ASSERT_EQ(fit.has_value(), c.expected.has_value()) << i;
        if (!fit) continue;
        EXPECT_NEAR(fit->circle.x, c.expected->x, 1e-9) << i;
        EXPECT_NEAR(fit->circle.y, c.expected->y, 1e-9) << i;
        EXPECT_NEAR(fit->circle.r, c.expected->r, 1e-9) << i;
        EXPECT_NEAR(fit->rms, 0, 1e-9) << i;
    }
    // A square's corners: the circle through them.
    const std::vector<Gesture::Point> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const auto fit = Gesture::fitCircle(square, 0, 4);
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->circle.r, std::sqrt(50.0), 1e-12);
}

TEST(WorkspaceCircleGesture, RecordsOnlyStepsOfTheMinimumLength) {
    Gesture g;
    EXPECT_FALSE(g.add(0, 0, 0));
    EXPECT_FALSE(g.add(7.9, 0, 0.01));
    EXPECT_EQ(g.path.size(), 1u);
    EXPECT_FALSE(g.add(8, 0, 0.02));
    EXPECT_EQ(g.path.size(), 2u);
    EXPECT_EQ(g.path.back(), (Gesture::Point{8, 0, 0.02, 0, 8}));
    // Samples that are not finite change nothing.
    const Gesture before = g;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(g.add(nan, 0, 1));
    EXPECT_FALSE(g.add(0, std::numeric_limits<double>::infinity(), 1));
    EXPECT_FALSE(g.add(20, 0, nan));
    EXPECT_EQ(g, before);
    // A short move after a pause clears the progress and leaves the path alone.
    g.progress = 0.5;
    EXPECT_FALSE(g.add(12, 0, 0.5));
    EXPECT_EQ(g.progress, 0);
    EXPECT_EQ(g.path, before.path);
    // A long move after a pause restarts the path from the last point at the new time.
    EXPECT_FALSE(g.add(18, 0, 0.9));
    EXPECT_EQ(g.path, (std::vector<Gesture::Point>{{8, 0, 0.9, 0, 0}, {18, 0, 0.9, 0, 10}}));
}

TEST(WorkspaceCircleGesture, KeepsTheNewest180Samples) {
    Strokes strokes;
    strokes.line(10 * 180);
    ASSERT_EQ(strokes.samples.size(), 181u);
    Feed feed;
    feed.play(strokes.samples);
    ASSERT_EQ(feed.gesture.path.size(), 180u);
    EXPECT_NEAR(feed.gesture.path.front().x, strokes.samples[1].x, 1e-9);
    EXPECT_EQ(feed.gesture.path.front().t, strokes.samples[1].t);
    EXPECT_NEAR(feed.gesture.path.back().x, strokes.samples.back().x, 1e-9);
    const auto* storage = feed.gesture.path.data();
    feed.gesture.add(strokes.x + 10, strokes.y, strokes.t + 0.03);
    EXPECT_EQ(feed.gesture.path.size(), 180u);
    EXPECT_EQ(feed.gesture.path.data(), storage);
}

TEST(WorkspaceCircleGesture, SharpStepTurnRestartsThePath) {
    Strokes strokes;
    strokes.line(30);
    Feed feed;
    feed.play(strokes.samples);
    ASSERT_EQ(feed.gesture.path.size(), 4u);
    const Sample last = strokes.samples.back();
    // Straight back up-left: a heading change of about 2.4 radians.
    EXPECT_FALSE(feed.gesture.add(last.x - 7, last.y - 8, last.t + 0.03));
    ASSERT_EQ(feed.gesture.path.size(), 2u);
    EXPECT_EQ(feed.gesture.path[0], (Gesture::Point{last.x, last.y, last.t, 0, 0}));
    EXPECT_EQ(feed.gesture.path[1].heading, std::atan2(-8.0, -7.0));
    EXPECT_EQ(feed.gesture.path[1].length, std::hypot(7.0, 8.0));
}

TEST(WorkspaceCircleGesture, RecognisesSteadyCirclesOfAcceptedRadiusOnce) {
    struct Case {
        double radius;
        double turn;  // > 0 clockwise
        bool recognised;
    } cases[] = {
        {40, 6 * kPi, true}, {40, -6 * kPi, true}, {100, 6 * kPi, true},
        {10, 6 * kPi, false}, {160, 6 * kPi, false}, {40, 2 * kPi, false},
    };
    for (const auto& c : cases) {
        Strokes strokes;
        strokes.arc(c.radius, c.turn);
        Feed feed;
        feed.play(strokes.samples);
        ASSERT_EQ(feed.recognisedAt.size(), c.recognised ? 1u : 0u) << c.radius << " " << c.turn;
        if (!c.recognised) continue;
        // Not before a second has passed since the arc began, and latched on the circle drawn.
        EXPECT_GE(feed.recognisedAt[0], 1.0);
        ASSERT_TRUE(feed.gesture.latched);
        EXPECT_EQ(*feed.gesture.latched, c.turn > 0 ? Gesture::Turn::clockwise : Gesture::Turn::counterclockwise);
        EXPECT_NEAR(feed.gesture.latchedRadius, c.radius, 0.5);
        EXPECT_EQ(feed.gesture.progress, 0);
    }
}

TEST(WorkspaceCircleGesture, ShowsCappedProgressBeforeTheCircleCloses) {
    // A quick circle: 2.5 turns of heading in well under a second, so progress grows but stops short of 1.
    Strokes strokes;
    strokes.interval = 0.01;
    strokes.arc(40, 2.4 * kPi);
    Feed feed;
    feed.play(strokes.samples);
    EXPECT_TRUE(feed.recognisedAt.empty());
    EXPECT_GT(feed.largestProgress, 0);
    EXPECT_LE(feed.largestProgress, 0.97);
}

// The ring above the pointer says the circle is seen within its first turn: progress shows once three
// eighths of a turn are drawn, and grows with the turn until the circle is recognised.
TEST(WorkspaceCircleGesture, ProgressShowsWithinTheFirstTurnAndGrowsWithTheTurn) {
    Strokes strokes;
    strokes.arc(40, 6 * kPi);
    Feed feed;
    double firstShown = -1, turnAtFirst = 0, last = 0;
    bool grew = true;
    for (size_t i = 1; i < strokes.samples.size() && feed.recognisedAt.empty(); ++i) {
        const auto& s = strokes.samples[i];
        if (feed.gesture.add(s.x, s.y, s.t)) feed.recognisedAt.push_back(s.t);
        if (!feed.recognisedAt.empty()) break;
        if (feed.gesture.progress > 0 && firstShown < 0) {
            firstShown = s.t;
            turnAtFirst = double(i) * 10 / 40;  // steps of 10 points on a circle of 40: radians drawn
        }
        if (firstShown >= 0) {
            grew = grew && feed.gesture.progress >= last - 1e-9;
            last = feed.gesture.progress;
        }
    }
    ASSERT_EQ(feed.recognisedAt.size(), 1u);
    ASSERT_GE(firstShown, 0) << "no progress before the circle was recognised";
    EXPECT_LT(turnAtFirst, kPi) << "progress showed only after half a turn";
    EXPECT_LT(firstShown, 0.5) << "nothing showed in the first half second";
    EXPECT_TRUE(grew) << "progress fell back while circling on";
    EXPECT_GT(last, 0.5);
}

TEST(WorkspaceCircleGesture, ZigzagIsNeverACircle) {
    struct Case {
        double angle;
        int stepsPerLeg;
    } cases[] = {{0.6, 1}, {0.8, 2}, {0.5, 3}};
    for (const auto& c : cases) {
        Strokes strokes;
        strokes.zigzag(c.angle, 120, c.stepsPerLeg);
        Feed feed;
        feed.play(strokes.samples);
        EXPECT_TRUE(feed.recognisedAt.empty()) << c.angle;
        EXPECT_EQ(feed.largestProgress, 0) << c.angle;
    }
}

TEST(WorkspaceCircleGesture, LatchHoldsWhileCirclingOnAndReleasesOnAQuarterTurnBack) {
    Strokes strokes;
    Feed feed = circled(strokes, 3 * kPi);
    ASSERT_EQ(feed.recognisedAt.size(), 1u);
    // Circling on the same way: never again, progress held at 0, latch kept.
    size_t from = strokes.samples.size();
    strokes.arc(40, 6 * kPi);
    feed.largestProgress = 0;
    feed.play(strokes.samples, from);
    EXPECT_EQ(feed.recognisedAt.size(), 1u);
    EXPECT_EQ(feed.largestProgress, 0);
    ASSERT_TRUE(feed.gesture.latched);
    const Gesture::Circle held = *feed.gesture.latchedCircle;
    // A tight bend the other way, staying near the circle: the latch goes once a quarter turn back is made.
    from = strokes.samples.size();
    strokes.arc(16, -kPi / 2 - 0.8);
    for (size_t i = from; i < strokes.samples.size(); ++i) {
        const Sample& s = strokes.samples[i];
        feed.gesture.add(s.x, s.y, s.t);
        EXPECT_LE(std::hypot(s.x - held.x, s.y - held.y), 1.5 * held.r + 16);
    }
    EXPECT_FALSE(feed.gesture.latched);
    // A circle the other way is then recognised.
    from = strokes.samples.size();
    strokes.arc(40, -4 * kPi);
    feed.play(strokes.samples, from);
    ASSERT_EQ(feed.recognisedAt.size(), 2u);
    EXPECT_EQ(feed.gesture.latched, Gesture::Turn::counterclockwise);
}

TEST(WorkspaceCircleGesture, LeavingTheCircleReleasesTheLatch) {
    Strokes strokes;
    Feed feed = circled(strokes, 4 * kPi);
    ASSERT_EQ(feed.recognisedAt.size(), 1u);
    // Straight on along the tangent: the latch follows the circle fitted to the path while it stays close,
    // and goes with the first sample beyond 1.5 radii and 16 points of the centre it holds.
    const size_t from = strokes.samples.size();
    strokes.line(200);
    bool left = false;
    for (size_t i = from; i < strokes.samples.size() && !left; ++i) {
        ASSERT_TRUE(feed.gesture.latchedCircle) << i;
        const Gesture::Circle held = *feed.gesture.latchedCircle;
        const Sample& s = strokes.samples[i];
        feed.gesture.add(s.x, s.y, s.t);
        left = std::hypot(s.x - held.x, s.y - held.y) > 1.5 * held.r + 16;
        EXPECT_EQ(feed.gesture.latched.has_value(), !left) << i;
    }
    EXPECT_TRUE(left);
}

TEST(WorkspaceCircleGesture, PauseReleasesTheLatchAndResetKeepsTheTuning) {
    Strokes strokes;
    strokes.arc(40, 3 * kPi);
    Feed feed;
    feed.gesture.minimumDuration = 0.5;
    feed.play(strokes.samples);
    ASSERT_TRUE(feed.gesture.latched);
    const size_t from = strokes.samples.size();
    strokes.pause(0.3).line(10);
    feed.play(strokes.samples, from);
    EXPECT_FALSE(feed.gesture.latched);
    EXPECT_FALSE(feed.gesture.latchedCircle);

    Gesture expected;
    expected.minimumDuration = 0.5;
    EXPECT_EQ(feed.gesture.reset(), expected);
    WorkspaceFloatMove move{"A", {0, 0, 0.5, 0.5}, 1, false, feed.gesture};
    EXPECT_NE(move, (WorkspaceFloatMove{"A", {0, 0, 0.5, 0.5}, 1, false, expected}));
    move.circling = move.circling.reset();
    EXPECT_EQ(move, (WorkspaceFloatMove{"A", {0, 0, 0.5, 0.5}, 1, false, expected}));
}

}  // namespace gesture_test
}  // namespace velkora
