// The presenter's counts while stream diagnostics are on: frames of an older presentation generation
// dropped as stale (compressed or decoded) and failed display layers flushed, as the receiver's exported
// report shows them; and nothing counted while diagnostics are off.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsExport.h"
#include "receiver/media/ReceiverVideoPresenter.h"
#include "support/FakeVideoDisplayLayer.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

struct PresenterFixture {
    ManualExecutor main;
    StreamDiagnosticsSwitch diagnosticsSwitch{true};
    std::shared_ptr<StreamDiagnosticsRecorder> recorder =
        std::make_shared<StreamDiagnosticsRecorder>(StreamDiagnosticsSide::receiver, diagnosticsSwitch, diagnosticsNowMs());
    std::shared_ptr<FakeVideoDisplayLayer> layer = std::make_shared<FakeVideoDisplayLayer>();
    int keyframeAsks = 0, flushesReported = 0;
    std::shared_ptr<ReceiverVideoPresenter> presenter;

    PresenterFixture() {
        ReceiverVideoPresenter::OutputEffects effects;
        effects.compressedFrameDiscardedBeforeDecode = [this] { ++keyframeAsks; };
        effects.decodeFlushIncurred = [this] { ++flushesReported; };
        presenter = ReceiverVideoPresenter::create(main, layer, std::move(effects), recorder);
        presenter->advanceGeneration();  // frames of generation 1 are shown from now on
        main.drain();
    }
    static CompressedVideoSampleRef sample() { return layerSample(); }
    // The session counters of the report a person would save now.
    nlohmann::json exportedCounters() {
        auto report = StreamDiagnosticsExport::make({recorder->currentSnapshot()}, StreamDiagnosticsBuildInfo{}, 0);
        auto text = encodeDiagnosticsExport(report);
        EXPECT_TRUE(text);
        return nlohmann::json::parse(text.value_or("{}"))["sessions"][0]["snapshot"]["sessionCounters"];
    }
};

TEST(ReceiverVideoPresenter, AStaleFrameAndAFailedLayerAreCountedOnceEachInTheExport) {
    PresenterFixture f;
    f.presenter->presentSample(f.sample(), 0, false, std::nullopt);  // of the generation before
    f.main.drain();
    EXPECT_EQ(f.keyframeAsks, 1);
    EXPECT_TRUE(f.layer->enqueued.empty());

    f.layer->failWith("decode failed (-1)");
    f.presenter->presentSample(f.sample(), 1, false, std::nullopt);
    f.main.drain();
    EXPECT_EQ(f.flushesReported, 1);
    EXPECT_EQ(f.layer->calls, (std::vector<std::string>{"flush", "enqueue"})) << "flushed, then the frame goes in";
    // A layer that works again is not flushed again.
    f.presenter->presentSample(f.sample(), 1, false, std::nullopt);
    f.main.drain();

    const auto counters = f.exportedCounters();
    EXPECT_EQ(counters["receiver.presentation.stale_discarded"], 1);
    EXPECT_EQ(counters["receiver.presentation.layer_flushes"], 1);
}

TEST(ReceiverVideoPresenter, EveryStaleFrameCountsThoughOnlyTheFirstOfAGenerationAsksForAKeyFrame) {
    PresenterFixture f;
    for (int i = 0; i < 3; ++i) f.presenter->presentSample(f.sample(), 0, false, std::nullopt);
    f.presenter->presentDecoded(std::make_shared<DecodedPicture>(), 0, std::nullopt);
    f.main.drain();
    EXPECT_EQ(f.keyframeAsks, 1);
    EXPECT_EQ(f.exportedCounters()["receiver.presentation.stale_discarded"], 4);
}

TEST(ReceiverVideoPresenter, NothingIsCountedWhileDiagnosticsAreOff) {
    PresenterFixture f;
    f.diagnosticsSwitch.setEnabled(false);
    f.presenter->presentSample(f.sample(), 0, false, std::nullopt);
    f.layer->failWith(std::nullopt);
    f.presenter->presentSample(f.sample(), 1, false, std::nullopt);
    f.main.drain();
    EXPECT_EQ(f.keyframeAsks, 1);
    EXPECT_EQ(f.flushesReported, 1);
    const auto counters = f.exportedCounters();
    EXPECT_EQ(counters["receiver.presentation.stale_discarded"], 0);
    EXPECT_EQ(counters["receiver.presentation.layer_flushes"], 0);
}

}  // namespace
}  // namespace velkora::testing
