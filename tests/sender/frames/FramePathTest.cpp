// The frame path between capture and encoder, on a manual clock: admission, held retries, the encoder and
// transport limits and the drop replay, with a host that records what it is asked to submit.
#include <gtest/gtest.h>

#include <algorithm>

#include "sender/video/CaptureFramePath.h"
#include "sender/media/SenderPipelineState.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

struct Submission {
    const uint8_t* pixels;
    int64_t pts;
    uint64_t generation;
    FrameSubmitKind kind;
};

class RecordingHost final : public FramePathHost {
public:
    bool mayCarryVideo() override { return carriesVideo; }
    bool isStopped() override { return stopped; }
    CaptureMode mode() override { return captureMode; }
    SenderPipelineState& pipeline() override { return pipelineState; }
    FrameAdmission& admission() override { return frameAdmission; }
    Timer& dropReplayTimer() override { return replayTimer; }
    void countCapturedFrame() override { ++captured; }
    void countAdmission(DiagnosticsCounter counter) override { admissions.push_back(counter); }
    bool composedFramesFlow() override { return composing; }
    bool picturesHeld() override { return held; }
    bool ownerCheckInProgress() override { return ownerChecking; }
    void submit(const PixelBuffer& pixels, int64_t pts, uint64_t generation, FrameSubmitKind kind) override {
        submissions.push_back({pixels.base, pts, generation, kind});
        // Like the encoder submission: a success cancels the replay and drops the held frame.
        if (replayTimer) replayTimer->cancel();
        replayTimer.reset();
        frameAdmission.dropHeldFrame();
    }
    Timer schedule(Duration delay, std::function<void()> step) override { return queue.schedule(delay, std::move(step)); }
    const Clock& clock() override { return queue; }

    ManualScheduler queue;
    SenderPipelineState pipelineState{2, 3, 30};
    FrameAdmission frameAdmission;
    Timer replayTimer;
    bool carriesVideo = true;
    bool composing = false;
    bool held = false;
    bool ownerChecking = false;
    bool stopped = false;
    CaptureMode captureMode = CaptureMode::extend;
    int captured = 0;
    std::vector<Submission> submissions;
    std::vector<DiagnosticsCounter> admissions;
};

struct FramePath : ::testing::Test {
    FramePath() { host.frameAdmission.limiter = FrameRateLimiter(10); }

    ScreenSample frame(double ptsSeconds) {
        return ScreenSample{ScreenSampleStatus::complete, PixelBuffer::allocate(4, 4, nullptr), ptsSeconds};
    }
    void deliver(const ScreenSample& sample) { path.handleScreenSample(sample); }

    RecordingHost host;
    CaptureFramePath path{host};
};

// While an owner's panel may be on the streamed display, its pictures neither go out nor become the last
// frame a replay or a refinement would send; the first picture after the panel goes out at once.
TEST_F(FramePath, HeldPicturesAreNeitherSentNorKeptAndTheFirstAfterGoesOut) {
    auto before = frame(1.0);
    deliver(before);
    ASSERT_EQ(host.submissions.size(), 1u);
    host.held = true;
    host.queue.advance(200ms);
    deliver(frame(1.2));
    host.queue.advance(200ms);
    deliver(frame(1.4));
    host.queue.advance(200ms);
    EXPECT_EQ(host.submissions.size(), 1u) << "a picture with the panel went out";
    EXPECT_EQ(path.lastFrame().pixelBuffer->base, before.pixels->base);
    EXPECT_EQ(host.captured, 1);

    host.held = false;
    auto after = frame(1.6);
    deliver(after);
    ASSERT_EQ(host.submissions.size(), 2u);
    EXPECT_EQ(host.submissions[1].pixels, after.pixels->base);
    EXPECT_EQ(host.submissions[1].kind, FrameSubmitKind::live);
    EXPECT_EQ(path.lastFrame().pixelBuffer->base, after.pixels->base);
}

// A capture that starts while a panel is shown has no picture from before: the device gets a black screen of
// the picture's size (so that its window opens), then the same held until the panel goes.
TEST_F(FramePath, HeldFromTheStartTheDeviceGetsOneBlackScreenOfThePicturesSize) {
    host.held = true;
    uint8_t* shown = nullptr;
    ScreenSample withPanel{ScreenSampleStatus::complete, PixelBuffer::allocate(4, 2, &shown), 1.0};
    std::fill(shown, shown + 4 * 2 * 4, uint8_t(0xC8));
    deliver(withPanel);
    ASSERT_EQ(host.submissions.size(), 1u);
    const PixelBuffer black = *path.lastFrame().pixelBuffer;
    EXPECT_NE(black.base, withPanel.pixels->base);
    EXPECT_EQ(black.width, 4);
    EXPECT_EQ(black.height, 2);
    EXPECT_EQ(host.submissions[0].pixels, black.base);
    for (int i = 0; i < 4 * 2 * 4; ++i) ASSERT_EQ(black.base[i], 0) << "byte " << i;
    host.queue.advance(200ms);
    deliver(withPanel);
    EXPECT_EQ(host.submissions.size(), 1u);
    EXPECT_EQ(path.lastFrame().pixelBuffer->base, black.base);
}

// While the owner types the password (on some desktops the dialog is in the picture) the display's pictures
// are neither sent nor kept, a frame held for the rate before is not retried, and the stream still counts as
// alive; the first picture after the check goes out.
TEST_F(FramePath, DuringTheOwnersPasswordCheckNoPictureGoesOutOrIsKept) {
    deliver(frame(1.0));
    host.queue.advance(20ms);
    auto before = frame(1.02);
    deliver(before);  // held for the rate, its retry due 80 ms later
    ASSERT_TRUE(host.frameAdmission.heldFrame);
    host.ownerChecking = true;
    host.queue.advance(300ms);
    const Instant checkedAt = host.queue.now();
    deliver(frame(1.32));
    host.queue.advance(300ms);
    EXPECT_EQ(host.submissions.size(), 1u) << "a picture of the check went out";
    EXPECT_EQ(path.lastFrame().pixelBuffer->base, before.pixels->base) << "a replay or a refinement would send the check";
    EXPECT_EQ(path.lastFrame().capturedAt, checkedAt) << "the watchdog would take the stream for stalled";

    host.ownerChecking = false;
    auto after = frame(1.62);
    deliver(after);
    ASSERT_EQ(host.submissions.size(), 2u);
    EXPECT_EQ(host.submissions[1].pixels, after.pixels->base);
}

TEST_F(FramePath, TwoEarlyFramesThenSilenceRetryTheNewestPixelsOnce) {
    deliver(frame(1.0));
    host.queue.advance(20ms);
    auto second = frame(2.0);
    deliver(second);
    host.queue.advance(20ms);
    auto third = frame(3.0);
    deliver(third);
    ASSERT_EQ(host.submissions.size(), 1u);
    EXPECT_EQ(host.submissions[0].kind, FrameSubmitKind::live);
    EXPECT_EQ(host.submissions[0].pts, 1'000'000);

    host.queue.advance(60ms);  // the retry comes at the deadline, 100 ms after the first frame
    ASSERT_EQ(host.submissions.size(), 2u);
    EXPECT_EQ(host.submissions[1].kind, FrameSubmitKind::heldRetry);
    EXPECT_EQ(host.submissions[1].pts, 3'000'000);  // the newer held frame's timing
    EXPECT_EQ(host.submissions[1].pixels, third.pixels->base);
    EXPECT_FALSE(host.frameAdmission.heldFrame);
    EXPECT_EQ(host.captured, 3);
    host.queue.advance(1s);
    EXPECT_EQ(host.submissions.size(), 2u);
}

TEST_F(FramePath, AnAdmittedFrameCancelsTheHeldOne) {
    deliver(frame(1.0));
    host.queue.advance(50ms);
    deliver(frame(2.0));
    ASSERT_TRUE(host.frameAdmission.heldFrameTimer);
    host.queue.advance(40ms);
    deliver(frame(3.0));  // within a quarter period of the deadline: admitted before the retry fires
    EXPECT_FALSE(host.frameAdmission.heldFrame);
    EXPECT_FALSE(host.frameAdmission.heldFrameTimer);
    host.queue.advance(1s);
    ASSERT_EQ(host.submissions.size(), 2u);
    EXPECT_EQ(host.submissions[1].kind, FrameSubmitKind::live);
}

TEST_F(FramePath, AFullEncoderHoldsTheFrameAndCountsAnEncodeDrop) {
    host.pipelineState.pendingEncodes = 2;
    deliver(frame(1.0));
    EXPECT_TRUE(host.submissions.empty());
    EXPECT_EQ(host.pipelineState.dropsEncTotalValue, 1);
    EXPECT_EQ(host.pipelineState.dropsEncPingWindowValue, 1);
    EXPECT_EQ(host.pipelineState.takeThisWindowDrops(), std::make_pair(int64_t(1), int64_t(0)));
    host.pipelineState.pendingEncodes = 1;
    host.queue.advance(199ms);
    EXPECT_TRUE(host.submissions.empty());
    host.queue.advance(2ms);  // one period after the deadline the admit set
    ASSERT_EQ(host.submissions.size(), 1u);
    EXPECT_EQ(host.submissions[0].kind, FrameSubmitKind::heldRetry);
}

// A frame the rate admitted but a full encoder held goes as soon as an encode gives its slot back, with the
// newest pixels captured meanwhile; it is not held for the rate again, and its fallback retry never comes.
TEST_F(FramePath, AFrameHeldForAFullEncoderGoesWhenASlotFrees) {
    host.pipelineState.pendingEncodes = 2;
    deliver(frame(1.0));
    host.queue.advance(30ms);
    auto newer = frame(1.03);
    deliver(newer);  // early for the rate: folded into the held frame
    EXPECT_TRUE(host.submissions.empty());
    host.queue.advance(10ms);
    host.pipelineState.pendingEncodes = 1;
    path.encoderSlotFreed();
    ASSERT_EQ(host.submissions.size(), 1u);
    EXPECT_EQ(host.submissions[0].kind, FrameSubmitKind::heldRetry);
    EXPECT_EQ(host.submissions[0].pixels, newer.pixels->base);
    EXPECT_EQ(host.submissions[0].pts, 1'030'000);
    EXPECT_FALSE(host.frameAdmission.heldFrame);
    EXPECT_FALSE(host.frameAdmission.heldForEncoder);
    path.encoderSlotFreed();
    host.queue.advance(1s);
    EXPECT_EQ(host.submissions.size(), 1u) << "the fallback retry went too";
}

// A frame held only for coming early waits for its place in the schedule, whatever the encoder does.
TEST_F(FramePath, AFrameHeldForTheRateIsNotSentEarlyWhenASlotFrees) {
    deliver(frame(1.0));
    host.queue.advance(20ms);
    deliver(frame(1.02));
    ASSERT_EQ(host.submissions.size(), 1u);
    path.encoderSlotFreed();
    EXPECT_EQ(host.submissions.size(), 1u);
    host.queue.advance(80ms);
    ASSERT_EQ(host.submissions.size(), 2u);
    EXPECT_EQ(host.submissions[1].kind, FrameSubmitKind::heldRetry);
}

TEST_F(FramePath, AFullTransportDropsTheFrameAndReplaysTheNewestPixelsOnceThereIsRoom) {
    host.pipelineState.pendingSends = 3;
    auto dropped = frame(1.0);
    deliver(dropped);
    EXPECT_TRUE(host.submissions.empty());
    EXPECT_EQ(host.pipelineState.dropsNetTotalValue, 1);
    host.queue.advance(30ms);  // still full: the replay arms itself again
    EXPECT_TRUE(host.submissions.empty());
    EXPECT_TRUE(host.replayTimer);
    host.pipelineState.pendingSends = 2;
    host.queue.advance(30ms);
    ASSERT_EQ(host.submissions.size(), 1u);
    EXPECT_EQ(host.submissions[0].kind, FrameSubmitKind::dropReplay);
    EXPECT_EQ(host.submissions[0].pixels, dropped.pixels->base);
    EXPECT_EQ(host.pipelineState.dropsNetTotalValue, 1) << "a replay counts no drop";
    host.queue.advance(1s);
    EXPECT_EQ(host.submissions.size(), 1u);
}

TEST_F(FramePath, WindowModeAndIdleTicksNeverTouchTheLastPixels) {
    auto kept = frame(1.0);
    host.carriesVideo = false;  // stored, not submitted
    deliver(kept);
    EXPECT_TRUE(host.submissions.empty());
    host.captureMode = CaptureMode::window;
    const Instant before = path.lastFrame().capturedAt;
    host.queue.advance(1s);
    deliver(frame(2.0));
    EXPECT_EQ(path.lastFrame().pixelBuffer->base, kept.pixels->base);
    EXPECT_GT(path.lastFrame().capturedAt, before);

    host.captureMode = CaptureMode::extend;
    const Instant refreshed = path.lastFrame().capturedAt;
    host.queue.advance(1s);
    deliver(ScreenSample{ScreenSampleStatus::idle, std::nullopt, 3.0});
    EXPECT_EQ(path.lastFrame().capturedAt, refreshed);
    EXPECT_EQ(host.captured, 1);
}

TEST_F(FramePath, AHeldFrameIsNotRetriedOnceTheSessionStoppedOrLeftForWindowMode) {
    deliver(frame(1.0));
    deliver(frame(2.0));
    host.stopped = true;
    host.queue.advance(1s);
    EXPECT_EQ(host.submissions.size(), 1u);
    host.stopped = false;
    host.queue.advance(1s);
    deliver(frame(3.0));
    deliver(frame(4.0));
    host.captureMode = CaptureMode::window;
    host.queue.advance(1s);
    EXPECT_EQ(host.submissions.size(), 2u);
    EXPECT_FALSE(host.frameAdmission.heldFrame);
}

TEST_F(FramePath, AHeldCompositeIsRetriedOnlyWhileWindowModeComposes) {
    host.captureMode = CaptureMode::window;
    for (bool composing : {false, true}) {
        SCOPED_TRACE(composing ? "composing" : "no carrier");
        host.composing = composing;
        host.submissions.clear();
        host.queue.advance(1s);
        const auto first = PixelBuffer::allocate(4, 4, nullptr);
        const auto second = PixelBuffer::allocate(4, 4, nullptr);
        path.keepComposedFrame(first, false);
        path.admitFrame(first, 1, 1, FrameSource::workspace, false);
        host.queue.advance(20ms);
        path.keepComposedFrame(second, false);
        path.admitFrame(second, 2, 1, FrameSource::workspace, false);
        host.queue.advance(200ms);
        ASSERT_EQ(host.submissions.size(), composing ? 2u : 1u);
        EXPECT_EQ(host.submissions[0].kind, FrameSubmitKind::windowComposite);
        if (!composing) continue;
        EXPECT_EQ(host.submissions[1].kind, FrameSubmitKind::heldRetry);
        EXPECT_EQ(host.submissions[1].pixels, second.base);
        EXPECT_EQ(path.lastFrame().pixelBuffer->base, second.base);
    }
    EXPECT_EQ(host.captured, 0) << "the caller counts composed frames";
}

}  // namespace
}  // namespace velkora
