#pragma once
// The renderer of the receiver's linear-PCM route: buffers stamped with host-clock presentation times
// derived from a capture-time anchor. The first packet after a reset sets the anchor a lead after it
// arrives (the fresh video latency when there is one, else 0.064 s); every later packet is placed by its
// capture time relative to the anchor, plus a positive A/V sync offset. Used on the receiver's queue.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/audio/AudioOutput.h"
#include "receiver/media/PCMBuffer.h"

namespace velkora {

class ReceiverAudioPresenter {
public:
    static constexpr double kPrerollSeconds = 0.064;
    static constexpr double kMaxVideoLatencyLeadSeconds = 0.3;

    struct MediaAnchor {
        double captureMs;
        double hostTime;
    };
    // The receiver's last video latency and how old that figure is.
    struct VideoLatency {
        double seconds;
        double ageSeconds;
    };

    explicit ReceiverAudioPresenter(AudioOutput& output) : output_(output) {}

    // Makes the renderer ready for buffers; the output itself starts with the first buffer's format.
    void ensureRenderer() { rendererReady_ = true; }
    // Stops and drops the renderer and the anchor.
    void reset();
    bool hasRenderer() const { return rendererReady_; }

    // Where a packet captured at `receiverCaptureMs` (this computer's clock) plays, in host seconds; sets
    // the anchor when there is none.
    double presentationHostTime(double receiverCaptureMs, std::optional<VideoLatency> videoLatency, int avSyncOffsetMs);
    // Queues the buffer at `hostTime`; false when no renderer is ready or the output would not start.
    bool enqueue(const PCMBuffer& buffer, double hostTime);

    const std::optional<MediaAnchor>& audioAnchor() const { return anchor_; }

private:
    AudioOutput& output_;
    bool rendererReady_ = false;
    std::unique_ptr<AudioPlayer> player_;
    double playerSampleRate_ = 0;
    uint32_t playerChannelCount_ = 0;
    std::optional<MediaAnchor> anchor_;
};

}  // namespace velkora
