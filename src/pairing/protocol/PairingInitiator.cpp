/*
 * Drives the initiating side of a pairing as a chain of asynchronous steps, each started from the
 * callback of the one before: connect, commit to the own hello, receive the peer's hello, reveal
 * the own, agree, ask the owner, swap confirmations, then commit and acknowledgement. A failing
 * step goes to fail, which ends the attempt and finishes with the error. The steps share
 * handshake_, result_, pending_ and pump_ from the base, so their order matters. The peer's hello
 * is read straight from the connection; the confirmation and the acknowledgement come through
 * pump_.
 */
#include "foundation/Log.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingFlowBase.h"

namespace velkora {

namespace {

using Kind = PairingEnvelope::Kind;

class InitiatorFlow final : public PairingFlowBase, public std::enable_shared_from_this<InitiatorFlow> {
public:
    // The base is constructed first, so it sees the inputs before the move into in_ empties them.
    InitiatorFlow(PairingInitiatorInputs inputs, PairingCompletion<PendingPairing> done)
        : PairingFlowBase(inputs, std::move(done)), in_(std::move(inputs)) {}

    void start() {
        prepare();
        waitUntilReady(in_.connection, onQueue<std::monostate>([self = shared_from_this()](auto ready) {
            if (!ready) return self->fail(ready.error());
            self->connected();
        }));
    }

private:
    void fail(PairingFailure failure) {
        endAttempt();
        finish(pairingFailure(std::move(failure)));
    }

    void connected() {
        log("pairDebug: initiator connected");
        if (auto failure = makeHandshake(PairingRole::initiator)) return fail(*failure);
        // The commitment leaves before the peer's hello is read. This side is thereby bound to its
        // key and nonce and cannot pick them to suit what the peer sends.
        auto commitment = handshake_->localHello().commitment();
        if (!commitment) return fail(commitment.error());
        PairingEnvelope commit = plain(Kind::helloCommit);
        commit.helloCommitment = *commitment;
        sendEnvelope(in_.connection, commit, onQueue<std::monostate>([self = shared_from_this()](auto sent) {
            if (!sent) return self->fail(sent.error());
            receiveEnvelope(self->in_.connection,
                            self->onQueue<PairingEnvelope>([self](auto hello) { self->peerHello(std::move(hello)); }));
        }));
    }

    void peerHello(PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) return fail(envelope.error());
        if (envelope->kind != Kind::hello || !envelope->hello) return fail(PairingError::malformedMessage);
        // With an expected peer, another device ID ends the attempt before the own hello is
        // revealed. Without one, any ID goes on to the agreement.
        if (in_.expectedPeerID && envelope->hello->deviceID != *in_.expectedPeerID)
            return fail(PairingError::identityChanged);
        PairingEnvelope reveal = plain(Kind::helloReveal);
        reveal.hello = handshake_->localHello();
        sendEnvelope(in_.connection, reveal,
                     onQueue<std::monostate>([self = shared_from_this(), peer = *envelope->hello](auto sent) {
                         if (!sent) return self->fail(sent.error());
                         self->agree(peer);
                     }));
    }

    void agree(const PairingHello& peer) {
        auto result = handshake_->complete(peer);
        if (!result) return fail(result.error());
        result_.emplace(std::move(*result));
        pending_ = classifyPending(result_->pending, *in_.trustStore);
        // A changed identity reaches the owner's prompt only if the caller allowed it; otherwise
        // the attempt ends here, before anything is asked.
        if (pending_.classification == PairingClassification::identityChanged && !in_.allowIdentityChange)
            return fail(PairingError::identityChanged);
        if (objects_.gate->isCancelled()) return fail(PairingError::rejected);

        startDecision();
        // An abort that has already come in ends the attempt before the owner is bothered with a
        // prompt.
        if (pump_->peerAborted()) return fail(PairingError::cancelledByPeer);
        askOwner(in_, pending_, onQueue<bool>([self = shared_from_this()](auto decision) { self->decided(std::move(decision)); }));
    }

    void decided(PairingOutcome<bool> decision) {
        if (!decision) return fail(decision.error());
        // The owner may take long to answer, so abort and cancellation are checked again before
        // the decision is sent. When both happened, the peer's abort decides the reported error.
        if (pump_->peerAborted()) return fail(PairingError::cancelledByPeer);
        if (objects_.gate->isCancelled()) return fail(PairingError::rejected);
        accepted_ = *decision;
        PairingEnvelope confirmation = plain(Kind::confirmation);
        confirmation.confirmation = result_->makeConfirmation(accepted_);
        sendEnvelope(in_.connection, confirmation, onQueue<std::monostate>([self = shared_from_this()](auto sent) {
            if (!sent) return self->fail(sent.error());
            // A refusal is sent to the peer as well, with accepted set to false; only after that
            // send does this side fail with rejected. An accepting side goes on to wait for the
            // peer's confirmation.
            if (!self->accepted_) return self->fail(PairingError::rejected);
            self->pump_->next(self->onQueue<PairingEnvelope>([self](auto envelope) { self->peerConfirmed(std::move(envelope)); }));
        }));
    }

    void peerConfirmed(PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) return fail(envelope.error());
        if (envelope->kind != Kind::confirmation || !envelope->confirmation) return fail(PairingError::malformedMessage);
        if (auto verified = result_->verifyPeerConfirmation(*envelope->confirmation); !verified)
            return fail(verified.error());
        peerConfirmation_ = *envelope->confirmation;
        // The gate has to agree before the commit envelope is sent. If it refuses, the attempt
        // ends as rejected and the peer gets no commit.
        if (!objects_.gate->commit()) return fail(PairingError::rejected);
        // The posted task captures the prompt and the token but not the flow, so it does not
        // depend on the flow still existing.
        in_.mainActor->post([prompt = in_.prompt, token = in_.token] { prompt->markCommitting(token); });
        sendEnvelope(in_.connection, withAuthenticator(Kind::commit, PairingStep::commit),
                     onQueue<std::monostate>([self = shared_from_this()](auto sent) {
                         if (!sent) return self->fail(sent.error());
                         self->pump_->next(self->onQueue<PairingEnvelope>(
                             [self](auto envelope) { self->acknowledged(std::move(envelope)); }));
                     }));
    }

    void acknowledged(PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) return fail(envelope.error());
        if (envelope->kind != Kind::commitAck || !envelope->authenticator) return fail(PairingError::malformedMessage);
        if (auto verified = result_->verifyStepAuthenticator(*envelope->authenticator, PairingStep::commitAck); !verified)
            return fail(verified.error());
        if (auto verified = result_->verifyPeerConfirmation(*peerConfirmation_); !verified) return fail(verified.error());
        // The pin is stored only after the acknowledgement and the kept peer confirmation have
        // been verified. An attempt that fails at an earlier step never reaches this call, and a
        // failed store is reported instead of success.
        if (auto failure = storePin()) return fail(*failure);
        succeed();
    }

    PairingInitiatorInputs in_;
};

}  // namespace

void pairAsInitiator(PairingInitiatorInputs inputs, PairingCompletion<PendingPairing> done) {
    // The queue pointer is read before inputs is moved into the flow. The posted task then owns
    // the flow until start hands that ownership to its callbacks.
    Scheduler* queue = inputs.queue;
    auto flow = std::make_shared<InitiatorFlow>(std::move(inputs), std::move(done));
    queue->post([flow] { flow->start(); });
}

}  // namespace velkora
