/*
 * Keeps one deadline per peer and route kind and compares it with the time the caller passes in. A
 * passed deadline simply stops counting; its entry stays until it is overwritten or cleared. The
 * lock covers each map access.
 */
#include "transport/policy/QUICCooldownStore.h"

namespace velkora {

QUICCooldownStore& QUICCooldownStore::shared() {
    static QUICCooldownStore store;
    return store;
}

std::string QUICCooldownStore::cooldownKey(const std::string& peerID, bool remote) {
    return peerID + "|" + (remote ? "remote" : "local");
}

bool QUICCooldownStore::isCoolingDown(const std::string& peerID, bool remote, Instant now) const {
    std::lock_guard guard(lock_);
    auto it = until_.find(cooldownKey(peerID, remote));
    // The cooldown is already over at the deadline itself.
    return it != until_.end() && now < it->second;
}

void QUICCooldownStore::startCooldown(const std::string& peerID, bool remote, Instant now) {
    std::lock_guard guard(lock_);
    // A repeated call restarts the full period from its own now.
    until_[cooldownKey(peerID, remote)] = now + cooldown;
}

void QUICCooldownStore::clearCooldowns(const std::string& peerID) {
    std::lock_guard guard(lock_);
    const std::string prefix = peerID + "|";
    for (auto it = until_.begin(); it != until_.end();)
        it = it->first.compare(0, prefix.size(), prefix) == 0 ? until_.erase(it) : std::next(it);
}

}  // namespace velkora
