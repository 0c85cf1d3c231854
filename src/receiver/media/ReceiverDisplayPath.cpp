/*
 * Takes each admitted video frame, measures its latency and hands it to the presenter, at once or
 * through a delayed job on the queue. The generation, the delay and the fresh-frame flag are all
 * fixed when the frame arrives, so later changes do not touch a frame already waiting.
 * resetVideoPresentation arms the flag that the next admitted frame takes. The latency pair is the
 * state shared with other threads and has its own lock.
 */
#include "receiver/media/ReceiverDisplayPath.h"

#include <algorithm>

#include "receiver/media/DecodeTimingRecord.h"

namespace velkora {

std::shared_ptr<ReceiverDisplayPath> ReceiverDisplayPath::create(Scheduler& queue,
                                                                 std::shared_ptr<ReceiverVideoPresenter> presenter,
                                                                 std::shared_ptr<ReceiverVideoDecoder> decoder,
                                                                 SessionFacts facts, Effects effects, WallClock wallClock) {
    return std::shared_ptr<ReceiverDisplayPath>(new ReceiverDisplayPath(queue, std::move(presenter), std::move(decoder),
                                                                        std::move(facts), std::move(effects),
                                                                        std::move(wallClock)));
}

ReceiverDisplayPath::ReceiverDisplayPath(Scheduler& queue, std::shared_ptr<ReceiverVideoPresenter> presenter,
                                         std::shared_ptr<ReceiverVideoDecoder> decoder, SessionFacts facts,
                                         Effects effects, WallClock wallClock)
    : queue_(queue), presenter_(std::move(presenter)), decoder_(std::move(decoder)), facts_(std::move(facts)),
      effects_(std::move(effects)),
      wallClock_(wallClock ? std::move(wallClock) : WallClock([] { return std::chrono::system_clock::now(); })) {}

// An offset of -120 holds video back 120 ms and -5,000 is capped at 1,000 ms. A positive offset
// delays sound instead, so video gets 0.
int ReceiverDisplayPath::videoDelayMs(int avSyncOffsetMs) {
    if (avSyncOffsetMs >= 0) return 0;
    // Written as a comparison so the most negative int cannot overflow on negation.
    return avSyncOffsetMs <= -kMaxVideoDelayMs ? kMaxVideoDelayMs : -avSyncOffsetMs;
}

double ReceiverDisplayPath::wallMs() const {
    return std::chrono::duration<double, std::milli>(wallClock_().time_since_epoch()).count();
}

void ReceiverDisplayPath::handlePresentationFrame(CompressedVideoSampleRef sample, std::optional<double> captureMs,
                                                  std::optional<double> sendMs) {
    if (!sample || !facts_.admitted || !facts_.admitted()) return;
    std::optional<double> latencyMs;
    if (captureMs) {
        const double now = wallMs();
        latencyMs = now - *captureMs;
        // Both values change under one lock, so a reader on another thread cannot pair a new
        // latency with an old time. A frame without a capture time leaves the last figure to age.
        std::lock_guard guard(latencyLock_);
        lastVideoLatencySeconds_ = *latencyMs / 1000.0;
        lastVideoLatencyUpdatedAtWallMs_ = now;
    }
    decodetiming::noteArrival(sample.get(), captureMs, sendMs);
    // Only the first frame after a reset takes the flag, but it is announced when that frame is
    // presented, after any delay. The flag starts false, so nothing is announced before the first
    // reset.
    const bool announceFresh = std::exchange(awaitingFreshFrame_, false);
    const uint64_t generation = presentationGeneration_;
    const int delay = videoDelayMs(facts_.avSyncOffsetMs ? facts_.avSyncOffsetMs() : 0);
    if (delay == 0) {
        present(sample, generation, captureMs, announceFresh, latencyMs);
    } else {
        // A waiting frame does not keep the path alive; if the path is gone when the delay ends,
        // the frame is dropped.
        std::weak_ptr<ReceiverDisplayPath> weak = weak_from_this();
        queue_.schedule(std::chrono::milliseconds(delay), [weak, sample, generation, captureMs, announceFresh, latencyMs] {
            if (auto self = weak.lock()) self->present(sample, generation, captureMs, announceFresh, latencyMs);
        });
    }
    // The sample is still needed here, which is why the delayed job copies the reference instead
    // of moving it.
    if (effects_.frameCounted) effects_.frameCounted(sample->data.size(), captureMs, sendMs);
}

void ReceiverDisplayPath::present(const CompressedVideoSampleRef& sample, uint64_t generation,
                                  std::optional<double> captureMs, bool announceFresh, std::optional<double> latencyMs) {
    // This system installs no decoded-frame callback, so every frame goes to the display layer.
    presenter_->presentSample(sample, generation, false, captureMs, latencyMs);
    if (announceFresh && effects_.freshFrame) effects_.freshFrame(true);
}

void ReceiverDisplayPath::resetVideoPresentation() {
    presenter_->flushAndRemoveImage();
    if (decoder_) decoder_->reset();
    awaitingFreshFrame_ = true;
    if (effects_.freshFrame) effects_.freshFrame(false);
}

std::optional<ReceiverAudioPresenter::VideoLatency> ReceiverDisplayPath::videoLatency() const {
    const double now = wallMs();
    std::lock_guard guard(latencyLock_);
    // Empty until a frame with a capture time has been admitted. A video reset does not clear it;
    // the age tells the caller how far to rely on it.
    if (!lastVideoLatencySeconds_) return std::nullopt;
    return ReceiverAudioPresenter::VideoLatency{*lastVideoLatencySeconds_, (now - lastVideoLatencyUpdatedAtWallMs_) / 1000.0};
}

}  // namespace velkora
