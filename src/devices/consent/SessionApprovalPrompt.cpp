/*
 * Holds the waiting approvals together with the time each was asked, and runs a single timer for
 * the one that expires first. Every change to the list updates `asked_` as well, rearms the timer
 * and then tells the observers. Decisions go out through `onDecision` only after the approval has
 * left the list, whether they come from the owner or from the expiry.
 */
#include "devices/consent/SessionApprovalPrompt.h"

#include <algorithm>

#include "foundation/Log.h"

namespace velkora {

SessionApprovalPromptModel::SessionApprovalPromptModel(Scheduler& main) : main_(main) {}

SessionApprovalPromptModel::~SessionApprovalPromptModel() {
    // The timer's callback holds a bare `this`, so it must not fire once the model is gone.
    if (expiry_) expiry_->cancel();
}

SessionApprovalPromptModel::ObserverID SessionApprovalPromptModel::observe(std::function<void()> observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void SessionApprovalPromptModel::unobserve(ObserverID id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void SessionApprovalPromptModel::changed() {
    auto observers = observers_;  // an observer may stop observing while it is told
    for (const auto& [id, observer] : observers)
        if (observer) observer();
}

bool SessionApprovalPromptModel::add(PendingSessionApproval approval) {
    // Forgets the start time of the approval about to be replaced. Left behind, it would keep
    // scheduleExpiry arming for an approval that `expire` no longer finds and so never clears.
    for (const auto& replaced : approvals_.entries())
        if (replaced.peerID == approval.peerID && replaced.id != approval.id) asked_.erase(replaced.id);
    const std::string id = approval.id;
    if (!approvals_.add(std::move(approval))) return false;
    asked_[id] = main_.now();
    scheduleExpiry();
    changed();
    if (onPending) onPending();
    return true;
}

void SessionApprovalPromptModel::decide(SenderApprovalDecision decision, const std::string& id) {
    // Removal comes first, so a second answer with the same id ends as stale, and observers and
    // `onDecision` see the list without it.
    auto approval = approvals_.remove(id);
    if (!approval) {
        log("sessionInvite: ignored stale approval id=" + id);
        return;
    }
    asked_.erase(id);
    scheduleExpiry();
    changed();
    if (onDecision) onDecision(*approval, decision);
}

void SessionApprovalPromptModel::removeAll(const std::string& peerID) {
    auto removed = approvals_.removeAll(peerID);
    if (removed.empty()) return;
    for (const auto& approval : removed) asked_.erase(approval.id);
    scheduleExpiry();
    changed();
}

void SessionApprovalPromptModel::setMode(const std::string& id, const std::string& mode) {
    if (approvals_.setMode(id, mode)) changed();
}

void SessionApprovalPromptModel::withdraw(const std::string& id) {
    if (!approvals_.remove(id)) return;
    asked_.erase(id);
    scheduleExpiry();
    changed();
}

void SessionApprovalPromptModel::scheduleExpiry() {
    if (expiry_) expiry_->cancel();
    expiry_ = nullptr;
    if (asked_.empty()) return;
    Instant earliest = std::min_element(asked_.begin(), asked_.end(), [](const auto& a, const auto& b) {
                           return a.second < b.second;
                       })->second;
    // With approvals asked at 0 s and 20 s, a call at 20 s waits 0 + 60 - 20 = 40 s; once the
    // first expires at 60 s, the next wait is 20 s. An overdue one gives zero, not a negative
    // delay.
    const Duration delay = std::max(Duration::zero(), earliest + kLifetime - main_.now());
    expiry_ = main_.schedule(delay, [this] { expire(); });
}

void SessionApprovalPromptModel::expire() {
    const Instant now = main_.now();
    // Collected as copies first, because removing while walking `entries()` would disturb the
    // loop, and `onDecision` needs the approvals after they are gone.
    std::vector<PendingSessionApproval> expired;
    for (const auto& approval : approvals_.entries())
        if (auto asked = asked_.find(approval.id); asked != asked_.end() && now - asked->second >= kLifetime)
            expired.push_back(approval);
    for (const auto& approval : expired) {
        approvals_.remove(approval.id);
        asked_.erase(approval.id);
    }
    if (!expired.empty()) changed();
    for (const auto& approval : expired)
        if (onDecision) onDecision(approval, SenderApprovalDecision::rejectForSession);
    scheduleExpiry();
}

}  // namespace velkora
