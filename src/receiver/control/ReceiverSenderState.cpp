/*
 * Folds parsed sender reports and a few local events into one struct, which the rest of the
 * receiver reads through fields(). The methods only write fields; nothing is sent, scheduled or
 * notified here, so a caller finds changes by comparing the struct or its counters.
 */
#include "receiver/control/ReceiverSenderState.h"

namespace velkora {

void ReceiverSenderState::applyDisplayState(bool paused) {
    // Counts only the step from running to paused, so it must run before the assignment. Reports
    // of true, true, false, true move the counter by two.
    if (!fields_.displayPaused && paused) ++fields_.controlResetGeneration;
    fields_.displayPaused = paused;
}

void ReceiverSenderState::applyDisplayModeConfirmed(bool extend) {
    fields_.mirrorUnavailable = false;
    fields_.awaitingMirrorDisplay = false;
    fields_.mirrorRejectedWhileExtending = false;
    // A confirmed Mirror leaves this note standing: a sender that could not extend mirrors
    // instead, and that confirmation would otherwise wipe the explanation.
    if (extend) fields_.extendRefusedForNoDisplay = false;
}

void ReceiverSenderState::applyWindowMode(bool window) { fields_.windowModeActive = window; }

void ReceiverSenderState::applyMirrorUnavailable(bool extendConfirmed) {
    if (extendConfirmed) fields_.mirrorRejectedWhileExtending = true;
    else fields_.mirrorUnavailable = true;
}

void ReceiverSenderState::answerMirrorOffer(bool wait) {
    fields_.mirrorUnavailable = false;
    fields_.awaitingMirrorDisplay = wait;
}

void ReceiverSenderState::applyStreamingPriority(const std::string& priority) { fields_.streamingPriority = priority; }

void ReceiverSenderState::applyStreamingProfile(const StreamingProfileReport& report) {
    fields_.streamingProfile = report.profile;
    // Overwritten even when the report has no mode, unlike the frame rate below.
    fields_.streamingMode = report.mode;
    if (report.customFrameRate) fields_.customFrameRate = *report.customFrameRate;
}

void ReceiverSenderState::applyAudioState(bool enabled) { fields_.audioEnabled = enabled; }

void ReceiverSenderState::applyStreamCodec(const std::string& codec) { fields_.activeStreamCodec = codec; }

void ReceiverSenderState::applyVideoState(bool enabled, std::optional<VideoPixelSize> size) {
    // A report without a size keeps the last known one.
    if (size) fields_.videoSize = *size;
    fields_.videoEnabled = enabled;
}

void ReceiverSenderState::applyAllowInputState(SessionInputWireState state) { fields_.allowInput = state; }

void ReceiverSenderState::applyLockNotice(const SenderLockNotice& notice) {
    // Only a plain unlocked state clears the notice; an unknown state is kept like a locked one.
    if (notice.state == ScreenPrivacy::unlocked) fields_.lock.reset();
    else fields_.lock = notice;
}

void ReceiverSenderState::applyLockScreenInputRefusal(const LockScreenInputRefusal& refusal) {
    // Starts at 1. Two identical refusals get 1 and 2, so the stored values compare unequal.
    const int64_t sequence = fields_.lockScreenInputRefusal ? fields_.lockScreenInputRefusal->sequence + 1 : 1;
    fields_.lockScreenInputRefusal = NumberedLockScreenRefusal{refusal, sequence};
}

void ReceiverSenderState::applyDisplaySleep(bool asleep) { fields_.displayAsleep = asleep; }

void ReceiverSenderState::applyTextCaret(std::optional<TextCaretRect> caret) { fields_.textCaret = caret; }

void ReceiverSenderState::noteInputReset() { ++fields_.inputResetGeneration; }

void ReceiverSenderState::noteLockTagChanged() { ++fields_.controlResetGeneration; }

void ReceiverSenderState::applySessionPhase(ReceiverSessionPhase previous, ReceiverSessionPhase current) {
    if (previous == ReceiverSessionPhase::connected && current != ReceiverSessionPhase::connected)
        ++fields_.controlResetGeneration;
}

void ReceiverSenderState::clearForDisconnect() {
    fields_.mirrorUnavailable = false;
    fields_.awaitingMirrorDisplay = false;
    fields_.mirrorRejectedWhileExtending = false;
    fields_.windowModeActive = false;
    fields_.allowInput = SessionInputWireState::off;
    // Written directly, so the control reset counter does not move here; a pause in the next
    // session then counts as a new one.
    fields_.displayPaused = false;
    fields_.videoEnabled = true;
    fields_.streamingMode.reset();
    fields_.lock.reset();
    fields_.displayAsleep = false;
}

}  // namespace velkora
