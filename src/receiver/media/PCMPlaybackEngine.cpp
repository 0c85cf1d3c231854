#include "receiver/media/PCMPlaybackEngine.h"

#include <algorithm>

#include "foundation/Log.h"

namespace velkora {

std::shared_ptr<PCMPlaybackEngine> PCMPlaybackEngine::create(Scheduler& queue, AudioOutput& output) {
    return std::shared_ptr<PCMPlaybackEngine>(new PCMPlaybackEngine(queue, output));
}

void PCMPlaybackEngine::enqueue(PCMBuffer buffer, int avSyncOffsetMs, double captureMs, std::optional<double> arrivedAt) {
    queue_.post([weak = weak_from_this(), buffer = std::move(buffer), avSyncOffsetMs, captureMs, arrivedAt]() mutable {
        if (auto self = weak.lock()) self->schedule(std::move(buffer), avSyncOffsetMs, captureMs, arrivedAt);
    });
}

void PCMPlaybackEngine::stop() {
    queue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->teardownEngine();
    });
}

void PCMPlaybackEngine::schedule(PCMBuffer buffer, int offsetMs, double captureMs, std::optional<double> arrivedAt) {
    if (counts_.pending >= kMaxPending) {
        ++counts_.overflowDrops;
        return;
    }
    if (engineSampleRate_ && (buffer.sampleRate != *engineSampleRate_ || buffer.channelCount != *engineChannelCount_))
        teardownEngine();
    if (!player_) {
        auto started = output_.start(buffer.sampleRate, buffer.channelCount);
        if (!started) {
            log("audioTrace: ⚠️ PCM engine start failed: " + started.error().message);
            return;
        }
        player_ = std::move(*started);
        engineSampleRate_ = buffer.sampleRate;
        engineChannelCount_ = buffer.channelCount;
    }
    if (anchor_ && lastCaptureMs_) {
        double step = captureMs - *lastCaptureMs_;
        if (step < 0 || step > kMaxCaptureStepMs) reanchor();
    }
    lastCaptureMs_ = captureMs;
    // Negative offsets delay the video instead.
    const auto delayOf = [](int ms) { return std::clamp(ms, 0, 1000) / 1000.0; };
    const double delaySeconds = delayOf(offsetMs);
    // A changed offset moves the sound by the change and no more: the new anchor carries on the old
    // timeline shifted by the difference, so how long this one packet took to come plays no part.
    std::optional<double> shiftedHostTime;
    if (lastAppliedAVSyncOffsetMs_ && *lastAppliedAVSyncOffsetMs_ != offsetMs && anchor_) {
        shiftedHostTime = anchor_->hostTime + (captureMs - anchor_->captureMs) / 1000.0 -
                          delayOf(*lastAppliedAVSyncOffsetMs_) + delaySeconds;
        reanchor();
    }
    lastAppliedAVSyncOffsetMs_ = offsetMs;

    const double freshHostTime = arrivedAt.value_or(output_.hostTimeNow()) + kLeadSeconds + delaySeconds;
    // A first packet held up on its way (an encoder starting, a stalled link, the device opening) is
    // followed by fresher ones; anchoring on the late one would keep every later sample that much behind
    // its picture for good. So until the anchored sound starts, a buffer that could start sooner than the
    // back-to-back timeline would place it takes over the anchor; what was queued before it is dropped
    // unheard. Once sound plays, dropping what is queued would leave a gap as long as the lead.
    if (anchor_ && output_.hostTimeNow() < anchor_->hostTime &&
        freshHostTime + kCatchUpSeconds < anchor_->hostTime + (captureMs - anchor_->captureMs) / 1000.0)
        reanchor();

    std::optional<double> at;
    if (!anchor_) {
        double hostTime = shiftedHostTime.value_or(freshHostTime);
        anchor_ = Anchor{captureMs, hostTime};
        at = hostTime;
    }
    ++counts_.pending;
    ++counts_.scheduled;
    player_->schedule(buffer.interleaved(), at, [weak = weak_from_this(), &queue = queue_, generation = generation_] {
        if (!weak.lock()) return;
        queue.post([weak, generation] {
            if (auto self = weak.lock()) self->bufferFinished(generation);
        });
    });
    if (!player_->isPlaying()) player_->play();
}

void PCMPlaybackEngine::bufferFinished(uint64_t generation) {
    if (generation != generation_) return;
    counts_.pending = std::max(counts_.pending - 1, 0);
    if (counts_.pending == 0) ++counts_.starvation;
}

void PCMPlaybackEngine::reanchor() {
    ++generation_;
    anchor_.reset();
    ++counts_.reanchors;
    if (player_) player_->stop();
    counts_.pending = 0;
}

void PCMPlaybackEngine::teardownEngine() {
    ++generation_;
    counts_.pending = 0;
    anchor_.reset();
    lastCaptureMs_.reset();
    lastAppliedAVSyncOffsetMs_.reset();
    if (player_) player_->stop();
    player_.reset();
    engineSampleRate_.reset();
    engineChannelCount_.reset();
}

}  // namespace velkora
