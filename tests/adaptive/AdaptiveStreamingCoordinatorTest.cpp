// A sender session's coordinator over a fake session: its plans, their admission, the log line of every
// change, the fallback when telemetry stops and the data saver.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "support/FakeAdaptiveSession.h"

namespace velkora {
namespace {

using testing::FakeAdaptiveSession;

using Plan = AdaptiveStreamingPlan;
using Origin = AdaptiveStreamingPlan::Origin;

// A Mirror session of a 1920 x 1080 display at 60 fps whose receiver sends telemetry, ticked once a second.
class AdaptiveCoordinatorTest : public ::testing::Test {
protected:
    void start(bool enabled = true, StreamingMode mode = StreamingMode::automatic, const char* saveData = "off") {
        coordinator = std::make_unique<AdaptiveStreamingCoordinator>(enabled, mode, CaptureMode::mirror);
        coordinator->attach(&session);
        coordinator->noteDisplayCaptureStarted(AdaptiveCaptureSizing{1920, 1080, 1.0, std::nullopt, std::nullopt},
                                               1920, 1080);
        nlohmann::json hello{{"effHz", 60}, {"adaptiveTelemetry", 1}, {"saveData", saveData}};
        coordinator->noteHello(hello, std::nullopt, 0, now);
    }

    // One tick; `telemetry` false: the receiver said nothing.
    void tick(bool congested = false, bool telemetry = true, int sent = 60) {
        const double start = now;
        now += 1;
        const int drops = congested ? sent / 4 : 0;
        for (int i = 0; i < sent - drops; ++i) coordinator->notePayloadSent(20'000, now);
        if (telemetry) {
            AdaptiveReceiverTelemetry window;
            window.windowSeconds = 1;
            window.deliveredFPS = window.decodedFPS = 60;
            window.enqueuedFPS = congested ? 45 : 60;
            window.decodeP95Ms = 3;
            window.jitterMs = 1;
            auto stats = window.encode();
            stats["rtt"] = congested ? 90 : 20;
            coordinator->noteTelemetry(nlohmann::json(stats));
        }
        AdaptiveStreamingCoordinator::Window w;
        w.captureMode = CaptureMode::mirror;
        w.framesCaptured = sent;
        w.networkDrops = drops;
        w.now = now;
        w.windowStart = start;
        w.encodeLatencyMs = 3;
        coordinator->evaluate(w);
    }

    std::vector<std::string> linesSince(size_t first) const {
        return {session.lines.begin() + long(first), session.lines.end()};
    }

    FakeAdaptiveSession session;
    std::unique_ptr<AdaptiveStreamingCoordinator> coordinator;
    double now = 100;
};

TEST_F(AdaptiveCoordinatorTest, ANetworkDownshiftBecomesAnEncoderRebuildWithItsLogLine) {
    start();
    tick();
    EXPECT_EQ(coordinator->plan(), (Plan{1.0, 18'000'000, 60, Origin::controller}));
    EXPECT_EQ(session.applied, std::vector<AdaptiveApplyPath>{AdaptiveApplyPath::liveFPSUpdate});
    ASSERT_EQ(session.lines.size(), 1u);
    EXPECT_EQ(session.lines[0].substr(0, 20), "adaptive: today \u2192 ");

    for (int i = 0; i < 3; ++i) tick();  // the first plan's change is 4 s old
    tick(true);
    EXPECT_EQ(session.lines.size(), 1u);
    tick(true);
    EXPECT_EQ(coordinator->plan(), (Plan{1.0, 15'000'000, 60, Origin::controller}));
    EXPECT_EQ(session.applied.back(), AdaptiveApplyPath::encoderRebuild);
    EXPECT_EQ(session.lines.back(),
              "adaptive: controller 1.000\u00d7/18.0Mbps/60fps \u2192 controller 1.000\u00d7/15.0Mbps/60fps "
              "path=encoderRebuild decision=downshift/networkBitrateDown cause=network data=normal "
              "evidence=normal/preferenceOff");
    EXPECT_EQ(adaptiveOperatingPointText(coordinator->monitor().snapshot(now)), "Adaptive: 100% \u00b7 15 Mbit/s \u00b7 up to 60 fps");
}

TEST_F(AdaptiveCoordinatorTest, ASecondBitrateChangeWithinFourSecondsIsHeldOnce) {
    start();
    for (int i = 0; i < 4; ++i) tick();
    tick(true);
    tick(true);  // 15 Mbit/s applied at 106
    ASSERT_EQ(coordinator->plan()->bitrate, 15'000'000);
    const size_t before = session.lines.size();
    tick(true);
    tick(true);  // 12 Mbit/s wanted at 108
    EXPECT_EQ(coordinator->plan()->bitrate, 15'000'000);
    ASSERT_EQ(linesSince(before).size(), 1u);
    EXPECT_NE(session.lines.back().find(" held=controller 1.000\u00d7/12.0Mbps/60fps"), std::string::npos);
    tick();  // 109: still within 4 s, no new line
    EXPECT_EQ(linesSince(before).size(), 1u);
    tick();  // 110: applied
    EXPECT_EQ(coordinator->plan()->bitrate, 12'000'000);
    EXPECT_EQ(session.applied.back(), AdaptiveApplyPath::encoderRebuild);
    EXPECT_EQ(session.lines.back().find(" held="), std::string::npos);
}

TEST_F(AdaptiveCoordinatorTest, TelemetryLostWhileFramesFlowFallsBackOnceAndComesBack) {
    start();
    tick();
    const size_t before = session.lines.size();
    for (int i = 0; i < 40; ++i) tick(false, false);
    const auto lines = linesSince(before);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "adaptive: no receiver telemetry for 30 s \u2014 back to the fixed policy");
    EXPECT_EQ(lines[1].rfind("adaptive: controller 1.000\u00d7/18.0Mbps/60fps \u2192 today path=liveFPSUpdate", 0), 0u);
    EXPECT_FALSE(coordinator->plan());

    tick();
    EXPECT_EQ(session.lines[before + 2],
              "adaptive: receiver telemetry is back \u2014 managing again from the initial point");
    EXPECT_EQ(coordinator->plan(), (Plan{1.0, 18'000'000, 60, Origin::controller}));
}

TEST_F(AdaptiveCoordinatorTest, AStillScreenIsNotSilence) {
    start();
    tick();
    const size_t before = session.lines.size();
    for (int i = 0; i < 60; ++i) tick(false, false, 0);
    EXPECT_TRUE(linesSince(before).empty());
    EXPECT_TRUE(coordinator->plan());
}

TEST_F(AdaptiveCoordinatorTest, FrameRateCapAndSourceRefresh) {
    start();
    tick();
    coordinator->setSourceRefresh(50);
    EXPECT_EQ(coordinator->adaptiveFrameRate(120), 50);
    coordinator->setSourceRefresh(20);  // below 24 Hz counts as unknown
    EXPECT_EQ(coordinator->adaptiveFrameRate(120), 60);
    EXPECT_EQ(coordinator->adaptiveFrameRate(30), 30);

    start(true, StreamingMode::custom);
    coordinator->setSourceRefresh(50);
    tick();
    EXPECT_EQ(coordinator->adaptiveFrameRate(120), 120);
    EXPECT_TRUE(coordinator->isIdle());

    // Adaptive streaming off in Automatic mode: a 30 Hz display (a 4K mode) is streamed at 30, not 60.
    start(false, StreamingMode::automatic);
    coordinator->setSourceRefresh(30);
    tick();
    EXPECT_EQ(coordinator->adaptiveFrameRate(60), 30);
    EXPECT_TRUE(coordinator->isIdle());
}

TEST_F(AdaptiveCoordinatorTest, TheDataSaverPlansOnItsOwnAndTakesTheBoxIntoAccount) {
    // Adaptive streaming off, the saver preference on: the saver's own plan, with no controller at all.
    coordinator = std::make_unique<AdaptiveStreamingCoordinator>(false, StreamingMode::automatic, CaptureMode::extend);
    coordinator->attach(&session);
    coordinator->noteDisplayCaptureStarted(AdaptiveCaptureSizing{2560, 1440, 1.0, 1280, 720}, 1280, 720);
    coordinator->noteHello(nlohmann::json{{"saveData", "on"}}, std::nullopt, 0, now);
    EXPECT_EQ(coordinator->plan(), (Plan{0.75, 10'000'000, 60, Origin::dataSaver}));
    // 1.0 and 0.75 give the same boxed capture, so only the bit rate needs a rebuild.
    EXPECT_EQ(session.applied, std::vector<AdaptiveApplyPath>{AdaptiveApplyPath::encoderRebuild});
    ASSERT_FALSE(session.lines.empty());
    EXPECT_EQ(session.lines.back(),
              "adaptive: today \u2192 dataSaver 0.750\u00d7/10.0Mbps/60fps path=encoderRebuild decision=- data=saver "
              "evidence=saver/preferenceOn");
    EXPECT_FALSE(coordinator->captureNeedsRestart(1.0));

    // Turned off, the saver stays its dwell of 20 s, then ends.
    coordinator->noteHello(nlohmann::json{{"saveData", "off"}}, std::nullopt, 0, now + 1);
    EXPECT_TRUE(coordinator->plan());
    coordinator->noteHello(nlohmann::json{{"saveData", "off"}}, std::nullopt, 0, now + 21);
    EXPECT_FALSE(coordinator->plan());

    // In Window mode the saver keeps the raster.
    auto window = std::make_unique<AdaptiveStreamingCoordinator>(false, StreamingMode::automatic, CaptureMode::window);
    window->attach(&session);
    window->noteHello(nlohmann::json{{"saveData", "on"}}, std::nullopt, 0, now);
    EXPECT_EQ(window->plan(), (Plan{1.0, 10'000'000, 60, Origin::dataSaver}));
}

TEST_F(AdaptiveCoordinatorTest, TheSaverStaysAtLeastItsDwellInAutomaticMode) {
    start(true, StreamingMode::automatic, "on");
    // Before the first tick the saver plans; the controller then starts under the saver's ceilings, its
    // lower bit rate waiting for the rebuild the saver plan just asked for.
    EXPECT_EQ(coordinator->plan(), (Plan{0.75, 10'000'000, 60, Origin::dataSaver}));
    EXPECT_EQ(session.applied, std::vector<AdaptiveApplyPath>{AdaptiveApplyPath::captureRestart});
    tick();
    EXPECT_EQ(coordinator->plan(), (Plan{0.75, 10'000'000, 60, Origin::controller}));
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(coordinator->plan(), (Plan{0.75, 6'000'000, 60, Origin::controller}));
    coordinator->noteCaptureRestart(now);
    coordinator->noteDisplayCaptureStarted(AdaptiveCaptureSizing{1920, 1080, 1.0, std::nullopt, std::nullopt}, 1440,
                                           810);
    coordinator->noteHello(nlohmann::json{{"effHz", 60}, {"adaptiveTelemetry", 1}, {"saveData", "off"}}, std::nullopt,
                           0, now);
    for (int i = 0; i < 10; ++i) tick();
    EXPECT_EQ(coordinator->monitor().snapshot(now).dataPolicy, NetworkCost::DataPolicy::saver);
    for (int i = 0; i < 35; ++i) tick();
    EXPECT_EQ(coordinator->monitor().snapshot(now).dataPolicy, NetworkCost::DataPolicy::normal);
}

TEST_F(AdaptiveCoordinatorTest, ANewGenerationForgetsTelemetryOfTheOldConnection) {
    start();
    tick();
    AdaptiveReceiverTelemetry window;
    window.windowSeconds = 1;
    window.enqueuedFPS = 10;
    coordinator->noteTelemetry(nlohmann::json(window.encode()));
    AdaptiveStreamingCoordinator::Window w;
    w.generation = 1;
    w.captureMode = CaptureMode::mirror;
    w.framesCaptured = 60;
    w.windowStart = now;
    w.now = now + 1;
    coordinator->evaluate(w);
    // The old connection's poor window did not reach the controller: the plan is still the initial one.
    EXPECT_EQ(coordinator->plan(), (Plan{1.0, 18'000'000, 60, Origin::controller}));
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

TEST_F(AdaptiveCoordinatorTest, CaptureRestartsFollowThePlannedRaster) {
    coordinator = std::make_unique<AdaptiveStreamingCoordinator>(false, StreamingMode::automatic, CaptureMode::mirror);
    coordinator->attach(&session);
    const AdaptiveCaptureSizing sizing{1920, 1080, 1.0, std::nullopt, std::nullopt};
    coordinator->noteDisplayCaptureStarted(sizing, 1920, 1080);
    EXPECT_FALSE(coordinator->captureNeedsRestart(1.0));  // nothing planned yet

    coordinator->noteHello(nlohmann::json{{"saveData", "on"}}, std::nullopt, 0, now);
    ASSERT_EQ(coordinator->plan()->rasterScale, 0.75);
    EXPECT_EQ(session.applied, std::vector<AdaptiveApplyPath>{AdaptiveApplyPath::captureRestart});
    EXPECT_TRUE(coordinator->captureNeedsRestart(1.0));

    coordinator->noteDisplayCaptureStarted(sizing, 1440, 810);  // the restart made the planned size
    EXPECT_FALSE(coordinator->captureNeedsRestart(1.0));
    EXPECT_TRUE(coordinator->captureNeedsRestart(0.5));  // another quality needs another size

    // Starts that keep missing the planned size stop asking for restarts after the third.
    for (int i = 0; i < 2; ++i) coordinator->noteDisplayCaptureStarted(sizing, 1000, 500);
    EXPECT_TRUE(coordinator->captureNeedsRestart(1.0));
    coordinator->noteDisplayCaptureStarted(sizing, 1000, 500);
    EXPECT_FALSE(coordinator->captureNeedsRestart(1.0));
}

TEST_F(AdaptiveCoordinatorTest, OnlyANewerRouteEpochReachesTheController) {
    start();
    tick();
    EXPECT_FALSE(coordinator->syncRouteEpoch(std::nullopt, 0, now));
    EXPECT_TRUE(coordinator->syncRouteEpoch(std::nullopt, 1, now));
    EXPECT_FALSE(coordinator->syncRouteEpoch(std::nullopt, 1, now));
    // The controller settles after the change: congestion right after it lowers nothing.
    const auto before = coordinator->plan();
    tick(true);
    tick(true);
    EXPECT_EQ(coordinator->plan(), before);
    EXPECT_EQ(coordinator->monitor().snapshot(now).lastReason, AdaptiveStreamingDecision::Reason::routeChangeSettling);
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// The saver in force from 100 s, with its raster 0.75 and a capture that restarted to it.
class SaverEndingTest : public AdaptiveCoordinatorTest {
protected:
    void SetUp() override {
        coordinator = std::make_unique<AdaptiveStreamingCoordinator>(false, StreamingMode::automatic, CaptureMode::mirror);
        coordinator->attach(&session);
        coordinator->noteDisplayCaptureStarted(sizing, 1920, 1080);
        coordinator->noteHello(nlohmann::json{{"saveData", "on"}}, std::nullopt, 0, 100);
        ASSERT_EQ(coordinator->plan(), (Plan{0.75, 10'000'000, 60, Origin::dataSaver}));
        coordinator->noteDisplayCaptureStarted(sizing, 1440, 810);
    }
    void preferenceOffAt(double at) { coordinator->noteHello(nlohmann::json{{"saveData", "off"}}, std::nullopt, 0, at); }

    const AdaptiveCaptureSizing sizing{1920, 1080, 1.0, std::nullopt, std::nullopt};
};

TEST_F(SaverEndingTest, BetweenItsDwellAndTwiceItARecentRestartKeepsIt) {
    coordinator->noteCaptureRestart(115);
    preferenceOffAt(121);  // 21 s of saver, 6 s after a restart, and leaving it changes the capture size
    EXPECT_TRUE(coordinator->plan());
    preferenceOffAt(135);  // the restart is 20 s old
    EXPECT_FALSE(coordinator->plan());
    EXPECT_EQ(session.applied.back(), AdaptiveApplyPath::captureRestart);
}

TEST_F(SaverEndingTest, AfterTwiceItsDwellItEndsButTheRasterWaitsForTheRestartSpacing) {
    coordinator->noteCaptureRestart(135);
    preferenceOffAt(141);  // 41 s of saver: it ends, but the capture restarted 6 s ago
    EXPECT_EQ(coordinator->plan(), (Plan{0.75, 18'000'000, std::nullopt, Origin::dataSaver}));
    EXPECT_EQ(session.applied.back(), AdaptiveApplyPath::encoderRebuild);
    EXPECT_EQ(session.lines.back(),
              "adaptive: dataSaver 0.750\u00d7/10.0Mbps/60fps \u2192 dataSaver 0.750\u00d7/18.0Mbps/- path=encoderRebuild "
              "decision=- data=normal evidence=normal/preferenceOff held=today");
    coordinator->refreshDataPolicy(155);
    coordinator->replan(155);
    EXPECT_FALSE(coordinator->plan());
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

TEST_F(AdaptiveCoordinatorTest, InWindowModeTheRasterNeverMoves) {
    coordinator = std::make_unique<AdaptiveStreamingCoordinator>(true, StreamingMode::automatic, CaptureMode::window);
    coordinator->attach(&session);
    coordinator->noteCaptureStarted(1280, 800, 1.0);
    coordinator->noteHello(nlohmann::json{{"effHz", 60}, {"adaptiveTelemetry", 1}, {"saveData", "off"}}, std::nullopt, 0,
                           now);
    auto windowTick = [&](bool congested) {
        const double from = now;
        now += 1;
        for (int i = 0; i < (congested ? 45 : 60); ++i) coordinator->notePayloadSent(20'000, now);
        AdaptiveReceiverTelemetry telemetry;
        telemetry.windowSeconds = 1;
        telemetry.deliveredFPS = telemetry.decodedFPS = 60;
        telemetry.enqueuedFPS = congested ? 45 : 60;
        auto stats = telemetry.encode();
        stats["rtt"] = congested ? 90 : 20;
        coordinator->noteTelemetry(nlohmann::json(stats));
        AdaptiveStreamingCoordinator::Window w;
        w.captureMode = CaptureMode::window;
        w.framesCaptured = 60;
        w.networkDrops = congested ? 15 : 0;
        w.windowStart = from;
        w.now = now;
        coordinator->evaluate(w);
    };
    for (int i = 0; i < 5; ++i) windowTick(false);
    for (int i = 0; i < 60; ++i) windowTick(true);
    ASSERT_TRUE(coordinator->plan());
    EXPECT_EQ(coordinator->plan()->rasterScale, 1.0);
    EXPECT_LT(coordinator->plan()->bitrate, 18'000'000);
    for (const auto& path : session.applied) EXPECT_NE(path, AdaptiveApplyPath::captureRestart);
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// Adaptive streaming off in Automatic mode: an encoder that cannot keep up with a 4K display lowers the
// raster by the ladder's rungs, each a capture restart with its line, and raises it again once it keeps up
// with room; the user's Custom settings and a stream the controller manages are left alone.
TEST_F(AdaptiveCoordinatorTest, AnEncoderThatCannotKeepUpLowersTheRasterOfAStreamNoControllerManages) {
    const AdaptiveCaptureSizing sizing{3840, 2160, 1.0, std::nullopt, std::nullopt};
    auto encodeFor = [&](AdaptiveStreamingCoordinator& c, double seconds, double encodeMs) {
        for (int i = 0; double(i) / 30 < seconds; ++i) c.noteEncode(now + double(i) / 30, encodeMs, 60);
        now += seconds;
    };
    struct Case {
        const char* name;
        bool enabled;
        StreamingMode mode;
        bool brakes;
    };
    for (const auto& c : {Case{"adaptive streaming off", false, StreamingMode::automatic, true},
                          Case{"the controller manages", true, StreamingMode::automatic, false},
                          Case{"Custom", false, StreamingMode::custom, false}}) {
        SCOPED_TRACE(c.name);
        session = FakeAdaptiveSession{};
        AdaptiveStreamingCoordinator coordinator(c.enabled, c.mode, CaptureMode::mirror);
        coordinator.attach(&session);
        coordinator.noteDisplayCaptureStarted(sizing, 3840, 2160);
        encodeFor(coordinator, 1.2, 80);
        if (!c.brakes) {
            EXPECT_FALSE(coordinator.plan());
            EXPECT_TRUE(session.applied.empty());
            continue;
        }
        ASSERT_EQ(coordinator.plan(), (Plan{0.875, 18'000'000, std::nullopt, Origin::encoderOverload}));
        EXPECT_EQ(session.applied, std::vector<AdaptiveApplyPath>{AdaptiveApplyPath::captureRestart});
        ASSERT_GE(session.lines.size(), 2u);
        EXPECT_EQ(session.lines[session.lines.size() - 2], "adaptive: the encoder cannot keep up \u2014 raster 0.875");
        EXPECT_TRUE(coordinator.captureNeedsRestart(1.0));
        coordinator.noteCaptureRestart(now);
        coordinator.noteDisplayCaptureStarted(sizing, 3360, 1890);
        EXPECT_FALSE(coordinator.captureNeedsRestart(1.0));

        // Still behind at 0.875 (90 ms would take 66 ms at 0.75): the next rung at once, without the spacing
        // raises wait for.
        encodeFor(coordinator, 1.6, 90);
        ASSERT_TRUE(coordinator.plan());
        EXPECT_EQ(coordinator.plan()->rasterScale, 0.75);
        coordinator.noteDisplayCaptureStarted(sizing, 2880, 1620);

        // Quick encodes: back up one rung after the quiet period, and to the stream as configured.
        encodeFor(coordinator, 12, 8);
        ASSERT_TRUE(coordinator.plan());
        EXPECT_EQ(coordinator.plan()->rasterScale, 0.875);
        coordinator.noteDisplayCaptureStarted(sizing, 3360, 1890);
        encodeFor(coordinator, 12, 8);
        EXPECT_FALSE(coordinator.plan());
        EXPECT_EQ(session.applied.back(), AdaptiveApplyPath::captureRestart);
        EXPECT_EQ(session.lines[session.lines.size() - 2], "adaptive: the encoder keeps up with room \u2014 raster 1.000");
        EXPECT_TRUE(coordinator.captureNeedsRestart(1.0));
    }
}

}  // namespace
}  // namespace velkora
