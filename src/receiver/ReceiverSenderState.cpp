/*
 * Keeps the sender's latest word in one struct and turns certain transitions into counter steps.
 * Plain reports overwrite their field, while the control reset counter steps on a change of state,
 * so a repeated report does not move it twice.
 */
#include "receiver/ReceiverSenderState.h"

namespace velkora {

void ReceiverSenderState::applyDisplayState(bool paused) {
    // Needs the old value, so it precedes the assignment: reports of false, true, true step the
    // counter once.
    if (!fields_.displayPaused && paused) ++fields_.controlResetGeneration;
    fields_.displayPaused = paused;
}

void ReceiverSenderState::applyDisplayModeConfirmed() {
    fields_.mirrorUnavailable = false;
    fields_.mirrorRejectedWhileExtending = false;
}

void ReceiverSenderState::applyMirrorUnavailable(bool extendConfirmed) {
    // Neither branch clears the other flag; both stay until a mode is confirmed or the session
    // disconnects.
    if (extendConfirmed) fields_.mirrorRejectedWhileExtending = true;
    else fields_.mirrorUnavailable = true;
}

void ReceiverSenderState::applyStreamingPriority(const std::string& priority) { fields_.streamingPriority = priority; }

void ReceiverSenderState::applyAudioState(bool enabled) { fields_.audioEnabled = enabled; }

void ReceiverSenderState::applyStreamCodec(const std::string& codec) { fields_.activeStreamCodec = codec; }

void ReceiverSenderState::applyAllowInputState(SessionInputWireState state) { fields_.allowInput = state; }

void ReceiverSenderState::noteInputReset() { ++fields_.inputResetGeneration; }

void ReceiverSenderState::applySessionPhase(ReceiverSessionPhase previous, ReceiverSessionPhase current) {
    if (previous == ReceiverSessionPhase::connected && current != ReceiverSessionPhase::connected)
        ++fields_.controlResetGeneration;
}

void ReceiverSenderState::clearForDisconnect() {
    fields_.mirrorUnavailable = false;
    fields_.mirrorRejectedWhileExtending = false;
    fields_.allowInput = SessionInputWireState::off;
    // Written directly, as unpausing never steps the counter; the next pause counts as a new one.
    fields_.displayPaused = false;
}

}  // namespace velkora
