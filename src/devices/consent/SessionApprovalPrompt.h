#pragma once
// The sessions that wait for this computer's owner to let a device in, oldest first, at most one per
// device. The panel shows the first; each ends by the owner's answer, by a newer request of the same
// device, by the device being forgotten, or 60 seconds after it was asked, as if the owner had rejected
// it for this session. Main actor only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/consent/SenderApprovalDecision.h"
#include "foundation/Executor.h"
#include "receiver/invitations/PendingSessionApprovals.h"

namespace velkora {

class SessionApprovalPromptModel {
public:
    static constexpr Duration kLifetime = std::chrono::seconds(60);

    explicit SessionApprovalPromptModel(Scheduler& main);
    ~SessionApprovalPromptModel();
    SessionApprovalPromptModel(const SessionApprovalPromptModel&) = delete;
    SessionApprovalPromptModel& operator=(const SessionApprovalPromptModel&) = delete;

    // Every answer, the owner's or the expiry's.
    std::function<void(const PendingSessionApproval&, SenderApprovalDecision)> onDecision;
    // A new approval waits.
    std::function<void()> onPending;

    const std::vector<PendingSessionApproval>& approvals() const { return approvals_.entries(); }
    std::optional<PendingSessionApproval> currentApproval() const { return approvals_.first(); }
    using ObserverID = uint64_t;
    ObserverID observe(std::function<void()> observer);
    void unobserve(ObserverID id);

    // Lists `approval` (replacing an earlier one of the same device, unanswered) and tells `onPending`;
    // false when one with its id is already listed.
    bool add(PendingSessionApproval approval);
    // The owner's answer to the approval `id`; an answer to one no longer listed is logged and dropped.
    void decide(SenderApprovalDecision decision, const std::string& id);
    // Drops the device's approvals unanswered.
    void removeAll(const std::string& peerID);
    // The device asked for another mode while the owner decides: an approval that keeps its own mode
    // grants that one.
    void setMode(const std::string& id, const std::string& mode);
    // Drops the approval `id` unanswered (its session is gone).
    void withdraw(const std::string& id);

private:
    void scheduleExpiry();
    void expire();
    void changed();

    Scheduler& main_;
    PendingSessionApprovals approvals_;
    std::map<std::string, Instant> asked_;  // by approval id
    Timer expiry_;
    std::vector<std::pair<ObserverID, std::function<void()>>> observers_;
    ObserverID nextObserver_ = 1;
};

}  // namespace velkora
