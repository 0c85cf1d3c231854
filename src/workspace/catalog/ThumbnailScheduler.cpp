#include "workspace/catalog/ThumbnailScheduler.h"

#include <algorithm>

namespace velkora {

std::vector<uint32_t> ThumbnailScheduler::plan(const std::vector<uint32_t>& requested,
                                               const std::map<uint32_t, uint64_t>& generations, int width, double now) {
    std::vector<uint32_t> fresh, due;
    for (uint32_t id : requested) {
        if (std::find(due.begin(), due.end(), id) != due.end()) continue;
        const auto cached = cache_.find(id);
        const auto generation = generations.find(id);
        const bool isFresh = cached != cache_.end() && generation != generations.end() &&
                             cached->second.generation == generation->second && now - cached->second.at < kFreshSeconds &&
                             cached->second.width >= width;
        (isFresh ? fresh : due).push_back(id);
    }
    std::vector<uint32_t> next = due;
    for (uint32_t id : pending_)
        if (std::find(due.begin(), due.end(), id) == due.end()) next.push_back(id);
    if (next.size() > kMaxPending) next.resize(kMaxPending);
    pending_ = std::move(next);
    return fresh;
}

void ThumbnailScheduler::record(uint32_t id, uint64_t generation, int width, double at) {
    cache_[id] = Cached{generation, at, width};
    if (cache_.size() <= kMaxCached) return;
    auto oldest = cache_.begin();
    for (auto it = cache_.begin(); it != cache_.end(); ++it)
        if (it->second.at < oldest->second.at) oldest = it;
    cache_.erase(oldest);
}

void ThumbnailScheduler::forget(uint32_t id) {
    cache_.erase(id);
    std::erase(pending_, id);
}

bool ThumbnailScheduler::takeNext(uint32_t& id) {
    if (pending_.empty()) return false;
    id = pending_.front();
    pending_.erase(pending_.begin());
    return true;
}

std::vector<std::string> AppIconSendLedger::plan(const std::vector<std::string>& bundles, double now) {
    std::vector<std::string> chosen;
    for (size_t i = 0; i < std::min(bundles.size(), kMaxPerRequest); ++i) {
        const std::string& bundle = bundles[i];
        if (bundle.empty() || std::find(chosen.begin(), chosen.end(), bundle) != chosen.end()) continue;
        if (const auto tried = attemptedAt_.find(bundle); tried != attemptedAt_.end()) {
            const double wait = unavailable_.contains(bundle) ? kUnavailableRetrySeconds : kRetrySeconds;
            if (now - tried->second < wait) continue;
        }
        attemptedAt_[bundle] = now;
        chosen.push_back(bundle);
    }
    return chosen;
}

}  // namespace velkora
