/*
 * Runs the answering side of a pairing as a chain of callbacks on one queue. A connection takes a
 * slot, the peer's commitment is read, the local hello is sent and the reveal is checked against
 * the commitment; then the owner is asked, confirmations are exchanged, and the peer's commit
 * leads to a stored pin and an acknowledgement. Each step leaves its results in members for the
 * next one. Once the slot is granted, errors go through fail(), whose Exit value must match how
 * far the flow has come, because it decides what the slot and the throttle are told.
 */
#include <variant>

#include "foundation/Log.h"
#include "pairing/protocol/PairingFlow.h"
#include "pairing/protocol/PairingFlowBase.h"

namespace velkora {

namespace {

using Kind = PairingEnvelope::Kind;

// The pending callbacks capture shared_from_this() and so keep the flow alive between steps; no
// one else needs to hold it. That is also why work begins in start() and not in the constructor,
// where shared_from_this() is not yet usable.
class ResponderFlow final : public PairingFlowBase, public std::enable_shared_from_this<ResponderFlow> {
public:
    // The base is initialised before in_, so it reads `inputs` before the move empties it.
    ResponderFlow(PairingResponderInputs inputs, bool remote, PairingCompletion<PendingPairing> done)
        : PairingFlowBase(inputs, std::move(done)), in_(std::move(inputs)), remote_(remote) {}

    void start() {
        // A slot that gives way to a newer connection closes this one: its exchange then fails.
        std::weak_ptr<PairingConnection> weakConnection = in_.connection;
        slot_ = admitPairingConnection(in_.connection->peerSource(), [weakConnection] {
            if (auto connection = weakConnection.lock()) connection->cancel();
        }, *in_.slots);
        // prepare() has not run yet, so the refusal goes straight to finish(); fail() would call
        // endAttempt() for an attempt that was never prepared.
        if (!slot_) {
            in_.connection->cancel();
            return finish(pairingFailure(PairingError::tooManyAttempts));
        }
        prepare();
        waitUntilReady(in_.connection, onQueue<std::monostate>([self = shared_from_this()](auto ready) {
            if (!ready) return self->fail(Exit::a, ready.error());
            // Every connection writes it, a stranger's too: through the pairing refusals' throttle.
            self->in_.slots->logRefusal("pairDebug: responder connected");
            // A peer that connects and stays silent would hold its slot, so the first read has a
            // deadline. Missing it cancels the connection and arrives in firstEnvelope() as an
            // error.
            receiveEnvelope(self->in_.connection, kResponderFirstEnvelopeDeadline, *self->in_.queue,
                            self->onQueue<PairingEnvelope>([self](auto envelope) { self->firstEnvelope(std::move(envelope)); }));
        }));
    }

private:
    // How far the attempt had come: a while the slot may still be held, b after its release but
    // before the throttle admitted the attempt, c once admitted, d once markRevealed() was called.
    // A new failure path must pick the letter for its position, or the throttle counts wrongly.
    enum class Exit { a, b, c, d };

    // A local attempt is not bound to a validity. A remote one is tested again after each wait
    // that matters, as it can lapse while the peer or the owner takes time.
    bool stillValid() const { return !remote_ || !in_.validity || in_.validity->isValid(); }

    // The attempt is ended before finish() reports, so the completion does not run while it is
    // still open.
    void fail(Exit exit, PairingFailure failure) {
        Instant now = in_.queue->now();
        switch (exit) {
        case Exit::a: releaseSlot(); break;
        case Exit::b: break;
        case Exit::c: in_.throttle->recordFailure(now); break;
        case Exit::d: in_.throttle->countFailure(now); break;
        }
        endAttempt();
        finish(pairingFailure(std::move(failure)));
    }

    // The exchange empties slot_, so a second call does nothing.
    void releaseSlot() {
        if (auto slot = std::exchange(slot_, nullptr)) slot->release();
    }

    void firstEnvelope(PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) return fail(Exit::a, envelope.error());
        // Given back as soon as one envelope was read, good or bad; the slot covers only the time
        // before a peer has said anything.
        releaseSlot();
        if (envelope->kind != Kind::helloCommit || !envelope->helloCommitment || envelope->helloCommitment->size() != 32)
            return fail(Exit::b, PairingError::malformedMessage);
        commitment_ = *envelope->helloCommitment;
        // Asked only after the envelope proved well formed, so malformed openings do not use up an
        // admission. The number returned identifies this admission and is handed back in
        // recordSuccess().
        auto admission = in_.throttle->begin(in_.queue->now());
        if (!std::holds_alternative<uint64_t>(admission)) return fail(Exit::b, PairingError::tooManyAttempts);
        generation_ = std::get<uint64_t>(admission);
        if (auto failure = makeHandshake(PairingRole::responder)) return fail(Exit::c, *failure);
        if (!stillValid() || objects_.gate->isCancelled()) return fail(Exit::c, PairingError::rejected);
        // Our hello goes out only now that the peer's commitment is stored. In the other order the
        // peer could choose its own hello after seeing ours.
        PairingEnvelope hello = plain(Kind::hello);
        hello.hello = handshake_->localHello();
        sendEnvelope(in_.connection, hello, onQueue<std::monostate>([self = shared_from_this()](auto sent) {
            if (!sent) return self->fail(Exit::c, sent.error());
            receiveEnvelope(self->in_.connection, kResponderRevealDeadline, *self->in_.queue,
                            self->onQueue<PairingEnvelope>([self](auto reveal) { self->revealed(std::move(reveal)); }));
        }));
    }

    void revealed(PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) return fail(Exit::c, envelope.error());
        if (envelope->kind != Kind::helloReveal || !envelope->hello) return fail(Exit::c, PairingError::malformedMessage);
        // The commitment is recomputed from the revealed hello and must equal the one sent first.
        // The test comes before complete(), so no keys are derived from a hello that was swapped
        // in later.
        auto commitment = envelope->hello->commitment();
        if (!commitment || !constantTimeEquals(*commitment, commitment_))
            return fail(Exit::c, PairingError::commitmentMismatch);
        auto result = handshake_->complete(*envelope->hello);
        if (!result) return fail(Exit::c, result.error());
        result_.emplace(std::move(*result));
        // Compares the peer with the trust store. A changed identity ends here, before the owner
        // sees a prompt, unless the caller allowed it.
        pending_ = classifyPending(result_->pending, *in_.trustStore);
        if (pending_.classification == PairingClassification::identityChanged && !in_.allowIdentityChange)
            return fail(Exit::c, PairingError::identityChanged);
        if (!stillValid() || objects_.gate->isCancelled()) return fail(Exit::c, PairingError::rejected);
        in_.throttle->markRevealed();

        startDecision();
        // An abort that has already arrived ends the attempt without bothering the owner.
        if (pump_->peerAborted()) return fail(Exit::d, PairingError::cancelledByPeer);
        askOwner(in_, pending_, onQueue<bool>([self = shared_from_this()](auto decision) { self->decided(std::move(decision)); }));
    }

    // The owner's answer may be minutes old news to the peer, so an abort or a local cancel in the
    // meantime is checked first and wins even over a yes.
    void decided(PairingOutcome<bool> decision) {
        if (!decision) return fail(Exit::d, decision.error());
        if (pump_->peerAborted()) return fail(Exit::d, PairingError::cancelledByPeer);
        if (objects_.gate->isCancelled()) return fail(Exit::d, PairingError::rejected);
        accepted_ = *decision;
        // A refusal is sent as well, so the peer learns of it; the flow then ends as rejected once
        // the send is done.
        PairingEnvelope confirmation = plain(Kind::confirmation);
        confirmation.confirmation = result_->makeConfirmation(accepted_);
        sendEnvelope(in_.connection, confirmation, onQueue<std::monostate>([self = shared_from_this()](auto sent) {
            if (!sent) return self->fail(Exit::d, sent.error());
            if (!self->accepted_) return self->fail(Exit::d, PairingError::rejected);
            self->readPeer();
        }));
    }

    void readPeer() {
        pump_->next(onQueue<PairingEnvelope>([self = shared_from_this()](auto envelope) { self->peerEnvelope(std::move(envelope)); }));
    }

    // Handles one envelope per call and reads on after a confirmation. The order is enforced
    // through peerConfirmation_: confirmation then commit passes, while a commit that comes first
    // finds it empty and fails as malformedMessage.
    void peerEnvelope(PairingOutcome<PairingEnvelope> envelope) {
        if (!envelope) return fail(Exit::d, envelope.error());
        if (envelope->kind == Kind::confirmation) {
            if (!envelope->confirmation) return fail(Exit::d, PairingError::malformedMessage);
            if (auto verified = result_->verifyPeerConfirmation(*envelope->confirmation); !verified)
                return fail(Exit::d, verified.error());
            peerConfirmation_ = *envelope->confirmation;
            return readPeer();
        }
        if (envelope->kind != Kind::commit || !peerConfirmation_ || !envelope->authenticator)
            return fail(Exit::d, PairingError::malformedMessage);
        if (auto verified = result_->verifyStepAuthenticator(*envelope->authenticator, PairingStep::commit); !verified)
            return fail(Exit::d, verified.error());
        // The gate must grant the commit before anything is stored; if it refuses, the attempt
        // ends as rejected with no pin written.
        if (!objects_.gate->commit()) return fail(Exit::d, PairingError::rejected);
        // The prompt may be touched only on the main actor. The job holds the prompt and a copy of
        // the token, not the flow, so it works even after the flow has ended.
        in_.mainActor->post([prompt = in_.prompt, token = in_.token] { prompt->markCommitting(token); });
        if (auto verified = result_->verifyPeerConfirmation(*peerConfirmation_); !verified)
            return fail(Exit::d, verified.error());
        if (!stillValid()) return fail(Exit::d, PairingError::rejected);
        // Stored before the acknowledgement is sent, so a peer that receives commitAck can count
        // on the pin being there.
        if (auto failure = storePin()) return fail(Exit::d, *failure);
        // The pin stays even when the acknowledgement cannot be sent.
        sendEnvelope(in_.connection, withAuthenticator(Kind::commitAck, PairingStep::commitAck),
                     onQueue<std::monostate>([self = shared_from_this()](auto) {
                         self->in_.throttle->recordSuccess(self->generation_);
                         self->succeed();
                     }));
    }

    PairingResponderInputs in_;
    const bool remote_;
    std::shared_ptr<PreAuthSlots::Ticket> slot_;
    PairingBytes commitment_;
    uint64_t generation_ = 0;
};

// The queue pointer is read out before `inputs` is moved into the flow. Posting start() means that
// the exchange runs on that queue, whichever thread called.
void runResponder(PairingResponderInputs inputs, bool remote, PairingCompletion<PendingPairing> done) {
    if (!inputs.slots) inputs.slots = &PreAuthSlots::pairing();
    Scheduler* queue = inputs.queue;
    auto flow = std::make_shared<ResponderFlow>(std::move(inputs), remote, std::move(done));
    queue->post([flow] { flow->start(); });
}

}  // namespace

// Any validity passed in is dropped, so invalidating it does not stop a local attempt.
void pairAsResponder(PairingResponderInputs inputs, PairingCompletion<PendingPairing> done) {
    inputs.validity.reset();
    runResponder(std::move(inputs), false, std::move(done));
}

// With a validity supplied, its holder can end the attempt from outside: the flow tests it before
// sending its hello, before asking the owner and just before storing the pin.
void pairAsRemoteResponder(PairingResponderInputs inputs, PairingCompletion<PendingPairing> done) {
    if (!inputs.validity) inputs.validity = std::make_shared<PairingAttemptValidity>();
    runResponder(std::move(inputs), true, std::move(done));
}

}  // namespace velkora
