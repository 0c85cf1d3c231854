// What limits a window, the baseline round trip, and the way down: confirmation over windows, the order
// of the options per cause, and the spacing of capture restarts.
#include <gtest/gtest.h>

#include <functional>

#include "AdaptiveControllerFixture.h"

namespace velkora {
namespace {

using namespace adaptivetest;
using Edit = std::function<void(AdaptiveStreamingSample&)>;

// Every row starts from the same healthy window and edits a few fields, so the edit alone explains
// the result. Rows with several problems fix the order of the checks: missing figures, then heat,
// then a nearly still source, and the encoder before decoder and network.
TEST(AdaptiveControllerAssessment, CauseOfAWindow) {
    struct Case {
        const char* name;
        Edit edit;
        Cause cause;
        // A severe window acts at once, without waiting for a second bad window to confirm it.
        bool severe;
    };
    const Case cases[] = {
        {"on time", [](auto&) {}, Cause::healthy, false},
        {"no delivery figures beat critical heat",
         [](auto& s) {
             // All three delivery figures are cleared together, leaving nothing to judge lateness
             // by, so even critical heat on the host isn't acted on.
             s.enqueuedFPS = s.decodedFPS = s.deliveredFPS = std::nullopt;
             s.hostThermal = AdaptiveThermalLevel::critical;
         },
         Cause::insufficientData, false},
        {"serious heat beats heavy loss",
         [](auto& s) {
             s.receiverThermal = AdaptiveThermalLevel::serious;
             s.networkDroppedFrames = 30;
         },
         Cause::thermal, false},
        {"critical heat acts at once", [](auto& s) { s.hostThermal = AdaptiveThermalLevel::critical; }, Cause::thermal, true},
        {"late with an inflated round trip",
         [](auto& s) {
             // 50 of 60 frames is late, and 60 ms is three times the baseline of 20. Neither is
             // enough alone: the next row keeps the round trip but arrives on time and counts as
             // healthy.
             s.enqueuedFPS = 50;
             s.rttMs = 60;
         },
         Cause::network, false},
        {"the same round trip on time", [](auto& s) { s.rttMs = 60; }, Cause::healthy, false},
        {"late with jitter over a frame",
         [](auto& s) {
             // A frame at 60 fps lasts about 16.7 ms, so 20 ms of jitter exceeds it. It too counts
             // against the network only when frames are late.
             s.enqueuedFPS = 50;
             s.jitterMs = 20;
         },
         Cause::network, false},
        {"jitter on time", [](auto& s) { s.jitterMs = 20; }, Cause::healthy, false},
        {"a nearly still picture is never late",
         [](auto& s) {
             // One frame of five would look like a heavy shortfall, but at so few new frames per
             // second the ratio isn't used, and the 200 ms round trip isn't blamed either.
             s.sourceUniqueFPS = 5;
             s.enqueuedFPS = 1;
             s.rttMs = 200;
         },
         Cause::sourceLimited, false},
        {"a source at a third of the rate", [](auto& s) { s.sourceUniqueFPS = 20; }, Cause::sourceLimited, false},
        {"an old encode queue beats decoder and network",
         [](auto& s) {
             s.encodeQueueAgeMs = 40;
             s.decodeTimeP95Ms = 30;
             s.sendBackpressure = 0.3;
         },
         Cause::encoder, false},
        {"the encoder drops frames", [](auto& s) { s.encoderDroppedFrames = 3; }, Cause::encoder, false},
        {"the encoder falls short of the source", [](auto& s) { s.sentFPS = 50; }, Cause::encoder, false},
        {"the decoder falls behind delivery",
         [](auto& s) {
             // Delivery stays at 60 while decoding drops to 50, so the frames went missing after
             // they arrived and the network isn't to blame.
             s.decodedFPS = 50;
             s.enqueuedFPS = 50;
         },
         Cause::decoder, false},
        {"decoding takes most of a frame", [](auto& s) { s.decodeTimeP95Ms = 15; }, Cause::decoder, false},
        {"a long presentation queue", [](auto& s) { s.presentationQueueAgeMs = 51; }, Cause::decoder, false},
        {"frames lost on the way", [](auto& s) { s.networkDroppedFrames = 3; }, Cause::network, false},
        {"heavy send back-pressure", [](auto& s) { s.sendBackpressure = 0.6; }, Cause::network, true},
        {"stalls make congestion severe",
         [](auto& s) {
             // Back-pressure of 0.2 also occurs in the fixture's congested window, which only
             // starts a confirmation. The two stalls make the difference here.
             s.sendBackpressure = 0.2;
             s.stalls = 2;
         },
         Cause::network, true},
        {"half the frames missing is severe",
         [](auto& s) {
             s.enqueuedFPS = 20;
             s.networkDroppedFrames = 40;
         },
         Cause::network, true},
        {"a little short with nothing to blame", [](auto& s) { s.enqueuedFPS = 55; }, Cause::none, false},
    };
    // One controller serves all rows, which works only as long as assess leaves no state behind
    // that could sway a later row.
    auto controller = makeController();
    // Set by hand because the rows with a 60 ms round trip need a baseline to be inflated against.
    controller.baselineRttMs = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sample = healthyWindow(10);
        c.edit(sample);
        const auto assessment = controller.assess(sample);
        EXPECT_EQ(assessment.cause, c.cause);
        EXPECT_EQ(assessment.severe, c.severe);
    }
}

TEST(AdaptiveControllerAssessment, EvidenceOfAWindow) {
    auto controller = makeController();
    controller.baselineRttMs = 20;
    controller.badStreak = 1;
    auto sample = healthyWindow(10);
    sample.windowStart = 8;
    // The source gives 50 new frames per second, less than the 60 fps target, so 50 is what can be
    // expected. The 70 enqueued per second are then cut to 50, as delivery can't exceed what was
    // new.
    sample.sourceUniqueFPS = 50;
    sample.enqueuedFPS = 70;
    sample.networkDroppedFrames = 5;
    const auto evidence = controller.assess(sample).evidence;
    EXPECT_EQ(evidence.windowSeconds, 2.0);
    EXPECT_EQ(evidence.expectedFPS, 50.0);
    EXPECT_EQ(evidence.deliveredUniqueFPS, 50.0);
    // 50 fps over two seconds makes 100 expected frames, and 5 lost ones are 0.05 of them. A
    // window length taken as one second would double the fraction.
    EXPECT_EQ(evidence.networkDropFraction, 0.05);
    EXPECT_EQ(evidence.baselineRttMs, 20.0);
    EXPECT_EQ(evidence.badStreak, 1);
    EXPECT_EQ(evidence.rasterFloor, 0.75);
    EXPECT_EQ(evidence.ceilingFPS, 60);
    EXPECT_EQ(evidence.dataPolicy, NetworkCost::DataPolicy::normal);
}

// A lower reading replaces the baseline at once, while a higher one moves it by a twentieth of the
// gap and only in a healthy or source-limited window: 30 with a reading of 40 gives 30.5, and with
// 50 gives 31. Otherwise congestion would gradually pass for normal.
TEST(AdaptiveControllerAssessment, BaselineRoundTrip) {
    struct Reading {
        std::optional<double> rttMs;
        Cause cause;
        std::optional<double> baseline;  // after the reading
    };
    struct Case {
        const char* name;
        std::optional<double> start;
        std::vector<Reading> readings;
    };
    // A single zero may not be a real measurement, so it takes three in a row to count. The 35 ms
    // reading in the second row breaks the run, and the zero after it starts again at one.
    const Case cases[] = {
        {"two zeros are ignored, the third counts", 30.0,
         {{0.0, Cause::healthy, 30.0}, {0.0, Cause::healthy, 30.0}, {0.0, Cause::healthy, 0.0}}},
        {"a zero streak ends with any other reading", 30.0,
         {{0.0, Cause::healthy, 30.0}, {0.0, Cause::healthy, 30.0}, {35.0, Cause::network, 30.0},
          {0.0, Cause::healthy, 30.0}}},
        {"no seed from a congested window, then a healthy seed that drifts up", std::nullopt,
         {{30.0, Cause::network, std::nullopt}, {30.0, Cause::healthy, 30.0}, {40.0, Cause::healthy, 30.5}}},
        {"a lower reading lowers it whatever the cause", 30.0, {{25.0, Cause::network, 25.0}}},
        {"a higher reading in a bad window changes nothing", 30.0,
         {{50.0, Cause::network, 30.0}, {50.0, Cause::none, 30.0}, {50.0, Cause::sourceLimited, 31.0}}},
        {"absent or negative readings change nothing", 30.0,
         {{std::nullopt, Cause::healthy, 30.0}, {-1.0, Cause::healthy, 30.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        controller.baselineRttMs = c.start;
        // The readings of a row share one controller, because the zero streak and the drift carry
        // over from one reading to the next.
        for (const auto& reading : c.readings) {
            controller.updateBaselineRtt(reading.rttMs, reading.cause);
            EXPECT_EQ(controller.baselineRttMs, reading.baseline);
        }
    }
}

TEST(AdaptiveControllerDownshift, TwoNetworkWindowsLowerTheBitrate) {
    auto controller = makeController();
    // Gives the controller a healthy 20 ms round trip before the congested windows report 90.
    controller.decide(healthyWindow(1));
    const auto first = controller.decide(congestedWindow(2));
    EXPECT_EQ(first.action, Action::hold);
    EXPECT_EQ(first.reason, Reason::confirmingDownshift);
    EXPECT_EQ(first.cause, Cause::network);
    EXPECT_EQ(first.evidence.badStreak, 1);
    EXPECT_EQ(first.point, (Point{1.0, 18'000'000, 60}));

    const auto second = controller.decide(congestedWindow(3));
    EXPECT_EQ(second.action, Action::downshift);
    EXPECT_EQ(second.reason, Reason::networkBitrateDown);
    EXPECT_EQ(second.point, (Point{1.0, 15'000'000, 60}));
    EXPECT_EQ(second.previous, (Point{1.0, 18'000'000, 60}));
    EXPECT_EQ(second.changed, std::vector<Dimension>{Dimension::bitrate});
    EXPECT_EQ(second.cost, ChangeCost::encoderReconfigure);
    // The evidence keeps the count that justified the step, while the controller's own count is
    // back at zero, so the next step down needs fresh confirmation at the new bit rate.
    EXPECT_EQ(second.evidence.badStreak, 2);
    EXPECT_EQ(controller.badStreak, 0);
    EXPECT_FALSE(controller.badCause);
    // The change is dated by the end of the window, not by a clock, which keeps the timing rules
    // repeatable.
    EXPECT_EQ(controller.lastChangeAt, 3.0);
}

TEST(AdaptiveControllerDownshift, ConfirmationCountsOneCauseInARow) {
    auto controller = makeController();
    controller.decide(congestedWindow(1));
    auto decoderBehind = healthyWindow(2);
    decoderBehind.decodeTimeP95Ms = 15;
    // The decoder takes 15 ms of a 16.7 ms frame. This is the second bad window in a row but the
    // first with this cause, so the count restarts at 1 and nothing is lowered yet.
    const auto switched = controller.decide(decoderBehind);
    EXPECT_EQ(switched.reason, Reason::confirmingDownshift);
    EXPECT_EQ(switched.cause, Cause::decoder);
    EXPECT_EQ(switched.evidence.badStreak, 1);

    auto severe = makeController();
    auto flooded = healthyWindow(1);
    flooded.sendBackpressure = 0.6;
    EXPECT_EQ(severe.decide(flooded).action, Action::downshift);
}

// Calls downshiftStep directly, so confirmation plays no part. Encoder and decoder trouble cuts
// high refresh first, then the raster down to the floor, then the rate, and goes below the floor
// last. Heat follows the same path but stops at the floor.
TEST(AdaptiveControllerDownshift, OptionsInOrderPerCause) {
    struct Case {
        const char* name;
        Controller::Configuration configuration;
        Cause cause;
        bool severe;
        Point from;
        // Empty means no capture restart so far, so the spacing rule can't hold back a raster
        // step.
        std::optional<double> lastRestartAt;
        std::optional<Point> to;
        Reason reason;
    };
    const double now = 100;
    // Leaves out 60, the usual target of the first high-refresh cut, so that cut has to fall
    // through to 30.
    auto onlyThirtyAndOneTwenty = highRefreshConfiguration();
    onlyThirtyAndOneTwenty.negotiation.allowedTargets = {30, 120};
    // For the network, the bit rate falls only while enough bits per pixel remain. At full size
    // and 60 fps, 2 Mbit/s would leave about 0.016, so from 3 Mbit/s the raster goes down instead
    // and the same bits cover fewer pixels.
    const Case cases[] = {
        {"network: the bit rate first", standardConfiguration(), Cause::network, false, {1.0, 18'000'000, 60},
         std::nullopt, Point{1.0, 15'000'000, 60}, Reason::networkBitrateDown},
        {"network: 2 Mbit/s is too few bits per pixel, the raster goes down", standardConfiguration(), Cause::network,
         false, {1.0, 3'000'000, 60}, std::nullopt, Point{0.875, 3'000'000, 60}, Reason::networkRasterDown},
        {"network: on the floor the rate goes down", standardConfiguration(), Cause::network, false,
         {0.75, 2'000'000, 60}, std::nullopt, Point{0.75, 2'000'000, 30}, Reason::networkFPSDown},
        {"network: below the floor as a last resort", standardConfiguration(), Cause::network, false,
         {0.75, 2'000'000, 30}, std::nullopt, Point{0.625, 2'000'000, 30}, Reason::lastResortRasterBelowFloor},
        {"network at 120: high refresh goes first when bits per pixel are short", highRefreshConfiguration(),
         Cause::network, false, {1.0, 3'000'000, 120}, std::nullopt, Point{1.0, 3'000'000, 60}, Reason::networkFPSDown},
        {"encoder at 120: down to 60", highRefreshConfiguration(), Cause::encoder, false, {1.0, 18'000'000, 120},
         std::nullopt, Point{1.0, 18'000'000, 60}, Reason::overloadFPSDown},
        {"decoder at 60: the raster to the floor", highRefreshConfiguration(), Cause::decoder, false,
         {1.0, 18'000'000, 60}, std::nullopt, Point{0.875, 18'000'000, 60}, Reason::overloadRasterDown},
        {"without 60 allowed the high-refresh cut may go lower", onlyThirtyAndOneTwenty, Cause::encoder, false,
         {1.0, 18'000'000, 120}, std::nullopt, Point{1.0, 18'000'000, 30}, Reason::overloadFPSDown},
        {"a recent restart stops the search before the rate cut", standardConfiguration(), Cause::encoder, false,
         {1.0, 18'000'000, 60}, now - 10, std::nullopt, Reason::restartRateLimited},
        {"a severe window waits only the protective interval", standardConfiguration(), Cause::encoder, true,
         {1.0, 18'000'000, 60}, now - 10, Point{0.875, 18'000'000, 60}, Reason::overloadRasterDown},
        {"a severe window within the protective interval", standardConfiguration(), Cause::encoder, true,
         {1.0, 18'000'000, 60}, now - 5, std::nullopt, Reason::restartRateLimited},
        {"thermal on the floor at the lowest rate: nothing lower", standardConfiguration(), Cause::thermal, false,
         {0.75, 18'000'000, 30}, std::nullopt, std::nullopt, Reason::noLowerOption},
        {"thermal at 60: the raster to the floor", standardConfiguration(), Cause::thermal, false,
         {0.875, 18'000'000, 60}, std::nullopt, Point{0.75, 18'000'000, 60}, Reason::thermalRasterDown},
        {"encoder on the floor at the lowest rate", standardConfiguration(), Cause::encoder, false,
         {0.75, 18'000'000, 30}, std::nullopt, Point{0.625, 18'000'000, 30}, Reason::lastResortRasterBelowFloor},
        {"no way down for other causes", standardConfiguration(), Cause::sourceLimited, false, {1.0, 18'000'000, 60},
         std::nullopt, std::nullopt, Reason::noLowerOption},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController(c.configuration);
        controller.point = c.from;
        controller.lastRestartAt = c.lastRestartAt;
        // A raster step that is due but held by the spacing ends the search with no step. Skipping
        // ahead to 30 fps would cost smoothness that a short wait saves. With a restart 10 seconds
        // ago a severe window may act, but at 5 seconds it may not.
        const auto choice = controller.downshiftStep(c.cause, c.severe, now);
        EXPECT_EQ(choice.reason, c.reason);
        // Must be fatal, since the next line dereferences the step whenever the row expects one.
        ASSERT_EQ(choice.step.has_value(), c.to.has_value());
        if (c.to) EXPECT_EQ(choice.step->point, *c.to);
    }
}

TEST(AdaptiveControllerDownshift, WithoutAStepTheNextBadWindowTriesAgainAtOnce) {
    auto controller = makeController();
    // On the floor at the lowest allowed rate, the one step left is raster 0.625, and a raster
    // change needs a capture restart.
    controller.point = {0.75, 18'000'000, 30};
    auto overloaded = healthyWindow(1, 30);
    overloaded.encodeQueueAgeMs = 100;
    controller.lastRestartAt = 0.5;  // the last resort is held by the restart spacing
    controller.decide(overloaded);
    overloaded.windowStart = 1;
    overloaded.windowEnd = 2;
    const auto held = controller.decide(overloaded);
    EXPECT_EQ(held.reason, Reason::restartRateLimited);
    // The streak isn't cleared when no step could be taken, so the trouble stays confirmed and
    // needs no second pair of windows once the spacing allows a restart.
    EXPECT_EQ(controller.badStreak, 2);
    overloaded.windowStart = 2;
    // Long back-to-back windows move time forward in few calls. This one ends 11.5 seconds after
    // the restart at 0.5, which is still too soon.
    overloaded.windowEnd = 12;
    EXPECT_EQ(controller.decide(overloaded).reason, Reason::restartRateLimited);
    overloaded.windowStart = 12;
    // 21.5 - 0.5 is 21 seconds since the last restart, enough for a window that isn't severe. The
    // step then records 21.5 as the new restart time, and the spacing starts over from there.
    overloaded.windowEnd = 21.5;
    const auto acted = controller.decide(overloaded);
    EXPECT_EQ(acted.action, Action::downshift);
    EXPECT_EQ(acted.reason, Reason::lastResortRasterBelowFloor);
    EXPECT_EQ(acted.cost, ChangeCost::captureRestart);
    EXPECT_EQ(controller.lastRestartAt, 21.5);
}

}  // namespace
}  // namespace velkora
