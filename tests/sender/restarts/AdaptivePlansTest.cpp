// Adaptive plans carried out by a streaming session: deferral under the lock screen, the raster restart
// and its failures, a raster change the running capture takes live, and the rebuild arbiter between a
// raster restart and a rotation.
#include <gtest/gtest.h>

#include "RestartFixture.h"
#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "sender/start/CaptureStartPreparation.h"
#include "support/FakeScreenCaptureService.h"
#include "sender/extend/ExtendDisplayPlanning.h"
#include "sender/extend/SessionExtend.h"
#include "sender/video/DecodeCeiling.h"

namespace velkora::testing {
namespace {

using Phase = CaptureLifecyclePhase;

// Adaptive streaming as the session asks it: whether the raster needs another capture size.
struct StandInRaster final : AdaptiveRasterPlan {
    bool captureNeedsRestart(double sourceScale) override {
        scales.push_back(sourceScale);
        return needsRestart;
    }
    void noteCaptureRestart(double) override { ++restarts; }
    bool needsRestart = true;
    std::vector<double> scales;
    int restarts = 0;
};

struct AdaptivePlans : RestartFixture {
    void start(CaptureMode mode) { startStreaming(mode, raster); }
    // A session of `mode` without a stream yet, whose captures start on a fake screen capture.
    void startWithoutStream(CaptureMode mode) {
        SenderSettings settings = baseSettings;
        settings.mode = mode;
        displayConfiguration = std::shared_ptr<DisplayConfiguration>(std::shared_ptr<void>{}, &displays);
        adaptivePlan = raster;
        screenCapture = capture;
        sender = makeStreamingSender(settings);
    }
    // The whole start of the capture of display 1, up to its commit; what it logged.
    std::string startCapture() {
        return logged([this](SenderSession& s) {
            captureStart::startDisplay(*s.captureStartReach()(), defaults, 1, 64, 64, std::nullopt, {},
                                       [this](Status status) { started.push_back(status.ok()); });
        });
    }
    std::shared_ptr<FakeScreenCaptureService> capture = std::make_shared<FakeScreenCaptureService>();
    std::vector<bool> started;
    std::string apply(AdaptiveApplyPath path) {
        return logged([path](SenderSession& s) { s.applyAdaptivePlan(path); });
    }
    std::shared_ptr<StandInRaster> raster = std::make_shared<StandInRaster>();
};

TEST_F(AdaptivePlans, UnderTheLockScreenTheDearestPathWaitsForTheViewToEnd) {
    start(CaptureMode::mirror);
    showLockScreen();
    std::string out = apply(AdaptiveApplyPath::captureRestart);
    EXPECT_NE(out.find("adaptive: captureRestart deferred while the lock screen is shown"), std::string::npos) << out;
    out = apply(AdaptiveApplyPath::liveFPSUpdate);
    EXPECT_NE(out.find("adaptive: liveFPSUpdate deferred while the lock screen is shown"), std::string::npos) << out;
    EXPECT_TRUE(scripted->calls.empty());
    EXPECT_EQ(stream->stops, 0);

    out = logged([](SenderSession& s) { s.endLockScreenView(); });
    EXPECT_NE(out.find("adaptive: applying captureRestart deferred by the lock screen view"), std::string::npos) << out;
    EXPECT_EQ(stream->stops, 1);
    EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    EXPECT_EQ(raster->restarts, 1);
    // Nothing waits any more.
    out = logged([](SenderSession& s) { s.endLockScreenView(); });
    EXPECT_EQ(out.find("adaptive: applying"), std::string::npos) << out;
}

// The path belonged to the connection that went: a view on the next connection does not run it.
TEST_F(AdaptivePlans, AConnectionThatEndsUnderTheLockScreenDropsTheDeferredPath) {
    start(CaptureMode::mirror);
    showLockScreen();
    apply(AdaptiveApplyPath::captureRestart);
    std::string out = logged([](SenderSession& s) { s.invalidateSession("controlEOF"); });
    EXPECT_NE(out.find("lockScreen: ended (connection ended)"), std::string::npos) << out;
    queue->advance(6s);
    onQueue(*sender, [this](SenderSession& s) { admitDevice(s, kGeneration + 1, saidHello, device.id); });
    showLockScreen();
    out += logged([](SenderSession& s) { s.endLockScreenView(); });
    EXPECT_EQ(out.find("adaptive: applying"), std::string::npos) << out;
    EXPECT_TRUE(scripted->calls.empty());
    EXPECT_EQ(raster->restarts, 0);
}

TEST_F(AdaptivePlans, AStopUnderTheLockScreenDropsTheDeferredPathInsteadOfRunningIt) {
    start(CaptureMode::mirror);
    showLockScreen();
    apply(AdaptiveApplyPath::captureRestart);
    const std::string out = logged([](SenderSession& s) { s.stop(); });
    EXPECT_EQ(out.find("adaptive: applying"), std::string::npos) << out;
    EXPECT_TRUE(scripted->calls.empty()) << "no capture restarts while the session ends";
    EXPECT_EQ(raster->restarts, 0);
    EXPECT_EQ(stream->stops, 1) << "the stop's own stream stop";
}

// The plan moved to another raster while a capture started: once committed, the capture is restarted
// at the planned raster; under the lock screen the restart waits for the view to end.
TEST_F(AdaptivePlans, ACaptureCommittedAtAnOlderRasterIsRestartedAtThePlannedOne) {
    constexpr char kRestart[] = "adaptive: the capture started at an older raster \u2014 restarting at the planned one";
    constexpr char kDeferred[] = "adaptive: raster re-check deferred while the lock screen is shown";
    struct Row {
        const char* name;
        CaptureMode mode;
        bool needsRestart;
        const char* line;  // none: neither line
        std::vector<std::string> restarts;
    };
    const std::vector<Row> rows = {
        {"an older raster", CaptureMode::mirror, true, kRestart, {"mirror"}},
        {"the planned raster", CaptureMode::mirror, false, nullptr, {}},
        {"Window mode", CaptureMode::window, true, nullptr, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        scripted->calls.clear();
        started.clear();
        raster->needsRestart = row.needsRestart;
        startWithoutStream(row.mode);
        scripted->answers["mirror"] = std::nullopt;
        const std::string out = startCapture();
        EXPECT_EQ(started, std::vector<bool>{true});
        for (const char* line : {kRestart, kDeferred})
            EXPECT_EQ(out.find(line) != std::string::npos, row.line == line) << line << "\n" << out;
        EXPECT_EQ(scripted->kinds(), row.restarts);
        EXPECT_EQ(raster->restarts, int(row.restarts.size()));
        raster->restarts = 0;
    }
}

TEST_F(AdaptivePlans, ACaptureCommittedUnderTheLockScreenRestartsAtThePlannedRasterOnceTheViewEnds) {
    startWithoutStream(CaptureMode::mirror);
    showLockScreen();
    std::string out = startCapture();
    EXPECT_EQ(started, std::vector<bool>{true});
    EXPECT_NE(out.find("adaptive: raster re-check deferred while the lock screen is shown"), std::string::npos) << out;
    EXPECT_TRUE(scripted->calls.empty());

    scripted->answers["mirror"] = std::nullopt;
    out = logged([](SenderSession& s) { s.endLockScreenView(); });
    EXPECT_NE(out.find("adaptive: applying captureRestart deferred by the lock screen view"), std::string::npos) << out;
    EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    EXPECT_EQ(raster->restarts, 1);
}

TEST_F(AdaptivePlans, ARestartThatCannotRunOnlyRebuildsTheEncoder) {
    struct Row {
        const char* name;
        CaptureMode mode;
        bool needsRestart;
    };
    for (const Row& row : {Row{"window mode", CaptureMode::window, true}, Row{"raster unchanged", CaptureMode::mirror, false}}) {
        SCOPED_TRACE(row.name);
        raster->needsRestart = row.needsRestart;
        start(row.mode);
        apply(AdaptiveApplyPath::captureRestart);
        EXPECT_TRUE(scripted->calls.empty());
        EXPECT_EQ(stream->stops, 0);
        EXPECT_EQ(stream->updates.size(), 1u) << "the frame rate is applied to the live stream, forced";
    }
}

TEST_F(AdaptivePlans, ARasterRestartStopsTheStreamAndStartsTheCaptureAgain) {
    start(CaptureMode::mirror);
    scripted->answers["mirror"] = std::nullopt;
    apply(AdaptiveApplyPath::captureRestart);
    EXPECT_EQ(stream->stops, 1);
    EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"mirror"});
    EXPECT_EQ(raster->scales.back(), 1.0);
    EXPECT_EQ(sender->readCaptureLifecycle().phase, Phase::running);
    EXPECT_NE(sender->captureStream(), stream);
    // The capture is free again: the next restart runs at once.
    apply(AdaptiveApplyPath::captureRestart);
    EXPECT_EQ(scripted->calls.size(), 2u);
}

// The encoder's brake steps the raster of an Extend capture down. A stream whose pictures keep a size
// of their own is not stopped: it is told the new size and the encoder is made again at it, in the
// same capture generation; one whose size is fixed at its start is restarted.
TEST_F(AdaptivePlans, ARasterStepRestartsOnlyACaptureWhoseSizeIsFixedAtItsStart) {
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "takes new sizes live" : "size fixed at its start");
        auto coordinator = std::make_shared<AdaptiveStreamingCoordinator>(false, StreamingMode::automatic,
                                                                          CaptureMode::extend);
        adaptiveCoordinator = coordinator;
        startStreaming(CaptureMode::extend, coordinator);
        scripted->calls.clear();
        auto display = holdVirtualDisplay();
        const double quality = qualityScale(baseSettings.quality);
        const DeviceHello hello = said();
        auto sizeAt = [&](double raster) {
            return extendDisplayCaptureSize(display->pixelsWide(), display->pixelsHigh(), quality * raster, &hello).size;
        };
        const CaptureSize full = sizeAt(1.0);
        stream = std::make_shared<FakeCaptureStream>();
        stream->takesNewSizes = live;
        uint64_t generation = 0;
        onQueue(*sender, [&](SenderSession& s) {
            s.installCaptureStream(stream, DisplayCaptureSettings{60, false, full.width, full.height}, full.width,
                                   full.height);
            ASSERT_TRUE(s.createEncoder(full.width, full.height, 60).ok());
            coordinator->noteDisplayCaptureStarted(
                AdaptiveCaptureSizing{double(display->pixelsWide()), double(display->pixelsHigh()), quality,
                                      hello.maxEncodeWide, hello.maxEncodeHigh},
                full.width, full.height);
            std::lock_guard guard(s.pipelineState().lock);
            generation = s.pipelineState().captureGeneration;
        });

        // Every encode takes longer than two pictures' time until the brake steps down.
        std::string out;
        for (int i = 0; i < 200 && !coordinator->plan(); ++i) {
            queue->advance(20ms);
            out += logged([&](SenderSession&) { coordinator->noteEncode(queue->uptimeSeconds(), 80, 60); });
        }
        ASSERT_TRUE(coordinator->plan());
        const CaptureSize stepped = sizeAt(coordinator->plan()->rasterScale);
        ASSERT_NE(stepped, full);
        EXPECT_NE(out.find("path=captureRestart"), std::string::npos) << out;

        if (!live) {
            EXPECT_EQ(stream->stops, 1);
            EXPECT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});
            continue;
        }
        EXPECT_EQ(stream->stops, 0);
        EXPECT_TRUE(scripted->calls.empty()) << "no capture start";
        EXPECT_EQ(sender->captureStream(), stream);
        EXPECT_NE(out.find("adaptive: raster applied to the running capture at " + std::to_string(stepped.width) +
                           "x" + std::to_string(stepped.height) + " without a restart"),
                  std::string::npos)
            << out;
        ASSERT_EQ(stream->updates.size(), 1u);
        EXPECT_EQ(stream->updates[0].pixelsWide, stepped.width);
        EXPECT_EQ(stream->updates[0].pixelsHigh, stepped.height);
        out = logged([&](SenderSession&) { stream->complete(); });
        EXPECT_NE(out.find("encoder ready: " + std::to_string(stepped.width) + "x" + std::to_string(stepped.height) + "@"),
                  std::string::npos)
            << out;
        EXPECT_EQ(sender->capturePixelsWide(), stepped.width);
        EXPECT_EQ(sender->capturePixelsHigh(), stepped.height);
        onQueue(*sender, [&](SenderSession& s) {
            std::lock_guard guard(s.pipelineState().lock);
            EXPECT_EQ(s.pipelineState().captureGeneration, generation) << "the frames of the stream stay current";
        });
        // Adaptive streaming knows the capture is at the planned size: nothing more is asked of it.
        EXPECT_FALSE(coordinator->captureNeedsRestart(quality));
        apply(AdaptiveApplyPath::captureRestart);
        EXPECT_EQ(stream->stops, 0);
        EXPECT_TRUE(scripted->calls.empty());
        EXPECT_EQ(stream->updates.size(), 2u) << "only the frame rate is applied again";
    }
}

TEST_F(AdaptivePlans, AFailedRasterRestartEntersRecoveryOnlyFromARunningOrResumingCapture) {
    struct Row {
        const char* name;
        int code;
        Phase during;  // the phase when the restart fails
        Phase after;
        const char* line;  // empty: no line
        bool recovery;
    };
    const Row rows[] = {
        {"another path restarted it", 6, Phase::running, Phase::running,
         "adaptive: raster restart found capture already restarted by another path \u2014 leaving it", false},
        {"running", 13, Phase::running, Phase::recovering,
         "adaptive: raster restart failed: listing gave up \u2014 entering capture recovery", true},
        {"resuming", 13, Phase::resuming, Phase::resuming,
         "adaptive: raster restart failed: listing gave up \u2014 entering capture recovery", true},
        {"paused meanwhile", 13, Phase::paused, Phase::paused, "", false},
        {"superseded", ECANCELED, Phase::running, Phase::running, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start(CaptureMode::mirror);
        apply(AdaptiveApplyPath::captureRestart);
        ASSERT_EQ(scripted->calls.size(), 1u);
        const std::string out = logged([&](SenderSession& s) {
            s.setCaptureLifecyclePhase(row.during);
            scripted->answer(0, Error{"listing gave up", row.code});
        });
        EXPECT_EQ(sender->readCaptureLifecycle().phase, row.after);
        EXPECT_EQ(sender->captureRecoveryScheduled(), row.recovery);
        if (*row.line) EXPECT_NE(out.find(row.line), std::string::npos) << out;
        EXPECT_EQ(out.find("adaptive: raster restart f") != std::string::npos, *row.line != 0) << out;
        scripted->calls.clear();
    }
}

TEST_F(AdaptivePlans, ARotationDuringARasterRestartRunsAfterItWithTheNewestHello) {
    start(CaptureMode::extend);
    auto display = holdVirtualDisplay();
    apply(AdaptiveApplyPath::captureRestart);
    ASSERT_EQ(scripted->kinds(), std::vector<std::string>{"listing"});

    // The device turned: it says hello again at its new size, which holds.
    std::string out = logged([&](SenderSession& s) { sayHelloAgain(s, {{"pixelsWide", 1200}, {"pixelsHigh", 1600}}); });
    ::testing::internal::CaptureStdout();
    queue->advance(300ms);
    out += ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("reconfiguring for"), std::string::npos) << "refused while the raster restart holds the capture";
    EXPECT_EQ(scripted->calls.size(), 1u);

    out = logged([&](SenderSession&) { scripted->answer(0); });
    ASSERT_EQ(scripted->kinds(), (std::vector<std::string>{"listing", "capture"}));
    out = logged([&](SenderSession&) { scripted->answer(1); });
    EXPECT_NE(out.find("reconfigure: running the rotation queued behind an adaptive restart"), std::string::npos) << out;
    EXPECT_NE(out.find("reconfiguring for 1200x1600"), std::string::npos) << out;
    const ExtendDisplayPlan plan = planExtendDisplay(said(), sender->extend().shapePreference());
    ASSERT_EQ(scripted->calls.size(), 3u);
    EXPECT_EQ(scripted->calls[2].kind, "listing");
    EXPECT_EQ(scripted->calls[2].pixels, (std::pair{plan.wide * 2, plan.high * 2}));
    EXPECT_EQ(display->pointsWide(), plan.wide);
}

TEST_F(AdaptivePlans, TheLockScreenBetweenHandOverAndClaimPassesTheCaptureOn) {
    start(CaptureMode::mirror);
    apply(AdaptiveApplyPath::captureRestart);  // holds the capture until its Mirror start is answered
    ASSERT_EQ(scripted->calls.size(), 1u);
    // A second restart, due beside a new live stream, is refused and waits.
    onQueue(*sender, [&](SenderSession& s) {
        s.installCaptureStream(std::make_shared<FakeCaptureStream>(), DisplayCaptureSettings{60, false, 64, 64}, 64, 64);
    });
    apply(AdaptiveApplyPath::captureRestart);
    EXPECT_EQ(raster->restarts, 1);
    // The first ends while the lock screen is up: the waiting one is handed the capture but may not run.
    showLockScreen();
    std::string out = logged([&](SenderSession&) { scripted->answer(0); });
    EXPECT_NE(out.find("adaptive: running the raster restart deferred by a capture rebuild"), std::string::npos) << out;
    EXPECT_EQ(scripted->calls.size(), 1u);
    EXPECT_EQ(raster->restarts, 1);
    // The restart waits for the view; the capture was passed on, so it runs when the view ends.
    out = logged([](SenderSession& s) { s.endLockScreenView(); });
    EXPECT_NE(out.find("adaptive: applying captureRestart deferred by the lock screen view"), std::string::npos) << out;
    EXPECT_EQ(scripted->calls.size(), 2u);
    EXPECT_EQ(raster->restarts, 2);
}

}  // namespace
}  // namespace velkora::testing
