/*
 * Holds the rules for moving between session phases, apart from timers and sockets. Mutations
 * change the fields in place and return whether the phase changed, which the pipeline actor uses
 * to decide on logging and its reconnect timer. Losses, restarts and new connections advance the
 * generation, so callbacks holding an older number can be told apart. beginReconnectAttempt
 * instead counts the attempts within one reconnecting phase.
 */
#include "receiver/session/ReceiverSessionState.h"

namespace velkora {

std::string_view phaseName(ReceiverSessionPhase phase) {
    switch (phase) {
        case ReceiverSessionPhase::disconnected: return "disconnected";
        case ReceiverSessionPhase::connecting: return "connecting";
        case ReceiverSessionPhase::connected: return "connected";
        case ReceiverSessionPhase::paused: return "paused";
        case ReceiverSessionPhase::reconnecting: return "reconnecting";
        case ReceiverSessionPhase::reconnectFailed: return "reconnectFailed";
        case ReceiverSessionPhase::unrecoverable: return "unrecoverable";
        case ReceiverSessionPhase::peerDisconnected: return "peerDisconnected";
    }
    // Reached only for a value outside the enum. The switch has no default, so a compiler can warn
    // when a new phase is not handled.
    return "disconnected";
}

std::string_view lossReasonName(ReceiverSessionLossReason reason) {
    switch (reason) {
        case ReceiverSessionLossReason::transportLost: return "transportLost";
        case ReceiverSessionLossReason::listenerFailed: return "listenerFailed";
        case ReceiverSessionLossReason::peerClosed: return "peerClosed";
        case ReceiverSessionLossReason::explicitDisconnect: return "explicitDisconnect";
        case ReceiverSessionLossReason::protocolIncompatible: return "protocolIncompatible";
    }
    return "transportLost";
}

std::string receiverStatusTitle(ReceiverSessionPhase phase) {
    switch (phase) {
        case ReceiverSessionPhase::paused: return "Display Paused";
        case ReceiverSessionPhase::reconnecting: return "Reconnecting…";
        case ReceiverSessionPhase::reconnectFailed: return "Connection Lost";
        case ReceiverSessionPhase::unrecoverable: return "Can't Connect";
        case ReceiverSessionPhase::peerDisconnected: return "Computer Disconnected";
        // Phases without a title of their own give an empty string.
        default: return {};
    }
}

bool endedByPeerOrUser(const std::optional<ReceiverSessionLossReason>& reason) {
    // An empty reason equals neither value, so a state without a loss gives false.
    return reason == ReceiverSessionLossReason::peerClosed || reason == ReceiverSessionLossReason::explicitDisconnect;
}

// Records why the session ended and picks the next phase. False does not mean nothing happened: an
// explicit disconnect while already disconnected still advances the generation and stores its
// reason.
bool ReceiverSessionState::recordLoss(ReceiverSessionLossReason reason, bool preferenceAllows) {
    using P = ReceiverSessionPhase;
    const P before = phase;
    const bool transport = reason == ReceiverSessionLossReason::transportLost ||
                           reason == ReceiverSessionLossReason::listenerFailed;
    if (transport) {
        // A further transport loss during or after a run changes nothing. Advancing the generation
        // here would make the run's pending timer look stale and stop it.
        if (phase == P::reconnecting || phase == P::reconnectFailed || phase == P::unrecoverable) return false;
        // After a goodbye, the socket's own end must not replace the reason or start a reconnect.
        if ((phase == P::disconnected || phase == P::peerDisconnected) && endedByPeerOrUser(lossReason)) return false;
    }
    ++generation;
    reconnectAttemptInFlight = false;
    switch (reason) {
        case ReceiverSessionLossReason::peerClosed:
            reconnectAttempt = 0;
            automaticReconnectEnabled = false;
            phase = P::peerDisconnected;
            break;
        case ReceiverSessionLossReason::explicitDisconnect:
            automaticReconnectEnabled = false;
            reconnectAttempt = 0;
            phase = P::disconnected;
            break;
        case ReceiverSessionLossReason::protocolIncompatible:
            phase = P::unrecoverable;
            break;
        case ReceiverSessionLossReason::transportLost:
        case ReceiverSessionLossReason::listenerFailed:
            // A run needs all three: retry not switched off by a goodbye, at least one earlier
            // successful connection, and the user's preference. A first connection that fails
            // therefore ends in disconnected.
            if (automaticReconnectEnabled && hasEverConnected && preferenceAllows) {
                reconnectAttempt = 0;
                phase = P::reconnecting;
            } else {
                phase = P::disconnected;
            }
            break;
    }
    lossReason = reason;
    return phase != before;
}

// Starts a run on request, without asking for an earlier connection or the preference. An
// unrecoverable session is refused, as is one connecting, live or already reconnecting.
bool ReceiverSessionState::restartReconnect() {
    using P = ReceiverSessionPhase;
    if (phase != P::disconnected && phase != P::reconnectFailed && phase != P::peerDisconnected) return false;
    phase = P::reconnecting;
    // A restart after a goodbye must not keep that reason, because startRemoteRecovery accepts
    // only transport and listener losses.
    lossReason = ReceiverSessionLossReason::transportLost;
    reconnectAttempt = 0;
    automaticReconnectEnabled = true;
    reconnectAttemptInFlight = false;
    ++generation;
    return true;
}

// A repeated call while connecting keeps the generation, so callbacks of that connection stay
// current.
bool ReceiverSessionState::enterConnecting() {
    if (phase == ReceiverSessionPhase::connecting) return false;
    phase = ReceiverSessionPhase::connecting;
    lossReason.reset();
    ++generation;
    reconnectAttemptInFlight = false;
    return true;
}

// The fields are reset even if the phase was already connected. Automatic retry, switched off by a
// goodbye, is on again, and the generation stays that of the connection.
bool ReceiverSessionState::markConnected() {
    const bool changed = phase != ReceiverSessionPhase::connected;
    phase = ReceiverSessionPhase::connected;
    lossReason.reset();
    reconnectAttempt = 0;
    reconnectAttemptInFlight = false;
    hasEverConnected = true;
    automaticReconnectEnabled = true;
    return changed;
}

bool ReceiverSessionState::setDisplayPaused(bool paused) {
    if (paused && phase == ReceiverSessionPhase::connected) {
        phase = ReceiverSessionPhase::paused;
        return true;
    }
    if (!paused && phase == ReceiverSessionPhase::paused) {
        phase = ReceiverSessionPhase::connected;
        return true;
    }
    return false;
}

// Generation and loss reason stay, so recovery can still see what ended the session.
bool ReceiverSessionState::cancelAutomaticRetry() {
    if (phase != ReceiverSessionPhase::reconnecting) return false;
    phase = ReceiverSessionPhase::reconnectFailed;
    reconnectAttemptInFlight = false;
    return true;
}

// Numbers attempts from 1 and marks one as in flight, which the caller clears before asking again.
// The result {0, true} covers every refusal, not just a used-up count: a wrong phase, retry
// switched off, or an attempt still in flight.
ReceiverSessionState::Attempt ReceiverSessionState::beginReconnectAttempt() {
    if (phase != ReceiverSessionPhase::reconnecting || !automaticReconnectEnabled || reconnectAttemptInFlight ||
        reconnectAttempt >= kMaxQuickAttempts)
        return {0, true};
    reconnectAttemptInFlight = true;
    ++reconnectAttempt;
    return {reconnectAttempt, false};
}

}  // namespace velkora
