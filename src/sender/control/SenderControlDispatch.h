#pragma once
// What the control dispatcher reads of its session (the facts its gates and routes depend on) and what it
// asks the session to do. Both run on the session's queue; the session implements them.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "wire/CaptureMode.h"
#include "sender/start/CaptureOwnership.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/capture/SenderDisplayTypes.h"
#include "sender/media/StreamingSettings.h"

namespace velkora {

class ControlDispatchFacts {
public:
    virtual ~ControlDispatchFacts() = default;
    virtual const DeviceHello* hello() = 0;  // none before the first accepted hello
    // Admitted for the live connection generation.
    virtual bool isAuthorized() = 0;
    // The transport generation the session's authorisation stands on, if any, and the live one.
    virtual std::optional<uint64_t> transportGeneration() = 0;
    virtual uint64_t liveGeneration() = 0;
    // The privacy shield asks the owner for the password right now.
    virtual bool ownerCheckInProgress() = 0;
    // A lock-screen view is live and shown to the device.
    virtual bool lockScreenViewShown() = 0;
    virtual bool isHostUnlocked() = 0;
    // Desktop input is admitted now.
    virtual bool canInjectInput() = 0;
    virtual CaptureMode mode() = 0;
    virtual bool desiredVideoEnabled() = 0;
    // The "allowWindowStreaming" setting (on when unset).
    virtual bool allowsWindowStreaming() = 0;
    // Milliseconds since 1970.
    virtual double wallClockMilliseconds() = 0;
    // Monotonic seconds of the session's queue.
    virtual double uptimeSeconds() = 0;
    // The session's display-arrangement service exists (made by the first request).
    virtual bool hasDisplayArrangement() = 0;
    virtual CaptureLifecyclePhase capturePhase() = 0;
    // The session runs a workspace engine (Window mode has started).
    virtual bool hasWorkspaceEngine() = 0;
};

// A request the device makes that the session's owner decides; raised on the main actor.
struct OwnerRequest {
    enum class Kind : uint8_t {
        inputRequest,  // the device asks for input control (enabled) or withdraws its request
        streamingPriority,
        streamingProfile,
        mirrorDisplay,
        displayMode,
        windowMode,
        videoEnabled,
        clipboard,
    };
    Kind kind;
    std::string value;                // the priority, profile, display UUID, mode or clipboard message
    std::optional<std::string> extra;  // the custom frame rate of a profile
    bool enabled = false;              // video on or off; input asked for or withdrawn
    bool flag = false;                 // video: preserve the capture mode (off) or resume Window mode (on)
    uint64_t generation = 0;           // input, video and clipboard: the connection generation asked on
    uint64_t revision = 0;             // input: the request revision, current only while unchanged
};

class SenderControlActions {
public:
    virtual ~SenderControlActions() = default;
    virtual void log(std::string_view line) = 0;
    virtual void send(const nlohmann::ordered_json& message) = 0;
    virtual void sendText(std::string_view text) = 0;
    // An unparseable payload of `bytes` bytes: counted and logged at most once per interval.
    virtual void reportUnparseable(size_t bytes) = 0;
    // The device's hello, to the hello path.
    virtual void handleHello(const std::string& payload) = 0;
    // The device's answer to the session invitation, to the admission.
    virtual void handleInviteResponse(const nlohmann::json& message) = 0;
    // A wake promotion that came before admission, kept for when the session is admitted.
    virtual void holdPromoteInteractiveWake(uint64_t generation) = 0;
    virtual void promoteInteractiveWake() = 0;
    virtual void handleRemoteEndpoints(const std::string& payload) = 0;
    virtual void requestKeyframe() = 0;
    virtual void peerSleeping() = 0;
    virtual void peerClosed() = 0;
    virtual void setAudioEnabled(bool enabled) = 0;
    virtual void applyMaxFPSRequest(bool enabled, int maxFPS) = 0;
    // Switches video at once: a request that needs no decision of the owner.
    virtual void setVideoEnabled(bool enabled) = 0;
    // A video switch the owner decides, while the session stays admitted on the live connection.
    virtual void raiseVideoRequest(bool enabled, bool preserveCaptureMode, bool resumeWindow) = 0;
    virtual void sendDisplayModeState() = 0;
    // Lets go of everything the device holds and tells the device its input was reset.
    virtual void resetDeviceInput() = 0;
    virtual void showLockScreen() = 0;
    // The device closed the lock-screen view: it ends, and the device hears the lock state.
    virtual void closeLockScreen() = 0;
    // "allowInputRequest": a request (true) or its withdrawal (false).
    virtual void handleInputRequest(bool allowed) = 0;
    // "lockMac" from an admitted device with input (the answer comes from the lock's outcome).
    virtual void lockHost(std::optional<int64_t> req) = 0;
    virtual void watchTrackpadLayout(bool on, bool inWindow) = 0;
    // The device's on-screen keyboard opened or closed: the text-caret follower starts or stops.
    virtual void setKeyboardOpen(bool open) = 0;
    // A native gesture's phase; true when it began, continues or ended a gesture the session tracks.
    virtual bool trackNativeGesture(std::string_view kind, std::string_view phase) = 0;
    // A system gesture by name, after held input was released; performed on the main actor when allowed.
    virtual void performSystemGesture(std::string_view name) = 0;
    // Pipeline figures for the device's statistics line: pending video sends, and the frames dropped before
    // encoding and on the network since the last line (both start again at 0).
    virtual int pendingSends() = 0;
    virtual std::pair<int64_t, int64_t> takeWindowDrops() = 0;
    // A "stats" message's telemetry for adaptive streaming.
    virtual void noteAdaptiveTelemetry(const nlohmann::json& /*stats*/) {}
    virtual void noteReceiverDiagnostics(const nlohmann::json* /*diag*/) {}
    virtual void raise(OwnerRequest request) = 0;
    // "displayArrangeRequest", "displayArrangeKeep" or "displayArrangeRevert" of an authorised session.
    virtual void handleArrangementMessage(const std::string& type, const nlohmann::json& message) = 0;
    // "extendShapeRequest" with its shape read; a missing or unknown "desktopSize" keeps the one in force.
    virtual void applyExtendShapeRequest(const nlohmann::json& message) = 0;
    // "workspaceExtendedDisplayRequest", whole.
    virtual void handleWorkspaceExtendedDisplayRequest(const nlohmann::json& message) = 0;
    // A window catalog or display request of the device, whole, to the session's window browser (made by
    // the first one) or, with `peek`, to the trackpad peek it names.
    virtual void handleCatalogRequest(const std::string& type, nlohmann::json message, bool peek) = 0;
    // "workspaceRequest", "workspaceFocus", "workspaceRetry" or "windowAction", whole, to the session's
    // workspace engine.
    virtual void handleWorkspaceRequest(const std::string& type, nlohmann::json message) = 0;
    // "filesRequest", whole, to the session's file browser (made by the first one); moved along, never copied.
    virtual void handleFilesRequest(nlohmann::json message) = 0;
};

}  // namespace velkora
