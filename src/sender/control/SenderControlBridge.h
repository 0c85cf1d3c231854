#pragma once
// The session as its control dispatcher, input intake, trackpad layout watch and cursor reports see it:
// the facts their gates read and the actions they ask for. It reads the session's shared facts and its
// collaborators itself and reaches the rest of the session only through its two back-interfaces below.
// Lives in and for one session; every call is on the session's queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "input/InputIntakeHost.h"
#include "sender/pointer/CursorReporter.h"
#include "sender/input/InputGates.h"
#include "sender/lockscreen/LockScreenView.h"
#include "sender/control/SenderControlDispatch.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/session/SessionCollaborators.h"
#include "sender/pointer/TrackpadLayoutWatch.h"

namespace velkora {

class SenderSessionAuthorization;
class TextCaretFollower;
struct ExtendDisplayShapePreference;
template <class T>
class LockBox;

class SenderControlBridge final : public ControlDispatchFacts,
                                  public SenderControlActions,
                                  public InputIntakeHost,
                                  public TrackpadLayoutWatch::Host,
                                  public CursorReporter::Host {
public:
    // What the bridge asks of the session's control side: admission, media, display modes and Window mode.
    class Session {
    public:
        virtual ~Session() = default;
        virtual const SenderSessionAuthorization& authorization() const = 0;
        virtual bool stopped() const = 0;
        virtual bool desiredVideoEnabled() const = 0;
        // Switches video on or off at once, leaving the wish as it is.
        virtual void switchVideo(bool enabled) = 0;
        // Requests the owner decides, each handed on only while it is still current on the main actor.
        virtual void raiseAllowInputRequest(uint64_t generation, uint64_t revision) = 0;
        virtual void raiseAllowInputCancelled(uint64_t generation, uint64_t revision) = 0;
        virtual void raiseVideoEnabledRequest(uint64_t generation, bool enabled, bool preserveCaptureMode,
                                              bool resumeWindow) = 0;
        virtual void log(std::string_view line) = 0;
        virtual void send(const nlohmann::ordered_json& message) = 0;
        virtual void sendText(std::string_view text) = 0;
        virtual void reportUnparseable(size_t bytes) = 0;
        virtual void receiveHello(const std::string& payload) = 0;
        virtual void receiveInviteResponse(const nlohmann::json& message) = 0;
        virtual void promoteInteractiveWake() = 0;
        // The device said it is closing its connection.
        virtual void notePeerLeaving() = 0;
        virtual void handleRemoteEndpoints(const std::string& payload) = 0;
        virtual void requestKeyframe() = 0;
        virtual void setAudioEnabled(bool enabled) = 0;
        virtual void applyMaxFPSRequest(bool enabled, int maxFPS, const DeviceHello& hello) = 0;
        virtual int pendingSends() = 0;
        virtual std::pair<int64_t, int64_t> takeWindowDrops() = 0;  // encode and network drops since the last take
        virtual void noteAdaptiveTelemetry(const nlohmann::json& /*stats*/) {}
        // The receiver's diagnostics summary ("diag") of a "stats", when it sent one.
        virtual void noteReceiverDiagnostics(const nlohmann::json* /*diag*/) {}
        virtual const ExtendDisplayShapePreference& extendShapePreference() const = 0;
        virtual void applyExtendShapeRequest(const ExtendDisplayShapePreference& preference) = 0;
        virtual void sendDisplayModeState() = 0;
        virtual bool hasDisplayArrangement() = 0;
        virtual void handleArrangementMessage(const std::string& type, const nlohmann::json& message, bool canInject) = 0;
        virtual void handleWorkspaceExtendedDisplayRequest(const nlohmann::json& message) = 0;
        // Locks this computer's screen and answers "lockMacResult" with the outcome.
        virtual void lockHost(std::optional<int64_t> req) = 0;
        virtual uint32_t captureDisplayID() const = 0;  // 0 while nothing is captured
        virtual void watchTrackpadLayout(bool on, bool inWindow) = 0;
        virtual void recordInputLatency(double milliseconds) = 0;  // for the statistics line
        virtual CaptureLifecyclePhase capturePhase() const = 0;
        // To the session's window browser, or a trackpad peek's, with whether the device may drive this
        // computer's input now.
        virtual void handleCatalogRequest(const std::string& type, nlohmann::json message, bool peek, bool inputAllowed) = 0;
        // To the session's file browser, with whether the device may drive this computer's input now.
        virtual void handleFilesRequest(nlohmann::json message, bool mayOpen) = 0;
        virtual bool hasWorkspaceEngine() const = 0;
        // `control`: the session may control this computer now.
        virtual void handleWorkspaceRequest(const std::string& type, nlohmann::json message, bool control) = 0;
    };

    // What the bridge asks of the session's input side (its input component): the grant, the injector,
    // the lock-screen view.
    class Input {
    public:
        virtual ~Input() = default;
        virtual bool passesDesktopInputTest() const = 0;
        virtual InputGateFacts inputGateFacts() const = 0;
        virtual bool lockScreenSessionLive() const = 0;
        virtual const LockScreenViewState& lockScreenView() const = 0;
        virtual DeviceInputInjector* injector() = 0;
        virtual void releaseAllHeldInput() = 0;
        virtual void showLockScreen() = 0;
        virtual void endLockScreenView() = 0;
        virtual void sendHostLockState() = 0;
        virtual void sendAllowInputState() = 0;
        virtual LockBox<uint64_t>& inputRequestRevision() = 0;
        virtual void revokeInputGrant() = 0;
        virtual TextCaretFollower* textCaretFollower() = 0;
        virtual bool trackNativeGesture(std::string_view kind, std::string_view phase) = 0;
        virtual void performSystemGesture(std::string_view name) = 0;
        virtual bool admitLockScreenPointer(std::string_view kind, const nlohmann::json& message) = 0;
        virtual bool admitLockScreenInput(const LockScreenInputEvent& event) = 0;
        virtual void refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text,
                                          std::string_view reason) = 0;
        virtual bool usesDesktopTrackpad(const nlohmann::json& message) const = 0;
        virtual bool acceptsKeyboardInput() = 0;
        virtual void answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) = 0;
        // The session may drive this computer's input now; held input is let go on the way to false
        // (except where the lock-screen view decides).
        virtual bool inputControlAllowedNow() = 0;
    };

    using Collaborators = SessionCollaborators;

    SenderControlBridge(const SenderSessionFacts& facts, Session& session, Input& input, Collaborators collaborators)
        : facts_(facts), session_(session), input_(input), with_(std::move(collaborators)) {}

    // ControlDispatchFacts
    const DeviceHello* hello() override { return facts_.helloOrNull(); }
    bool isAuthorized() override;
    std::optional<uint64_t> transportGeneration() override;
    uint64_t liveGeneration() override { return facts_.connectionGeneration; }
    bool ownerCheckInProgress() override;
    bool lockScreenViewShown() override;
    bool isHostUnlocked() override;
    bool canInjectInput() override;
    CaptureMode mode() override { return facts_.mode; }
    bool desiredVideoEnabled() override { return session_.desiredVideoEnabled(); }
    bool allowsWindowStreaming() override;
    double wallClockMilliseconds() override { return nowMilliseconds(); }
    bool hasDisplayArrangement() override { return session_.hasDisplayArrangement(); }
    CaptureLifecyclePhase capturePhase() override { return session_.capturePhase(); }
    bool hasWorkspaceEngine() override { return session_.hasWorkspaceEngine(); }

    // SenderControlActions
    void log(std::string_view line) override { session_.log(line); }
    void send(const nlohmann::ordered_json& message) override { session_.send(message); }
    void sendText(std::string_view text) override { session_.sendText(text); }
    void reportUnparseable(size_t bytes) override { session_.reportUnparseable(bytes); }
    void handleHello(const std::string& payload) override { session_.receiveHello(payload); }
    void handleInviteResponse(const nlohmann::json& message) override { session_.receiveInviteResponse(message); }
    void holdPromoteInteractiveWake(uint64_t generation) override { pendingPromoteGeneration_ = generation; }
    void promoteInteractiveWake() override { session_.promoteInteractiveWake(); }
    void handleRemoteEndpoints(const std::string& payload) override { session_.handleRemoteEndpoints(payload); }
    void requestKeyframe() override { session_.requestKeyframe(); }
    void peerSleeping() override;
    void peerClosed() override;
    void setAudioEnabled(bool enabled) override { session_.setAudioEnabled(enabled); }
    void applyMaxFPSRequest(bool enabled, int maxFPS) override;
    void applyExtendShapeRequest(const nlohmann::json& message) override;
    void handleWorkspaceExtendedDisplayRequest(const nlohmann::json& message) override {
        session_.handleWorkspaceExtendedDisplayRequest(message);
    }
    void handleCatalogRequest(const std::string& type, nlohmann::json message, bool peek) override {
        session_.handleCatalogRequest(type, std::move(message), peek, input_.inputControlAllowedNow());
    }
    void handleWorkspaceRequest(const std::string& type, nlohmann::json message) override {
        session_.handleWorkspaceRequest(type, std::move(message), input_.inputControlAllowedNow());
    }
    void handleFilesRequest(nlohmann::json message) override {
        session_.handleFilesRequest(std::move(message), input_.inputControlAllowedNow());
    }
    void setVideoEnabled(bool enabled) override;
    void raiseVideoRequest(bool enabled, bool preserveCaptureMode, bool resumeWindow) override;
    void sendDisplayModeState() override { session_.sendDisplayModeState(); }
    void resetDeviceInput() override;
    void showLockScreen() override { input_.showLockScreen(); }
    void closeLockScreen() override;
    void handleInputRequest(bool allowed) override;
    void lockHost(std::optional<int64_t> req) override { session_.lockHost(req); }
    void watchTrackpadLayout(bool on, bool inWindow) override { session_.watchTrackpadLayout(on, inWindow); }
    void setKeyboardOpen(bool open) override;
    bool trackNativeGesture(std::string_view kind, std::string_view phase) override {
        return input_.trackNativeGesture(kind, phase);
    }
    void performSystemGesture(std::string_view name) override;
    int pendingSends() override { return session_.pendingSends(); }
    std::pair<int64_t, int64_t> takeWindowDrops() override { return session_.takeWindowDrops(); }
    void noteAdaptiveTelemetry(const nlohmann::json& stats) override { session_.noteAdaptiveTelemetry(stats); }
    void noteReceiverDiagnostics(const nlohmann::json* diag) override { session_.noteReceiverDiagnostics(diag); }
    void raise(OwnerRequest request) override;
    void handleArrangementMessage(const std::string& type, const nlohmann::json& message) override;

    // InputIntakeHost
    DeviceInputInjector* injector() override { return input_.injector(); }
    bool inputGrantLive() override { return input_.passesDesktopInputTest(); }
    bool acceptsKeyboardInput() override { return input_.acceptsKeyboardInput(); }
    bool admitsLockScreenTag(std::string_view kind, const nlohmann::json& message) override {
        return input_.admitLockScreenPointer(kind, message);
    }
    bool admitInput(const LockScreenInputEvent& event) override { return input_.admitLockScreenInput(event); }
    InputEpisode episodeOf(const nlohmann::json& message) override;
    bool takesLockScreenKeyboard(std::string_view action, const nlohmann::json& message) override;
    bool workspaceTrackpadInUse(const nlohmann::json&) override { return false; }  // no workspace engine runs here
    bool drivesDesktopPointer(const nlohmann::json& message) override { return input_.usesDesktopTrackpad(message); }
    bool usesTrackpadPoints(const nlohmann::json& message) override;
    void recordInputLatency(double milliseconds) override { session_.recordInputLatency(milliseconds); }
    void answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) override {
        input_.answerSmartTouchProbe(id, point);
    }
    void noteKeystroke() override;
    double nowMilliseconds() override;

    // TrackpadLayoutWatch::Host
    bool watchAllowed(uint64_t generation, bool inWindow) override;
    void sendLayout(const nlohmann::ordered_json& message) override { send(message); }

    // CursorReporter::Host
    bool contentAllowed() override;
    bool reportsAllowed() override;
    bool hasInjector() override { return injector() != nullptr; }
    std::optional<CursorReentryPoint> devicePointer() override;
    void notePointer(ScreenPoint point) override;
    void sendCursorText(const std::string& text) override { sendText(text); }
    double uptimeSeconds() override;
    std::optional<WorkspaceCursor> workspaceCursor(ScreenPoint pointer) override;

    std::optional<uint64_t> pendingPromoteGeneration() const { return pendingPromoteGeneration_; }
    std::optional<uint64_t> takePendingPromoteGeneration() { return std::exchange(pendingPromoteGeneration_, std::nullopt); }

private:
    const SenderSessionFacts& facts_;
    Session& session_;
    Input& input_;
    Collaborators with_;
    std::optional<uint64_t> pendingPromoteGeneration_;
};

}  // namespace velkora
