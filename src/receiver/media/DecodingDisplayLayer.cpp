/*
 * Decodes samples on one queue and decides which of the pictures reach the sink. enqueue() posts a
 * sample with the current epoch; on the queue it is decoded, then shown, held back because it
 * arrived unusually late, or skipped because the decoder is behind. flush() raises the epoch,
 * which makes work already under way stale, and posts the reset of the state the queue uses. A
 * failure discards further samples until a flush.
 */
#include "receiver/media/DecodingDisplayLayer.h"

#include "receiver/media/DecodeTimingRecord.h"

namespace velkora {

std::shared_ptr<DecodingDisplayLayer> DecodingDisplayLayer::create(Scheduler& decodeQueue,
                                                                   std::shared_ptr<VideoPictureSink> sink,
                                                                   VideoDecodeSession::Factory factory, const Clock* clock,
                                                                   std::function<void()> needsSync, Observer observer) {
    // Posted tasks and the timer rely on weak_from_this(), which stays empty unless a shared_ptr
    // owns the layer.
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

void DecodingDisplayLayer::enqueue(CompressedVideoSampleRef sample, std::optional<double> latencyMs) {
    if (observer_.enqueued) observer_.enqueued();
    // Counted before posting, so the task's decrement cannot come first. The count includes stale
    // samples until their tasks have run.
    ++waiting_;
    queue_.post([weak = weak_from_this(), sample = std::move(sample), epoch = epoch_.load(), at = now(), latencyMs] {
        if (auto self = weak.lock()) {
            --self->waiting_;
            self->decodeOnQueue(sample, epoch, at, latencyMs);
        }
    });
}

// The epoch changes at once, so samples already queued are discarded even before the posted reset
// runs. The session and the held picture are touched on the queue alone, as a decode may be using
// them right now.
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
            self->usualLatencyMs_.reset();
            self->dropHeld();
        }
    });
}

void DecodingDisplayLayer::flushAndRemoveImage() {
    flush();
    // Posted after the flush's own reset, so the held picture is dropped before the sink is
    // cleared.
    queue_.post([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->sink_->removePicture();
    });
}

void DecodingDisplayLayer::decodeOnQueue(const CompressedVideoSampleRef& sample, uint64_t epoch, Instant enqueuedAt,
                                         std::optional<double> latencyMs) {
    if (epoch != epoch_.load() || status_ == Status::failed || !sample || !sample->format) return;
    if (!session_ || !session_->canAccept(*sample->format)) {
        // The old session is released before the factory opens its successor, so the two never
        // exist side by side.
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
    if (observer_.pictureDecoded) observer_.pictureDecoded(*sample);
    status_ = Status::rendering;
    const Instant at = now();
    if (heldUp(at, latencyMs)) return holdBack(std::move(output.picture), sample, at);
    dropHeld();  // a picture on time takes the place of one held back
    // Late, with newer frames waiting: the decoder is behind, and this picture would only be shown late.
    // (Frames that come in a bunch wait too, but not for long: each of them is shown.)
    const bool behind = waiting_.load() >= kBacklog && at - enqueuedAt >= kLate;
    // A backlog alone or lateness alone skips nothing. The first picture after a flush is not
    // skipped, since lastShown_ is empty, and a decoder that stays behind still shows one once
    // kLongestHold has passed since the last.
    if (behind && lastShown_ && at - *lastShown_ < kLongestHold) return;
    show(std::move(output.picture), sample, at);
}

// Compares a frame's latency with the usual one, which is the lowest seen, raised slowly over time
// so that a lasting increase becomes the new normal. Leaving that rise aside, after 40 ms a frame
// at 70 ms is 30 over; one at 30 ms lowers the usual to 30 and is 0 over. A frame without a
// latency is never held and leaves the usual value alone.
bool DecodingDisplayLayer::heldUp(Instant at, std::optional<double> latencyMs) {
    if (!latencyMs) return false;
    if (usualLatencyMs_) *usualLatencyMs_ += kLatenessCreep * seconds(at - usualLearntAt_);
    usualLearntAt_ = at;
    if (!usualLatencyMs_ || *latencyMs < *usualLatencyMs_) usualLatencyMs_ = latencyMs;
    return *latencyMs - *usualLatencyMs_ >= kStaleSpan;
}

// Keeps only the newest late picture. Each one replaces the last and restarts the timer, while
// heldSince_ keeps the start of the run; without that, a steady flow of late pictures could
// postpone showing forever.
void DecodingDisplayLayer::holdBack(DecodedPictureRef picture, const CompressedVideoSampleRef& frame, Instant at) {
    if (!heldSince_) heldSince_ = at;
    if (at - *heldSince_ >= kLongestStaleHold) {
        // A run this long is a stream that stays late: it keeps moving, one picture a run.
        dropHeld();
        return show(std::move(picture), frame, at);
    }
    heldPicture_ = std::move(picture);
    heldFrame_ = frame;
    if (auto timer = std::exchange(heldTimer_, nullptr)) timer->cancel();
    // Nothing newer within the hold: the picture held back is the newest there is, late or not.
    heldTimer_ = queue_.schedule(kHeldBack, [weak = weak_from_this(), epoch = epoch_.load()] {
        auto self = weak.lock();
        // After a flush the epoch differs even if the posted reset has not run yet, so an old
        // picture cannot appear.
        if (!self || epoch != self->epoch_.load() || !self->heldPicture_) return;
        // The hold is cleared before showing, so the next late picture starts a new run.
        self->heldSince_.reset();
        self->heldTimer_ = nullptr;
        self->show(std::exchange(self->heldPicture_, nullptr), std::exchange(self->heldFrame_, nullptr), self->now());
    });
}

// Ends a run: the timer is cancelled along with the picture, and the next late picture counts its
// hold from its own time.
void DecodingDisplayLayer::dropHeld() {
    heldPicture_.reset();
    heldFrame_.reset();
    heldSince_.reset();
    if (auto timer = std::exchange(heldTimer_, nullptr)) timer->cancel();
}

void DecodingDisplayLayer::show(DecodedPictureRef picture, const CompressedVideoSampleRef& frame, Instant at) {
    // The time of the last picture shown, which the skip test in decodeOnQueue() measures from.
    lastShown_ = at;
    sink_->showPicture(std::move(picture));
    if (observer_.shown && frame) observer_.shown(*frame);
}

// Drops the session, so decoding after a flush begins with a new one. The text is stored before
// the status changes, so whoever reacts to the failed status finds it there.
void DecodingDisplayLayer::fail(std::string text) {
    session_.reset();
    {
        std::lock_guard guard(errorLock_);
        error_ = std::move(text);
    }
    status_ = Status::failed;
}

}  // namespace velkora
