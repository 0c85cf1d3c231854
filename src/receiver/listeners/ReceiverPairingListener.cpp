/*
 * Runs pairings in both directions: accepted connections go to respond() and outgoing ones to
 * initiate(). Both take their common inputs from fill() and finish in ended(), which clears
 * pairingInProgress and reports the result through finished. Flow callbacks cancel their
 * connection first and check alive_ before they touch the object, which may be gone by then.
 */
#include "receiver/listeners/ReceiverPairingListener.h"

#include "foundation/Log.h"
#include "pairing/identity/DeviceIdentity.h"
#include "pairing/protocol/PairingFlow.h"

namespace velkora {

ReceiverPairingListener::ReceiverPairingListener(Dependencies dependencies)
    : deps_(std::move(dependencies)), retry_(*deps_.queue, deps_.ports, deps_.listenAt.port) {}

ReceiverPairingListener::~ReceiverPairingListener() {
    if (listener_) listener_->stop();
}

void ReceiverPairingListener::start() {
    // Without a prompt no port is opened, since nobody could be asked. A repeated call leaves the
    // running listener alone.
    if (retired_ || listener_ || !deps_.prompt) return;
    std::weak_ptr<int> alive = alive_;
    auto made = TcpPairingListener::listen(deps_.listenAt.address, deps_.listenAt.port,
                                           [this, alive, queue = deps_.queue](std::shared_ptr<PairingConnection> c) {
                                               queue->post([this, alive, c] {
                                                   if (alive.lock() && !retired_)
                                                       respond(c);
                                                   else
                                                       c->cancel();
                                               });
                                           });
    if (!made) {
        log("pairing listener failed: " + made.error().message);
        return retry_.failed(made.error(), [this] { start(); });
    }
    listener_ = *made;
    log("reconnectDebug: listenerReady pairing port=" + std::to_string(listener_->port()));
    retry_.ready();
    if (deps_.onListening) deps_.onListening(listener_->port());
}

void ReceiverPairingListener::fill(PairingFlowInputs& inputs, std::shared_ptr<PairingConnection> connection) const {
    inputs.connection = std::move(connection);
    inputs.localDeviceID = deps_.installID;
    // Read for each attempt, so a rename shows in the next pairing; empty when no function was
    // given.
    inputs.localDisplayName = deps_.displayName ? deps_.displayName() : std::string();
    inputs.prompt = deps_.prompt;
    inputs.mainActor = deps_.main;
    inputs.queue = deps_.queue;
    inputs.token = newInstallationID();
    inputs.trustStore = deps_.trust;
}

void ReceiverPairingListener::respond(std::shared_ptr<PairingConnection> connection) {
    PairingResponderInputs inputs;
    fill(inputs, connection);
    // The throttle and the slots bound only incoming attempts; initiate() sets neither. All
    // responder attempts share the one throttle_.
    inputs.throttle = &throttle_;
    inputs.slots = &PreAuthSlots::pairing();
    std::weak_ptr<int> alive = alive_;
    pairAsResponder(std::move(inputs), [this, alive, connection](PairingOutcome<PendingPairing> outcome) {
        connection->cancel();
        if (alive.lock()) ended(outcome.ok(), true);
    });
}

void ReceiverPairingListener::ended(bool success, bool respondedToStranger) {
    // The pins are reloaded before the flag drops, so media connections let in again already meet
    // the new key. finished comes last, because it may start the media listeners and they check
    // that flag.
    if (success) deps_.trust->loadPinSnapshot();
    deps_.pairingInProgress->set(false);
    const std::string line = std::string("pairDebug: pairing finished success=") + (success ? "true" : "false");
    // Any stranger can end a responder attempt: those failures go through the pairing refusals' throttle.
    if (!success && respondedToStranger) PreAuthSlots::pairing().logRefusal(line);
    else log(line);
    if (deps_.finished) deps_.finished(success);
}

void ReceiverPairingListener::failedToBegin() { ended(false); }

void ReceiverPairingListener::initiate(std::shared_ptr<PairingConnection> connection,
                                       std::optional<std::string> expectedPeer) {
    // Ends as a failure instead of just returning, because the caller has already set
    // pairingInProgress and ended() clears it.
    if (!deps_.prompt) {
        connection->cancel();
        return ended(false);
    }
    PairingInitiatorInputs inputs;
    fill(inputs, connection);
    inputs.expectedPeerID = std::move(expectedPeer);
    std::weak_ptr<int> alive = alive_;
    pairAsInitiator(std::move(inputs), [this, alive, connection](PairingOutcome<PendingPairing> outcome) {
        connection->cancel();
        if (alive.lock()) ended(outcome.ok());
    });
}

// Stops accepting and retrying; attempts already running are not cancelled here and still reach
// ended().
void ReceiverPairingListener::retire() {
    retired_ = true;
    retry_.cancel();
    if (auto listener = std::exchange(listener_, nullptr)) listener->stop();
}

}  // namespace velkora
