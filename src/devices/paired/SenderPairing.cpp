/*
 * Runs pairing from both ends and funnels each attempt through one set of active peers. The Pair
 * action checks the device, marks the peer active, polls for its pairing service, then dials and
 * initiates; an incoming connection is checked on the main actor and answered. Both flows share
 * the same prompt, whose accepted hook also marks the peer active, so answered pairings enter the
 * set there. Finishing takes the peer out again. A success then leads to an explicit session,
 * while a failure lets automatic connects resume.
 */
#include "devices/paired/SenderPairing.h"

#include <charconv>

#include "devices/controller/SenderController.h"
#include "foundation/Log.h"
#include "pairing/identity/DeviceIdentity.h"
#include "pairing/protocol/PairingFlow.h"

namespace velkora {

namespace {

std::string endpointText(const BrowseResult& result) {
    if (!result.service) return "unknown";
    return result.service->name + "." + result.service->type + "." + result.service->domain;
}

// std::from_chars accepts a leading minus but not a plus, so the plus is stripped by hand first.
// "+12" gives 12 and "-5" gives -5.
std::optional<int64_t> parseBase10(std::string_view text) {
    // One sign at most: after a "+" neither sign may follow ("+-9" is not a number).
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text has to be consumed: "12a" stops at the "a" and is refused, and a number too
    // large for int64_t is refused through `ec`.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Only a readable number below the limit counts as too old. "12" gives true and "13" false; a
// missing, empty or unreadable value such as "12b" also gives false, so pairing goes ahead.
bool pairingProtocolTooOld(const BrowseResult& result) {
    auto pp = result.txtValue("pp");
    if (!pp || pp->empty()) return false;
    auto version = parseBase10(*pp);
    return version && *version < SenderPairing::kLowestPairingProtocol;
}

std::shared_ptr<SenderPairing> SenderPairing::make(Dependencies dependencies) {
    // The hooks need weak_from_this(), which is empty until a shared_ptr owns the object, so they
    // are installed here and not in the constructor. The constructor is private, which rules out
    // make_shared.
    std::shared_ptr<SenderPairing> made(new SenderPairing(std::move(dependencies)));
    made->installPromptHooks();
    return made;
}

void SenderPairing::installPromptHooks() {
    // The prompt is owned through deps_, so a hook holding a strong pointer would form a cycle and
    // neither object would ever be freed.
    std::weak_ptr<SenderPairing> weak = weak_from_this();
    deps_.prompt->onAccepted = [weak](const PendingPairing& pending) {
        auto self = weak.lock();
        if (!self) return;
        ++self->acceptedCount_;
        self->lastAcceptedPeer_ = pending.peerID;
        // A pairing begun by the other device was not marked earlier, so this is where its peer
        // becomes active. For one begun by pair() the peer is normally in the set already and the
        // call returns early.
        self->markPairingStarted(pending.peerID);
    };
    deps_.prompt->onPending = [weak](const PendingPairing& pending) {
        if (auto self = weak.lock()) self->onPairingPending(pending);
    };
}

void SenderPairing::setPairingMessage(std::optional<std::string> message) {
    deps_.controller->willChange();
    pairingMessage_ = std::move(message);
}

std::optional<std::string> SenderPairing::localInstallID() const { return deps_.trust->ensureInstallID(); }

std::string SenderPairing::failureText(const PairingFailure& failure) {
    if (const auto* error = std::get_if<PairingError>(&failure)) return pairingErrorText(*error);
    return std::get<Error>(failure).message;
}

// The checks that can refuse come before markPairingStarted, so an early return leaves no active
// peer behind and needs no matching finishPairing.
void SenderPairing::pair(const BrowseResult& result) {
    if (pairingProtocolTooOld(result)) {
        setPairingMessage("Update Velkora on this device to pair securely");
        return;
    }
    auto installID = localInstallID();
    if (!installID) {
        log("pair unavailable: local key store identity/install ID unavailable");
        setPairingMessage("Pairing unavailable \u2014 secure identity could not be loaded");
        return;
    }
    setPairingMessage("Starting pairing\u2026");
    auto peerID = result.txtValue("id");
    if (!peerID) {
        log("pair unavailable: normal discovery result has no stable TXT id endpoint=" + endpointText(result));
        setPairingMessage("Pairing unavailable \u2014 device identity is missing");
        return;
    }
    // Marked before the task is posted, so the peer is already held back from automatic connects
    // when this call returns.
    markPairingStarted(*peerID);
    std::weak_ptr<SenderPairing> weak = weak_from_this();
    deps_.main->post([weak, result, peer = *peerID, installID = *installID] {
        if (auto self = weak.lock()) self->runExplicitPairing(result, peer, installID);
    });
}

void SenderPairing::markPairingStarted(const std::string& peerID) {
    // A peer already in the set is left alone, so the controller hears of one start per active
    // pairing and sessions are not torn down twice.
    if (!active_.insert(peerID).second) return;
    log("pairDebug: explicit pairing started peerID=" + peerID);
    SenderController& controller = *deps_.controller;
    controller.pairingStarted(peerID);
    controller.cancelAutoConnectPass();
    // `auto` takes its own copy of the list, so removing a session inside the loop does not
    // disturb the iteration.
    auto sessions = controller.sessions();
    for (const auto& session : sessions)
        if (session->deviceID == peerID) SenderController::removeSession(controller.weakSelf(), session);
}

void SenderPairing::finishPairing(const std::string& peerID, bool success) {
    // Only the first finish of an active peer has effect, which keeps pairingEnded matched one to
    // one with pairingStarted. A peer that was never marked is ignored.
    if (active_.erase(peerID) == 0) return;
    deps_.controller->pairingEnded(peerID);
    log(std::string("pairDebug: pairing finished success=") + (success ? "true" : "false"));
    if (!success) deps_.controller->scheduleAutoConnect();
}

void SenderPairing::finishAllPairings(bool success) {
    // finishPairing erases from active_, so the loop walks a copy.
    auto peers = active_;
    for (const auto& peer : peers) finishPairing(peer, success);
}

// Looks at once, then again after each interval, checking the deadline before every later look.
// With 100 ms steps and a 3000 ms wait, the looks fall at about 0, 100 and so on up to 2900 ms,
// and at 3000 ms `done` gets no endpoint. If this object goes away meanwhile, `done` is not
// called.
void SenderPairing::waitForPairingService(std::string peerID, Instant deadline,
                                          std::function<void(std::optional<ConnectionEndpoint>)> done) {
    if (auto endpoint = deps_.pairingService ? deps_.pairingService(peerID) : std::nullopt) return done(endpoint);
    std::weak_ptr<SenderPairing> weak = weak_from_this();
    deps_.main->schedule(kServiceLookInterval, [weak, peerID, deadline, done] {
        auto self = weak.lock();
        if (!self) return;
        if (self->deps_.main->now() >= deadline) return done(std::nullopt);
        self->waitForPairingService(peerID, deadline, done);
    });
}

PairingFlowInputs SenderPairing::flowInputs(std::shared_ptr<PairingConnection> connection, std::string installID) const {
    PairingFlowInputs inputs;
    inputs.connection = std::move(connection);
    inputs.localDeviceID = std::move(installID);
    inputs.localDisplayName = deps_.displayName ? deps_.displayName() : std::string();
    inputs.prompt = deps_.prompt;
    inputs.mainActor = deps_.main;
    inputs.queue = deps_.main;
    inputs.token = newInstallationID();
    inputs.trustStore = deps_.trust;
    return inputs;
}

void SenderPairing::runExplicitPairing(BrowseResult result, std::string peerID, std::string installID) {
    std::weak_ptr<SenderPairing> weak = weak_from_this();
    // The wait is measured from when the task runs, not from the user's action.
    const Instant deadline = deps_.main->now() + kServiceWait;
    waitForPairingService(peerID, deadline, [weak, result, peerID, installID](std::optional<ConnectionEndpoint> endpoint) {
        auto self = weak.lock();
        if (!self) return;
        if (!endpoint) {
            log("pair unavailable: no _ferrowinkle-pair._tcp result matched id=" + peerID);
            self->setPairingMessage("Pairing unavailable \u2014 pairing service was not found");
            self->finishPairing(peerID, false);
            return;
        }
        auto connection = self->deps_.dial(*endpoint);
        PairingInitiatorInputs inputs;
        // Assigns just the base part that both roles share; the initiator's own field is set
        // afterwards.
        static_cast<PairingFlowInputs&>(inputs) = self->flowInputs(connection, installID);
        inputs.expectedPeerID = peerID;
        // `self` is held strongly here, so this object lives at least as long as the flow keeps
        // the callback.
        pairAsInitiator(std::move(inputs), [self, result, peerID, connection](PairingOutcome<PendingPairing> outcome) {
            connection->cancel();
            if (outcome.ok()) {
                self->finishPairing(outcome->peerID, true);
                self->setPairingMessage("Paired with " + outcome->peerName);
                self->deps_.controller->startExplicitSession(WifiTarget{result}, SessionRole::sender, false);
                return;
            }
            // A confirmation is still waiting for the user, so the failure of this attempt must
            // not replace the status line or end the active pairing.
            if (self->deps_.prompt->pending()) {
                log("pairDebug: duplicate initiator ended without disturbing pending confirmation");
                return;
            }
            self->finishPairing(peerID, false);
            self->setPairingMessage(failureText(outcome.error()));
        });
    });
}

void SenderPairing::acceptPairingConnection(std::shared_ptr<PairingConnection> connection,
                                            const PairingListenerHandle* acceptedBy, std::string installID) {
    std::weak_ptr<SenderPairing> weak = weak_from_this();
    deps_.main->post([weak, connection, acceptedBy, installID] {
        auto self = weak.lock();
        if (!self) return connection->cancel();
        // The listener may have been stopped or replaced between accepting and this task.
        // `acceptedBy` is compared and never dereferenced, so it may refer to a listener that no
        // longer exists.
        if (acceptedBy != self->deps_.controller->pairingListener().get()) return connection->cancel();
        auto current = self->localInstallID();
        // A connection accepted under an earlier installation identifier is dropped, so a pairing
        // is not answered with an identity other than the one the listener was started with.
        if (!current || *current != installID) return connection->cancel();
        self->respond(connection, *current);
    });
}

void SenderPairing::respond(std::shared_ptr<PairingConnection> connection, std::string installID) {
    PairingResponderInputs inputs;
    static_cast<PairingFlowInputs&>(inputs) = flowInputs(connection, std::move(installID));
    inputs.throttle = deps_.throttle;
    inputs.slots = deps_.preAuthSlots;
    std::weak_ptr<SenderPairing> weak = weak_from_this();
    pairAsResponder(std::move(inputs), [weak, connection](PairingOutcome<PendingPairing> outcome) {
        // Cancelled before the weak pointer is checked, so the connection is closed even when this
        // object is gone.
        connection->cancel();
        auto self = weak.lock();
        if (!self) return;
        if (outcome.ok()) {
            self->finishPairing(outcome->peerID, true);
            self->setPairingMessage("Paired with " + outcome->peerName);
            SenderController& controller = *self->deps_.controller;
            // The pairing connection carries no browse result, so the peer is looked up by its TXT
            // id and the first match is used. Without a match the pairing still stands, but no
            // session starts.
            for (const auto& found : controller.discovered()) {
                if (found.txtValue("id") != outcome->peerID) continue;
                controller.startExplicitSession(WifiTarget{found}, SessionRole::sender, false);
                break;
            }
            return;
        }
        if (self->deps_.prompt->pending()) {
            log("pairDebug: duplicate responder ended without disturbing pending confirmation");
            return;
        }
        // A failed outcome holds no peer ID to finish by, so every active pairing is ended as
        // failed.
        self->finishAllPairings(false);
        self->setPairingMessage(failureText(outcome.error()));
    });
}

// Reached for initiated and answered pairings alike, since flowInputs gives both the same prompt.
// The panel hook is optional.
void SenderPairing::onPairingPending(const PendingPairing& pending) {
    log("pairDebug: onPending peerID=" + pending.peerID);
    log("pairDebug: presenting classification=" + std::string(pairingClassificationName(pending.classification)));
    if (deps_.showPairingPanel) deps_.showPairingPanel();
    log("pairDebug: pairingPanelPresented");
}

}  // namespace velkora
