#pragma once
// The receiver's session invitations as its panel sees them: the approval waiting for the local user,
// the receiver's own request waiting for a computer's user, and the two answers the panel can give.
// The receiver session implements `InvitationAnswering`; both answers return at once and do their work
// later on the receiver's own queue.
#include <memory>
#include <optional>
#include <string>

namespace velkora {

enum class ReceiverApprovalDecision { rejectPermanently, rejectForSession, allow, allowPermanently };

struct PendingSessionApproval {
    std::string id;  // the invitation id
    std::string peerID;
    std::string peerName;
    std::string localRole;
    std::string mode;
    double createdAt = 0;

    // What the receiver's panel says about the invitation.
    std::string requestTitle() const { return peerName + " wants to share its display with this computer."; }
    std::string modeDescription() const {
        return mode == "extend" ? "It will connect using Extend." : "It will connect using Mirror.";
    }

    bool operator==(const PendingSessionApproval&) const = default;
};

class InvitationAnswering {
public:
    virtual ~InvitationAnswering() = default;
    // Published state, read on the main thread.
    virtual std::optional<PendingSessionApproval> pendingSessionApproval() const = 0;
    virtual std::optional<std::string> awaitingSenderApprovalName() const = 0;
    virtual void answerSessionInvite(const std::string& id, ReceiverApprovalDecision decision) = 0;
    virtual void cancelAwaitingSenderApproval() = 0;
};

// The invitation panel's window delegate: a close, whatever caused it, answers what is still open. It
// holds the receiver weakly and never keeps it alive.
class InvitationPanelDelegate {
public:
    explicit InvitationPanelDelegate(std::weak_ptr<InvitationAnswering> receiver) : receiver_(std::move(receiver)) {}
    // The panel's window is about to close (main thread).
    void windowWillClose();

private:
    std::weak_ptr<InvitationAnswering> receiver_;
};

}  // namespace velkora
