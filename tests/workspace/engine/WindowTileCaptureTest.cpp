// One tile stream over a scripted stream: what it keeps of each sample, its start and stop races and
// the in-place retune, on a clock the test moves.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "support/ManualScheduler.h"
#include "workspace/engine/capture/TileCaptureSettings.h"
#include "workspace/engine/capture/TileFrameGeometry.h"
#include "workspace/engine/capture/WindowTileCapture.h"

namespace velkora {
namespace {

// Runs each task inside post itself, so work handed to it is finished when the posting call
// returns and tests can check results without waiting.
struct InlineExecutor final : Executor {
    void post(Task task) override { task(); }
};

// A stream whose start and configuration updates finish when the test says.
struct ScriptedStream final : ScreenCaptureStream {
    // The callbacks the capture gave the stream maker. Tests call them directly to play the part
    // of the capture system.
    WindowCaptureOutput output;
    ScreenCaptureConfiguration configuration;
    // Holds the completion between start and finishStart. It is empty at other times, and
    // finishStart dereferences it unchecked.
    std::optional<Completion> pendingStart;
    // Updates not yet answered, oldest first. Its size tells a test how many updates the capture
    // has in flight.
    std::vector<std::pair<ScreenCaptureConfiguration, Completion>> pendingUpdates;
    bool started = false;
    // Only a flag: stopping leaves a pending start or update in place, so a test can still
    // complete it afterwards and play out the race.
    bool stopped = false;

    void start(Completion done) override {
        started = true;
        pendingStart = std::move(done);
    }
    void updateConfiguration(const ScreenCaptureConfiguration& c, Completion done) override {
        pendingUpdates.emplace_back(c, std::move(done));
    }
    void stop() override { stopped = true; }

    // The slot is emptied before the completion runs, so code reached from the completion sees no
    // start pending.
    void finishStart(std::optional<Error> error = std::nullopt) {
        auto done = std::move(*pendingStart);
        pendingStart.reset();
        done(error);
    }
    // Answers the oldest update, of which there must be one. The entry comes off the list before
    // the completion runs, because the capture may send its next update from inside that
    // completion. The configuration changes only on success, as a refused update leaves a stream
    // as it was.
    void finishUpdate(std::optional<Error> error = std::nullopt) {
        auto [c, done] = std::move(pendingUpdates.front());
        pendingUpdates.erase(pendingUpdates.begin());
        if (!error) configuration = c;
        done(error);
    }
    void send(WindowFrameStatus status, std::optional<PixelBuffer> pixels = std::nullopt,
              std::optional<CaptureFrameRect> content = std::nullopt) {
        WindowCaptureSample sample;
        sample.info.status = status;
        sample.info.contentRect = content;
        sample.pixels = std::move(pixels);
        output.onSample(std::move(sample));
    }
};

// Gives every byte the same value at four bytes a pixel, so that reading base[0] is enough to tell
// which picture is held.
PixelBuffer solid(int width, int height, uint8_t value) {
    uint8_t* bytes = nullptr;
    auto buffer = PixelBuffer::allocate(width, height, &bytes);
    std::memset(bytes, value, size_t(width) * size_t(height) * 4);
    return buffer;
}

struct Fixture {
    // Declared ahead of `capture`, whose initialiser uses it; members are initialised in
    // declaration order.
    testing::ManualScheduler clock;
    // The capture asks for this through a function, so flipping it takes effect for samples sent
    // afterwards.
    bool ownerCheck = false;
    // Each stream the capture had made, in order. The fixture shares ownership, so a stream can
    // still be inspected and driven after the capture has let go of it.
    std::vector<std::shared_ptr<ScriptedStream>> streams;
    std::shared_ptr<WindowTileCapture> capture = WindowTileCapture::create(
        "tile-1", 42, 7,
        WindowTileCapture::Collaborators{clock, WindowTileCapture::streamUpdate(), [this] { return ownerCheck; },
                                         std::make_shared<InlineExecutor>()});
    int frames = 0;
    std::vector<WindowFrameStatus> statuses;
    std::vector<int> stops;

    Fixture() {
        capture->setCallbacks({[this] { ++frames; }, [this](int code) { stops.push_back(code); },
                               [this](WindowFrameStatus s) { statuses.push_back(s); }});
    }

    // Gives the capture a maker that records each stream along with its configuration and
    // callbacks. It refers to the fixture, which has to outlive it.
    WindowTileCapture::StreamMaker source() {
        return [this](const ScreenCaptureConfiguration& c, WindowCaptureOutput output, std::shared_ptr<Executor>) {
            auto stream = std::make_shared<ScriptedStream>();
            stream->configuration = c;
            stream->output = std::move(output);
            streams.push_back(stream);
            return stream;
        };
    }

    std::optional<std::optional<Error>> start(int64_t fps = 30, double width = 640, double height = 400) {
        std::optional<std::optional<Error>> result;
        capture->start(source(), fps, width, height, [&result](std::optional<Error> e) { result = e; });
        return result;
    }

    ScriptedStream& running() {
        start();
        streams.back()->finishStart();
        return *streams.back();
    }
};

TEST(TileCaptureSettings, RatesBelowOneBecomeOneAndSizesAreTruncated) {
    struct Case {
        int64_t fps;
        double width, height;
        TileCaptureSettings expected;
        double interval;
    } cases[] = {
        {0, 320.9, 200.2, {320, 200, 1}, 1.0},
        {1, 10, 10, {10, 10, 1}, 1.0},
        {2, 10, 10, {10, 10, 2}, 0.5},
        {-4, 10, 10, {10, 10, 1}, 1.0},
    };
    for (const auto& c : cases) {
        const auto settings = TileCaptureSettings::make(c.fps, c.width, c.height);
        EXPECT_EQ(settings, c.expected) << c.fps;
        // The interval is one second divided by the rate, 0.5 s for 2 frames a second. Raising 0
        // and -4 to 1 keeps that division defined and gives both 1.0 s.
        const auto configuration = settings.configuration();
        EXPECT_DOUBLE_EQ(configuration.minimumFrameInterval, c.interval) << c.fps;
        EXPECT_EQ(configuration.queueDepth, 3);
        EXPECT_FALSE(configuration.showsCursor);
        EXPECT_FALSE(configuration.capturesAudio);
        EXPECT_EQ(configuration.width, c.expected.width);
    }
}

TEST(TileFrameGeometry, ContentRectangleFromTheSampleInfo) {
    // The cases are measured against this 200x100 buffer. {1, 0, 100, 40} at scale 2 ends at 2 +
    // 200 = 202, two pixels over, and is clamped to a width of 198. {1.5, 0, 100, 40} ends at 203,
    // and three pixels over is taken as a sign that the rectangle was already in pixels, so it is
    // used unscaled.
    const PixelBuffer buffer = solid(200, 100, 0);
    struct Case {
        const char* name;
        std::optional<CaptureFrameRect> content;
        std::optional<double> scale;
        WorkspaceRect expected;
    } cases[] = {
        {"missing", std::nullopt, 2.0, {0, 0, 200, 100}},
        {"scaled 10 past the buffer: unscaled", CaptureFrameRect{5, 0, 100, 50}, 2.0, {5, 0, 100, 50}},
        {"scaled 3 past the right edge: unscaled", CaptureFrameRect{1.5, 0, 100, 40}, 2.0, {1.5, 0, 100, 40}},
        {"scaled 2 past the right edge: scaled, clamped", CaptureFrameRect{1, 0, 100, 40}, 2.0, {2, 0, 198, 80}},
        {"exactly the buffer", CaptureFrameRect{0, 0, 200, 100}, 1.0, {0, 0, 200, 100}},
        {"no scale counts as 1", CaptureFrameRect{10, 20, 30, 40}, std::nullopt, {10, 20, 30, 40}},
        {"half a pixel high after clamping: whole buffer", CaptureFrameRect{0, 99.5, 50, 10}, 1.0, {0, 0, 200, 100}},
        {"no height", CaptureFrameRect{0, 0, 50, 0}, 1.0, {0, 0, 200, 100}},
    };
    for (const auto& c : cases) {
        WindowFrameInfo info;
        info.contentRect = c.content;
        info.scaleFactor = c.scale;
        EXPECT_EQ(frameContentRect(info, buffer), c.expected) << c.name;
    }
    WindowFrameInfo info;
    info.contentRect = CaptureFrameRect{0, 0, 300, 200};
    // A content scale is needed to turn pixels into points: 300x200 at scale 2 is 150x100. A
    // missing or zero scale gives no size, which also avoids a division by zero.
    EXPECT_FALSE(frameSourcePoints(info));
    info.contentScale = 2;
    EXPECT_EQ(frameSourcePoints(info), (WorkspaceSize{150, 100}));
    info.contentScale = 0;
    EXPECT_FALSE(frameSourcePoints(info));
}

TEST(WindowTileCapture, StartInstallsTheStreamWithItsSettings) {
    Fixture f;
    // Moves the clock on first, so the start time checked below is one the capture had to read
    // from it.
    f.clock.advance(5s);
    auto result = f.start(0, 320.7, 200.2);
    ASSERT_EQ(f.streams.size(), 1u);
    EXPECT_FALSE(result) << "the start waits for the stream";
    EXPECT_DOUBLE_EQ(f.streams[0]->configuration.minimumFrameInterval, 1.0);
    EXPECT_EQ(f.capture->requested(), (TileCaptureSettings{320, 200, 1}));
    // The settings count as applied as soon as the stream is given them, before its start has
    // completed.
    EXPECT_EQ(f.capture->applied(), f.capture->requested());
    EXPECT_DOUBLE_EQ(f.capture->health().startedAt, f.clock.uptimeSeconds());
    f.streams[0]->finishStart();
    EXPECT_TRUE(f.capture->hasStream());
}

TEST(WindowTileCapture, CompleteSamplesReplaceTheFrameAndOtherStatusesOnlyTheHealth) {
    Fixture f;
    auto& stream = f.running();
    f.clock.advance(1s);
    stream.send(WindowFrameStatus::complete, solid(8, 8, 0x10), CaptureFrameRect{1, 2, 4, 4});
    f.clock.advance(1s);
    const double secondAt = f.clock.uptimeSeconds();
    stream.send(WindowFrameStatus::complete, solid(8, 8, 0x20));
    ASSERT_TRUE(f.capture->latest());
    EXPECT_EQ(f.capture->latest()->pixels.base[0], 0x20);
    // The second sample carries no content rectangle, so the whole 8x8 buffer is used; the 4x4
    // rectangle of the first is not carried over.
    EXPECT_EQ(f.capture->latest()->content, (WorkspaceRect{0, 0, 8, 8}));
    EXPECT_EQ(f.frames, 2);

    f.clock.advance(1s);
    stream.send(WindowFrameStatus::idle);
    stream.send(WindowFrameStatus::idle);
    auto health = f.capture->health();
    EXPECT_EQ(health.lastStatus, WindowFrameStatus::idle);
    // The two times part here: any sample moves lastAnyAt, while lastCompleteAt stays at the last
    // picture. Comparing them tells a quiet stream from a dead one.
    EXPECT_DOUBLE_EQ(*health.lastAnyAt, f.clock.uptimeSeconds());
    EXPECT_DOUBLE_EQ(*health.lastCompleteAt, secondAt);
    EXPECT_EQ(health.completeFrames, 2);
    EXPECT_EQ(f.capture->latest()->pixels.base[0], 0x20) << "an idle sample keeps the frame";
    EXPECT_EQ(f.statuses, std::vector<WindowFrameStatus>{WindowFrameStatus::idle}) << "once per change";

    stream.send(WindowFrameStatus::suspended);
    stream.send(WindowFrameStatus::complete, solid(8, 8, 0x30));
    EXPECT_EQ(f.statuses, (std::vector<WindowFrameStatus>{WindowFrameStatus::idle, WindowFrameStatus::suspended}))
        << "a return to complete is no status report";
    EXPECT_EQ(f.frames, 3);
    stream.send(WindowFrameStatus::complete);  // no pixels: no frame
    EXPECT_EQ(f.frames, 3);
    EXPECT_EQ(f.capture->health().completeFrames, 3);
}

TEST(WindowTileCapture, WhileTheOwnerCheckRunsFramesCountButTheEarlierOneIsKept) {
    Fixture f;
    auto& stream = f.running();
    stream.send(WindowFrameStatus::complete, solid(4, 4, 0x11));
    // From here the samples 0x22 and 0x33 still count and still notify, but neither may replace
    // the picture taken before the check began.
    f.ownerCheck = true;
    stream.send(WindowFrameStatus::complete, solid(4, 4, 0x22));
    stream.send(WindowFrameStatus::complete, solid(4, 4, 0x33));
    EXPECT_EQ(f.capture->latest()->pixels.base[0], 0x11);
    EXPECT_EQ(f.capture->health().completeFrames, 3);
    EXPECT_EQ(f.frames, 3);
    f.ownerCheck = false;
    stream.send(WindowFrameStatus::complete, solid(4, 4, 0x44));
    EXPECT_EQ(f.capture->latest()->pixels.base[0], 0x44);
}

TEST(WindowTileCapture, StopBeforeTheStreamIsInstalledCancelsTheStart) {
    Fixture f;
    // A stop ahead of any start is remembered, so the start that follows is refused.
    f.capture->stop();
    auto result = f.start();
    // The outer optional says whether the completion ran, the inner one whether it carried an
    // error. Both are asserted before the code is read.
    ASSERT_TRUE(result);
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->code, ECANCELED);
    EXPECT_FALSE(f.capture->hasStream());
    // The maker is called even so; the stream it returns is stopped without ever being started.
    ASSERT_EQ(f.streams.size(), 1u);
    EXPECT_FALSE(f.streams[0]->started);
    EXPECT_TRUE(f.streams[0]->stopped);
}

TEST(WindowTileCapture, StopWhileTheStreamStartsStopsTheNewStream) {
    Fixture f;
    auto result = f.start();
    f.capture->stop();
    EXPECT_TRUE(f.streams[0]->stopped);
    // Clears the mark left by the first stop, so that the check below can only see a second one,
    // made when the late start completes.
    f.streams[0]->stopped = false;
    f.streams[0]->finishStart();
    EXPECT_TRUE(f.streams[0]->stopped) << "the started stream is stopped again";
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->code, ECANCELED);
    EXPECT_FALSE(f.capture->latest());
}

TEST(WindowTileCapture, WorkOfAStreamNoLongerInstalledIsDropped) {
    Fixture f;
    auto& stream = f.running();
    stream.output.onStopped(Error{"window gone", ENOENT});
    EXPECT_EQ(f.stops, std::vector<int>{ENOENT});
    stream.send(WindowFrameStatus::complete, solid(4, 4, 1));
    f.capture->stop();
    EXPECT_FALSE(f.capture->latest());
    stream.send(WindowFrameStatus::complete, solid(4, 4, 2));
    stream.output.onStopped(Error{"late", 5});
    EXPECT_FALSE(f.capture->latest());
    // The one frame counted was sent after the stop report but before stop(). The report alone
    // leaves the stream installed; stop() is what makes later samples and reports be dropped.
    EXPECT_EQ(f.capture->health().completeFrames, 1);
    EXPECT_EQ(f.stops.size(), 1u);
}

TEST(WindowTileCapture, StartErrorsReachTheCaller) {
    Fixture f;
    auto result = f.start();
    f.streams[0]->finishStart(Error{"window 42 does not exist", ENOENT});
    ASSERT_TRUE(result && *result);
    EXPECT_EQ((*result)->code, ENOENT);
    std::optional<std::optional<Error>> unmade;
    // An empty maker answers with an error at once, where calling it would throw.
    f.capture->start({}, 1, 10, 10, [&](std::optional<Error> e) { unmade = e; });
    ASSERT_TRUE(unmade && *unmade);
}

struct RetuneResult {
    std::optional<TileRetuneOutcome> outcome;
    // Starts at -1, a value no retune reports, so zero updates applied differs from no answer yet.
    int64_t applied = -1;
    // The callback points at this object, which must therefore stay in place until the retune has
    // answered.
    auto callback() {
        return [this](TileRetuneOutcome o, int64_t n) {
            outcome = o;
            applied = n;
        };
    }
};

TEST(WindowTileCapture, RetunesStartedTogetherCoalesceAndTheOwnerAppliesTheNewestRequest) {
    Fixture f;
    auto& stream = f.running();
    // Only records the wish; nothing is sent to the stream before retune is called.
    f.capture->setRequested({800, 600, 30});
    RetuneResult first, second;
    f.capture->retune(first.callback());
    // The first call owns the retune that is under way. The second is answered immediately with
    // zero updates of its own, since the owner picks up whatever was requested last.
    f.capture->retune(second.callback());
    ASSERT_TRUE(second.outcome);
    EXPECT_EQ(*second.outcome, TileRetuneOutcome{TileRetuneKind::coalesced});
    EXPECT_EQ(second.applied, 0);
    ASSERT_EQ(stream.pendingUpdates.size(), 1u);
    f.capture->setRequested({400, 300, 10});  // while the first update is in flight
    // On completion the owner compares again, finds 400x300 wanted instead of 800x600 and sends
    // another update from inside this call. That is why the first caller still has no answer.
    stream.finishUpdate();
    EXPECT_FALSE(first.outcome);
    ASSERT_EQ(stream.pendingUpdates.size(), 1u);
    EXPECT_EQ(stream.pendingUpdates[0].first.width, 400);
    stream.finishUpdate();
    ASSERT_TRUE(first.outcome);
    EXPECT_EQ(*first.outcome, TileRetuneOutcome{TileRetuneKind::applied});
    // Two updates succeeded, 800x600 and then 400x300, and both are credited to the call that
    // owned the retune.
    EXPECT_EQ(first.applied, 2);
    EXPECT_EQ(f.capture->applied(), (TileCaptureSettings{400, 300, 10}));
    EXPECT_DOUBLE_EQ(stream.configuration.minimumFrameInterval, 0.1);

    RetuneResult again;
    f.capture->retune(again.callback());
    EXPECT_EQ(*again.outcome, TileRetuneOutcome{TileRetuneKind::unchanged});
    EXPECT_EQ(again.applied, 0);
    EXPECT_TRUE(stream.pendingUpdates.empty());
}

TEST(WindowTileCapture, FailedRetunesKeepTheAppliedSettings) {
    Fixture f;
    auto& stream = f.running();
    f.capture->setRequested({800, 600, 30});
    RetuneResult failed;
    f.capture->retune(failed.callback());
    stream.finishUpdate(Error{"refused", 22});
    EXPECT_EQ(*failed.outcome, (TileRetuneOutcome{TileRetuneKind::failed, 22}));
    // These are the defaults of the fixture's start, 640x400 at 30, untouched by the refused
    // update.
    EXPECT_EQ(f.capture->applied(), (TileCaptureSettings{640, 400, 30}));

    // A failure while a newer request waits goes on to the newer one.
    RetuneResult retried;
    // The refused 800x600 is still the requested size, so this call sends it once more without a
    // new request.
    f.capture->retune(retried.callback());
    f.capture->setRequested({200, 100, 5});
    stream.finishUpdate(Error{"refused", 22});
    ASSERT_EQ(stream.pendingUpdates.size(), 1u);
    stream.finishUpdate();
    EXPECT_EQ(*retried.outcome, TileRetuneOutcome{TileRetuneKind::applied});
    // One, not two: only updates that succeeded are counted.
    EXPECT_EQ(retried.applied, 1);

    // Stopped while an update is in flight.
    f.capture->setRequested({100, 100, 5});
    RetuneResult gone;
    f.capture->retune(gone.callback());
    f.capture->stop();
    stream.finishUpdate(Error{"ended", ECANCELED});
    // The pending update fails with its own error, yet the caller hears stopped and not failed,
    // because the stop came first.
    EXPECT_EQ(*gone.outcome, TileRetuneOutcome{TileRetuneKind::stopped});
    RetuneResult after;
    // After a stop there is no stream to retune, and the answer comes within the call itself.
    f.capture->retune(after.callback());
    EXPECT_EQ(*after.outcome, TileRetuneOutcome{TileRetuneKind::stopped});
}

}  // namespace
}  // namespace velkora
