#include "workspace/catalog/WindowIdentity.h"

#include <iterator>

namespace velkora {

uint64_t WindowIdentityLedger::generation(uint32_t id, int32_t pid, double now) {
    // A number handed out counts as seen: one that the listing then leaves out still ages and is
    // forgotten, so the ledger never keeps numbers no listing names any more.
    lastSeen_[id] = now;
    auto found = owners_.find(id);
    if (found != owners_.end() && found->second.pid == pid) return found->second.generation;
    const uint64_t given = next_++;
    owners_[id] = Owner{pid, given};
    return given;
}

void WindowIdentityLedger::forgetAbsent(const std::set<uint32_t>& present, double now) {
    for (uint32_t id : present) lastSeen_[id] = now;
    for (auto it = owners_.begin(); it != owners_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        auto seen = lastSeen_.find(it->first);
        const double at = seen == lastSeen_.end() ? now : seen->second;
        if (now - at > kForgetAfterSeconds) {
            if (seen != lastSeen_.end()) lastSeen_.erase(seen);
            it = owners_.erase(it);
        } else {
            ++it;
        }
    }
    // Times of numbers without an owner go too.
    for (auto it = lastSeen_.begin(); it != lastSeen_.end();) it = owners_.count(it->first) ? std::next(it) : lastSeen_.erase(it);
}

std::optional<std::pair<int32_t, uint64_t>> WindowIdentityLedger::identity(uint32_t id) const {
    auto found = owners_.find(id);
    if (found == owners_.end()) return std::nullopt;
    return std::make_pair(found->second.pid, found->second.generation);
}

}  // namespace velkora
