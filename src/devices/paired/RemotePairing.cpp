/*
 * Runs the pairing window on the main scheduler. open starts a listener whose handlers post onto
 * that scheduler; a connection goes through accepted to attempt, where window_ admits or refuses
 * it, and attemptEnded takes the responder's outcome. connection_, validity_ and token_ belong to
 * the admitted attempt, and close withdraws it. Late callbacks are told apart by the listener's
 * generation number and by the identity of the attempt's validity object.
 */
#include "devices/paired/RemotePairing.h"

#include "devices/controller/SenderController.h"

#include "foundation/Log.h"
#include "pairing/protocol/PairingFlow.h"

namespace velkora {

namespace {

// Also compared in close, which replaces or clears the message just when it is still this text.
constexpr const char* kWindowOnText = "Pair over Remote is on";
constexpr const char* kCouldNotStartText = "Couldn't start Pair over Remote";

std::optional<PairingError> pairingErrorOf(const PairingFailure& failure) {
    if (const auto* error = std::get_if<PairingError>(&failure)) return *error;
    return std::nullopt;
}

}  // namespace

std::string_view rawValue(RemotePairingWindow::Admission admission) {
    switch (admission) {
    case RemotePairingWindow::Admission::admitted: return "admitted";
    case RemotePairingWindow::Admission::notOpen: return "notOpen";
    case RemotePairingWindow::Admission::busy: return "busy";
    case RemotePairingWindow::Admission::coolingDown: return "coolingDown";
    }
    return "notOpen";
}

// The constructor is private, so std::make_shared can't be used. Shared ownership is required:
// weak_from_this in open and attempt would otherwise give an empty pointer, and the callbacks
// would find no object.
std::shared_ptr<RemotePairing> RemotePairing::make(Dependencies dependencies) {
    return std::shared_ptr<RemotePairing>(new RemotePairing(std::move(dependencies)));
}

RemotePairing::~RemotePairing() {
    if (expiry_) expiry_->cancel();
    if (listener_) listener_->stop();
    if (validity_) validity_->invalidate();
    if (connection_) connection_->cancel();
}

RemotePairing::Status RemotePairing::status() const {
    // The order matters, as a prompt comes up while its attempt is still running. The expiry is
    // compared with the clock, so a window past its time reads off even before its timer has run.
    if (deps_.pairing->dependencies().prompt->pending()) return Status::confirmationPending;
    if (window_.attemptInProgress) return Status::attemptInProgress;
    if (window_.expiry && *window_.expiry > main().now()) return Status::open;
    return Status::off;
}

void RemotePairing::open() {
    SenderPairing& pairing = *deps_.pairing;
    auto installID = pairing.localInstallID();
    if (!installID) {
        pairing.setPairingMessage("Pairing unavailable \u2014 secure identity could not be loaded");
        return;
    }
    // Comes after the identity check, so a failure there leaves a running window alone.
    close("reopen");
    // Raised for each listener: after a reopen moves it from 1 to 2, a connection or failure still
    // queued from listener 1 no longer matches.
    const uint64_t generation = ++listenerGeneration_;
    std::weak_ptr<RemotePairing> weak = weak_from_this();
    Scheduler* queue = &main();
    auto made = deps_.listen(
        [weak, queue, generation, id = *installID](std::shared_ptr<PairingConnection> connection) {
            queue->post([weak, connection, generation, id] {
                if (auto self = weak.lock()) self->accepted(connection, generation, id);
                else connection->cancel();
            });
        },
        [weak, queue, generation](Error error) {
            queue->post([weak, generation, error] {
                if (auto self = weak.lock()) self->listenerFailed(generation, error);
            });
        });
    if (!made) {
        log("remotePairing: listener could not be created: " + made.error().message);
        pairing.setPairingMessage(kCouldNotStartText);
        return;
    }
    pairing.dependencies().controller->willChange();
    listener_ = *made;
    window_.open(main().now());
    expiry_ = main().schedule(RemotePairingWindow::kOpenFor, [weak] {
        if (auto self = weak.lock()) self->close("expired");
    });
    pairing.setPairingMessage(kWindowOnText);
    log("remotePairing: window opened");
}

void RemotePairing::close(const std::string& reason) {
    SenderPairing& pairing = *deps_.pairing;
    pairing.dependencies().controller->willChange();
    const bool hadListener = listener_ != nullptr;
    // Each member is emptied before its object is told to stop, so a call back into close finds
    // nothing to stop twice.
    if (auto expiry = std::exchange(expiry_, nullptr)) expiry->cancel();
    if (auto listener = std::exchange(listener_, nullptr)) listener->stop();
    if (auto validity = std::exchange(validity_, nullptr)) validity->invalidate();
    if (window_.attemptInProgress) {
        if (connection_) connection_->cancel();
        if (token_) pairing.dependencies().prompt->cancelProgrammatically(*token_);
        // The withdrawn attempt no longer counts as running: its own end leaves the window alone, so
        // without this every later connection would be refused as busy.
        window_.attemptInProgress = false;
    }
    connection_.reset();
    token_.reset();
    window_.close();
    if (!hadListener) return;
    log("remotePairing: window closed reason=" + reason);
    // The messages for these two come from open and attemptEnded.
    if (reason == "reopen" || reason == "success") return;
    if (pairing.pairingMessage() == kWindowOnText)
        pairing.setPairingMessage(reason == "expired" ? std::optional<std::string>("Pair over Remote turned off")
                                                      : std::nullopt);
}

void RemotePairing::listenerFailed(uint64_t listenerGeneration, const Error& error) {
    if (!listener_ || listenerGeneration != listenerGeneration_) return;  // a listener already replaced or closed
    log("remotePairing: listener failed: " + error.message);
    close("listenerFailed");
    deps_.pairing->setPairingMessage(kCouldNotStartText);
}

void RemotePairing::accepted(std::shared_ptr<PairingConnection> connection, uint64_t listenerGeneration,
                             std::string installID) {
    // A connection of a listener that has been replaced is closed without admission.
    if (listener_ && listenerGeneration != listenerGeneration_) return connection->cancel();
    // With the window closed listener_ is null, so a late connection gets past the generation
    // check and is left to window_.admit.
    attempt(std::move(connection), std::move(installID));
}

void RemotePairing::attempt(std::shared_ptr<PairingConnection> connection, std::string installID) {
    SenderPairing& pairing = *deps_.pairing;
    // An admitted attempt changes the window's status from open to in progress.
    pairing.dependencies().controller->willChange();
    const auto admission = window_.admit(main().now());
    if (admission != RemotePairingWindow::Admission::admitted) {
        log("remotePairing: attempt rejected admission=" + std::string(rawValue(admission)));
        connection->cancel();
        return;
    }
    log("remotePairing: handshake started");
    auto validity = std::make_shared<PairingAttemptValidity>();
    validity_ = validity;
    connection_ = connection;
    const auto& deps = pairing.dependencies();
    PairingResponderInputs inputs;
    static_cast<PairingFlowInputs&>(inputs) = pairing.flowInputs(connection, std::move(installID));
    // Kept now because inputs is moved into the responder below, and close needs the token to
    // withdraw the prompt.
    token_ = inputs.token;

    std::weak_ptr<RemotePairing> weak = weak_from_this();
    // Captures this attempt's own validity, connection and token instead of reading the members,
    // which may belong to a later attempt by then. The members are cleared in attemptEnded, once
    // the responder reports.
    Timer deadline = main().schedule(kAttemptDeadline, [weak, validity, connection, token = *token_] {
        log("remotePairing: attempt deadline reached");
        validity->invalidate();
        connection->cancel();
        if (auto self = weak.lock()) self->deps_.pairing->dependencies().prompt->cancelProgrammatically(token);
    });

    inputs.throttle = deps.throttle;
    inputs.slots = deps.preAuthSlots;
    inputs.validity = validity;
    pairAsRemoteResponder(std::move(inputs), [weak, validity, connection, deadline](PairingOutcome<PendingPairing> outcome) {
        // With the object gone, the deadline still has to be cancelled, as its closure holds the
        // connection.
        if (auto self = weak.lock()) return self->attemptEnded(validity, connection, deadline, std::move(outcome));
        deadline->cancel();
        connection->cancel();
    });
}

void RemotePairing::attemptEnded(const std::shared_ptr<PairingAttemptValidity>& validity,
                                 const std::shared_ptr<PairingConnection>& connection, const Timer& deadline,
                                 PairingOutcome<PendingPairing> outcome) {
    SenderPairing& pairing = *deps_.pairing;
    const bool success = outcome.ok();
    if (success) {
        pairing.finishPairing(outcome->peerID, true);
        pairing.setPairingMessage("Paired with " + outcome->peerName);
        log("remotePairing: completed");
    } else {
        log("remotePairing: failed error=" + pairingFailureDescription(outcome.error()));
        if (!pairing.dependencies().prompt->pending()) {
            pairing.finishAllPairings(false);
            pairing.setPairingMessage(remotePairingFailureText(pairingErrorOf(outcome.error()), false));
        }
    }
    deadline->cancel();
    connection->cancel();
    // close empties validity_, so a withdrawn attempt stops here. If attempt 1 ends after a reopen
    // admitted attempt 2, validity_ points to 2's object, and going on would drop 2's connection
    // and token.
    if (validity_ != validity) return;
    pairing.dependencies().controller->willChange();
    connection_.reset();
    token_.reset();
    window_.endAttempt(success, main().now());
    // Comes last: connection_ and token_ are already empty, so close has no finished attempt to
    // cancel. A failure leaves the window open for the next one.
    if (success) close("success");
}

}  // namespace velkora
