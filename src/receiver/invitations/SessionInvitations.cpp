#include "receiver/invitations/SessionInvitations.h"

namespace velkora {

void InvitationPanelDelegate::windowWillClose() {
    auto receiver = receiver_.lock();
    if (!receiver) return;
    // An approval that waits for the local user goes first; one close makes at most one call.
    if (auto pending = receiver->pendingSessionApproval()) {
        receiver->answerSessionInvite(pending->id, ReceiverApprovalDecision::rejectForSession);
        return;
    }
    if (receiver->awaitingSenderApprovalName()) receiver->cancelAwaitingSenderApproval();
}

}  // namespace velkora
