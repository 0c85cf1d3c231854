/*
 * Waits until the pointer is seen on the monitors watched, or until a limit passes. The streams
 * that `watch` starts put each position into `seen_`, whose watcher raises a counter in `news_`
 * and wakes `waitFor` to read the point again. The counter is what is slept on; the point itself
 * is read without that lock.
 */
#include "platform/linux/mutter/MutterPointerSighting.h"

#include "foundation/Executor.h"
#include "platform/linux/mutter/MutterPointerScreen.h"
#include "platform/linux/mutter/MutterScreenCapture.h"

namespace velkora {

MutterPointerSighting::MutterPointerSighting()
    : seen_(std::make_shared<MutterPointerScreen>()), queue_(std::make_shared<SerialQueue>("pointer.sighting")) {}

std::unique_ptr<MutterPointerSighting> MutterPointerSighting::watch(const std::vector<uint32_t>& displays) {
    std::unique_ptr<MutterPointerSighting> sighting(new MutterPointerSighting);
    // Set before any stream starts, so that the first position is counted too. The watcher holds
    // `news_` itself and not the sighting, so a late call finds its lock still there.
    sighting->watch_ = sighting->seen_->watchChanges([news = sighting->news_] {
        {
            std::lock_guard guard(news->lock);
            ++news->count;
        }
        news->moved.notify_all();
    });
    // With no virtual streams given, a virtual monitor is recorded like any other display.
    MutterScreenCaptureService casts(nullptr, sighting->seen_);
    for (uint32_t display : displays) {
        // The pictures themselves are not wanted: only what the metadata beside them says.
        auto stream = casts.makeDisplayStream(display, ScreenCaptureConfiguration{.queueDepth = 2}, ScreenCaptureOutput{},
                                              sighting->queue_);
        stream->start([](std::optional<Error>) {});
        sighting->streams_.push_back(std::move(stream));
    }
    if (sighting->streams_.empty()) return nullptr;
    return sighting;
}

MutterPointerSighting::~MutterPointerSighting() {
    for (const auto& stream : streams_) stream->stop();
    watch_.reset();
}

std::optional<ScreenPoint> MutterPointerSighting::waitFor(std::optional<ScreenRect> area, Duration limit) {
    // One deadline for the whole wait: sightings outside `area` wake the loop but do not lengthen
    // it.
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(news_->lock);
    for (;;) {
        // A sighting that comes while the pointer is read is waited for no longer.
        const uint64_t before = news_->count;
        guard.unlock();
        const std::optional<ScreenPoint> at = seen_->pointer();
        guard.lock();
        if (at && (!area || area->contains(*at))) return at;
        if (!news_->moved.wait_until(guard, until, [&] { return news_->count != before; })) return std::nullopt;
    }
}

}  // namespace velkora
