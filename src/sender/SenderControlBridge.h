/*
 * Gives one session five narrow interfaces, so that its helpers depend on small sets of questions
 * and actions rather than on the session. Where two interfaces need the same thing, one override
 * forwards to another: layouts go out through send(), cursor texts through sendText(), and both
 * clocks read nowMilliseconds(). Apart from the session reference, the bridge keeps only a wake
 * promotion that came before admission. That generation is stored by holdPromoteInteractiveWake()
 * and later collected with takePendingPromoteGeneration().
 */
#pragma once
// The session as its control dispatcher and input intake see it: the facts their gates read and the
// actions they ask for, answered from the session's own state. Lives in and for one session; every
// call is on the session's queue.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "input/InputIntakeHost.h"
#include "sender/CursorReporter.h"
#include "sender/SenderControlDispatch.h"
#include "sender/TrackpadLayoutWatch.h"

namespace velkora {

// Declared only, which is enough here: the inline bodies below use the bridge's own members and
// overrides and never look inside the session.
class SenderSession;

class SenderControlBridge final : public ControlDispatchFacts,
                                  public SenderControlActions,
                                  public InputIntakeHost,
                                  public TrackpadLayoutWatch::Host,
                                  public CursorReporter::Host {
public:
    // Only binds the reference and reads nothing from the session, so the order in which the
    // session sets up its other members does not matter here.
    explicit SenderControlBridge(SenderSession& session) : session_(session) {}

    // ControlDispatchFacts
    const DeviceHello* hello() override;
    bool isAuthorized() override;
    std::optional<uint64_t> verifiedGeneration() override;
    uint64_t liveGeneration() override;
    bool ownerCheckInProgress() override;
    bool lockScreenViewShown() override;
    bool isHostUnlocked() override;
    bool canInjectInput() override;
    CaptureMode mode() override;
    bool desiredVideoEnabled() override;
    bool allowsWindowStreaming() override;
    // Shares its clock with input intake, so the time in a "pong" and the time used for input come
    // from the same source and can be compared.
    double wallClockMilliseconds() override { return nowMilliseconds(); }
    bool hasDisplayArrangement() override;

    // SenderControlActions
    void log(std::string_view line) override;
    void send(const nlohmann::ordered_json& message) override;
    void sendText(std::string_view text) override;
    void reportUnparseable(size_t bytes) override;
    void handleHello(const std::string& payload) override;
    void handleInviteResponse(const nlohmann::json& message) override;
    // Keeps one generation, not a queue: a second hold replaces the first, and nothing is promoted
    // until someone takes the value.
    void holdPromoteInteractiveWake(uint64_t generation) override { pendingPromoteGeneration_ = generation; }
    void promoteInteractiveWake() override;
    void handleRemoteEndpoints(const std::string& payload) override;
    void requestKeyframe() override;
    void peerSleeping() override;
    void peerClosed() override;
    void setAudioEnabled(bool enabled) override;
    void applyMaxFPSRequest(bool enabled, int maxFPS) override;
    void applyExtendShapeRequest(const nlohmann::json& message) override;
    void handleWorkspaceExtendedDisplayRequest(const nlohmann::json& message) override;
    void setVideoEnabled(bool enabled) override;
    void sendDisplayModeState() override;
    void resetDeviceInput() override;
    void showLockScreen() override;
    void closeLockScreen() override;
    void handleInputRequest(bool allowed) override;
    // Returns before the outcome is known; the result reaches the device later as a message.
    void lockHost(std::optional<int64_t> req) override;
    void watchTrackpadLayout(bool on, bool inWindow) override;
    void setKeyboardOpen(bool open) override;
    bool trackNativeGesture(std::string_view kind, std::string_view phase) override;
    void performSystemGesture(std::string_view name) override;
    int pendingSends() override;
    void raise(OwnerRequest request) override;
    void handleArrangementMessage(const std::string& type, const nlohmann::json& message) override;

    // InputIntakeHost
    DeviceInputInjector* injector() override;
    bool inputGrantLive() override;
    bool acceptsKeyboardInput() override;
    bool admitsLockScreenTag(std::string_view kind, const nlohmann::json& message) override;
    bool admitInput(const LockScreenInputEvent& event) override;
    InputEpisode episodeOf(const nlohmann::json& message) override;
    bool takesLockScreenKeyboard(std::string_view action, const nlohmann::json& message) override;
    bool workspaceTrackpadInUse(const nlohmann::json&) override { return false; }  // no workspace engine runs here
    bool drivesDesktopPointer(const nlohmann::json& message) override;
    bool usesTrackpadPoints(const nlohmann::json& message) override;
    void recordInputLatency(double milliseconds) override;
    // The reply may be sent after this returns, because the lookup runs on another queue. The id
    // is what pairs it with the probe.
    void answerSmartTouchProbe(int64_t id, std::optional<ScreenPoint> point) override;
    void noteKeystroke() override;
    double nowMilliseconds() override;

    // TrackpadLayoutWatch::Host
    bool watchAllowed(uint64_t generation, bool inWindow) override;
    void sendLayout(const nlohmann::ordered_json& message) override { send(message); }

    // CursorReporter::Host
    bool contentAllowed() override;
    bool reportsAllowed() override;
    // Lets the cursor reporter tell a missing injector from an injector that has no pointer
    // position yet; devicePointer() is empty in both cases.
    bool hasInjector() override { return injector() != nullptr; }
    std::optional<CursorReentryPoint> devicePointer() override;
    void notePointer(ScreenPoint point) override;
    void sendCursorText(const std::string& text) override { sendText(text); }
    double uptimeSeconds() override;

    // Looks without clearing, unlike the take below.
    std::optional<uint64_t> pendingPromoteGeneration() const { return pendingPromoteGeneration_; }
    // Reads and clears in one step, so a held promotion is handed out once; a second call returns
    // nothing. The caller gets the generation and can compare it with the connection live at that
    // moment.
    std::optional<uint64_t> takePendingPromoteGeneration() { return std::exchange(pendingPromoteGeneration_, std::nullopt); }

private:
    // A plain reference, not an owner: the bridge must not be used after its session is destroyed.
    SenderSession& session_;
    // Empty when nothing is held. It stores a generation rather than a flag, so a promotion from
    // an earlier connection can be told from a current one.
    std::optional<uint64_t> pendingPromoteGeneration_;
};

}  // namespace velkora
