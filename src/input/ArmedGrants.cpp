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
        return;
    }
    if (!shown_.erase(id)) return;
    const Instant now = clock_.now();
    if (shown_.empty()) lastGone_ = now;
    if (auto asker = askers_.find(id); asker != askers_.end()) askerGone_[asker->second] = now;
}

void ArmedGrants::setAsker(const void* id, std::string peerID) {
    std::lock_guard lock(mutex_);
    auto found = askers_.find(id);
    if (found != askers_.end() && found->second == peerID) return;
    // A button that takes another device's question stops answering the one before it.
    if (found != askers_.end()) {
        if (shown_.contains(id)) askerGone_[found->second] = clock_.now();
        askers_.erase(found);
    }
    if (!peerID.empty()) askers_.emplace(id, std::move(peerID));
}

bool ArmedGrants::answeringDevice(const std::string& peerID) const {
    if (peerID.empty()) return false;
    std::lock_guard lock(mutex_);
    for (const auto& [id, asker] : askers_)
        if (asker == peerID && shown_.contains(id)) return true;
    auto gone = askerGone_.find(peerID);
    return gone != askerGone_.end() && clock_.now() - gone->second < kHoldMargin;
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
