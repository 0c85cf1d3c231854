#include "input/ArmedGrants.h"

namespace velkora {

ArmedGrants& ArmedGrants::shared() {
    static ArmedGrants grants;
    return grants;
}

void ArmedGrants::set(const void* id, bool armed) {
    std::lock_guard lock(mutex_);
    if (!armed) {
        armed_.erase(id);
        return;
    }
    if (armed_.empty()) ++episode_;
    armed_.insert(id);
}

bool ArmedGrants::anyArmed() const {
    std::lock_guard lock(mutex_);
    return !armed_.empty();
}

void ArmedGrants::setShown(const void* id, bool shown) {
    std::lock_guard lock(mutex_);
    if (shown) {
        shown_.insert(id);
    } else if (shown_.erase(id) && shown_.empty()) {
        lastGone_ = clock_.now();
    }
}

bool ArmedGrants::anyShown() const {
    std::lock_guard lock(mutex_);
    return !shown_.empty();
}

bool ArmedGrants::holdingDeviceInput() const {
    std::lock_guard lock(mutex_);
    return !shown_.empty() || (lastGone_ && clock_.now() - *lastGone_ < kHoldMargin);
}

bool ArmedGrants::firstRefusalOfEpisode() {
    std::lock_guard lock(mutex_);
    if (armed_.empty() || refusedEpisode_ == episode_) return false;
    refusedEpisode_ = episode_;
    return true;
}

}  // namespace velkora
