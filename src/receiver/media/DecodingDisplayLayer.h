#pragma once
// The program's display layer: decodes on its own serial queue through a decode session (libavcodec in
// the program) and hands the pictures to a picture sink. Every frame is decoded (later frames refer to
// it) and every picture on time is shown, also when frames come in bunches. Only a real backlog is
// skipped: a picture whose frame waited `kLate` or longer to be decoded while `kBacklog` or more newer
// frames wait is superseded and not shown, so a receiver slower than the stream shows fewer pictures
// instead of ever later ones. A picture is still shown at least every `kLongestHold`, so a decoder that
// never catches up keeps moving. Frames held up on the way (a link that was down a few seconds, then
// delivers what it held) are decoded but not shown at once either: a picture whose frame came `kStaleSpan`
// or more later after its capture than the stream's frames usually do is held back for `kHeldBack`, and
// a newer picture in that time takes its place; after a run of such pictures as long as
// `kLongestStaleHold` one is shown anyway. The usual lateness is the least seen, allowed to creep up by
// `kLatenessCreep` a second so that a slower route is learnt. A frame that gives no picture (the decoder holds frames back until it
// has their references, as after a lost key frame) is reported as the decoder needing sync.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "foundation/Executor.h"
#include "receiver/media/VideoDecodeSession.h"
#include "receiver/media/VideoDisplayLayer.h"
#include "receiver/media/VideoPictureSink.h"

namespace velkora {

class DecodingDisplayLayer final : public VideoDisplayLayer, public std::enable_shared_from_this<DecodingDisplayLayer> {
public:
    static constexpr Duration kLongestHold = std::chrono::milliseconds(250);
    static constexpr size_t kBacklog = 2;
    static constexpr Duration kLate = std::chrono::milliseconds(50);
    static constexpr double kStaleSpan = 150;      // milliseconds later than usual
    static constexpr double kLatenessCreep = 20;   // milliseconds a second
    static constexpr Duration kHeldBack = std::chrono::milliseconds(100);
    static constexpr Duration kLongestStaleHold = std::chrono::seconds(1);

    // Told on the callers' threads as frames come and go: a frame enqueued (the caller's thread), the
    // milliseconds one decode took, each frame that gave a picture (shown or not) and each picture handed
    // to the sink, with the frame it came from (the decode queue).
    struct Observer {
        std::function<void()> enqueued;
        std::function<void(double milliseconds)> decoded;
        std::function<void(const CompressedVideoSample& frame)> pictureDecoded;
        std::function<void(const CompressedVideoSample& frame)> shown;
    };
    // `clock` times the pictures shown (none: the continuous clock); it must outlive the layer, which the
    // decode queue need not. `needsSync` runs on the decode queue after each frame that gave no picture.
    static std::shared_ptr<DecodingDisplayLayer> create(Scheduler& decodeQueue, std::shared_ptr<VideoPictureSink> sink,
                                                        VideoDecodeSession::Factory factory = &VideoDecodeSession::open,
                                                        const Clock* clock = nullptr,
                                                        std::function<void()> needsSync = {}, Observer observer = {});

    Status status() const override { return status_.load(); }
    std::optional<std::string> errorText() const override;
    void enqueue(CompressedVideoSampleRef sample, std::optional<double> latencyMs = std::nullopt) override;
    void flush() override;
    void flushAndRemoveImage() override;

private:
    DecodingDisplayLayer(Scheduler& decodeQueue, std::shared_ptr<VideoPictureSink> sink, VideoDecodeSession::Factory factory,
                         const Clock* clock, std::function<void()> needsSync, Observer observer);
    Instant now() const { return clock_ ? clock_->now() : ContinuousClock::now(); }
    void decodeOnQueue(const CompressedVideoSampleRef& sample, uint64_t epoch, Instant enqueuedAt, std::optional<double> latencyMs);
    // Whether the frame came much later than the stream's frames usually do; learns the usual lateness.
    bool heldUp(Instant at, std::optional<double> latencyMs);
    void holdBack(DecodedPictureRef picture, const CompressedVideoSampleRef& frame, Instant at);
    // Lets go of the picture held back, its run and its timer.
    void dropHeld();
    void show(DecodedPictureRef picture, const CompressedVideoSampleRef& frame, Instant at);
    void fail(std::string text);

    Scheduler& queue_;
    const std::shared_ptr<VideoPictureSink> sink_;
    const VideoDecodeSession::Factory factory_;
    const Clock* const clock_;
    const std::function<void()> needsSync_;
    const Observer observer_;
    std::atomic<Status> status_{Status::unknown};
    std::atomic<uint64_t> epoch_{0};  // raised by every flush; older queued frames are dropped
    std::atomic<size_t> waiting_{0};  // samples enqueued and not decoded yet
    std::optional<Instant> lastShown_;  // on the queue only; none since the last flush
    // On the queue only, none since the last flush: the usual lateness and when it was last learnt; the
    // picture held back and when its run of held-back pictures began.
    std::optional<double> usualLatencyMs_;
    Instant usualLearntAt_{};
    DecodedPictureRef heldPicture_;
    CompressedVideoSampleRef heldFrame_;  // the frame of the picture held back
    std::optional<Instant> heldSince_;
    Timer heldTimer_;
    mutable std::mutex errorLock_;
    std::optional<std::string> error_;
    std::unique_ptr<VideoDecodeSession> session_;  // on the queue only
};

}  // namespace velkora
