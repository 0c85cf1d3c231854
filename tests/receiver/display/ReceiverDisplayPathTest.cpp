// The display path between the frame reader and the presenter: admission, the A/V-sync hold-back of
// video, the latency the audio path reads and the fresh-frame flag after a video reset.
#include <gtest/gtest.h>

#include "receiver/media/ReceiverDisplayPath.h"
#include "support/FakeVideoDisplayLayer.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

// Drives a display path and a real presenter by hand: one manual scheduler times held-back video,
// one manual executor runs the presenter's work, and a fake layer records what reaches the screen.
// The path reads admission, the A/V adjustment and the wall clock through lambdas over fixture
// fields, so a test can change them between frames. Presenter and path must agree on generation 1
// before the first frame. Counting shown frames drains only the main executor, so a delayed frame
// stays hidden until the scheduler is advanced.
struct DisplayPathFixture {
    ManualScheduler queue;
    ManualExecutor main;
    std::shared_ptr<FakeVideoDisplayLayer> layer = std::make_shared<FakeVideoDisplayLayer>();
    std::shared_ptr<ReceiverVideoPresenter> presenter = ReceiverVideoPresenter::create(main, layer, {});
    bool admitted = true;
    int avSync = 0;
    double wallMs = 5'000'000;
    std::vector<bool> fresh;
    int counted = 0;
    std::shared_ptr<ReceiverDisplayPath> path;

    DisplayPathFixture() {
        ReceiverDisplayPath::Effects effects;
        effects.freshFrame = [this](bool value) { fresh.push_back(value); };
        effects.frameCounted = [this](size_t, auto, auto) { ++counted; };
        path = ReceiverDisplayPath::create(
            queue, presenter, nullptr, {[this] { return admitted; }, [this] { return avSync; }}, effects, [this] {
                return std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double, std::milli>(wallMs)));
            });
        presenter->advanceGeneration();
        path->setPresentationGeneration(1);
        main.drain();
    }
    static CompressedVideoSampleRef sample() { return layerSample(); }
    size_t shown() {
        main.drain();
        return layer->enqueued.size();
    }
};

TEST(ReceiverDisplayPath, FramesOfASessionNotAdmittedAreNeitherShownNorCounted) {
    DisplayPathFixture f;
    f.admitted = false;
    f.path->handlePresentationFrame(f.sample(), 4'999'800, 4'999'805);
    EXPECT_EQ(f.shown(), 0u);
    EXPECT_EQ(f.counted, 0);
    EXPECT_EQ(f.path->videoLatency(), std::nullopt);
    f.admitted = true;
    f.path->handlePresentationFrame(f.sample(), 4'999'800, 4'999'805);
    EXPECT_EQ(f.shown(), 1u);
    EXPECT_EQ(f.counted, 1);
    auto latency = f.path->videoLatency();
    ASSERT_TRUE(latency.has_value());
    EXPECT_NEAR(latency->seconds, 0.2, 1e-9);
    // Only the clock moves, with no new frame, so the measurement stays and its age grows to 700
    // ms.
    f.wallMs += 700;
    EXPECT_NEAR(f.path->videoLatency()->ageSeconds, 0.7, 1e-9);
}

TEST(ReceiverDisplayPath, ANegativeAdjustmentHoldsVideoBackUpToOneSecond) {
    struct Case {
        int avSync;
        int delayMs;
    };
    // Positive values never delay video, and negative ones are negated and capped at 1000. The
    // smallest int has no positive counterpart in int, so a plain negation would overflow.
    for (const Case c : {Case{0, 0}, Case{200, 0}, Case{-1, 1}, Case{-300, 300}, Case{-1000, 1000}, Case{-5000, 1000},
                         Case{std::numeric_limits<int>::min(), 1000}})
        EXPECT_EQ(ReceiverDisplayPath::videoDelayMs(c.avSync), c.delayMs) << c.avSync;

    DisplayPathFixture f;
    f.avSync = -300;
    f.path->handlePresentationFrame(f.sample(), std::nullopt, std::nullopt);
    f.queue.drain();
    EXPECT_EQ(f.shown(), 0u);
    // Stops one millisecond short of the 300 ms delay, so that the next step pins the exact
    // release time.
    f.queue.advance(299ms);
    EXPECT_EQ(f.shown(), 0u);
    f.queue.advance(1ms);
    EXPECT_EQ(f.shown(), 1u);
    // Counted on arrival, not when shown.
    EXPECT_EQ(f.counted, 1);
}

TEST(ReceiverDisplayPath, AVideoResetClearsThePictureAndTheNextFrameIsFresh) {
    DisplayPathFixture f;
    f.path->handlePresentationFrame(f.sample(), std::nullopt, std::nullopt);
    EXPECT_TRUE(f.fresh.empty());  // no reset yet: nothing awaited
    f.path->resetVideoPresentation();
    f.main.drain();
    EXPECT_EQ(f.layer->calls.back(), "flushAndRemoveImage");
    f.path->handlePresentationFrame(f.sample(), std::nullopt, std::nullopt);
    f.path->handlePresentationFrame(f.sample(), std::nullopt, std::nullopt);
    // The reset reports false, the first frame after it true, and the second frame nothing more.
    EXPECT_EQ(f.fresh, (std::vector<bool>{false, true}));
    // The layer's record is cumulative: one frame from before the reset and two after it.
    EXPECT_EQ(f.shown(), 3u);
}

TEST(ReceiverDisplayPath, AFrameOfAnOlderPresentationGenerationIsNotShown) {
    DisplayPathFixture f;
    f.avSync = -100;
    f.path->handlePresentationFrame(f.sample(), std::nullopt, std::nullopt);
    // A new connection's generation arrives while the frame is held back.
    f.presenter->advanceGeneration();
    f.path->setPresentationGeneration(2);
    // The hold ends with path and presenter both at generation 2. The frame must still count as
    // generation 1; stamped on release instead of on arrival, it would be shown.
    f.queue.advance(100ms);
    EXPECT_EQ(f.shown(), 0u);
    f.avSync = 0;
    f.path->handlePresentationFrame(f.sample(), std::nullopt, std::nullopt);
    EXPECT_EQ(f.shown(), 1u);
}

}  // namespace
}  // namespace velkora::testing
