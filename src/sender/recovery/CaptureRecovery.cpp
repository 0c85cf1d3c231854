/*
 * Retries a lost capture through a loop of timer, console check, attempt and verdict. A request
 * plans a check; the check either hands the attempt to the host or plans another check while the
 * console is unusable; the verdict then ends the loop, plans the next round or gives up. Phase and
 * wishes are asked of the host anew at each step, because they can change during the delay.
 */
#include "sender/recovery/CaptureRecovery.h"

namespace velkora {
namespace {

bool resumingOrRecovering(CaptureLifecyclePhase phase) {
    return phase == CaptureLifecyclePhase::resuming || phase == CaptureLifecyclePhase::recovering;
}

}  // namespace

void CaptureRecovery::schedule() {
    if (!host_.wantsCapture() || scheduled_ || !resumingOrRecovering(host_.phase())) return;
    scheduled_ = true;
    const int attempt = budget_.nextAttempt();
    // Silent while waiting for the console, or a long lock would add a log line every 3 s.
    if (!waitingForConsole_)
        host_.log("capture recovery starting mode=" + host_.modeName() + " attempt=" + std::to_string(attempt) + "/" +
                  std::to_string(budget_.maximumAttempts) + " delay=3s");
    queue_.schedule(kDelay, [weak = weak_from_this(), attempt] {
        if (auto self = weak.lock()) self->checkConsole(attempt);
    });
}

void CaptureRecovery::checkConsole(int attempt) {
    // Cleared before the checks, since schedule() refuses to plan while it is set, including the
    // call at the end of this method.
    scheduled_ = false;
    if (!host_.wantsCapture() || host_.stopped() || host_.hasLiveStream()) return;
    if (!resumingOrRecovering(host_.phase()) || host_.windowStartAwaitingDisplay()) return;
    if (host_.consoleUsable()) {
        if (waitingForConsole_) {
            waitingForConsole_ = false;
            host_.log("console is back — resuming capture recovery");
        }
        host_.runAttempt(attempt);
        return;
    }
    if (!waitingForConsole_) {
        waitingForConsole_ = true;
        host_.log("capture down while the display sleeps or the screen is locked — waiting for the user before retrying");
    }
    schedule();
}

// A verdict that arrives after the phase has moved on is ignored. An explicit flag overrides the
// console state; an uncounted failure is retried without touching the budget.
void CaptureRecovery::settle(std::optional<bool> countsAsFailure) {
    if (!host_.wantsCapture() || !resumingOrRecovering(host_.phase())) return;
    if (host_.hasStream()) {
        budget_.reset();
        return;
    }
    if (!countsAsFailure.value_or(host_.unlockedOnConsole())) return schedule();
    if (!budget_.recordFailure()) return schedule();
    giveUp();
}

// Reached only while resuming or recovering. A failed resume falls back to paused and the session
// lives on; a failed recovery stops the capture and reports the session gone.
void CaptureRecovery::giveUp() {
    if (host_.phase() == CaptureLifecyclePhase::resuming) {
        host_.movePhase(CaptureLifecyclePhase::resuming, CaptureLifecyclePhase::paused);
        host_.postStatus("Resume failed — try again");
        return;
    }
    host_.movePhase(CaptureLifecyclePhase::recovering, CaptureLifecyclePhase::stopped);
    host_.postStatus("Capture could not be restarted");
    host_.reportGone("capture recovery failed " + std::to_string(budget_.failedAttempts) + "x — ending session");
}

void CaptureRecovery::noteCommitted() {
    budget_.reset();
    waitingForConsole_ = false;
}

}  // namespace velkora
