#pragma once
// The receiver's display path: every complete video frame of the session connection passes here on its
// way to the presenter. Frames of a session that is not admitted are dropped unseen; an admitted frame
// records the video latency the audio path places sound by, is held back when the A/V-sync adjustment
// asks to delay video, and goes to the presenter stamped with the presentation generation it arrived
// under. A video reset clears the picture and the decoder and waits for the next frame ("fresh frame").
//
// Thread contract: every method runs on the receiver's queue (the one passed in), where delayed frames
// are presented too; `videoLatency` may be read from any thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/Executor.h"
#include "receiver/media/CompressedVideo.h"
#include "receiver/media/ReceiverAudioPresenter.h"
#include "receiver/media/ReceiverVideoDecoder.h"
#include "receiver/media/ReceiverVideoPresenter.h"

namespace velkora {

class ReceiverDisplayPath : public std::enable_shared_from_this<ReceiverDisplayPath> {
public:
    using WallClock = std::function<std::chrono::system_clock::time_point()>;
    // What the path reads from the receiver session, each at the moment it needs it.
    struct SessionFacts {
        std::function<bool()> admitted;
        std::function<int()> avSyncOffsetMs;  // negative: delay video
    };
    struct Effects {
        // Whether a picture has arrived since the last video reset; called on the receiver's queue.
        std::function<void(bool)> freshFrame;
        // Every admitted frame, after it went (or was scheduled) to the presenter: its total sample bytes
        // and timing stamps, for the statistics.
        std::function<void(size_t bytes, std::optional<double> captureMs, std::optional<double> sendMs)> frameCounted;
    };
    static constexpr int kMaxVideoDelayMs = 1000;

    static std::shared_ptr<ReceiverDisplayPath> create(Scheduler& queue, std::shared_ptr<ReceiverVideoPresenter> presenter,
                                                       std::shared_ptr<ReceiverVideoDecoder> decoder, SessionFacts facts,
                                                       Effects effects, WallClock wallClock = {});

    // The milliseconds video is held back for an A/V-sync adjustment `avSyncOffsetMs`.
    static int videoDelayMs(int avSyncOffsetMs);

    void handlePresentationFrame(CompressedVideoSampleRef sample, std::optional<double> captureMs,
                                 std::optional<double> sendMs);
    // The sender's picture is about to change: clear what is shown, reset the decoder, await a fresh frame.
    void resetVideoPresentation();
    // A new connection or a resync: frames from now on carry this generation.
    void setPresentationGeneration(uint64_t generation) { presentationGeneration_ = generation; }
    uint64_t presentationGeneration() const { return presentationGeneration_; }
    // Our wall clock minus the capture time of the last frame that carried one, and how old that is.
    std::optional<ReceiverAudioPresenter::VideoLatency> videoLatency() const;

private:
    ReceiverDisplayPath(Scheduler& queue, std::shared_ptr<ReceiverVideoPresenter> presenter,
                        std::shared_ptr<ReceiverVideoDecoder> decoder, SessionFacts facts, Effects effects,
                        WallClock wallClock);
    void present(const CompressedVideoSampleRef& sample, uint64_t generation, std::optional<double> captureMs,
                 bool announceFresh, std::optional<double> latencyMs);
    double wallMs() const;

    Scheduler& queue_;
    const std::shared_ptr<ReceiverVideoPresenter> presenter_;
    const std::shared_ptr<ReceiverVideoDecoder> decoder_;
    const SessionFacts facts_;
    const Effects effects_;
    const WallClock wallClock_;
    uint64_t presentationGeneration_ = 0;
    bool awaitingFreshFrame_ = false;

    mutable std::mutex latencyLock_;
    std::optional<double> lastVideoLatencySeconds_;
    double lastVideoLatencyUpdatedAtWallMs_ = 0;
};

}  // namespace velkora
