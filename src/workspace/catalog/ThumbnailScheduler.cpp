#include "workspace/catalog/ThumbnailScheduler.h"

#include <algorithm>

namespace velkora {

namespace {

// Drops the times older than `age` once a map holds more than `most` of them: the windows of a long
// session come and go.
void prune(std::map<uint32_t, double>& times, double now, double age, size_t most) {
    if (times.size() <= most) return;
    std::erase_if(times, [&](const auto& entry) { return now - entry.second >= age; });
}

}  // namespace

std::vector<uint32_t> ThumbnailScheduler::plan(const std::vector<uint32_t>& requested,
                                               const std::map<uint32_t, uint64_t>& generations, int width, double now,
                                               std::vector<uint32_t>* held) {
    std::vector<uint32_t> fresh, due;
    for (uint32_t id : requested) {
        if (std::find(due.begin(), due.end(), id) != due.end()) continue;
        if (held && std::find(held->begin(), held->end(), id) != held->end()) continue;
        const auto cached = cache_.find(id);
        const auto generation = generations.find(id);
        const bool isFresh = cached != cache_.end() && generation != generations.end() &&
                             cached->second.generation == generation->second && now - cached->second.at < kFreshSeconds &&
                             cached->second.width >= width;
        if (isFresh) {
            fresh.push_back(id);
            continue;
        }
        const auto captured = capturedAt_.find(id);
        if (captured != capturedAt_.end() && now - captured->second < kCaptureSpacing) {
            if (held) held->push_back(id);
            continue;
        }
        due.push_back(id);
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

const ThumbnailScheduler::Cached* ThumbnailScheduler::lastStill(uint32_t id, uint64_t generation, int width) const {
    const auto cached = cache_.find(id);
    if (cached == cache_.end() || cached->second.generation != generation || cached->second.width < width) return nullptr;
    return &cached->second;
}

void ThumbnailScheduler::refill(double now) {
    if (refilledAt_ && now > *refilledAt_) tokens_ = std::min(kCaptureBurst, tokens_ + (now - *refilledAt_) * kCapturesPerSecond);
    if (!refilledAt_ || now > *refilledAt_) refilledAt_ = now;
}

bool ThumbnailScheduler::mayStartCapture(double now) {
    refill(now);
    return tokens_ >= 1;
}

void ThumbnailScheduler::startedCapture(uint32_t id, double now) {
    refill(now);
    tokens_ = std::max(0.0, tokens_ - 1);
    capturedAt_[id] = now;
    prune(capturedAt_, now, kCaptureSpacing, kMaxCached);
}

double ThumbnailScheduler::untilNextCapture(double now) {
    refill(now);
    return tokens_ >= 1 ? 0 : (1 - tokens_) / kCapturesPerSecond;
}

bool ThumbnailScheduler::maySend(uint32_t id, double now) const {
    const auto last = sentAt_.find(id);
    return last == sentAt_.end() || now - last->second >= kSendSpacing;
}

void ThumbnailScheduler::sent(uint32_t id, double now) {
    sentAt_[id] = now;
    prune(sentAt_, now, kSendSpacing, kMaxCached);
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
