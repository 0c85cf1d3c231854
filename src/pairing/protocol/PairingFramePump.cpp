/*
 * Runs a loop of receives on the transport and hands the results to a consumer that takes them one
 * at a time. Each receive callback goes through deliver, which queues an envelope or records the
 * end and answers a parked next call if there is one. The next method takes from the queue first,
 * then from the recorded end, and otherwise parks its completion. Two locks split the state:
 * mutex_ covers the queue, the end and the waiter, reportLock_ the two actions.
 */
#include "pairing/protocol/PairingFramePump.h"

namespace velkora {

PairingFramePump::PairingFramePump(std::shared_ptr<PairingTransport> transport, PairingResult result,
                                   std::function<void()> onAbort, std::function<void()> onLost)
    : transport_(std::move(transport)), result_(std::move(result)), onAbort_(std::move(onAbort)), onLost_(std::move(onLost)) {}

std::shared_ptr<PairingFramePump> PairingFramePump::create(std::shared_ptr<PairingTransport> transport,
                                                           PairingResult result, std::function<void()> onAbort,
                                                           std::function<void()> onLost) {
    auto pump = std::make_shared<PairingFramePump>(std::move(transport), std::move(result), std::move(onAbort),
                                                   std::move(onLost));
    // Reading starts here and not in the constructor because readNext calls shared_from_this,
    // which throws until a shared_ptr owns the object.
    pump->readNext();
    return pump;
}

void PairingFramePump::readNext() {
    // The reading side keeps the pump alive until reading stops (an abort, a failure, or the flow
    // cancelling the connection at the end of the attempt).
    transport_->receiveEnvelope([self = shared_from_this()](PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) {
            self->report(self->onLost_);
            return self->deliver(std::nullopt, envelope.error());
        }
        if (envelope->kind != PairingEnvelope::Kind::abort) {
            self->deliver(std::move(*envelope), std::nullopt);
            // The next receive is requested only after this envelope was delivered, which keeps
            // the queue in arrival order.
            return self->readNext();
        }
        if (envelope->authenticator &&
            self->result_.verifyStepAuthenticator(*envelope->authenticator, PairingStep::abort)) {
            // Set before the action and the delivery, so code woken by either one already sees
            // peerAborted() as true.
            self->peerAborted_.set();
            self->report(self->onAbort_);
            return self->deliver(std::nullopt, PairingFailure(PairingError::cancelledByPeer));
        }
        self->deliver(std::nullopt, PairingFailure(PairingError::malformedMessage));
    });
}

void PairingFramePump::report(const std::function<void()>& action) {
    // stopReporting takes the same lock and so waits for a running action. An action must not call
    // stopReporting itself: the mutex is not recursive.
    std::lock_guard lock(reportLock_);
    if (action) action();
}

void PairingFramePump::stopReporting() {
    std::lock_guard lock(reportLock_);
    onAbort_ = nullptr;
    onLost_ = nullptr;
}

void PairingFramePump::deliver(std::optional<PairingEnvelope> envelope, std::optional<PairingFailure> end) {
    PairingCompletion<PairingEnvelope> waiter;
    PairingOutcome<PairingEnvelope> answer = pairingFailure(PairingError::malformedMessage);
    {
        std::lock_guard lock(mutex_);
        if (envelope) delivered_.push_back(std::move(*envelope));
        else {
            ended_ = true;
            end_ = std::move(end);
        }
        if (!waiter_) return;
        waiter = std::exchange(waiter_, nullptr);
        // Queued envelopes go out before the end, so an abort or a lost connection does not
        // swallow what arrived earlier.
        if (!delivered_.empty()) {
            answer = std::move(delivered_.front());
            delivered_.pop_front();
        } else if (end_) {
            answer = pairingFailure(*end_);
        }
    }
    // Called without the lock, since the waiter may call next again, which locks mutex_.
    waiter(std::move(answer));
}

void PairingFramePump::next(PairingCompletion<PairingEnvelope> done) {
    PairingOutcome<PairingEnvelope> answer = pairingFailure(PairingError::malformedMessage);
    {
        std::lock_guard lock(mutex_);
        if (!delivered_.empty()) {
            answer = std::move(delivered_.front());
            delivered_.pop_front();
        } else if (ended_) {
            if (end_) answer = pairingFailure(*end_);
        } else {
            waiter_ = std::move(done);
            return;
        }
    }
    done(std::move(answer));
}

}  // namespace velkora
