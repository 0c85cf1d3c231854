/*
 * Holds the steps around a pairing attempt: setting up its shared objects, asking the owner,
 * limiting its time, ending it and comparing the peer with its pinned key. preparePairingAttempt
 * gives the same gate and abort slot to the caller and to the cancel handler, which is how a
 * cancel reaches a running attempt. Calls to the prompt are posted to the main actor with the
 * attempt's token.
 */
#include "pairing/protocol/PairingAttempt.h"

#include "foundation/Log.h"

namespace velkora {

std::function<bool()> makePairingCancelHandler(std::shared_ptr<PairingCommitGate> gate,
                                               std::shared_ptr<PairingAbortSlot> abortSlot,
                                               std::shared_ptr<PairingConnection> connection) {
    // Weak, so a handler kept by the prompt does not hold the connection open.
    std::weak_ptr<PairingConnection> weakConnection = connection;
    return [gate, abortSlot, weakConnection]() -> bool {
        // The gate decides first: if it refuses the cancel, nothing is sent or closed and the
        // caller gets false.
        if (!gate->cancel()) return false;
        auto abort = abortSlot->read();
        auto connection = weakConnection.lock();
        if (!connection) return true;
        // No abort has been stored yet, so closing the connection is all that can be done.
        if (!abort) {
            connection->cancel();
            return true;
        }
        auto frame = abort->encodedForWire();
        if (!frame) {
            connection->cancel();
            return true;
        }
        // The connection is closed from the send's completion, not right after the call, so that
        // the abort is not cut off. The completion owns the connection until then.
        connection->send(std::string(frame->begin(), frame->end()),
                         [connection](std::optional<Error>) { connection->cancel(); });
        return true;
    };
}

PairingAttemptObjects preparePairingAttempt(const PairingFlowInputs& inputs) {
    PairingAttemptObjects objects{std::make_shared<PairingTransport>(inputs.connection),
                                  std::make_shared<PairingCommitGate>(), std::make_shared<PairingAbortSlot>()};
    auto handler = makePairingCancelHandler(objects.gate, objects.abortSlot, inputs.connection);
    inputs.mainActor->post([prompt = inputs.prompt, token = inputs.token, handler = std::move(handler)] {
        prompt->setCancelHandler(token, handler);
    });
    return objects;
}

// Finishes in one of three ways: true if accepted, a failure if the prompt recorded an error for
// this token, and false for a plain refusal.
void askOwner(const PairingFlowInputs& inputs, PendingPairing pairing, PairingCompletion<bool> done) {
    inputs.mainActor->post([prompt = inputs.prompt, token = inputs.token, pairing = std::move(pairing),
                            done = std::move(done)]() mutable {
        prompt->request(std::move(pairing), token, [prompt, token, done = std::move(done)](bool accepted) {
            if (accepted) return done(true);
            if (auto error = prompt->takeOutcomeError(token)) return done(pairingFailure(*error));
            done(false);
        });
    });
}

Timer startAttemptTimer(Scheduler& timers, const std::shared_ptr<PairingConnection>& connection) {
    // A pending timer does not keep a finished connection alive; if it is gone, only the log line
    // remains.
    std::weak_ptr<PairingConnection> weakConnection = connection;
    return timers.schedule(kPairingAttemptTimeLimit, [weakConnection] {
        log("pairDebug: pairing timed out");
        if (auto connection = weakConnection.lock()) connection->cancel();
    });
}

void endPairingAttempt(const PairingFlowInputs& inputs) {
    inputs.mainActor->post([prompt = inputs.prompt, token = inputs.token] { prompt->attemptEnded(token); });
}

PendingPairing classifyPending(PendingPairing pairing, const PeerTrustStoring& trustStore) {
    // No pin for the peer ID means a new peer. With a pin, an equal key is a repeat pairing, and a
    // different key under the same ID is a changed identity.
    auto pinned = trustStore.pin(pairing.peerID);
    if (!pinned) pairing.classification = PairingClassification::newPeer;
    else if (PairingBytes(pinned->begin(), pinned->end()) == pairing.peerSPKI)
        pairing.classification = PairingClassification::rePairSameKey;
    else pairing.classification = PairingClassification::identityChanged;
    return pairing;
}

}  // namespace velkora
