#include "workspace/client/pictures/PictureRequestPlanners.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velkora {

namespace {

// True while less than `wait` seconds have passed since the time `times` holds for `id`.
template <typename Key>
bool within(const std::map<Key, double>& times, const Key& id, double now, double wait) {
    auto found = times.find(id);
    return found != times.end() && now - found->second < wait;
}

}  // namespace

std::vector<uint32_t> ThumbnailRequestPlanner::idsToRequest(const std::vector<uint32_t>& candidates, double now) {
    std::vector<uint32_t> chosen;
    std::set<uint32_t> seen;
    for (uint32_t id : candidates) {
        if (chosen.size() >= kIdsPerRequest) break;
        if (!seen.insert(id).second) continue;
        if (within(requestedAt, id, now, kUnansweredWait) || within(failedAt, id, now, kFailedWait) ||
            within(receivedAt, id, now, kReceivedWait))
            continue;
        chosen.push_back(id);
    }
    for (uint32_t id : chosen) requestedAt[id] = now;
    return chosen;
}

void ThumbnailRequestPlanner::noteReceived(uint32_t id, double at) {
    receivedAt[id] = at;
    failedAt.erase(id);
    requestedAt.erase(id);
}

void ThumbnailRequestPlanner::noteFailed(uint32_t id, double at) {
    failedAt[id] = at;
    requestedAt.erase(id);
}

void ThumbnailRequestPlanner::forget(uint32_t id) {
    receivedAt.erase(id);
    requestedAt.erase(id);
    failedAt.erase(id);
}

double AppIconRequestPlanner::waitAfter(const Ask& ask) { return 4 * std::exp2(std::max(ask.attempts - 1, 0)); }

std::vector<std::string> AppIconRequestPlanner::bundlesToRequest(const std::vector<std::string>& bundles,
                                                                 const HasIcon& hasIcon, double now) {
    std::vector<std::string> chosen;
    std::set<std::string> seen;
    for (const auto& bundle : bundles) {
        if (chosen.size() >= kBundlesPerRequest) break;
        if (bundle.empty() || !seen.insert(bundle).second) continue;
        if (hasIcon && hasIcon(bundle)) continue;
        auto found = asked.find(bundle);
        if (found != asked.end() &&
            (found->second.attempts >= kMostAsks || waitAfter(found->second) > now - found->second.at))
            continue;
        chosen.push_back(bundle);
    }
    for (const auto& bundle : chosen) {
        Ask& ask = asked[bundle];
        ask = {now, ask.attempts + 1};
    }
    return chosen;
}

void AppIconRequestPlanner::decrementAttempts(const std::vector<std::string>& bundles) {
    for (const auto& bundle : bundles) {
        auto found = asked.find(bundle);
        if (found == asked.end()) continue;
        if (found->second.attempts > 1) --found->second.attempts;
        else asked.erase(found);
    }
}

std::vector<std::string> AppIconRequestPlanner::pendingBundles(const HasIcon& hasIcon) const {
    std::vector<std::string> pending;  // a std::map keeps them in plain string order
    for (const auto& [bundle, ask] : asked)
        if (ask.attempts < kMostAsks && !(hasIcon && hasIcon(bundle))) pending.push_back(bundle);
    return pending;
}

std::optional<double> AppIconRequestPlanner::nextRetryAt(const HasIcon& hasIcon) const {
    std::optional<double> earliest;
    for (const auto& [bundle, ask] : asked) {
        if (ask.attempts >= kMostAsks || (hasIcon && hasIcon(bundle))) continue;
        const double due = ask.at + waitAfter(ask);
        if (!earliest || due < *earliest) earliest = due;
    }
    return earliest;
}

}  // namespace velkora
