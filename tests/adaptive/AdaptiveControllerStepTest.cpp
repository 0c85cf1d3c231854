// The decision step as a whole: which windows it accepts, the route hold, resets, ticks without
// telemetry, reconfiguration, and a run of windows from healthy through congestion to recovery.
#include <gtest/gtest.h>

#include <utility>

#include "AdaptiveControllerFixture.h"

namespace velkora {
namespace {

using namespace adaptivetest;

// Each case gets its own controller at generation 3 and route epoch 5, which takes in a window
// ending at 10 and is then handed one it must refuse. The reason names the check that refused the
// window, and the comparison with a copy shows that a refusal changes no state at all: no streak,
// no last end, no epoch.
TEST(AdaptiveControllerStep, WindowsThatAreNotTakenIn) {
    struct Case {
        const char* name;
        AdaptiveStreamingSample sample;
        Reason reason;
        Cause cause;
    };
    // Older means lower than the controller's 3. The route epoch stays 0 here and is filled in
    // with 5 below, so that the generation alone is out of date.
    auto older = healthyWindow(12);
    older.generation = 2;
    auto staleRoute = healthyWindow(12);
    // The generation has to match, or the window would be refused for that before its route epoch
    // mattered.
    staleRoute.generation = 3;
    staleRoute.routeEpoch = 4;
    auto half = healthyWindow(12);
    half.windowStart = 11.5;
    auto tooLong = healthyWindow(22);
    tooLong.windowStart = 11;
    auto otherMode = healthyWindow(12);
    otherMode.mode = CaptureMode::extend;
    // Ends exactly where the window already taken in ended. An equal end is refused as well as an
    // earlier one, so the same window cannot count twice.
    auto notAfter = healthyWindow(10);
    Case cases[] = {
        {"an older generation", older, Reason::staleGeneration, Cause::stale},
        {"an older route epoch", staleRoute, Reason::staleRouteEpoch, Cause::stale},
        {"half a second", half, Reason::insufficientData, Cause::insufficientData},
        {"eleven seconds", tooLong, Reason::insufficientData, Cause::insufficientData},
        {"another display mode", otherMode, Reason::insufficientData, Cause::insufficientData},
        {"not after the last window", notAfter, Reason::insufficientData, Cause::insufficientData},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Controller controller(standardConfiguration(), 3, 5, NetworkCost::DataPolicy::normal);
        auto first = healthyWindow(10);
        // The first window has to carry the controller's own generation and epoch to be taken in.
        // Without it there would be no last end for the "not after" case to be measured against.
        first.generation = 3;
        first.routeEpoch = 5;
        controller.decide(first);
        // Zero stands for "the case did not set it". The stale cases set 2 and 4 themselves and
        // keep them.
        if (c.sample.generation == 0) c.sample.generation = 3;
        if (c.sample.routeEpoch == 0) c.sample.routeEpoch = 5;
        const auto before = controller;
        const auto decision = controller.decide(c.sample);
        EXPECT_EQ(decision.action, Action::hold);
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_EQ(decision.cause, c.cause);
        EXPECT_EQ(controller, before);
    }
}

TEST(AdaptiveControllerStep, ARefusedShortWindowLeavesTheLastEnd) {
    auto controller = makeController();
    controller.decide(healthyWindow(10));
    auto half = healthyWindow(10.5);
    half.windowStart = 10;
    EXPECT_EQ(controller.decide(half).reason, Reason::insufficientData);
    EXPECT_EQ(controller.lastSampleEnd, 10.0);
    // The next window still has to end after 10 s, so one ending at 10.5 is taken now.
    auto next = healthyWindow(10.5);
    // A start at 9.5 makes the window a full second long. It overlaps the one that ended at 10,
    // which does not matter, as the ends are what is compared. Had the refused window moved the
    // last end to 10.5, this one would be refused too.
    next.windowStart = 9.5;
    EXPECT_EQ(controller.decide(next).reason, Reason::healthy);
    EXPECT_EQ(controller.lastSampleEnd, 10.5);
}

// Two congested windows first bring the bit rate from 18 to 15 Mbit/s, so that the reset has
// something to undo. The window with the higher generation answers with the initial point and is
// not itself judged as a sample.
TEST(AdaptiveControllerStep, ANewerGenerationStartsOver) {
    auto controller = makeController();
    controller.decide(healthyWindow(1));
    controller.decide(congestedWindow(2));
    controller.decide(congestedWindow(3));
    ASSERT_EQ(controller.point.bitrate, 15'000'000);
    auto next = healthyWindow(4);
    next.generation = 1;
    next.routeEpoch = 2;
    const auto decision = controller.decide(next);
    EXPECT_EQ(decision.action, Action::reset);
    EXPECT_EQ(decision.reason, Reason::generationReset);
    EXPECT_EQ(decision.previous, (Point{1.0, 15'000'000, 60}));
    EXPECT_EQ(decision.point, (Point{1.0, 18'000'000, 60}));
    EXPECT_EQ(decision.changed, std::vector<Dimension>{Dimension::bitrate});
    // The bit rate is listed as changed, yet at no cost, whereas the same step made by a raise
    // costs an encoder reconfiguration.
    EXPECT_EQ(decision.cost, ChangeCost::none);
    EXPECT_EQ(controller.generation, 1u);
    EXPECT_EQ(controller.routeEpoch, 2u);
    // The end of the announcing window is not kept, so the next window of the new generation is
    // treated as the first one.
    EXPECT_FALSE(controller.lastSampleEnd);
    EXPECT_FALSE(controller.baselineRttMs);
    EXPECT_FALSE(controller.lastDirection);
    // The reset counts as a capture restart at 4 s, the end of the window. Raster raises measure
    // their spacing from this value.
    EXPECT_EQ(controller.lastRestartAt, 4.0);
}

TEST(AdaptiveControllerStep, AGapForgetsTheStreaksButKeepsThePoint) {
    auto controller = makeController();
    controller.point = {1.0, 15'000'000, 60};
    for (int t = 1; t <= 3; ++t) controller.decide(healthyWindow(t));
    controller.decide(healthyWindow(19));  // 15 s after the last window ended
    // The streak of 3 is dropped before the window is judged, and the window then counts as the
    // first of a new one: 1, not 0 or 4.
    EXPECT_EQ(controller.healthyStreak, 1);
    EXPECT_EQ(controller.point, (Point{1.0, 15'000'000, 60}));

    // With one window remaining, a healthy window would normally confirm the probe and clear it.
    // The gap before the window at 40 makes it wait again instead.
    controller.probe = Controller::Probe{Dimension::bitrate, {1.0, 12'000'000, 60}, 1};
    controller.decide(healthyWindow(40));
    EXPECT_EQ(controller.probe->remaining, 2);  // restarted at 3, then one healthy window
}

// The route changes at 2 s and the hold lasts 4 s. Congestion at 3 s is answered with settling, a
// thermal clamp at 4 s goes through, and the window ending at 6 s is decided normally again.
TEST(AdaptiveControllerStep, RouteChangeHoldsDecisionsButNotClamps) {
    auto controller = makeController();
    controller.decide(healthyWindow(1));
    auto moved = healthyWindow(2);
    moved.routeEpoch = 1;
    const auto changed = controller.decide(moved);
    EXPECT_EQ(changed.reason, Reason::routeChangeSettling);
    EXPECT_EQ(changed.cause, Cause::stale);
    // Unlike a new generation, a new route keeps the end of the window that announced it. The
    // round-trip baseline goes, because it was measured over the old path.
    EXPECT_EQ(controller.lastSampleEnd, 2.0);
    EXPECT_FALSE(controller.baselineRttMs);

    auto congested = congestedWindow(3);
    congested.routeEpoch = 1;
    EXPECT_EQ(controller.decide(congested).reason, Reason::routeChangeSettling);
    auto hot = healthyWindow(4);
    hot.routeEpoch = 1;
    hot.hostThermal = AdaptiveThermalLevel::critical;
    const auto clamp = controller.decide(hot);
    EXPECT_EQ(clamp.action, Action::policyClamp);
    EXPECT_EQ(clamp.reason, Reason::thermalClamp);
    auto after = congestedWindow(6);
    after.routeEpoch = 1;
    // Two seconds long, so that it joins the window that ended at 4 s. It ends exactly when the
    // hold does, which is already late enough to be judged, and it is the first of the two
    // congested windows a downshift takes.
    after.windowStart = 4;
    EXPECT_EQ(controller.decide(after).reason, Reason::confirmingDownshift);
    EXPECT_FALSE(controller.routeHoldUntil);
}

// Five healthy windows raise 15 to 18 Mbit/s and open a probe. The route change takes the raise
// back, but does not treat it as a failure: the dimension gets no back-off and the last direction
// stays up, where a failed probe sets both.
TEST(AdaptiveControllerStep, RouteChangeDuringAProbeRevertsIt) {
    auto controller = makeController();
    controller.point = {1.0, 15'000'000, 60};
    for (int t = 1; t <= 5; ++t) controller.decide(healthyWindow(t));
    ASSERT_TRUE(controller.probe);
    const auto decision = controller.routeChanged(1, 6);
    EXPECT_EQ(decision.action, Action::probeRevert);
    EXPECT_EQ(decision.reason, Reason::routeChangeSettling);
    EXPECT_EQ(decision.point, (Point{1.0, 15'000'000, 60}));
    EXPECT_EQ(decision.cost, ChangeCost::encoderReconfigure);
    EXPECT_FALSE(controller.probe);
    EXPECT_TRUE(controller.dimensionBackoffUntil.empty());
    EXPECT_EQ(controller.lastDirection, Controller::Direction::up);
    EXPECT_EQ(controller.routeHoldUntil, 10.0);
    // The epoch has to grow. Announcing 1 a second time is stale, although windows that carry the
    // current epoch are accepted.
    EXPECT_EQ(controller.routeChanged(1, 7).reason, Reason::staleRouteEpoch);
}

// The age of the last window decides: 5 s is merely too little data, 6 s is stale, and at 15 s the
// healthy streak is cleared as well. A tick never moves the last end, so the age goes on growing
// until a window arrives.
TEST(AdaptiveControllerStep, TicksWithoutTelemetry) {
    struct Case {
        const char* name;
        std::optional<double> lastSampleEnd;
        double now;
        Reason reason;
        Cause cause;
        int64_t streakAfter;
    };
    const Case cases[] = {
        {"no window yet", std::nullopt, 5, Reason::insufficientData, Cause::insufficientData, 3},
        {"a short gap", 10.0, 15, Reason::insufficientData, Cause::none, 3},
        {"six seconds: stale", 10.0, 16, Reason::staleTelemetry, Cause::stale, 3},
        {"fifteen seconds: the streaks go", 10.0, 25, Reason::staleTelemetry, Cause::stale, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        controller.lastSampleEnd = c.lastSampleEnd;
        controller.healthyStreak = 3;
        const auto decision = controller.tickWithoutSample(c.now);
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_EQ(decision.cause, c.cause);
        EXPECT_EQ(controller.healthyStreak, c.streakAfter);
        EXPECT_EQ(controller.lastSampleEnd, c.lastSampleEnd);
    }
}

// The calls build on each other, since each one starts from the configuration and point the
// previous one left. Leaving Custom starts from the initial point rather than from 0.5 at 2
// Mbit/s, and an unchanged configuration only holds.
TEST(AdaptiveControllerStep, Reconfiguration) {
    auto custom = standardConfiguration();
    custom.streamingMode = StreamingMode::custom;
    auto controller = makeController(custom);
    controller.point = {0.5, 2'000'000, 30};
    const auto back = controller.reconfigure(standardConfiguration(), 7);
    EXPECT_EQ(back.action, Action::reset);
    EXPECT_EQ(back.point, (Point{1.0, 18'000'000, 60}));

    const auto same = controller.reconfigure(standardConfiguration(), 8);
    EXPECT_EQ(same.action, Action::hold);
    EXPECT_EQ(same.reason, Reason::healthy);

    auto lower = standardConfiguration();
    // A lower negotiated rate cuts the frame rate from 60 to 30 and leaves raster and bit rate as
    // they were.
    lower.negotiation = negotiationAt(30, {30}, 30);
    const auto clamped = controller.reconfigure(lower, 9);
    EXPECT_EQ(clamped.action, Action::policyClamp);
    EXPECT_EQ(clamped.point, (Point{1.0, 18'000'000, 30}));

    EXPECT_EQ(controller.reconfigure(custom, 10).action, Action::bypass);
}

TEST(AdaptiveControllerStep, HealthyThenCongestedThenRecovering) {
    auto controller = makeController();
    std::vector<std::pair<Action, Reason>> decisions;
    std::vector<Point> points;
    double t = 0;
    // Default arguments do not apply through a function pointer, so the frame rate of 60 is passed
    // explicitly. Windows end at 1, 2, 3 and so on without a gap, which the streaks depend on.
    auto feed = [&](int count, AdaptiveStreamingSample (*window)(double, int)) {
        for (int i = 0; i < count; ++i) {
            const auto decision = controller.decide(window(++t, 60));
            decisions.emplace_back(decision.action, decision.reason);
            points.push_back(*decision.point);
        }
    };
    feed(6, healthyWindow);
    feed(4, congestedWindow);
    feed(14, healthyWindow);

    using A = Action;
    using R = Reason;
    std::vector<std::pair<Action, Reason>> expected;
    auto add = [&](int count, A action, R reason) { expected.insert(expected.end(), count, {action, reason}); };
    add(4, A::hold, R::healthy);
    // The streak reaches five at window 5, but 18 Mbit/s is already the top.
    add(2, A::hold, R::atTop);
    add(1, A::hold, R::confirmingDownshift);
    add(1, A::downshift, R::networkBitrateDown);
    add(1, A::hold, R::confirmingDownshift);
    add(1, A::downshift, R::networkBitrateDown);
    add(4, A::hold, R::healthy);
    // Windows 15 to 19 have a long enough streak but lie 5 to 9 s after the downshift at 10.
    // Window 20 is 10 s after it and may raise.
    add(5, A::hold, R::dwell);
    add(1, A::upshift, R::upshiftBitrate);
    add(2, A::hold, R::probeConfirming);
    add(1, A::hold, R::probeConfirmed);
    // The answer is healthy and not dwell, because the streak has begun again since the raise and
    // is still below five.
    add(1, A::hold, R::healthy);
    EXPECT_EQ(decisions, expected);

    // Indexes start at 0, so points[5] belongs to window 6, points[7] and points[9] to the two
    // downshifts, and points[19] to the raise.
    EXPECT_EQ(points[5], (Point{1.0, 18'000'000, 60}));
    EXPECT_EQ(points[7], (Point{1.0, 15'000'000, 60}));
    EXPECT_EQ(points[9], (Point{1.0, 12'000'000, 60}));
    EXPECT_EQ(points[19], (Point{1.0, 15'000'000, 60}));
    EXPECT_EQ(points.back(), (Point{1.0, 15'000'000, 60}));
}

}  // namespace
}  // namespace velkora
