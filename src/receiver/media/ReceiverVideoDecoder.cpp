/*
 * Public calls only post work; the posted work decodes each sample through a session that the
 * factory opens when the current one is absent or cannot take the format. A sample then ends
 * either in the error path, which logs sparsely and asks for a key frame, or in the two success
 * effects. The session and the error count are touched only by posted work, so they carry no lock.
 */
#include "receiver/media/ReceiverVideoDecoder.h"

#include "foundation/Log.h"

namespace velkora {

std::shared_ptr<ReceiverVideoDecoder> ReceiverVideoDecoder::create(Scheduler& queue, OutputEffects effects,
                                                                   VideoDecodeSession::Factory factory) {
    // std::make_shared cannot reach the private constructor. The shared_ptr has to own the object,
    // since weak_from_this would otherwise give an empty reference and the posted work would do
    // nothing.
    return std::shared_ptr<ReceiverVideoDecoder>(new ReceiverVideoDecoder(queue, std::move(effects), std::move(factory)));
}

ReceiverVideoDecoder::ReceiverVideoDecoder(Scheduler& queue, OutputEffects effects, VideoDecodeSession::Factory factory)
    : queue_(queue), effects_(std::move(effects)), factory_(std::move(factory)) {}

void ReceiverVideoDecoder::decode(CompressedVideoSampleRef sample, uint64_t generation, std::optional<double> captureMs) {
    queue_.post([weak = weak_from_this(), sample = std::move(sample), generation, captureMs] {
        if (auto self = weak.lock()) self->decodeOnQueue(sample, generation, captureMs);
    });
}

void ReceiverVideoDecoder::reset() {
    queue_.post([weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        // Runs behind the samples posted earlier, so those still go through the old session.
        self->session_.reset();
        self->decodeErrorCount_ = 0;
    });
}

void ReceiverVideoDecoder::decodeOnQueue(const CompressedVideoSampleRef& sample, uint64_t generation,
                                         std::optional<double> captureMs) {
    if (!sample || !sample->format) return;
    // A failed open neither counts as a decode error nor asks for a key frame; the next sample
    // tries the factory again.
    if (!ensureSession(*sample->format)) return;
    const Instant started = queue_.now();
    VideoDecodeSession::Output output = session_->decode(*sample);
    if (output.status != 0) {
        noteDecodeError(output.status, false);
        if (effects_.requestKeyframe) effects_.requestKeyframe();
        return;
    }
    // A call that succeeds without giving a picture is handled as a failure too.
    if (!output.picture) {
        noteDecodeError(0, true);
        if (effects_.requestKeyframe) effects_.requestKeyframe();
        return;
    }
    if (effects_.decodeDurationMs) effects_.decodeDurationMs(seconds(queue_.now() - started) * 1000.0);
    if (effects_.decodedFrameReady) effects_.decodedFrameReady(std::move(output.picture), generation, captureMs);
}

bool ReceiverVideoDecoder::ensureSession(const CompressedVideoFormat& format) {
    if (session_ && session_->canAccept(format)) return true;
    // The old session is released before the new one is opened, and stays null if the open fails.
    session_.reset();
    auto made = factory_(format);
    if (!made) {
        log("video decoder open failed: " + std::to_string(made.error()));
        return false;
    }
    session_ = std::move(*made);
    return true;
}

void ReceiverVideoDecoder::noteDecodeError(int32_t status, bool outputError) {
    // Tested before the increment, so errors number 1, 61 and 121 are logged, the first as "0
    // total". A successful decode does not clear the count.
    if (decodeErrorCount_ % 60 == 0) {
        if (outputError) log("decode output error: " + std::to_string(status));
        else log("decode call error: " + std::to_string(status) + " (" + std::to_string(decodeErrorCount_) + " total)");
    }
    ++decodeErrorCount_;
}

}  // namespace velkora
