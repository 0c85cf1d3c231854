#pragma once
// The last stage of the receiver's video path. Compressed frames of the ordinary path go into the
// display layer, which decodes and shows them at once; frames of the own-decoder path are handed to the
// video decoder and come back as pictures for the decoded-frame sink. Frames of another video generation
// are dropped, and the first such drop of a generation asks for a key frame; a failed layer is flushed
// before the next frame goes in. While stream diagnostics are on, the presenter counts the frames it
// drops as stale and the failed layers it flushes.
// Thread contract: the enqueue methods may be called from any thread; the commands run one at a time,
// in order, on the main actor's executor, which alone touches the layer's flushes and enqueues.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "receiver/media/CompressedVideo.h"
#include "receiver/media/DecodedPicture.h"
#include "receiver/media/VideoDisplayLayer.h"

namespace velkora {

class ReceiverVideoPresenter : public std::enable_shared_from_this<ReceiverVideoPresenter> {
public:
    struct OutputEffects {
        std::function<void(CompressedVideoSampleRef, uint64_t generation, std::optional<double> captureMs)> decodeViaVideoDecoder;
        std::function<void(DecodedPictureRef, uint64_t generation, std::optional<double> captureMs)> decodedFrameReady;
        // The layer was found failed and is about to be flushed.
        std::function<void()> decodeFlushIncurred;
        std::function<void()> debugFramePresented;
        // A compressed frame of another generation was dropped; once per generation.
        std::function<void()> compressedFrameDiscardedBeforeDecode;
    };

    // `diagnostics`: where the counts go; none: nothing is counted.
    static std::shared_ptr<ReceiverVideoPresenter> create(Executor& mainActor, std::shared_ptr<VideoDisplayLayer> layer,
                                                          OutputEffects effects,
                                                          std::shared_ptr<StreamDiagnosticsRecorder> diagnostics = nullptr);

    // `latencyMs`: how long after its capture the frame came (when the clocks' offset is known).
    void presentSample(CompressedVideoSampleRef sample, uint64_t generation, bool viaDecoderPath,
                       std::optional<double> captureMs, std::optional<double> latencyMs = std::nullopt);
    void presentDecoded(DecodedPictureRef picture, uint64_t generation, std::optional<double> captureMs);
    void flush();
    void flushAndRemoveImage();
    void advanceGeneration();

private:
    ReceiverVideoPresenter(Executor& mainActor, std::shared_ptr<VideoDisplayLayer> layer, OutputEffects effects,
                           std::shared_ptr<StreamDiagnosticsRecorder> diagnostics);
    // One more in `counter` while diagnostics are on.
    void count(DiagnosticsCounter counter) const;
    void run(std::function<void(ReceiverVideoPresenter&)> command);
    void presentSampleNow(CompressedVideoSampleRef sample, uint64_t generation, bool viaDecoderPath,
                          std::optional<double> captureMs, std::optional<double> latencyMs);

    Executor& mainActor_;
    const std::shared_ptr<VideoDisplayLayer> layer_;
    const OutputEffects effects_;
    const std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
    uint64_t videoGeneration_ = 0;
    std::optional<uint64_t> keyframeRequestedForGeneration_;
};

}  // namespace velkora
