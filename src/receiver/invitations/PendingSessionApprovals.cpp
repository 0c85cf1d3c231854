/*
 * Keeps the waiting approvals in a vector whose order is the order of arrival, so the front is the
 * oldest. Adding enforces the limits on ids and senders; removals return what they took out, so
 * the caller can still answer it.
 */
#include "receiver/invitations/PendingSessionApprovals.h"

#include <algorithm>

namespace velkora {

bool PendingSessionApprovals::add(PendingSessionApproval approval) {
    auto sameID = [&](const PendingSessionApproval& entry) { return entry.id == approval.id; };
    // Checked before anything is removed: a repeated invitation leaves the listed approval, its
    // place and its mode untouched.
    if (std::any_of(entries_.begin(), entries_.end(), sameID)) return false;
    removeAll(approval.peerID);
    entries_.push_back(std::move(approval));
    return true;
}

std::optional<PendingSessionApproval> PendingSessionApprovals::remove(const std::string& id) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.id == id; });
    if (found == entries_.end()) return std::nullopt;
    // Moved out before `erase`, which invalidates the iterator.
    auto removed = std::move(*found);
    entries_.erase(found);
    return removed;
}

std::vector<PendingSessionApproval> PendingSessionApprovals::removeAll(const std::string& peerID) {
    std::vector<PendingSessionApproval> removed;
    // The stable partition keeps the order on both sides: peers A, B, A with A removed leave B,
    // and the two A approvals return oldest first.
    auto kept = std::stable_partition(entries_.begin(), entries_.end(),
                                      [&](const auto& entry) { return entry.peerID != peerID; });
    removed.assign(std::make_move_iterator(kept), std::make_move_iterator(entries_.end()));
    entries_.erase(kept, entries_.end());
    return removed;
}

bool PendingSessionApprovals::setMode(const std::string& id, const std::string& mode) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) { return entry.id == id; });
    if (found == entries_.end()) return false;
    found->mode = mode;
    return true;
}

std::optional<PendingSessionApproval> PendingSessionApprovals::first() const {
    if (entries_.empty()) return std::nullopt;
    return entries_.front();
}

}  // namespace velkora
