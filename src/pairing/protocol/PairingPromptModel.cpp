/*
 * Holds one pairing question for the owner and turns it into a single yes or no for the flow that
 * asked. request() stores the decision callback and starts the timer; answer() may go through
 * owner authentication; the ways a question ends, from timeout to peer abort, meet in resolve(),
 * which hands the callback its value. A token in owner_ ties the state to one attempt from
 * request() until attemptEnded(), so notices from other attempts leave the prompt alone. Methods
 * that alter published state finish with changed(), which runs the observers synchronously, so a
 * caller must expect re-entry.
 */
#include "pairing/protocol/PairingPromptModel.h"

#include "foundation/Log.h"
#include "pairing/protocol/PairingDisplayName.h"

namespace velkora {
namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

// Uses new because make_shared cannot reach the private constructor. Being held by a shared_ptr
// from the start is what makes weak_from_this() work; without it the timeout and the
// authentication answer would find no model and do nothing.
std::shared_ptr<PairingPromptModel> PairingPromptModel::make(Scheduler& mainActor, Duration timeout) {
    return std::shared_ptr<PairingPromptModel>(new PairingPromptModel(mainActor, timeout));
}

PairingPromptModel::PairingPromptModel(Scheduler& mainActor, Duration timeout)
    : mainActor_(mainActor), timeout_(timeout) {}

// Only the waiting flow hears of the end here: observers, onAccepted and the cancel handlers are
// not called. Late timer and authentication callbacks hold weak pointers and find nothing to lock.
PairingPromptModel::~PairingPromptModel() {
    if (timeoutTimer_) timeoutTimer_->cancel();
    if (isAuthenticating_ && ownerAuthenticator) ownerAuthenticator->cancel();
    // A flow waiting for the owner's answer is never left waiting: a prompt that goes away declines.
    if (auto decision = std::move(decision_)) {
        decision_ = nullptr;
        log("pairDebug: confirmationResolved value=false reason=programmaticCancel");
        decision(false);
    }
}

// An open question outranks an earlier acceptance, so pending_ is tested first. isCommitting_
// shows only while confirmedLocally_ is set; markCommitting() alone leaves the phase at none.
PairingPromptModel::Phase PairingPromptModel::phase() const {
    if (pending_ && isAuthenticating_) return Phase::authenticating;
    if (pending_) return Phase::awaitingConfirmation;
    if (!confirmedLocally_) return Phase::none;
    if (isCommitting_) return Phase::committing;
    return Phase::waitingForPeer;
}

// The observer is not called on registration, so a caller reads the current state itself. Ids
// count up from 1 and are not reused after unobserve().
PairingPromptModel::ObserverID PairingPromptModel::observe(std::function<void()> observer) {
    observers_.emplace_back(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void PairingPromptModel::unobserve(ObserverID id) {
    std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void PairingPromptModel::changed() {
    // Since the loop walks a copy, an observer removed during a round is still called in that
    // round, and one added waits for the next change.
    auto observers = observers_;  // an observer may add or remove observers
    for (auto& [id, observer] : observers) observer();
}

// A refused request gets done(false) at once and leaves the current prompt untouched. Ownership
// outlasts the answer: while attempt A waits for its peer, a request from B is refused as
// notOwner, until attemptEnded(A) clears owner_.
void PairingPromptModel::request(PendingPairing pairing, std::optional<PairingToken> token,
                                 std::function<void(bool)> done) {
    if (token && (abortedTokens_.count(*token) || (owner_ && *owner_ != *token))) {
        log("pairDebug: confirmationResolved value=false reason=notOwner peerID=" + pairing.peerID);
        done(false);
        return;
    }
    if (decision_) {
        log("pairDebug: confirmationResolved value=false reason=duplicateRequest peerID=" + pairing.peerID);
        done(false);
        return;
    }
    decision_ = std::move(done);
    if (token) owner_ = token;
    confirmedLocally_.reset();
    grantRefused_ = false;
    pending_ = std::move(pairing);
    status_.reset();
    // The weak pointer keeps a running timer from holding the model alive for the whole timeout.
    std::weak_ptr<PairingPromptModel> weak = weak_from_this();
    timeoutTimer_ = mainActor_.schedule(timeout_, [weak] {
        if (auto self = weak.lock()) self->resolve(false, "timeout");
    });
    if (onPending) onPending(*pending_);
    changed();
}

// The state is settled before any callback runs, so a callback that calls resolve() again finds no
// decision and is ignored. That makes the first of several competing endings win, for example a
// timeout just before the owner's click.
void PairingPromptModel::resolve(bool value, const std::string& reason) {
    if (!decision_) {
        log(std::string("pairDebug: confirmationResolveIgnored value=") + boolText(value) + " reason=" + reason +
            " noPendingDecision=true");
        return;
    }
    if (isAuthenticating_ && ownerAuthenticator) ownerAuthenticator->cancel();
    // Outdates the authentication in progress: its answer carries the old number, and
    // authenticationAnswered() drops it.
    ++authGeneration_;
    isAuthenticating_ = false;
    if (timeoutTimer_) timeoutTimer_->cancel();
    timeoutTimer_.reset();
    // A moved-from std::function has an unspecified state, so decision_ is cleared explicitly; the
    // tests of decision_ elsewhere rely on it being empty.
    auto decision = std::move(decision_);
    decision_ = nullptr;
    std::optional<PendingPairing> accepted = value ? pending_ : std::nullopt;
    confirmedLocally_ = accepted;
    grantRefused_ = false;
    pending_.reset();
    log(std::string("pairDebug: confirmationResolved value=") + boolText(value) + " reason=" + reason);
    // onAccepted runs before the flow gets its answer, so its listener knows of the acceptance
    // before the flow can go on.
    if (accepted && onAccepted) onAccepted(*accepted);
    decision(value);
    changed();
}

void PairingPromptModel::clearOutcome() {
    if (!confirmedLocally_ && !status_) return;
    confirmedLocally_.reset();
    status_.reset();
    changed();
}

// Rejecting needs no authentication. Accepting skips it in one case: a re-pair with the same key,
// an unchanged remote endpoint, and a pin for that peer equal to the offered key. If the lookup is
// not installed or finds another key, the owner must authenticate.
void PairingPromptModel::answer(bool accept) {
    if (!accept) {
        resolve(false, "userReject");
        return;
    }
    if (!decision_ || !pending_) {
        log("pairDebug: confirmationResolveIgnored value=true noPendingDecision=true");
        return;
    }
    const PendingPairing& pairing = *pending_;
    if (pairing.classification == PairingClassification::rePairSameKey && !pairing.changesRemoteEndpoint &&
        trustPinLookup) {
        auto pinned = trustPinLookup(pairing.peerID);
        if (pinned && *pinned == pairing.peerSPKI) {
            resolve(true, "userAccept");
            return;
        }
    }
    if (!ownerAuthenticator) {
        log("pairDebug: ownerAuth required but no authenticator installed \u2014 failing closed");
        ownerAuthNotGranted(owner_, PairingError::ownerAuthenticationFailed);
        return;
    }
    // A second click on accept while authentication runs must not start another one.
    if (isAuthenticating_) return;
    isAuthenticating_ = true;
    int generation = ++authGeneration_;
    auto owner = owner_;
    // Observers run by changed() below may resolve the prompt and reset pending_, which would
    // leave `pairing` dangling. What the authentication needs is therefore copied or computed
    // first.
    std::string peerID = pairing.peerID;
    bool updatesAddress =
        pairing.classification == PairingClassification::rePairSameKey && pairing.changesRemoteEndpoint;
    std::string reason = ownerAuthenticationReason(pairing.peerName, updatesAddress);
    auto authenticator = ownerAuthenticator;
    changed();

    std::weak_ptr<PairingPromptModel> weak = weak_from_this();
    Scheduler* mainActor = &mainActor_;
    authenticator->authenticate(reason, [weak, mainActor, generation, owner, peerID](OwnerAuthenticationResult result) {
        // The answer may come from any thread; the model is touched only on the main actor.
        mainActor->post([weak, result, generation, owner, peerID] {
            if (auto self = weak.lock()) self->authenticationAnswered(result, generation, owner, peerID);
        });
    });
}

// An answer counts only if generation, owner and peer still match the open question. If the prompt
// timed out and a new request took its place, the old grant carries an outdated generation and
// cannot accept the new pairing.
void PairingPromptModel::authenticationAnswered(OwnerAuthenticationResult result, int generation,
                                                std::optional<PairingToken> owner, const std::string& peerID) {
    if (generation != authGeneration_ || !decision_ || owner_ != owner || !pending_ || pending_->peerID != peerID) {
        log("pairDebug: ownerAuth result ignored (stale attempt)");
        return;
    }
    // Cleared before resolve(), which would otherwise cancel an authenticator that has already
    // answered.
    isAuthenticating_ = false;
    switch (result) {
    case OwnerAuthenticationResult::granted: resolve(true, "userAccept+ownerAuth"); break;
    case OwnerAuthenticationResult::cancelled: ownerAuthNotGranted(owner, PairingError::cancelledLocally); break;
    case OwnerAuthenticationResult::failed: ownerAuthNotGranted(owner, PairingError::ownerAuthenticationFailed); break;
    }
}

// The error is recorded before the cancel handler and the decision callback run, so that
// takeOutcomeError() already finds it when the flow learns of the refusal. Without a token there
// is nothing to file it under, and the flow just gets false.
void PairingPromptModel::ownerAuthNotGranted(std::optional<PairingToken> token, PairingError error) {
    log("pairDebug: ownerAuth not granted (" + std::string(pairingErrorName(error)) + ") \u2014 aborting attempt");
    if (token) {
        outcomeErrors_[*token] = error;
        runCancelHandler(*token);
    }
    resolve(false, "ownerAuthNotGranted");
}

void PairingPromptModel::cancelWaitingForPeer() {
    if (!owner_ || !confirmedLocally_ || isCommitting_) return;
    // The handler has the last word, since the attempt may have committed before markCommitting()
    // arrived here. Ownership stays until attemptEnded().
    if (runCancelHandler(*owner_)) {
        confirmedLocally_.reset();
        log("pairDebug: waitingForPeer cancelled by user");
        changed();
    } else {
        log("pairDebug: waitingForPeer cancel too late (committed)");
    }
}

void PairingPromptModel::cancelProgrammatically(const PairingToken& token) {
    if (!ownedBy(token)) return;
    resolve(false, "programmaticCancel");
    confirmedLocally_.reset();
    status_.reset();
    changed();
}

void PairingPromptModel::peerAborted(const PairingToken& token) {
    // Remembered even when the token owns nothing yet: an abort may arrive before the attempt's
    // request(), which is then refused instead of being shown.
    abortedTokens_.insert(token);
    if (!ownedBy(token)) return;
    resolve(false, "peerAbort");
    confirmedLocally_.reset();
    status_.reset();
    changed();
}

// Acts only on an unanswered question. An attempt the owner has already accepted keeps its state
// when its connection ends.
void PairingPromptModel::connectionEnded(const PairingToken& token) {
    if (!ownedBy(token) || !decision_) return;
    log("pairDebug: pairing connection ended \u2014 prompt withdrawn");
    resolve(false, "connectionEnded");
    confirmedLocally_.reset();
    status_.reset();
    changed();
}

void PairingPromptModel::markCommitting(const PairingToken& token) {
    if (!ownedBy(token)) return;
    isCommitting_ = true;
    changed();
}

// Erases what is kept per token even for an attempt that never owned the prompt. An outcome error
// not taken by now is lost, so takeOutcomeError() must come first.
void PairingPromptModel::attemptEnded(const PairingToken& token) {
    cancelHandlers_.erase(token);
    abortedTokens_.erase(token);
    outcomeErrors_.erase(token);
    if (!ownedBy(token)) return;
    if (decision_) resolve(false, "attemptEnded");
    owner_.reset();
    isCommitting_ = false;
    confirmedLocally_.reset();
    changed();
}

// An open question is not overwritten by a status line. With no question open, passing nullopt
// clears the previous status.
void PairingPromptModel::finish(std::optional<std::string> status) {
    if (decision_) {
        log("pairDebug: finishIgnored reason=confirmationStillPending");
        return;
    }
    pending_.reset();
    confirmedLocally_.reset();
    status_ = std::move(status);
    changed();
}

// Returns true once per question, at the first refused grant; request() and resolve() reset the
// flag. A caller can use the result to react a single time.
bool PairingPromptModel::noteRefusedGrant() {
    if (!decision_ || !pending_) return false;
    bool before = grantRefused_;
    grantRefused_ = true;
    if (!before) changed();
    return !before;
}

void PairingPromptModel::setCancelHandler(const PairingToken& token, std::function<bool()> handler) {
    cancelHandlers_[token] = std::move(handler);
}

// A token with no handler counts as cancelled, so cancelWaitingForPeer() can still clear the
// display.
bool PairingPromptModel::runCancelHandler(const PairingToken& token) {
    auto it = cancelHandlers_.find(token);
    if (it == cancelHandlers_.end()) return true;
    auto handler = it->second;  // the handler may replace or remove itself
    return handler();
}

std::optional<PairingError> PairingPromptModel::takeOutcomeError(const PairingToken& token) {
    auto it = outcomeErrors_.find(token);
    if (it == outcomeErrors_.end()) return std::nullopt;
    auto error = it->second;
    outcomeErrors_.erase(it);
    return error;
}

}  // namespace velkora
