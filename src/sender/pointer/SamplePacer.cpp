#include "sender/pointer/SamplePacer.h"

#include <algorithm>
#include <utility>

namespace velkora {

void SamplePacer::start(Duration firstAfter, const Watch& watch, Look look) {
    stop();
    look_ = std::move(look);
    running_ = true;
    // The first look counts as due one interval after an imagined earlier one.
    lastLook_ = queue_->now() + firstAfter - interval_;
    if (watch) {
        // Many notices while one is on its way to the queue make one look.
        auto posted = std::make_shared<std::atomic<bool>>(false);
        watching_ = watch([weak = weak_from_this(), queue = queue_, posted] {
            if (posted->exchange(true)) return;
            queue->post([weak, posted] {
                posted->store(false);
                if (auto pacer = weak.lock()) pacer->lookSoon();
            });
        });
    }
    if (firstAfter <= Duration::zero()) fire();
    else arm(firstAfter);
}

void SamplePacer::stop() {
    running_ = false;
    watching_.reset();
    if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
}

void SamplePacer::lookSoon() {
    if (!running_) return;
    const Instant now = queue_->now();
    const Instant due = std::max(now, lastLook_ + interval_);
    if (timer_ && due_ <= due) return;
    if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
    arm(due - now);
}

void SamplePacer::lookAfter(Duration after) {
    if (!running_ || !watching_) return;  // a source that cannot tell is looked at every interval anyway
    if (timer_ && due_ <= queue_->now() + after) return;
    if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
    arm(after);
}

void SamplePacer::arm(Duration after) {
    due_ = queue_->now() + after;
    timer_ = queue_->schedule(after, [weak = weak_from_this()] {
        if (auto pacer = weak.lock()) pacer->fire();
    });
}

void SamplePacer::fire() {
    timer_ = nullptr;
    lastLook_ = queue_->now();
    const bool again = look_();
    if (!running_ || timer_) return;  // stopped or restarted by the look
    if (again || !watching_) arm(interval_);
    else if (recheck_) arm(*recheck_);
    // else the next look waits for the next change told
}

}  // namespace velkora
