#include "receiver/media/PCMPlaybackEngine.h"

#include <algorithm>

#include "foundation/Log.h"

namespace velkora {

std::shared_ptr<PCMPlaybackEngine> PCMPlaybackEngine::create(Scheduler& queue, AudioOutput& output) {
    return std::shared_ptr<PCMPlaybackEngine>(new PCMPlaybackEngine(queue, output));
}

void PCMPlaybackEngine::enqueue(PCMBuffer buffer, int avSyncOffsetMs, double captureMs) {
    queue_.post([weak = weak_from_this(), buffer = std::move(buffer), avSyncOffsetMs, captureMs]() mutable {
        if (auto self = weak.lock()) self->schedule(std::move(buffer), avSyncOffsetMs, captureMs);
    });
}

void PCMPlaybackEngine::stop() {
    queue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->teardownEngine();
    });
}

void PCMPlaybackEngine::schedule(PCMBuffer buffer, int offsetMs, double captureMs) {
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
    if (lastAppliedAVSyncOffsetMs_ && *lastAppliedAVSyncOffsetMs_ != offsetMs && anchor_) reanchor();
    lastAppliedAVSyncOffsetMs_ = offsetMs;

    std::optional<double> at;
    if (!anchor_) {
        // Negative offsets delay the video instead.
        double delayMs = std::clamp(offsetMs, 0, 1000);
        double hostTime = output_.hostTimeNow() + kLeadSeconds + delayMs / 1000.0;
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
