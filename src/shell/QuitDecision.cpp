/*
 * Sorts quit requests into system and user quits, then turns that answer and the current state
 * into a plan that the caller carries out.
 */
#include "shell/QuitDecision.h"

namespace velkora {

bool isSystemQuitRequest(std::optional<uint32_t> reason, const std::optional<std::string>& sender) {
    if (!reason) return false;
    switch (*reason) {
        case quitReason::logOut:
        case quitReason::reallyLogOut:
        case quitReason::restart:
        case quitReason::shutDown: break;
        default: return false;
    }
    // The reason alone is not enough: a shutdown reason with no sender, or another sender, is
    // still a user quit.
    return sender && *sender == kSystemLoginManager;
}

TerminationPlan planTermination(bool systemQuit, bool shieldShowing, bool receiverRunning) {
    TerminationPlan plan;
    plan.askSleepQuestion = !systemQuit && !shieldShowing;
    plan.lockFirst = !systemQuit && shieldShowing;
    plan.stopReceiver = receiverRunning;
    // A system quit while the receiver runs skips both the question and the lock, yet still
    // answers later.
    plan.answer = plan.lockFirst || receiverRunning ? TerminateReply::later : TerminateReply::now;
    return plan;
}

}  // namespace velkora
