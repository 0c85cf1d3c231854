/*
 * Admits, removes and lists the live incoming connections under one lock. The map keeps a group
 * alive from admit() until remove() with its id, and snapshot() hands out shared copies that can
 * be used without the lock.
 */
#include "transport/quic/QUICReceiverGroupRegistry.h"

#include "transport/quic/QUICReceiverGroup.h"

namespace velkora {

std::shared_ptr<QUICReceiverGroup> QUICReceiverGroupRegistry::admit(
    const std::function<std::shared_ptr<QUICReceiverGroup>(int64_t id)>& make) {
    std::lock_guard guard(lock_);
    // A refusal comes before the counter moves, so it uses up no id: with four groups live, a
    // fifth gets nullptr.
    if (int64_t(groups_.size()) >= maxLiveGroups) return nullptr;
    ++nextID_;
    auto group = make(nextID_);
    groups_[nextID_] = group;
    return group;
}

void QUICReceiverGroupRegistry::remove(int64_t id) {
    std::shared_ptr<QUICReceiverGroup> leaving;  // released after the lock
    std::lock_guard guard(lock_);
    if (auto it = groups_.find(id); it != groups_.end()) {
        leaving = std::move(it->second);
        groups_.erase(it);
    }
}

std::vector<std::shared_ptr<QUICReceiverGroup>> QUICReceiverGroupRegistry::snapshot() const {
    std::lock_guard guard(lock_);
    std::vector<std::shared_ptr<QUICReceiverGroup>> out;
    for (const auto& [id, group] : groups_) out.push_back(group);
    return out;
}

size_t QUICReceiverGroupRegistry::liveCount() const {
    std::lock_guard guard(lock_);
    return groups_.size();
}

}  // namespace velkora
