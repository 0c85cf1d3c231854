#pragma once
// What the receiver asks of the sender while a session runs: the display mode (and Window mode), the
// mirrored display, a frame-rate ceiling, the streaming profile and priority, video, audio and input
// control, and the workspace model's own messages. Each request has its gates (a live connection, the
// sender's protocol version, a few more); a request that fails them sends nothing and answers false.
// The display-mode and frame-rate requests stay pending until the sender's state confirms them, or for
// 15 s, and only one of each kind is pending at a time.
//
// Threads: main actor only; `after` runs its work there too, and not once the receiver is gone.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/Executor.h"
#include "wire/StreamStateMessages.h"
#include "wire/WireEnumerations.h"
#include "displays/virtual/ExtendDisplayShape.h"
#include "receiver/control/ReceiverInputMessages.h"
#include "receiver/session/ReceiverSessionState.h"

namespace velkora {

class ReceiverSenderRequests {
public:
    static constexpr Duration kConfirmationWait = std::chrono::seconds(15);

    // What the gates read besides the input gates; the session keeps it current from the sender's state.
    struct Facts {
        bool connected = false;
        bool videoEnabled = true;
        bool windowModeActive = false;
        ReceiverSessionPhase phase = ReceiverSessionPhase::disconnected;
        bool senderLocked = false;
        bool trackpadLayoutControlGranted = false;
        bool inputControlGranted = false;  // the sender's last input grant was "allowed"
        bool senderPreservesCaptureMode = false;  // the welcome listed "preserveCaptureMode"
        std::optional<MirrorDisplayStateUpdate> mirrorDisplays;
    };

    struct Effects {
        // The message, tagged for the lock screen, to the session's current connection.
        std::function<void(const nlohmann::ordered_json&)> send;
        std::function<void()> sendKeyboardCancel;
        // Runs `work` on the main actor after `delay`.
        std::function<void(Duration delay, std::function<void()> work)> after;
        // The receiver's wish for audio, kept for the next welcome.
        std::function<void(bool)> storeAudioPreference;
        // The request state the user interface shows changed.
        std::function<void()> changed;
    };

    struct MaxFPSRequestState {
        std::optional<ReceiverMaxFPSPreference> confirmed;
        std::optional<ReceiverMaxFPSPreference> pending;
        int64_t pendingGeneration = 0;
    };

    struct ExtendShapeRequestState {
        std::optional<ExtendDisplayShapePreference> confirmed;
        std::optional<ExtendDisplayShapePreference> pending;
        int64_t pendingGeneration = 0;
    };

    ReceiverSenderRequests(const ReceiverInputGates& gates, Effects effects);

    Facts& facts() { return facts_; }

    bool sendWorkspaceMessage(const nlohmann::ordered_json& message);
    bool requestWindowMode();
    bool requestDisplayMode(ReceiverDisplayMode mode);
    // None: the sender picks the display.
    void requestMirrorDisplay(const std::optional<std::string>& uuid);
    bool requestMaxFPS(bool enabled, int64_t maxFPS);
    // Refused while one is pending or when it is the confirmed shape.
    bool requestExtendShape(const ExtendDisplayShapePreference& preference);
    // Wire values: profile "efficiency", "performance" or "custom"; frame rate "auto", "fps30" … "fps120".
    void requestStreamingProfile(const std::string& profile, const std::string& customFrameRate);
    // "auto", "preferFPS" or "preferLatency".
    void sendStreamingPriority(const std::string& priority);
    void sendVideoRequest(bool enabled, bool preserveCaptureMode, bool resumeWindow);
    void setAudioPreferred(bool enabled);
    void sendAllowInputRequest(bool allowed);
    void sendPromoteInteractiveWake();

    // The sender's state messages settle the pending requests.
    void displayModeConfirmed(ReceiverDisplayMode mode);
    void maxFPSConfirmed(const MaxFPSStateUpdate& update);
    // `desktopSizeReported`: the sender's state carried a valid "desktopSize".
    void extendShapeConfirmed(const ExtendDisplayShapePreference& shape, bool desktopSizeReported);
    // A session ended: nothing confirmed, nothing pending (the generations stay).
    void resetDisplayMode();
    void resetMaxFPS();
    void resetExtendShape();

    const DisplayModeRequestState& displayMode() const { return displayMode_; }
    const MaxFPSRequestState& maxFPS() const { return maxFPS_; }
    const ExtendShapeRequestState& extendShape() const { return extendShape_; }
    bool senderReportsDesktopSize() const { return senderReportsDesktopSize_; }
    const std::optional<MaxFPSStateUpdate>& lastMaxFPSState() const { return lastMaxFPSState_; }
    int64_t displayModeConfirmations() const { return displayModeConfirmations_; }
    int64_t controlResets() const { return controlResets_; }

private:
    bool connectedWith(int minimumProtocolVersion) const;
    void changed() const;

    const ReceiverInputGates& gates_;
    const Effects effects_;
    Facts facts_;
    DisplayModeRequestState displayMode_;
    MaxFPSRequestState maxFPS_;
    ExtendShapeRequestState extendShape_;
    bool senderReportsDesktopSize_ = false;
    std::optional<MaxFPSStateUpdate> lastMaxFPSState_;
    int64_t displayModeConfirmations_ = 0;
    int64_t controlResets_ = 0;
};

}  // namespace velkora
