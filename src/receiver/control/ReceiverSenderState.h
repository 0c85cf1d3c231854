#pragma once
// What the sender reports about its own state, as the receiver's window and settings show it, and the two
// reset counters the views and the input path watch (they only ever grow by one): the control reset
// counter moves when the sender pauses, when the session leaves the connected phase and when the lock
// tag changes; the input reset counter on each "inputReset". Main actor only; pure state.
#include <cstdint>
#include <optional>
#include <string>

#include "wire/WireEnumerations.h"
#include "receiver/session/ReceiverSessionState.h"
#include "receiver/control/SenderStateMessages.h"

namespace velkora {

struct VideoPixelSize {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const VideoPixelSize&) const = default;
};

// The sender's last refusal of lock-screen input; the sequence grows with every report, so the window
// shows a repeated refusal again.
struct NumberedLockScreenRefusal {
    LockScreenInputRefusal refusal;
    int64_t sequence = 0;
    bool operator==(const NumberedLockScreenRefusal&) const = default;
};

struct ReceiverSenderStateFields {
    bool displayPaused = false;
    bool mirrorUnavailable = false;
    bool awaitingMirrorDisplay = false;  // the user chose to wait for the sender's mirror display
    bool mirrorRejectedWhileExtending = false;
    bool extendRefusedForNoDisplay = false;  // the sender could add no display, so it mirrors instead
    bool windowModeActive = false;  // the sender streams its windows (Window mode)
    std::string streamingPriority = "auto";  // "auto", "preferFPS" or "preferLatency"
    std::string streamingProfile = "performance";   // "efficiency", "performance" or "custom"
    std::string customFrameRate = "auto";           // "auto", "fps30" … "fps120"
    std::optional<std::string> streamingMode;        // "automatic" or "custom", once reported
    bool audioEnabled = true;
    std::optional<std::string> activeStreamCodec;  // "hevc" or "h264"; none until reported
    bool videoEnabled = true;
    VideoPixelSize videoSize;  // as the sender reports it
    SessionInputWireState allowInput = SessionInputWireState::off;
    std::optional<SenderLockNotice> lock;  // none while unlocked
    bool displayAsleep = false;
    std::optional<NumberedLockScreenRefusal> lockScreenInputRefusal;
    std::optional<TextCaretRect> textCaret;
    int64_t controlResetGeneration = 0;
    int64_t inputResetGeneration = 0;
    bool operator==(const ReceiverSenderStateFields&) const = default;
};

class ReceiverSenderState {
public:
    const ReceiverSenderStateFields& fields() const { return fields_; }

    void applyDisplayState(bool paused);
    // A confirmed display mode clears the mirror offers; a confirmed Extend also the note that it could not
    // be had.
    void applyDisplayModeConfirmed(bool extend);
    // Every display-mode report says whether the sender is in Window mode.
    void applyWindowMode(bool window);
    // `extendConfirmed`: the sender's confirmed mode is Extend.
    void applyMirrorUnavailable(bool extendConfirmed);
    // The user's answer to "Mirror isn't available yet": wait for the display, or not.
    void answerMirrorOffer(bool wait);
    // The sender could add no display for this computer and streams its own screen instead.
    void applyExtendUnavailable() { fields_.extendRefusedForNoDisplay = true; }
    // The user dismissed the note that Mirror was refused while extending, or that Extend could not be had.
    void dismissModeRefusal() {
        fields_.mirrorRejectedWhileExtending = false;
        fields_.extendRefusedForNoDisplay = false;
    }
    void applyStreamingPriority(const std::string& priority);
    // A report without a custom frame rate keeps the one shown.
    void applyStreamingProfile(const StreamingProfileReport& report);
    void applyAudioState(bool enabled);
    void applyStreamCodec(const std::string& codec);
    void applyVideoState(bool enabled, std::optional<VideoPixelSize> size);
    void applyAllowInputState(SessionInputWireState state);
    // Kept only while the sender is not unlocked.
    void applyLockNotice(const SenderLockNotice& notice);
    void applyLockScreenInputRefusal(const LockScreenInputRefusal& refusal);
    void applyDisplaySleep(bool asleep);
    void applyTextCaret(std::optional<TextCaretRect> caret);
    void noteInputReset();
    // The tag that marks input for the sender's lock screen changed.
    void noteLockTagChanged();
    void applySessionPhase(ReceiverSessionPhase previous, ReceiverSessionPhase current);
    // The session ended: what the sender reported about mirroring, Window mode, input, pausing, its lock, its display
    // sleep, its video switch and its streaming mode is forgotten; its profile, codec, audio switch, video
    // size and the counters stay.
    void clearForDisconnect();

private:
    ReceiverSenderStateFields fields_;
};

}  // namespace velkora
