#pragma once
// What the sender reports about its own state, as the receiver's window and settings show it, and the two
// reset counters the views and the input path watch (they only ever grow by one): the control reset
// counter moves when the sender pauses, when the session leaves the connected phase and when the lock
// tag changes; the input reset counter on each "inputReset". Main actor only; pure state.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/WireEnumerations.h"
#include "receiver/ReceiverSessionState.h"

namespace velkora {

struct ReceiverSenderStateFields {
    bool displayPaused = false;
    bool mirrorUnavailable = false;
    bool mirrorRejectedWhileExtending = false;
    std::string streamingPriority = "auto";  // "auto", "preferFPS" or "preferLatency"
    bool audioEnabled = true;
    std::optional<std::string> activeStreamCodec;  // "hevc" or "h264"; none until reported
    SessionInputWireState allowInput = SessionInputWireState::off;
    int64_t controlResetGeneration = 0;
    int64_t inputResetGeneration = 0;
    bool operator==(const ReceiverSenderStateFields&) const = default;
};

class ReceiverSenderState {
public:
    const ReceiverSenderStateFields& fields() const { return fields_; }

    void applyDisplayState(bool paused);
    // A confirmed display mode clears the mirror offers.
    void applyDisplayModeConfirmed();
    // `extendConfirmed`: the sender's confirmed mode is Extend.
    void applyMirrorUnavailable(bool extendConfirmed);
    void applyStreamingPriority(const std::string& priority);
    void applyAudioState(bool enabled);
    void applyStreamCodec(const std::string& codec);
    void applyAllowInputState(SessionInputWireState state);
    void noteInputReset();
    void applySessionPhase(ReceiverSessionPhase previous, ReceiverSessionPhase current);
    // The session ended: what the sender reported about mirroring, input and pausing is forgotten; its
    // profile, codec, audio switch and the counters stay.
    void clearForDisconnect();

private:
    ReceiverSenderStateFields fields_;
};

}  // namespace velkora
