// The way up: the healthy streak, dwell and oscillation holds, the order in which headroom is looked for,
// and the probe that confirms or reverts every raise.
#include <gtest/gtest.h>

#include <functional>

#include "AdaptiveControllerFixture.h"

namespace velkora {
namespace {

using namespace adaptivetest;

// Starts one step below the top so that a raise is possible. Windows 1 to 3 count, 4 and 5 leave
// the streak at 3, window 6 makes it 4 and window 7 makes it 5, which triggers the raise.
TEST(AdaptiveControllerUpshift, FiveHealthyWindowsBeforeARaise) {
    auto controller = makeController();
    controller.point = {1.0, 15'000'000, 60};
    double t = 0;
    for (int window = 1; window <= 3; ++window) {
        const auto decision = controller.decide(healthyWindow(++t));
        EXPECT_EQ(decision.reason, Reason::healthy);
        EXPECT_EQ(decision.evidence.healthyStreak, window);
    }
    // A window a little short neither counts nor clears the streak; a source-limited one neither.
    EXPECT_EQ(controller.decide(shortfallWindow(++t)).reason, Reason::noHeadroom);
    auto idle = healthyWindow(++t);
    // Ten unique frames a second from the source: the stream is slow because little on it changes,
    // so the window says nothing about headroom in either direction.
    idle.sourceUniqueFPS = 10;
    EXPECT_EQ(controller.decide(idle).reason, Reason::sourceLimited);
    EXPECT_EQ(controller.healthyStreak, 3);
    EXPECT_EQ(controller.decide(healthyWindow(++t)).reason, Reason::healthy);

    const auto raise = controller.decide(healthyWindow(++t));
    EXPECT_EQ(raise.action, Action::upshift);
    EXPECT_EQ(raise.reason, Reason::upshiftBitrate);
    EXPECT_EQ(raise.point, (Point{1.0, 18'000'000, 60}));
    EXPECT_EQ(raise.changed, std::vector<Dimension>{Dimension::bitrate});
    EXPECT_EQ(raise.cost, ChangeCost::encoderReconfigure);
    EXPECT_EQ(raise.evidence.healthyStreak, 5);
    // The probe remembers the dimension raised, the point to go back to and the number of healthy
    // windows still needed.
    EXPECT_EQ(controller.probe, (Controller::Probe{Dimension::bitrate, {1.0, 15'000'000, 60}, 3}));

    // A bad window clears the streak.
    auto other = makeController();
    // Four healthy windows are one short of a raise, so the congested fifth meets a streak of 4
    // and no probe.
    other.point = {1.0, 15'000'000, 60};
    for (int i = 1; i <= 4; ++i) other.decide(healthyWindow(i));
    other.decide(congestedWindow(5));
    EXPECT_EQ(other.healthyStreak, 0);
}

// The two holds are told apart by time. At 5 s the change at 0 is still too recent, so dwell
// answers; at 11 s the dwell is over and just the oscillation back-off until 30 stands in the way.
// The streak grows through both, so a raise need not wait for five new windows once they end.
TEST(AdaptiveControllerUpshift, DwellAndOscillationHoldTheRaiseWhileTheStreakCounts) {
    auto controller = makeController();
    controller.point = {1.0, 15'000'000, 60};
    controller.lastChangeAt = 0;
    for (int t = 1; t <= 4; ++t) controller.decide(healthyWindow(t));
    const auto dwell = controller.decide(healthyWindow(5));
    EXPECT_EQ(dwell.reason, Reason::dwell);
    EXPECT_EQ(dwell.evidence.healthyStreak, 5);
    controller.oscillationBackoffUntil = 30;
    // Leaves about five seconds after the previous window, less than the gap that clears the
    // streaks, so the count goes on from 5 to 6.
    const auto backoff = controller.decide(healthyWindow(11));
    EXPECT_EQ(backoff.reason, Reason::oscillationBackoff);
    EXPECT_EQ(backoff.evidence.healthyStreak, 6);
    EXPECT_EQ(controller.decide(healthyWindow(12)).reason, Reason::oscillationBackoff);
}

// Calls the choice of the next step directly, without the streak, dwell and probe handling around
// it. Every case begins with a healthy window at 100 s and a baseline of 20 ms, and its edit
// spoils what the case is about. The first five cases give the order: raster up to 0.75, frame
// rate up to 60, raster to its top, bit rate, then rates above 60.
TEST(AdaptiveControllerUpshift, WhereHeadroomIsLookedFor) {
    using Edit = std::function<void(Controller&, AdaptiveStreamingSample&)>;
    struct Case {
        const char* name;
        Controller::Configuration configuration;
        Point from;
        Edit edit;
        std::optional<Point> to;
        Reason reason;
    };
    const double now = 100;
    auto none = [](Controller&, AdaptiveStreamingSample&) {};
    // The limits follow from the set-up. With a baseline of 20 ms the round trip may reach 1.25 x
    // 20 + 10 = 35 ms, so 35.5 is just past it. A frame at 60 fps lasts 16.7 ms, so 9 ms of jitter
    // is over the half of 8.3 ms.
    const Case cases[] = {
        {"the raster up to the floor first", standardConfiguration(), {0.625, 15'000'000, 30}, none,
         Point{0.75, 15'000'000, 30}, Reason::upshiftRaster},
        {"then the frame rate up to 60", standardConfiguration(), {0.75, 15'000'000, 30}, none,
         Point{0.75, 15'000'000, 60}, Reason::upshiftFPS},
        {"then the raster within its top", standardConfiguration(), {0.75, 15'000'000, 60}, none,
         Point{0.875, 15'000'000, 60}, Reason::upshiftRaster},
        {"then the bit rate", standardConfiguration(), {1.0, 15'000'000, 60}, none, Point{1.0, 18'000'000, 60},
         Reason::upshiftBitrate},
        {"frame rates above 60 last", highRefreshConfiguration(), {1.0, 18'000'000, 60}, none,
         Point{1.0, 18'000'000, 120}, Reason::upshiftHighRefresh},
        {"nothing above", standardConfiguration(), {1.0, 18'000'000, 60}, none, std::nullopt, Reason::atTop},
        {"the rate backed off at the top", highRefreshConfiguration(), {1.0, 18'000'000, 60},
         [now](Controller& c, AdaptiveStreamingSample&) { c.dimensionBackoffUntil[Dimension::fps] = now + 1; },
         std::nullopt, Reason::atTop},
        {"a raster backed off leaves the bit rate", standardConfiguration(), {0.75, 15'000'000, 60},
         [now](Controller& c, AdaptiveStreamingSample&) { c.dimensionBackoffUntil[Dimension::raster] = now + 1; },
         Point{0.75, 18'000'000, 60}, Reason::upshiftBitrate},
        {"no back-pressure reported: no bit-rate raise", standardConfiguration(), {1.0, 15'000'000, 60},
         [](Controller&, AdaptiveStreamingSample& s) { s.sendBackpressure.reset(); }, std::nullopt, Reason::noHeadroom},
        {"no baseline: no bit-rate raise", standardConfiguration(), {1.0, 15'000'000, 60},
         [](Controller& c, AdaptiveStreamingSample&) { c.baselineRttMs.reset(); }, std::nullopt, Reason::noHeadroom},
        {"a round trip past 1.25 x baseline + 10 ms", standardConfiguration(), {1.0, 15'000'000, 60},
         [](Controller&, AdaptiveStreamingSample& s) { s.rttMs = 35.5; }, std::nullopt, Reason::noHeadroom},
        {"jitter over half a frame", standardConfiguration(), {1.0, 15'000'000, 60},
         [](Controller&, AdaptiveStreamingSample& s) { s.jitterMs = 9; }, std::nullopt, Reason::noHeadroom},
        {"an encode queue of 10 ms projects within budget", standardConfiguration(), {0.75, 18'000'000, 60},
         [](Controller&, AdaptiveStreamingSample& s) { s.encodeQueueAgeMs = 10; }, Point{0.875, 18'000'000, 60},
         Reason::upshiftRaster},
        {"an encode queue of 15 ms projects past it", standardConfiguration(), {0.75, 18'000'000, 60},
         [](Controller&, AdaptiveStreamingSample& s) { s.encodeQueueAgeMs = 15; }, std::nullopt, Reason::noHeadroom},
        {"no decode time soon after a change: dwell", standardConfiguration(), {0.75, 18'000'000, 60},
         [now](Controller& c, AdaptiveStreamingSample& s) {
             // Without a decode time the age of the last change decides. After 15 s the raise
             // still waits, while the next case, at 25 s, goes ahead on the network's evidence.
             s.decodeTimeP95Ms.reset();
             c.lastChangeAt = now - 15;
         },
         std::nullopt, Reason::dwell},
        {"no decode time long after a change: network headroom decides", standardConfiguration(),
         {0.75, 18'000'000, 60},
         [now](Controller& c, AdaptiveStreamingSample& s) {
             s.decodeTimeP95Ms.reset();
             c.lastChangeAt = now - 25;
         },
         Point{0.875, 18'000'000, 60}, Reason::upshiftRaster},
        {"a recent capture restart holds the raster", standardConfiguration(), {0.75, 18'000'000, 60},
         [now](Controller& c, AdaptiveStreamingSample&) { c.lastRestartAt = now - 10; }, std::nullopt,
         Reason::restartRateLimited},
        {"below the floor, the raster's reason outranks the rate's", standardConfiguration(), {0.625, 18'000'000, 30},
         [now](Controller& c, AdaptiveStreamingSample& s) {
             // Both dimensions are blocked here: the raster by a restart 10 s ago, the rate by a
             // source giving 20 of 30 frames. Alone, the source would yield noHeadroom, as in the
             // next case; below the floor the raster is looked at first and its reason is the one
             // reported.
             c.lastRestartAt = now - 10;
             s.sourceUniqueFPS = 20;
         },
         std::nullopt, Reason::restartRateLimited},
        {"a source that cannot keep up holds the rate", standardConfiguration(), {1.0, 18'000'000, 30},
         [](Controller&, AdaptiveStreamingSample& s) { s.sourceUniqueFPS = 20; }, std::nullopt, Reason::noHeadroom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController(c.configuration);
        controller.point = c.from;
        // No window has been decided, so the baseline has to be set by hand. This comes before the
        // edit, which in one case removes it again.
        controller.baselineRttMs = 20;
        // Made for the frame rate the case starts from; a window at 60 fps would not fit a
        // controller streaming at 30.
        auto sample = healthyWindow(now, c.from.fps);
        c.edit(controller, sample);
        const auto choice = controller.upshiftStep(sample, now);
        EXPECT_EQ(choice.reason, c.reason);
        // Has to stop the test on a mismatch, because the next line dereferences the step. The
        // cases after a failing one are then not run.
        ASSERT_EQ(choice.step.has_value(), c.to.has_value());
        if (c.to) EXPECT_EQ(choice.step->point, *c.to);
    }
}

// Raises the bit rate from 15 to 18 Mbit/s with five healthy windows ending at `end`.
double raiseBitrate(Controller& controller, double end) {
    for (double t = end - 4; t <= end; ++t) controller.decide(healthyWindow(t));
    EXPECT_TRUE(controller.probe);
    return end;
}

TEST(AdaptiveControllerUpshift, ThreeHealthyWindowsConfirmARaise) {
    auto controller = makeController();
    controller.point = {1.0, 15'000'000, 60};
    double t = raiseBitrate(controller, 5);
    EXPECT_EQ(controller.decide(healthyWindow(++t)).reason, Reason::probeConfirming);
    auto blind = healthyWindow(++t);
    // With none of the three frame rates the window can neither confirm nor fail the raise. It
    // leaves the count alone, so of the windows at 6, 7, 8 and 9 the third healthy one is the
    // last.
    blind.enqueuedFPS = blind.decodedFPS = blind.deliveredFPS = std::nullopt;
    const auto waiting = controller.decide(blind);
    EXPECT_EQ(waiting.reason, Reason::probeConfirming);
    EXPECT_EQ(waiting.cause, Cause::insufficientData);
    EXPECT_EQ(controller.decide(healthyWindow(++t)).reason, Reason::probeConfirming);
    const auto confirmed = controller.decide(healthyWindow(++t));
    EXPECT_EQ(confirmed.action, Action::hold);
    EXPECT_EQ(confirmed.reason, Reason::probeConfirmed);
    EXPECT_EQ(confirmed.point, (Point{1.0, 18'000'000, 60}));
    EXPECT_FALSE(controller.probe);
}

// The raise at 5 s is undone by a single shortfall window at 6 s. Outside a probe the same kind of
// window just answers noHeadroom and changes nothing; here it is enough to go back to 15 Mbit/s
// and close the dimension until 36 s.
TEST(AdaptiveControllerUpshift, AFailedProbeRevertsAndBacksOffLongerEachTime) {
    auto controller = makeController();
    controller.point = {1.0, 15'000'000, 60};
    double t = raiseBitrate(controller, 5);
    const auto reverted = controller.decide(shortfallWindow(++t));
    EXPECT_EQ(reverted.action, Action::probeRevert);
    EXPECT_EQ(reverted.reason, Reason::probeFailedRevert);
    // A failed probe does not need a diagnosed problem such as congestion: falling short is
    // sufficient, and the cause stays none.
    EXPECT_EQ(reverted.cause, Cause::none);
    EXPECT_EQ(reverted.point, (Point{1.0, 15'000'000, 60}));
    EXPECT_EQ(reverted.previous, (Point{1.0, 18'000'000, 60}));
    EXPECT_EQ(reverted.changed, std::vector<Dimension>{Dimension::bitrate});
    EXPECT_EQ(reverted.cost, ChangeCost::encoderReconfigure);
    EXPECT_EQ(controller.dimensionBackoffUntil[Dimension::bitrate], t + 30);
    EXPECT_EQ(controller.lastDirection, Controller::Direction::down);

    // While backed off, the bit rate is not raised again.
    for (int i = 0; i < 20; ++i) EXPECT_NE(controller.decide(healthyWindow(++t)).action, Action::upshift);

    // The second back-off in a row lasts 60 s instead of 30. Further doubling would give 120, 240,
    // 480 and 960, so the six calls below run into the ceiling of 600 and stay there.
    controller.backOffDimension(Dimension::bitrate, t);
    EXPECT_EQ(controller.dimensionBackoffUntil[Dimension::bitrate], t + 60);
    for (int i = 0; i < 6; ++i) controller.backOffDimension(Dimension::bitrate, t);
    EXPECT_EQ(controller.dimensionBackoffSeconds[Dimension::bitrate], 600);

    // A confirmed probe of the dimension brings its next back-off back to the base.
    controller.probe = Controller::Probe{Dimension::bitrate, {1.0, 15'000'000, 60}, 1};
    // The probe placed by hand has one window left, so this one confirms it. The length kept for
    // the dimension then returns from 600 to 30, and a later failure is not punished for the old
    // ones.
    controller.decide(healthyWindow(++t));
    controller.backOffDimension(Dimension::bitrate, t);
    EXPECT_EQ(controller.dimensionBackoffSeconds[Dimension::bitrate], 30);
}

}  // namespace
}  // namespace velkora
