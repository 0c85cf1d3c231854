/*
 * Moves each call onto one executor through a single helper, so the generation, the key frame
 * memory and the layer are handled in posting order without a lock. A frame's generation is
 * compared when its command runs, not when it is posted. An accepted compressed frame goes to the
 * decoder effect or to the layer. A decoded picture comes in through its own command and is
 * checked again, because the generation may have moved on during decoding.
 */
#include "receiver/media/ReceiverVideoPresenter.h"

#include "foundation/Log.h"

namespace velkora {

std::shared_ptr<ReceiverVideoPresenter> ReceiverVideoPresenter::create(Executor& mainActor,
                                                                       std::shared_ptr<VideoDisplayLayer> layer,
                                                                       OutputEffects effects,
                                                                       std::shared_ptr<StreamDiagnosticsRecorder> diagnostics) {
    return std::shared_ptr<ReceiverVideoPresenter>(
        new ReceiverVideoPresenter(mainActor, std::move(layer), std::move(effects), std::move(diagnostics)));
}

ReceiverVideoPresenter::ReceiverVideoPresenter(Executor& mainActor, std::shared_ptr<VideoDisplayLayer> layer,
                                               OutputEffects effects, std::shared_ptr<StreamDiagnosticsRecorder> diagnostics)
    : mainActor_(mainActor), layer_(std::move(layer)), effects_(std::move(effects)), diagnostics_(std::move(diagnostics)) {}

void ReceiverVideoPresenter::count(DiagnosticsCounter counter) const {
    if (diagnostics_ && diagnostics_->enabled()) diagnostics_->addCount(counter, 1, diagnosticsNowMs());
}

void ReceiverVideoPresenter::run(std::function<void(ReceiverVideoPresenter&)> command) {
    // The weak reference lets commands still waiting be dropped once the presenter is gone,
    // instead of keeping it and its layer alive.
    mainActor_.post([weak = weak_from_this(), command = std::move(command)] {
        if (auto self = weak.lock()) command(*self);
    });
}

void ReceiverVideoPresenter::presentSample(CompressedVideoSampleRef sample, uint64_t generation, bool viaDecoderPath,
                                           std::optional<double> captureMs, std::optional<double> latencyMs) {
    // The lambda is mutable so that the captured sample can be moved onward.
    run([sample = std::move(sample), generation, viaDecoderPath, captureMs, latencyMs](ReceiverVideoPresenter& self) mutable {
        self.presentSampleNow(std::move(sample), generation, viaDecoderPath, captureMs, latencyMs);
    });
}

void ReceiverVideoPresenter::presentDecoded(DecodedPictureRef picture, uint64_t generation, std::optional<double> captureMs) {
    run([picture = std::move(picture), generation, captureMs](ReceiverVideoPresenter& self) mutable {
        if (generation != self.videoGeneration_) {  // stale: dropped, no key frame asked for
            self.count(DiagnosticsCounter::presentationStaleDiscarded);
            return;
        }
        if (self.effects_.decodedFrameReady) self.effects_.decodedFrameReady(std::move(picture), generation, captureMs);
    });
}

void ReceiverVideoPresenter::flush() {
    run([](ReceiverVideoPresenter& self) { self.layer_->flush(); });
}

void ReceiverVideoPresenter::flushAndRemoveImage() {
    run([](ReceiverVideoPresenter& self) { self.layer_->flushAndRemoveImage(); });
}

void ReceiverVideoPresenter::advanceGeneration() {
    // Takes its turn in the queue: with the counter at 0, frames of generation 0 posted earlier
    // are still accepted, and those posted later are stale.
    run([](ReceiverVideoPresenter& self) { ++self.videoGeneration_; });
}

void ReceiverVideoPresenter::presentSampleNow(CompressedVideoSampleRef sample, uint64_t generation, bool viaDecoderPath,
                                              std::optional<double> captureMs, std::optional<double> latencyMs) {
    // Tests for inequality, so a frame numbered ahead of the counter is dropped like an old one.
    if (generation != videoGeneration_) {
        count(DiagnosticsCounter::presentationStaleDiscarded);
        // Remembers the current generation, not the frame's: at generation 3, late frames of 1 and
        // 2 cause one request between them, and a stale frame after the move to 4 causes another.
        // The optional starts empty, so generation 0 can ask as well.
        if (keyframeRequestedForGeneration_ == videoGeneration_) return;
        keyframeRequestedForGeneration_ = videoGeneration_;
        if (effects_.compressedFrameDiscardedBeforeDecode) effects_.compressedFrameDiscardedBeforeDecode();
        return;
    }
    if (viaDecoderPath) {
        // This path leaves before the layer's status is looked at, and the latency is not passed
        // on.
        if (effects_.decodeViaVideoDecoder) effects_.decodeViaVideoDecoder(std::move(sample), generation, captureMs);
        return;
    }
    if (layer_->status() == VideoDisplayLayer::Status::failed) {
        // The error text is read before the flush, which clears the failure. The frame that met
        // the failed layer is not lost: it is enqueued below, after the flush.
        log("display layer failed (" + layer_->errorText().value_or("nil") + ") — flushing");
        count(DiagnosticsCounter::presentationLayerFlushes);
        if (effects_.decodeFlushIncurred) effects_.decodeFlushIncurred();
        layer_->flush();
    }
    layer_->enqueue(std::move(sample), latencyMs);
}

}  // namespace velkora
