#pragma once
// Decodes the compressed frames of the receiver's own-decoder display path and reports each decoded
// picture, its decode time and every failure. Commands run one at a time, in order, on the decoder's
// queue; enqueueing never blocks and may happen from any thread. The effects are called on that queue
// and must re-dispatch.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "receiver/media/CompressedVideo.h"
#include "receiver/media/DecodedPicture.h"
#include "receiver/media/VideoDecodeSession.h"

namespace velkora {

class ReceiverVideoDecoder : public std::enable_shared_from_this<ReceiverVideoDecoder> {
public:
    struct OutputEffects {
        std::function<void(DecodedPictureRef, uint64_t generation, std::optional<double> captureMs)> decodedFrameReady;
        // Milliseconds from the frame's submission to its picture; called just before decodedFrameReady.
        std::function<void(double)> decodeDurationMs;
        // After every failed decode; the receiver session throttles the requests it sends.
        std::function<void()> requestKeyframe;
    };

    static std::shared_ptr<ReceiverVideoDecoder> create(Scheduler& queue, OutputEffects effects,
                                                        VideoDecodeSession::Factory factory = &VideoDecodeSession::open);

    void decode(CompressedVideoSampleRef sample, uint64_t generation, std::optional<double> captureMs);
    // Drops the session and the error count.
    void reset();

private:
    ReceiverVideoDecoder(Scheduler& queue, OutputEffects effects, VideoDecodeSession::Factory factory);
    void decodeOnQueue(const CompressedVideoSampleRef& sample, uint64_t generation, std::optional<double> captureMs);
    bool ensureSession(const CompressedVideoFormat& format);
    void noteDecodeError(int32_t status, bool outputError);

    Scheduler& queue_;
    const OutputEffects effects_;
    const VideoDecodeSession::Factory factory_;
    std::unique_ptr<VideoDecodeSession> session_;
    int64_t decodeErrorCount_ = 0;
};

}  // namespace velkora
