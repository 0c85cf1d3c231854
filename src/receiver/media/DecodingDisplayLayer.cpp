#include "receiver/media/DecodingDisplayLayer.h"

#include "receiver/media/DecodeTimingRecord.h"

namespace velkora {

std::shared_ptr<DecodingDisplayLayer> DecodingDisplayLayer::create(Scheduler& decodeQueue,
                                                                   std::shared_ptr<VideoPictureSink> sink,
                                                                   VideoDecodeSession::Factory factory, const Clock* clock,
                                                                   std::function<void()> needsSync, Observer observer) {
    return std::shared_ptr<DecodingDisplayLayer>(new DecodingDisplayLayer(
        decodeQueue, std::move(sink), std::move(factory), clock, std::move(needsSync), std::move(observer)));
}

DecodingDisplayLayer::DecodingDisplayLayer(Scheduler& decodeQueue, std::shared_ptr<VideoPictureSink> sink,
                                           VideoDecodeSession::Factory factory, const Clock* clock,
                                           std::function<void()> needsSync, Observer observer)
    : queue_(decodeQueue), sink_(std::move(sink)), factory_(std::move(factory)), clock_(clock),
      needsSync_(std::move(needsSync)), observer_(std::move(observer)) {}

std::optional<std::string> DecodingDisplayLayer::errorText() const {
    std::lock_guard guard(errorLock_);
    return error_;
}

void DecodingDisplayLayer::enqueue(CompressedVideoSampleRef sample) {
    if (observer_.enqueued) observer_.enqueued();
    ++waiting_;
    queue_.post([weak = weak_from_this(), sample = std::move(sample), epoch = epoch_.load(), at = now()] {
        if (auto self = weak.lock()) {
            --self->waiting_;
            self->decodeOnQueue(sample, epoch, at);
        }
    });
}

void DecodingDisplayLayer::flush() {
    ++epoch_;
    {
        std::lock_guard guard(errorLock_);
        error_.reset();
    }
    status_ = Status::unknown;
    queue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->session_.reset();
            self->lastShown_.reset();
        }
    });
}

void DecodingDisplayLayer::flushAndRemoveImage() {
    flush();
    queue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->sink_->removePicture();
    });
}

void DecodingDisplayLayer::decodeOnQueue(const CompressedVideoSampleRef& sample, uint64_t epoch, Instant enqueuedAt) {
    if (epoch != epoch_.load() || status_ == Status::failed || !sample || !sample->format) return;
    if (!session_ || !session_->canAccept(*sample->format)) {
        session_.reset();
        auto made = factory_(*sample->format);
        if (!made) return fail("decoder could not be opened (" + std::to_string(made.error()) + ")");
        session_ = std::move(*made);
    }
    const Instant decodeStart = ContinuousClock::now();
    auto output = session_->decode(*sample);
    if (observer_.decoded && output.status == 0)
        observer_.decoded(std::chrono::duration<double, std::milli>(ContinuousClock::now() - decodeStart).count());
    if (epoch != epoch_.load()) return;  // flushed while decoding: neither its failure nor its picture counts
    if (output.status != 0) return fail("decode failed (" + std::to_string(output.status) + ")");
    if (!output.picture) {  // a frame that shows nothing yet (its references are missing)
        if (needsSync_) needsSync_();
        return;
    }
    decodetiming::noteDecoded(sample.get());
    status_ = Status::rendering;
    // Late, with newer frames waiting: the decoder is behind, and this picture would only be shown late.
    // (Frames that come in a bunch wait too, but not for long: each of them is shown.)
    const Instant at = now();
    const bool behind = waiting_.load() >= kBacklog && at - enqueuedAt >= kLate;
    if (behind && lastShown_ && at - *lastShown_ < kLongestHold) return;
    lastShown_ = at;
    sink_->showPicture(std::move(output.picture));
}

void DecodingDisplayLayer::fail(std::string text) {
    session_.reset();
    {
        std::lock_guard guard(errorLock_);
        error_ = std::move(text);
    }
    status_ = Status::failed;
}

}  // namespace velkora
