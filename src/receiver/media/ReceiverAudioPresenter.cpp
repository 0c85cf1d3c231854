/*
 * Maps capture times to host times through one anchor and schedules buffers on a player that
 * starts with the first buffer. The anchor holds until reset, and enqueue refuses buffers until
 * ensureRenderer has run again after one.
 */
#include "receiver/media/ReceiverAudioPresenter.h"

#include <algorithm>

namespace velkora {

void ReceiverAudioPresenter::reset() {
    if (player_) player_->stop();
    player_.reset();
    rendererReady_ = false;
    anchor_.reset();
}

double ReceiverAudioPresenter::presentationHostTime(double receiverCaptureMs, std::optional<VideoLatency> videoLatency,
                                                    int avSyncOffsetMs) {
    if (!anchor_) {
        double lead = kPrerollSeconds;
        // A latency of 0.12 s is used as it is, 0.02 s is raised to 0.064 s, and 0.9 s is cut to
        // 0.3 s.
        if (videoLatency && videoLatency->ageSeconds < 1.0)
            lead = std::max(std::clamp(videoLatency->seconds, 0.0, kMaxVideoLatencyLeadSeconds), kPrerollSeconds);
        anchor_ = MediaAnchor{receiverCaptureMs, output_.hostTimeNow() + lead};
    }
    // A negative offset adds nothing here. With an offset of 50, a packet captured 20 ms after the
    // anchor plays 70 ms after the anchor's host time.
    double delayMs = std::clamp(avSyncOffsetMs, 0, 1000);
    return anchor_->hostTime + (receiverCaptureMs - anchor_->captureMs) / 1000.0 + delayMs / 1000.0;
}

bool ReceiverAudioPresenter::enqueue(const PCMBuffer& buffer, double hostTime) {
    if (!rendererReady_) return false;
    if (player_ && (playerSampleRate_ != buffer.sampleRate || playerChannelCount_ != buffer.channelCount)) {
        player_->stop();
        player_.reset();
    }
    if (!player_) {
        auto started = output_.start(buffer.sampleRate, buffer.channelCount);
        if (!started) return false;
        player_ = std::move(*started);
        playerSampleRate_ = buffer.sampleRate;
        playerChannelCount_ = buffer.channelCount;
    }
    player_->schedule(buffer.interleaved(), hostTime, {});
    if (!player_->isPlaying()) player_->play();
    return true;
}

}  // namespace velkora
