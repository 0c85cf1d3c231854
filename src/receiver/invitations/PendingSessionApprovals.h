#pragma once
// The invitations that wait for the local user's answer, oldest first: at most one per sender and never
// two with the same id. The panel shows the first. Receiver queue only.
#include <optional>
#include <string>
#include <vector>

#include "receiver/invitations/SessionInvitations.h"

namespace velkora {

class PendingSessionApprovals {
public:
    // Not added when an approval with the same id is listed; otherwise every approval of the same sender
    // leaves the list (unanswered) and this one is appended.
    bool add(PendingSessionApproval approval);
    std::optional<PendingSessionApproval> remove(const std::string& id);
    // Every approval of `peerID`, in list order.
    std::vector<PendingSessionApproval> removeAll(const std::string& peerID);
    // The approval `id` will use `mode` once answered; false when none has that id.
    bool setMode(const std::string& id, const std::string& mode);
    void clear() { entries_.clear(); }

    std::optional<PendingSessionApproval> first() const;
    const std::vector<PendingSessionApproval>& entries() const { return entries_; }

private:
    std::vector<PendingSessionApproval> entries_;
};

}  // namespace velkora
