#pragma once
// The state and steps both pairing flows share. Every step runs on the inputs' queue; completions from
// the connection and the prompt hop back to it first.
#include <memory>
#include <optional>

#include "foundation/Log.h"
#include "pairing/protocol/PairingAttempt.h"
#include "pairing/protocol/PairingFramePump.h"

namespace velkora {

class PairingFlowBase {
protected:
    PairingFlowBase(const PairingFlowInputs& inputs, PairingCompletion<PendingPairing> done)
        : base_(inputs), done_(std::move(done)) {}
    virtual ~PairingFlowBase() = default;

    // Wraps `step` so that it runs on the queue.
    template <class T, class Step>
    PairingCompletion<T> onQueue(Step step) {
        Scheduler* queue = base_.queue;
        return [queue, step = std::move(step)](PairingOutcome<T> outcome) mutable {
            queue->post([step, outcome = std::move(outcome)]() mutable { step(std::move(outcome)); });
        };
    }

    void prepare() {
        objects_ = preparePairingAttempt(base_);
        timer_ = startAttemptTimer(*base_.queue, base_.connection);
    }
    // This device's hello; false (and `failure` set) when there is no own key or no key pair.
    std::optional<PairingFailure> makeHandshake(PairingRole role);
    // Logs the classification, prepares the abort and starts the pump.
    void startDecision();
    PairingEnvelope plain(PairingEnvelope::Kind kind) const {
        PairingEnvelope envelope;
        envelope.kind = kind;
        return envelope;
    }
    PairingEnvelope withAuthenticator(PairingEnvelope::Kind kind, PairingStep step) const {
        PairingEnvelope envelope = plain(kind);
        envelope.authenticator = result_->stepAuthenticator(step);
        return envelope;
    }
    // The re-pair check and the pin; the failure when either refuses.
    std::optional<PairingFailure> storePin();
    void endAttempt() {
        if (timer_) timer_->cancel();
        timer_.reset();
        endPairingAttempt(base_);
    }
    void succeed() {
        log("pairDebug: trust persisted");
        log("deviceUI: knownPeer added peerID=" + pending_.peerID);
        endAttempt();
        finish(pending_);
    }
    void finish(PairingOutcome<PendingPairing> outcome) {
        if (pump_) pump_->stopReporting();
        if (auto done = std::exchange(done_, nullptr)) done(std::move(outcome));
    }

    PairingFlowInputs base_;
    PairingCompletion<PendingPairing> done_;
    PairingAttemptObjects objects_;
    Timer timer_;
    std::optional<PairingHandshake> handshake_;
    std::optional<PairingResult> result_;
    PendingPairing pending_;
    bool accepted_ = false;
    std::optional<PairingConfirmation> peerConfirmation_;
    std::shared_ptr<PairingFramePump> pump_;
};

}  // namespace velkora
