/*
 * Takes the ownership lock, builds the session through the factory and tears it down again,
 * retrying on a timer while another receiver is in the way. A start() that arrives during a
 * retirement is only remembered; finishRetirement() releases the lock and then replays it.
 * Callbacks that may outlive the controller hold a weak reference to lifetime_ and do nothing once
 * it is gone.
 */
#include "receiver/ReceiverController.h"

#include "foundation/Log.h"

#include <utility>

namespace velkora {

namespace {
constexpr Duration kRetryInterval = 2s;
}

ReceiverController::ReceiverController(Scheduler& main, std::unique_ptr<ReceiverOwnershipLock> lock)
    : main_(main), lock_(std::move(lock)) {}

ReceiverController::~ReceiverController() {
    if (retryTimer_) retryTimer_->cancel();
}

void ReceiverController::start() {
    // The lock is not released until the old session has stopped, so no new one is built beside
    // it. A stop() before then clears the wish again.
    if (retiringInProgress_) {
        startWanted_ = true;
        return;
    }
    if (running_) return;
    if (otherReceiverRunning && otherReceiverRunning()) return beginWaiting();
    auto acquisition = lock_->acquireReceiverOwnershipLock();
    switch (acquisition.kind) {
        case ReceiverLockAcquisition::Kind::heldElsewhere: return beginWaiting();
        case ReceiverLockAcquisition::Kind::problem:
            if (retryTimer_) retryTimer_->cancel();
            retryTimer_.reset();
            waiting_ = false;
            if (lockProblem_ != acquisition.problem) log("receiver mode not started: ownership lock unusable");
            lockProblem_ = acquisition.problem;
            statusTitle_ = ReceiverStatusTitle{receiverLockProblemText(*acquisition.problem), ReceiverStatusTitle::Tint::red};
            return;
        case ReceiverLockAcquisition::Kind::acquired: break;
    }
    if (retryTimer_) retryTimer_->cancel();
    retryTimer_.reset();
    waiting_ = false;
    lockProblem_.reset();
    statusTitle_.reset();
    running_ = true;
    if (sessionFactory_) receiver_ = sessionFactory_();
    if (receiver_) log("receiver mode started (advertising \"" + receiver_->advertisedName() + "\")");
}

void ReceiverController::beginWaiting() {
    if (!waiting_) log("receiver mode waiting: another receiver owns this Mac's receiver ports");
    waiting_ = true;
    statusTitle_ = ReceiverStatusTitle{otherReceiverMessage, ReceiverStatusTitle::Tint::orange};
    // One timer at a time: a direct start() while waiting must not arm a second chain of retries.
    if (retryTimer_) return;
    std::weak_ptr<int> alive = lifetime_;
    // A repeating retry: each attempt that is still waiting arms the next one.
    std::function<void()> retry;
    retry = [this, alive] {
        if (!alive.lock()) return;
        // Cleared before start(), or beginWaiting() would still see a timer and the retries would
        // end after the first.
        retryTimer_.reset();
        start();
    };
    retryTimer_ = main_.schedule(kRetryInterval, retry);
}

void ReceiverController::stop(std::function<void()> completion) {
    if (retryTimer_) retryTimer_->cancel();
    retryTimer_.reset();
    // Only the waiting title goes; a red lock problem stays readable after a stop() of a role that
    // never ran.
    if (std::exchange(waiting_, false)) statusTitle_.reset();
    startWanted_ = false;
    if (!running_) {
        if (completion) completion();
        return;
    }
    running_ = false;
    statusTitle_.reset();
    portsUnavailable_ = false;
    retiring_ = std::move(receiver_);
    log("receiver mode stopped");
    if (!retiring_) return finishRetirement(completion);
    retiringInProgress_ = true;
    std::weak_ptr<int> alive = lifetime_;
    retiring_->stop([this, alive, completion] {
        // Posting takes finishRetirement() out of the session's own callback: it drops retiring_,
        // which may be the last reference to the session.
        main_.post([this, alive, completion] {
            if (alive.lock()) finishRetirement(completion);
        });
    });
}

void ReceiverController::setSessionStatus(ReceiverStatusTitle title, bool portsUnavailable) {
    // A stopped session's late word is not shown.
    if (!running_) return;
    statusTitle_ = std::move(title);
    portsUnavailable_ = portsUnavailable;
}

void ReceiverController::finishRetirement(const std::function<void()>& completion) {
    retiring_.reset();
    // The flag and the lock come before completion and start(): with the flag still set, start()
    // would merely note the wish again.
    retiringInProgress_ = false;
    lock_->release();
    if (completion) completion();
    if (std::exchange(startWanted_, false)) start();
}

}  // namespace velkora
