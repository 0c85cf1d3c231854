// The pipeline actor's session phases, losses, the quick reconnect run with its knocks, manual connect
// requests, and the hand-over to remote recovery.
#include <charconv>
#include <cmath>

#include "foundation/Log.h"
#include "receiver/session/ReceiverPipelineActor.h"
#include "receiver/session/ReceiverPublished.h"

namespace velkora {
namespace {

// Gives the shortest decimal form, with ".0" added to whole numbers: 0.5 gives "0.5" and 8 gives
// "8.0". std::to_chars writes no terminating zero, so the text is cut at the end pointer it
// returns.
std::string secondsText(double seconds) {
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

// Applies a mutation that returns whether the phase changed. The snapshot is published either way,
// because a mutation can alter other fields while the phase stays; the log line and the timer
// follow a phase change only. Entering reconnecting runs scheduleReconnect before this returns, so
// whatever the first attempt reads must be in place before the call.
void ReceiverPipelineActor::setSessionState(const std::function<bool(ReceiverSessionState&)>& mutation) {
    const auto before = state_.phase;
    const bool changed = mutation(state_);
    if (ui_.publishSessionSnapshot) ui_.publishSessionSnapshot(state_);
    if (!changed) return;
    log("sessionState: " + std::string(phaseName(before)) + " -> " + std::string(phaseName(state_.phase)) +
        " reason=" + (state_.lossReason ? std::string(lossReasonName(*state_.lossReason)) : std::string("none")));
    if (state_.phase == ReceiverSessionPhase::reconnecting)
        scheduleReconnect();
    else
        cancelReconnectTimer();
}

void ReceiverPipelineActor::cancelReconnectTimer() {
    // The member is emptied before the cancel, so a repeated call finds nothing left to cancel.
    if (auto timer = std::exchange(reconnectTimer_, nullptr)) timer->cancel();
}

void ReceiverPipelineActor::setDisplayPaused(bool paused) {
    setSessionState([paused](ReceiverSessionState& state) { return state.setDisplayPaused(paused); });
}

void ReceiverPipelineActor::cancelAutomaticRetry() {
    setSessionState([](ReceiverSessionState& state) { return state.cancelAutomaticRetry(); });
}

// Takes in both outcomes of a connection: authenticated, or lost for `reason`, which is not read
// when authenticated. A loss clears the transport under the old generation, settles the final
// reason, decides which peer recovery may ask for, and then lets recordLoss choose the next phase.
void ReceiverPipelineActor::reportSessionEvent(bool authenticated, ReceiverSessionLossReason reason) {
    // Taken before the callbacks below run, so the peer hint kept for recovery is the one held
    // when the event arrived.
    const ReconnectSnapshot before = reconnect_->get();
    if (ui_.applyConnectedUIMirror) ui_.applyConnectedUIMirror(authenticated);
    if (authenticated) {
        recoveryPeerID_.reset();
        recovery_->stop("connected");
        reconnect_->with([](ReconnectSnapshot& snapshot) { snapshot.peerIsIncompatible = false; });
        setSessionState([](ReceiverSessionState& state) { return state.markConnected(); });
        log("reconnectDebug: authenticated generation=" + std::to_string(state_.generation));
        if (ui_.setStatusConnected) ui_.setStatusConnected();
        return;
    }
    // recordLoss advances the generation further down, so the number of the connection that ended
    // is kept for clearing its send targets.
    const int64_t oldGeneration = state_.generation;
    sendTargets_->clear(oldGeneration);
    if (host_.clearTransport) host_.clearTransport();
    // An incompatible peer may show up merely as a lost transport. Changing the reason makes
    // recordLoss choose unrecoverable, where a plain transport loss could start a reconnect run
    // against a peer that cannot work with this receiver.
    if (reason == ReceiverSessionLossReason::transportLost && reconnect_->get().peerIsIncompatible)
        reason = ReceiverSessionLossReason::protocolIncompatible;
    log("reconnectDebug: lost reason=" + std::string(lossReasonName(reason)) +
        " oldGeneration=" + std::to_string(oldGeneration));
    bool stale = false;
    if (reason == ReceiverSessionLossReason::explicitDisconnect) {
        log("connectDebug: localExplicitDisconnect generation=" + std::to_string(oldGeneration));
        recoveryPeerID_.reset();
        recovery_->stop("disconnected here");
    } else if (reason == ReceiverSessionLossReason::transportLost && endedByPeerOrUser(state_.lossReason) &&
               (state_.phase == ReceiverSessionPhase::disconnected ||
                state_.phase == ReceiverSessionPhase::peerDisconnected)) {
        // The socket's end can arrive after the goodbye that caused it. recordLoss refuses the
        // same combination, so the phase and the first reason stand; here the recovery peer is
        // also left alone and the waiting sender is not reviewed.
        log("connectDebug: ignored stale transportLost after explicit disconnect generation=" +
            std::to_string(oldGeneration));
        stale = true;
    } else {
        recoveryPeerID_ = before.authenticatedPeerIDHint;
    }
    // Needed for the status text, since recordLoss overwrites the phase. With no run starting, a
    // transport loss from connected or paused shows "Connection lost", while one from connecting
    // goes back to the waiting text.
    const auto phaseBefore = state_.phase;
    const bool allows = reconnect_->get().autoReconnectPreferenceEnabled;
    setSessionState([reason, allows](ReceiverSessionState& state) { return state.recordLoss(reason, allows); });
    if (state_.phase != ReceiverSessionPhase::reconnecting && ui_.setStatus) {
        if (reason == ReceiverSessionLossReason::peerClosed)
            ui_.setStatus("Computer Disconnected");
        else if (reason == ReceiverSessionLossReason::explicitDisconnect ||
                 (phaseBefore != ReceiverSessionPhase::connected && phaseBefore != ReceiverSessionPhase::paused))
            ui_.setStatus(kReceiverWaitingStatus);
        else
            ui_.setStatus("Connection lost");
    }
    if (!stale) reviewWaitingSenderAfterLoss(reason);
}

// Ends the current connection, if there is one, and reports the loss. `closed` runs at once when
// there is no connection, so a caller waiting on it is not left hanging.
void ReceiverPipelineActor::dropConnection(ReceiverSessionLossReason reason, const Link& announcedOn,
                                           std::function<void()> closed) {
    // Only the link that carried the goodbye is closed gracefully, which lets the queued message
    // leave first. Another link, or none announced, is closed without a code.
    if (connection_) {
        if (announcedOn && announcedOn == connection_)
            connection_->closeGracefully();
        else
            connection_->close(std::nullopt);
        if (closed) connection_->whenClosed(std::move(closed));
    } else if (closed) {
        closed();
    }
    // Released before the loss is reported, so code reached from the report sees no connection;
    // startRemoteRecovery, for one, refuses to start while one is held.
    connection_.reset();
    // Cancelled here as well because setSessionState leaves the timer alone when the phase does
    // not change.
    cancelReconnectTimer();
    reportSessionEvent(false, reason);
}

// Recording a loss advances the generation, so a connection's end counts only once: after the loss
// of generation 4 has moved the state to 5, another end reported for 4 is just logged.
void ReceiverPipelineActor::connectionEnded(int64_t generation) {
    if (generation == state_.generation) return reportSessionEvent(false, ReceiverSessionLossReason::transportLost);
    log("reconnectDebug: ignored the end of a replaced connection generation=" + std::to_string(generation) +
        " current=" + std::to_string(state_.generation));
}

// ---- the quick reconnect run --------------------------------------------------------------------------

void ReceiverPipelineActor::scheduleReconnect() {
    // Runs one attempt of the quick run and arms the timer for the next. setSessionState calls it
    // on entering reconnecting, and afterwards the timer does, until an attempt is refused or the
    // phase changes.
    cancelReconnectTimer();
    if (state_.phase != ReceiverSessionPhase::reconnecting) return;
    // Computed before beginReconnectAttempt raises the counter, so it is the wait after this
    // attempt: 0.5, 1, 2, 4 and then at most 8 seconds for counters 0, 1, 2, 3 and 4 upward.
    const double delay = std::min(8.0, 0.5 * std::pow(2.0, double(state_.reconnectAttempt)));
    const auto attempt = state_.beginReconnectAttempt();
    const int64_t generation = state_.generation;
    if (attempt.exhausted) {
        // Moves the phase to reconnectFailed but keeps the loss reason, which startRemoteRecovery
        // checks next.
        cancelAutomaticRetry();
        log("reconnectDebug: retryExhausted generation=" + std::to_string(generation));
        if (ui_.setStatus) ui_.setStatus("Connection lost");
        return startRemoteRecovery();
    }
    // beginReconnectAttempt changed the state directly, so it is published by hand. Reporting it
    // through setSessionState as a change would call this method again.
    if (ui_.publishSessionSnapshot) ui_.publishSessionSnapshot(state_);
    const std::string n = std::to_string(attempt.number);
    log("reconnect attempt " + n + "/" + std::to_string(ReceiverSessionState::kMaxQuickAttempts) +
        " generation=" + std::to_string(generation) + " in " + secondsText(delay) + "s");
    log("reconnectDebug: attemptStarted generation=" + std::to_string(generation) + " attempt=" + n +
        " delay=" + secondsText(delay));
    if (ui_.setStatus) ui_.setStatus("Reconnecting…");
    if (host_.ensureTLSListening) host_.ensureTLSListening();
    // The local-route grace is measured from the start of the run. Later attempts of the same
    // generation keep the first time; otherwise each one would restart the wait.
    if (attempt.number == 1 || !knockRunStart_ || knockRunStart_->generation != generation)
        knockRunStart_ = KnockRunStart{generation, uptimeMs()};
    sendReconnectKnock(generation);
    reconnectTimer_ = after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(delay)),
                            [generation](ReceiverPipelineActor& self) {
                                // A timer left from an older generation must not advance the
                                // current run.
                                if (generation != self.state_.generation) return;
                                // Must be cleared first: beginReconnectAttempt reports an attempt
                                // still in flight as exhausted, which would end the run early.
                                self.state_.reconnectAttemptInFlight = false;
                                self.scheduleReconnect();
                            });
    log("reconnectDebug: retryScheduled generation=" + std::to_string(generation) + " in " + secondsText(delay) + "s");
}

// Asks the sender to connect, or holds the request back while the sender is visible locally and
// the grace has time left. The peer is the one of a manual connect, else the last authenticated
// hint, else the one kept for recovery; without any, nothing is sent.
void ReceiverPipelineActor::sendReconnectKnock(int64_t generation) {
    const auto snapshot = reconnect_->get();
    auto peer = snapshot.manualConnectPeerID ? snapshot.manualConnectPeerID
                : snapshot.authenticatedPeerIDHint ? snapshot.authenticatedPeerIDHint
                                                   : recoveryPeerID_;
    if (!peer) return;
    const int64_t elapsed = knockRunStart_ ? uptimeMs() - knockRunStart_->atMs : 0;
    if (host_.senderVisibleLocally && host_.senderVisibleLocally(*peer)) {
        // What remains of the grace: 500 ms into the run, it is half a second shorter. A negative
        // elapsed time counts as zero.
        const double wait = elapsed < 0 ? kLocalRouteGraceSeconds : kLocalRouteGraceSeconds - double(elapsed) / 1000.0;
        if (wait > 0) {
            // A knock already held for this run keeps its timer, so repeated attempts do not push
            // it back. One held for another generation is replaced.
            if (deferredKnock_ && deferredKnock_->generation == generation) return;
            if (deferredKnock_ && deferredKnock_->timer) deferredKnock_->timer->cancel();
            deferredKnock_.reset();
            log("routeDebug: Mac peer=" + *peer + " visible locally — Remote knock waits " + secondsText(wait) +
                "s for the local route");
            auto timer = after(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(wait)),
                               [generation](ReceiverPipelineActor& self) { self.deferredKnockDue(generation); });
            deferredKnock_ = DeferredKnock{generation, std::move(timer)};
            return;
        }
    }
    // This knock goes out now, so a held one is dropped to avoid a second request.
    if (deferredKnock_ && deferredKnock_->timer) deferredKnock_->timer->cancel();
    deferredKnock_.reset();
    const auto intent = knockIntent(*peer, snapshot.manualConnectRequest);
    log("reconnectDebug: knock peer=" + *peer + " intent=" +
        std::string(rawValue(intent)));
    if (host_.requestRemoteConnect) host_.requestRemoteConnect(*peer, intent);
}

void ReceiverPipelineActor::deferredKnockDue(int64_t generation) {
    if (!deferredKnock_ || deferredKnock_->generation != generation) return;
    // Cleared before trying again: if a little of the grace is still left, sendReconnectKnock can
    // hold the knock anew, where a leftover entry would make it return without a timer.
    deferredKnock_.reset();
    if (state_.phase == ReceiverSessionPhase::reconnecting && generation == state_.generation)
        return sendReconnectKnock(generation);
    log("routeDebug: held-back Remote knock dropped — the run ended or a session was adopted");
}

// Manual only while the recorded run belongs to the current generation, the request is still the
// same one and unexpired, and it names this peer or none. Otherwise the knock counts as automatic.
SessionInvitationIntent ReceiverPipelineActor::knockIntent(const std::string& peer,
                                                       const std::optional<ManualConnectRequest>& request) const {
    if (!manualRun_ || manualRun_->generation != state_.generation) return SessionInvitationIntent::automatic;
    if (!request || request->id != manualRun_->requestID) return SessionInvitationIntent::automatic;
    if (std::chrono::system_clock::now() >= request->until) return SessionInvitationIntent::automatic;
    if (request->peerID && *request->peerID != peer) return SessionInvitationIntent::automatic;
    return SessionInvitationIntent::manual;
}

void ReceiverPipelineActor::beginManualConnect(const std::string& requestID) {
    const auto snapshot = reconnect_->get();
    if (!snapshot.manualConnectRequest || snapshot.manualConnectRequest->id != requestID) {
        log("connectDebug: manual connect request withdrawn before it started");
        return;
    }
    recovery_->stop("a Connect request starts over");
    // The run's first attempt knocks with this request's intent, so the run is recorded before the
    // phase change starts it.
    const bool restarts = state_.phase == ReceiverSessionPhase::disconnected ||
                          state_.phase == ReceiverSessionPhase::reconnectFailed ||
                          state_.phase == ReceiverSessionPhase::peerDisconnected;
    // restartReconnect accepts these same three phases and advances the generation by one, so at
    // generation 7 the run is recorded for 8. Keep both lists in step, or knockIntent will not
    // match the run.
    if (restarts) {
        manualRun_ = ManualRun{requestID, state_.generation + 1, true};
        setSessionState([](ReceiverSessionState& state) { return state.restartReconnect(); });
        return;
    }
    if (state_.phase != ReceiverSessionPhase::reconnecting) return;
    // The request joins a run already under way, and later knocks use its intent. The run counts
    // as started by hand only if an earlier manual request started it, which decides whether
    // withdrawing this request ends it.
    const bool startedRun = manualRun_ && manualRun_->generation == state_.generation && manualRun_->startedRun;
    manualRun_ = ManualRun{requestID, state_.generation, startedRun};
}

void ReceiverPipelineActor::endManualConnect(const std::string& requestID) {
    if (!manualRun_ || manualRun_->requestID != requestID) return;
    const auto run = *manualRun_;
    manualRun_.reset();
    // A run that began by itself goes on after the request is withdrawn; only one started by hand,
    // still current and still reconnecting, is ended.
    if (run.startedRun && run.generation == state_.generation && state_.phase == ReceiverSessionPhase::reconnecting) {
        log("connectDebug: manual connect request withdrawn — ending its recovery run generation=" +
            std::to_string(state_.generation));
        reportSessionEvent(false, ReceiverSessionLossReason::explicitDisconnect);
    }
}

void ReceiverPipelineActor::automaticReconnectSwitchedOff() {
    if (state_.phase != ReceiverSessionPhase::reconnecting) return;
    log("reconnectPolicy: automaticRetry cancelled reason=disabled");
    cancelAutomaticRetry();
    if (ui_.setStatus) ui_.setStatus("Connection lost");
}

// Asks for the previous session's sender again, only from a disconnected state with no connection
// and no recovery active. The preference and the peer's eligibility are checked before the peer is
// recorded.
void ReceiverPipelineActor::recoverLastSession(const std::string& peer) {
    if (connection_ || recovery_->active() || state_.phase != ReceiverSessionPhase::disconnected) return;
    if (!reconnect_->get().autoReconnectPreferenceEnabled) {
        log("remoteRecovery: not asking peer=" + peer + " again at the start — automatic reconnect is off");
        return;
    }
    if (!recovery_->eligible(peer)) {
        log("remoteRecovery: not asking peer=" + peer + " again at the start — no address to knock on");
        return;
    }
    recoveryPeerID_ = peer;
    recovery_->start(peer, "at the start: its session was streaming when this program last stopped");
}

// Follows an exhausted quick run. It needs a known, eligible peer, the automatic reconnect
// preference and a transport or listener loss. A manual run qualifies too, because
// restartReconnect sets transportLost as its reason.
void ReceiverPipelineActor::startRemoteRecovery() {
    const auto snapshot = reconnect_->get();
    if (recovery_->active()) return;
    auto peer = snapshot.authenticatedPeerIDHint ? snapshot.authenticatedPeerIDHint : recoveryPeerID_;
    if (!peer) return;
    const bool eligible = recovery_->eligible(*peer);
    const bool transportLoss = state_.lossReason == ReceiverSessionLossReason::transportLost ||
                               state_.lossReason == ReceiverSessionLossReason::listenerFailed;
    if (connection_ || !transportLoss || !snapshot.autoReconnectPreferenceEnabled || !eligible) return;
    recovery_->start(*peer);
}

}  // namespace velkora
