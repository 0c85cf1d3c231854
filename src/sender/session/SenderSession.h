#pragma once
// The computer's session with one receiver. All of its state belongs to its serial queue "sender.video";
// work reaches it only as a step posted through its self box, as `onQueue` for a caller that needs a
// result, or from the capture, encoder and transport callbacks the queue owns. State read elsewhere sits
// behind its own small lock. Reports go to the owner through the status sink, on the main actor.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "wire/ReceiverUIPreferences.h"
#include "foundation/Result.h"
#include "wire/WireEnumerations.h"
#include "input/DeviceInputInjector.h"
#include "input/TextCaretFollower.h"
#include "platform/capture/CursorImageSource.h"
#include "platform/input/SmartTouchClassifier.h"
#include "platform/lock/LockScreenAdmission.h"
#include "platform/session/LoginSessionConsole.h"
#include "platform/input/PointerScreen.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/media/AdaptiveApplyPath.h"
#include "sender/media/AudioCaptureEncoder.h"
#include "platform/capture/ScreenCapture.h"
#include "sender/video/CaptureFramePath.h"
#include "sender/start/CaptureOwnership.h"
#include "sender/handshake/AuthenticatedSessionState.h"
#include "sender/capture/CaptureStream.h"
#include "sender/video/Codec.h"
#include "sender/video/FrameAdmission.h"
#include "sender/video/FrameRatePolicy.h"
#include "sender/media/SenderMediaPipeline.h"
#include "sender/media/SenderPipelineState.h"
#include "sender/session/SenderPlatform.h"
#include "sender/session/SenderStatusSink.h"
#include "sender/handshake/DeviceHello.h"
#include "sender/capture/PixelBuffer.h"
#include "discovery/AutomaticRemoteEndpointStore.h"
#include "discovery/RemoteEndpointsMessage.h"
#include "sender/displays/WakeStabilization.h"
#include "platform/power/DisplayAwakeLedger.h"
#include "platform/power/DisplayPower.h"
#include "discovery/WakeMetadata.h"
#include "sender/handshake/HelloValidation.h"
#include "sender/handshake/HelloWait.h"
#include "sender/lockscreen/LockScreenView.h"
#include "sender/mirror/MirrorDisplayCandidate.h"
#include "sender/control/SenderControlReceive.h"
#include "sender/recovery/SenderRecovery.h"
#include "sender/connection/SenderConnectionControl.h"
#include "sender/capture/SenderDisplayTypes.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/handshake/SessionAdmission.h"
#include "sender/connection/SessionDial.h"
#include "sender/recovery/SessionCaptureRecoveryAttempt.h"
#include "sender/displays/SessionDisplayArrangement.h"
#include "sender/displays/SessionDisplayTopology.h"
#include "sender/files/SessionFileBrowser.h"
#include "sender/handshake/SessionFollow.h"
#include "sender/start/SessionStartup.h"
#include "workspace/engine/session/SessionWindowAudio.h"
#include "sender/mirror/SessionWakeCapture.h"
#include "workspace/engine/session/SessionWindowBrowsers.h"
#include "workspace/engine/session/SessionWorkspace.h"
#include "workspace/engine/session/SessionWorkspaceDisplay.h"
#include "sender/capture/ShieldCaptureFilter.h"
#include "sender/connection/SenderTransportLink.h"
#include "sender/input/SessionInput.h"
#include "sender/input/SessionInputConsent.h"
#include "sender/mirror/SessionMirrorReadiness.h"
#include "sender/start/StartTrace.h"
#include "sender/media/StreamingSettings.h"
#include "routes/USBTLSBridge.h"
#include "workspace/engine/session/WindowModeStart.h"
#include "transport/policy/LocalNetworkProbe.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"
#include "transport/sender/SenderTransportConnection.h"
#include "transport/sender/SenderTransportController.h"
#include "transport/policy/TransportProtocolSelector.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

struct InputGateFacts;
class UserDefaults;
class SenderSession;
class AudioApplications;
class SenderControlBridge;
class SenderControlDispatcher;
class InputIntake;
class TrackpadLayoutWatch;
class CursorReporter;
class CursorImageReporter;
class SenderRecoveryCoordinator;
class CaptureRecovery;
class CaptureRestartPaths;
class CaptureStartHost;
class DisplayConfiguration;
class SessionAdaptivePlans;
class AdaptiveStreamingCoordinator;
class DeviceConditionsReader;
class LockScreenCapture;
class SessionExtend;
namespace platform {
class ScreenLocker;
}
class SenderVideoEncoder;
struct EncodedSample;

// The weak reference that queued work captures instead of the sender.
struct SenderSessionSelfBox {
    std::weak_ptr<SenderSession> load() const {
        std::lock_guard guard(lock);
        return value;
    }
    mutable std::mutex lock;
    std::weak_ptr<SenderSession> value;
};

// What the owner passes when it creates a session for a device.
struct SenderSettings {
    std::string endpointName;
    CaptureMode mode = CaptureMode::extend;
    uint32_t displaySerial = 0;
    uint32_t baseIdentityOffset = 0;
    bool awaitingWake = false;
    bool desiredVideoEnabled = true;
    // Whether the session dials again by itself after a drop (the user's Auto-Reconnect when it was made).
    bool autoReconnectEnabled = true;
    std::optional<std::string> mirrorDisplayUUID;
    std::optional<int> customFPS;
    ExtendDisplayShapePreference extendShapePreference;
    StreamingPriority streamingPriority = StreamingPriority::balanced;
    std::optional<StreamingMode> reportedStreamingMode;
    bool adaptiveStreamingEnabled = false;
    StreamQuality quality = StreamQuality::best;
    CodecPreference codecPreference = CodecPreference::automatic;
    StreamingProfile streamingProfile = StreamingProfile::efficiency;
    ReceiverMaxFPSPreference receiverMaxFPSPreference{false, 60};
    std::optional<SenderTransport> transport;
    NetworkTransportPreference networkPreference = NetworkTransportPreference::automatic;
    // Admission: the invitation the owner made (a provisional one with a fresh id when it has no id),
    // whether the owner must approve the device, and whether the route is remote (privacy shield).
    SessionInvitation invitation;
    bool needsSenderApproval = false;
    bool isRemoteSession = false;
};

// Where the session runs and what it talks to. Empty members take the program's own: a new serial queue
// "sender.video", the process-wide privacy gate and the standard user defaults.
struct SenderSessionEnvironment {
    std::shared_ptr<Scheduler> queue;
    StreamDiagnosticsSwitch* diagnosticsSwitch = nullptr;  // empty: the program's switch
    std::shared_ptr<SenderTransportLink> transport;  // lives on the same queue
    PrivacyGate* privacyGate = nullptr;
    UserDefaults* defaults = nullptr;
    AudioCaptureEncoder::WallClock wallClock;  // for the audio encoder's capture times
    std::shared_ptr<Scheduler> audioQueue;     // where the audio encoder runs; empty: a new serial queue
    LoginSessionConsole* console = nullptr;      // empty: the process-wide record
    // The desktop services of the program's backend set (capture, monitors, input, displays, ...), shared
    // by every session; empty: a platform that has none of them.
    std::shared_ptr<SenderPlatform> platform;
    std::function<bool()> ownerCheckInProgress;        // the privacy shield asks for the password now
    std::shared_ptr<SenderConnectionControl> connection;  // the transport controller, on the same queue
    std::shared_ptr<SenderRecovery> recovery;          // on the same queue
    std::function<void(std::string_view)> log;            // the program's log when empty
    // Dialing: TLS over TCP by default; the USB bridges of the USB route; the local-network probe.
    std::function<std::shared_ptr<SenderTransportConnection>(ConnectionEndpoint, std::shared_ptr<TlsContext>)> connect;
    USBTLSBridgeFactory usbBridges;
    // The USB route's TLS from a socket bound to its source port (which the connection owns); empty: on
    // the session's queue.
    std::function<std::shared_ptr<SenderTransportConnection>(int boundSocket, ConnectionEndpoint, std::shared_ptr<TlsContext>)>
        connectFrom;
    std::function<void(std::function<void(LocalNetworkProbeOutcome)>, double reuseWithin)> localNetworkProbe;
    std::shared_ptr<ShieldCaptureFilter> shieldFilter;    // empty: captures leave no windows out
    // The key pinned for a peer now (the trust store's); nothing when it is not paired.
    std::function<std::optional<std::string>(const std::string& peerID)> pinnedKeyOf;
    // The computer user's full name for the welcome; nothing when unknown.
    std::function<std::optional<std::string>()> hostUserName;
    // Each mode's capture start; without them (or the platform's capture permissions) the session starts
    // no capture.
    std::shared_ptr<CaptureModeStarts> modeStarts;
    // How a running session starts its capture again (resume, restarts); without them it cannot.
    std::shared_ptr<CaptureRestartPaths> restarts;
    // Adaptive streaming's view of the capture raster; without it no raster restart is ever due.
    std::shared_ptr<AdaptiveRasterPlan> adaptive;
    // The session's adaptive streaming (its plans, the decisions of the statistics tick, the usage
    // monitor); empty: the session streams as configured. The factory hands the same object as `adaptive`.
    std::shared_ptr<AdaptiveStreamingCoordinator> adaptiveCoordinator;
    // How hard this machine is pressed, as adaptive streaming weighs it; empty: nominal, not saving power.
    DeviceConditionsReader* deviceConditions = nullptr;
    // What every dial reads of the device's QUIC: the program's one cooldown and hint stores.
    QUICCooldownStore* quicCooldowns = &QUICCooldownStore::shared();
    QUICDiscoveryHintStore* quicHints = &QUICDiscoveryHintStore::shared();
    // How Window mode's workspace engines are made.
    SessionWorkspace::Services workspace;
    // Reachability: the interfaces the wake information is read from and this installation's identifier
    // (without either no "wakeInfo" is sent).
    std::function<std::vector<WakeInterfaceFacts>()> wakeInterfaces;
    std::function<std::optional<std::string>()> installID;
    // This computer's tailnet addresses, told to a device that asks for them after admission.
    std::function<std::vector<std::string>()> tailnetAddresses;
    // What moving this computer's displays at the device's request shares with the other sessions.
    SessionDisplayArrangement::Services arrangement;
    // The window catalogs (the session's and a trackpad peek's) and the file browser; without a factory
    // the session serves none. The registry of the window catalogs is the platform's virtual displays'.
    WindowBrowserFactory windowBrowsers;
    SessionFileBrowser::Services files;
    // The program's record of who needs the displays awake; none: the session keeps nothing awake.
    std::shared_ptr<DisplayAwakeLedger> displayAwake;
    // Puts the test pattern anew on an Extend display (called on the main actor); empty: never shown.
    std::function<void(uint32_t displayID)> reshowTestPatternWindow;
};

// The session is its transport controller's delegate: the controller reports connections and their
// endings to it on the queue.
class SenderSession : public std::enable_shared_from_this<SenderSession>,
                      public SenderTransportDelegate,
                      private SessionAdmissionHost,
                      private MediaPipelineHost {
public:
    // Construction starts nothing: no connection, capture, timer or task runs until the owner starts it.
    static std::shared_ptr<SenderSession> create(SenderSettings settings, SenderSessionEnvironment environment);
    ~SenderSession();
    SenderSession(const SenderSession&) = delete;
    SenderSession& operator=(const SenderSession&) = delete;

    Scheduler& queue() const { return *queue_; }
    const std::shared_ptr<SenderSessionSelfBox>& selfBox() const { return selfBox_; }
    SenderStatusSink& statusSink() { return *statusSink_; }  // main actor, before the session starts

    // ---- Crossing into and out of the queue ----

    // Runs `step` on the queue with the sender, or nothing when it is gone by then. Never waits.
    void postThroughSelfBox(std::function<void(SenderSession&)> step);
    static void postThroughSelfBox(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue,
                                   std::function<void(SenderSession&)> step);

    // Runs `body` on the queue and hands its result to `done` (on the queue), or a cancellation error
    // when the sender is gone by then. `done` runs exactly once.
    template <class T>
    void onQueue(std::function<Result<T>(SenderSession&)> body, std::function<void(Result<T>)> done) {
        queue_->post([box = selfBox_, body = std::move(body), done = std::move(done)] {
            auto sender = box->load().lock();
            if (!sender) {
                done(failure("cancelled: the sender session is gone", ECANCELED));
                return;
            }
            done(body(*sender));
        });
    }

    // As `postThroughSelfBox`, with `gone` run on the queue instead when the sender is gone by then.
    void postThroughSelfBoxOrElse(std::function<void(SenderSession&)> step, std::function<void()> gone);

    // Runs `report` in a task on the main actor; the queue does not wait for it.
    static void runOnMainActor(std::function<void()> report);
    void notifyCaptureLifecycle(CaptureLifecyclePhase phase);

    // ---- Guarded state (any thread) ----
    CaptureLifecycleState readCaptureLifecycle() const { return media_->readCaptureLifecycle(); }
    std::shared_ptr<VirtualDisplay> currentVirtualDisplay() const { return virtualDisplayState_.get(); }
    void setNeedsKeyframe(bool needed) { media_->setNeedsKeyframe(needed); }
    bool takeNeedsKeyframe() { return media_->takeNeedsKeyframe(); }
    bool isStopped() const { return stoppedMirror_.get(); }

    // ---- Capture ownership (queue) ----
    using CaptureStartDecision = CaptureOwnership<std::shared_ptr<CaptureStream>>::StartDecision;
    CaptureStartDecision beginCaptureStart();
    // Ends capture ownership for good and returns the stream for the caller to stop.
    std::shared_ptr<CaptureStream> stopCaptureOwnership();

    // ---- Display capture (queue) ----
    // Starts capturing `displayID` under a start ticket: a later start supersedes this one, and a start
    // beside a running stream is refused with code 6. On success the stream is the session's, its
    // generation begins and the encoder is made for its size. `done` runs once, on the queue.
    // `excludedWindows` are left out of the picture from the first frame on.
    // `claim`: the claim of the mode start this is part of (see CaptureOwnership::claim).
    void startDisplayCapture(uint32_t displayID, DisplayCaptureSettings settings,
                             std::function<void(std::optional<Error>)> done,
                             std::vector<uint32_t> excludedWindows = {}, std::optional<uint64_t> claim = std::nullopt);
    // The privacy shield's windows changed: the running display capture (not Window mode's, and not
    // while a start is in flight) leaves out the new set. `completion` runs once, on any thread. Any thread.
    void updatePrivacyShieldFilter(std::function<void()> completion);
    // Output of a capture stream; ignored unless `stream` is the installed one.
    void handleScreenSample(const std::shared_ptr<CaptureStream>& stream, const ScreenSample& sample);
    void handleCaptureStopped(const std::shared_ptr<CaptureStream>& stream, const Error& error);
    // Takes the installed stream out of the session's ownership for the caller to stop (queue).
    std::shared_ptr<CaptureStream> takeCaptureStream();
    // The capture runs, also without a stream: phase and receiver display state, reported on change (queue).
    void markCaptureRunning();
    // The user's pause: the stream stops and the receiver hears the display paused; false unless the
    // capture was running or recovering (queue).
    bool pauseCapture();
    // The user's resume of a paused capture: the capture of the session's mode starts again; false unless
    // the capture was paused (queue).
    bool resumeCapture();
    // The owner's video wish (applied from protocol 9 on). Any thread.
    void requestVideo(bool enabled);
    // Records video off and applies it whatever the device's protocol. Any thread.
    void turnVideoOff(std::function<void()> completion);
    // Extend to Mirror, then video off. Any thread.
    void switchToMirrorForVideoOff(std::function<void()> completion);
    // An Extend session leaves its display for Mirror first; any other session starts a new capture
    // generation, lets the device's held input go, drops its encoder and stops its stream. Any thread.
    void stopCaptureForVideoOff(std::function<void()> completion);
    // Carries out what adaptive streaming decided: a new frame rate, an encoder rebuild, or another raster
    // (the running capture resized live when its stream allows, else restarted); deferred while the lock
    // screen is shown (queue).
    void applyAdaptivePlan(AdaptiveApplyPath path);
    // Rebuilds the Extend display for `hello` (a new size or shape of the device's display), one rebuild
    // of the capture at a time (queue). `then` runs once that rebuild ended (at once when none started).
    void reconfigureExtendDisplay(DeviceHello hello, std::function<void()> then = {});
    // This computer's screen set-up changed (`reason` "didChangeScreenParameters"), or its screens woke or
    // went to sleep (queue).
    void handleTopologyChange(const std::string& reason);
    void handleScreensDidWake();
    void handleScreensDidSleep();
    // This computer's screen set-up changed: a Mirror session lists its displays again, then the change
    // is handled as a topology change "didChangeScreenParameters" (queue).
    void handleScreenParametersChange();
    // The device's private-network addresses ("remoteEndpoints"): kept for this peer, at most once per 10 s.
    void handleRemoteEndpoints(const std::string& payload);
    // Tells the device how to wake this computer, when an interface qualifies and the installation has an ID.
    void sendWakeInfo();
    // Tells a device that asked ("remoteEndpoints" >= 1 in its hello) this computer's tailnet addresses,
    // once per admitted connection generation and at most every 10 s.
    void sendRemoteEndpointsIfDue(uint64_t generation);
    // The device asks to light this computer's screen: answers "promoteInteractiveWakeResult" and, on
    // success, keeps the computer awake for a while.
    void promoteInteractiveWake();
    // The application-level session of connection `generation` became ready: the computer is kept awake
    // for a while, once per generation (queue).
    void armSessionStabilization(uint64_t generation);
    LastFrame lastFrame() const { return media_->video().framePath().lastFrame(); }
    uint32_t captureDisplayID() const { return media_->capturedDisplayID(); }
    void setCaptureDisplayID(uint32_t displayID) { media_->setCapturedDisplay(displayID); }

    // ---- Control messages (queue unless said otherwise) ----
    void sendControlMessage(const nlohmann::ordered_json& message, TransportChannel channel = TransportChannel::control);
    void sendControlText(std::string_view text, TransportChannel channel = TransportChannel::control);
    void sendDisplayState(DisplayState state);
    void sendDisplayModeState();
    void resendDisplayModeState();  // any thread
    void sendMirrorUnavailable();   // any thread
    void sendExtendUnavailable();   // any thread
    void sendExtendShapeState();

    // Sends {"type":"closing"} and runs `completion` once on the main actor: when the send completes or
    // after 1 s, whichever comes first. On the queue.
    void disconnect(std::function<void()> completion);

    // Writes to the session's log.
    void writeLogLine(std::string_view line) const { logLine(line); }

    // ---- Session state the other parts of the session read and write on the queue ----
    // Generation, mode, accepted hello and video: read by the session's components (queue).
    const SenderSessionFacts& facts() const { return facts_; }
    const std::string& endpointName() const { return settings_.endpointName; }
    CaptureMode mode() const { return facts_.mode; }
    void setMode(CaptureMode mode) { facts_.mode = mode; }
    // The mode the session was started in cannot run here: it streams Mirror, and its owner hears so.
    void fallBackToMirror();
    const std::optional<DeviceHello>& lastHello() const { return facts_.hello; }
    void setLastHello(std::optional<DeviceHello> hello) { facts_.hello = std::move(hello); }
    void setVirtualDisplay(std::shared_ptr<VirtualDisplay> display) { virtualDisplayState_.set(std::move(display)); }
    void setControlChunkID(int64_t id) { controlChunkID_ = id; }
    AudioCaptureEncoder& audioCaptureEncoder() { return media_->audioCaptureEncoder(); }
    SenderPipelineState& pipelineState() { return media_->pipelineState(); }
    const std::string& sessionInvitationID() const { return sessionInvitationID_; }
    bool localCursor() const { return localCursor_; }
    double adaptiveWindowStart() const { return adaptiveWindowStart_; }
    Instant lastReceived() const { return lastReceived_; }
    Instant lastSendCompletionAt() const { return media_->lastSendCompletionAt(); }
    StreamingMode adaptiveStreamingMode() const { return settings_.reportedStreamingMode.value_or(StreamingMode::custom); }

    // ---- Video encoder, codec and frame rate (queue) ----
    StreamingFPSPolicy::Rate targetFrameRate(int64_t width, int64_t height) const {
        return media_->video().targetFrameRate(width, height);
    }
    // Starts an encoder for the capture, with the fallbacks; the error (code 4) carries the user's text.
    Status createEncoder(int pixelsWide, int pixelsHigh, int fps);
    // Plans one capture recovery attempt 3 s ahead, when there is something to recover and the capture is
    // resuming or recovering.
    void scheduleCaptureRecovery() override;
    void checkConsoleForRecovery(int attempt);
    // The verdict of a recovery attempt; without a flag it counts when unlocked on the console (queue).
    void settleCaptureRecovery(std::optional<bool> countsAsFailure = std::nullopt);
    // Recomputes the frame rate of the running capture; applies it when it changed or when forced.
    void applyFrameRate(bool force);
    void sendMaxFPSState();
    // Kept under the device the connection's certificate proved, not the id its hello gives.
    void handleMaxFPSRequest(bool enabled, int maxFPS);
    void applyMaxFPSPreference(bool enabled, int maxFPS);  // any thread
    // Queues new live settings behind the pending capture update; `done` runs on the queue once applied.
    // False (and a log line) when the stream has no live settings.
    bool updateLiveCapture(const std::shared_ptr<CaptureStream>& stream, int targetFPS,
                           std::function<void(std::optional<Error>)> done);

    // ---- Frame submission and the media send path (queue) ----
    // One frame straight to the encoder for connection `sessionGeneration`, past frame admission.
    void encodeFrame(const PixelBuffer& pixelBuffer, int64_t presentationTime, uint64_t captureGeneration,
                     uint64_t sessionGeneration, FrameSubmitKind kind);
    void sendMedia(std::vector<uint8_t> payload, TransportChannel channel, bool lockScreenFrame);
    void sendAudioState();
    void setAudioEnabled(bool enabled);
    void sendAudioConfigIfNeeded();
    bool isLockScreenSessionLive() const;
    void sendVideoState();

    // ---- Session state these paths read; set by the capture, connection and lock-screen code (queue) ----
    SenderSessionAuthorization& sessionAuthorization() { return sessionAuthorization_; }
    uint64_t activeConnectionGeneration() const { return facts_.connectionGeneration; }
    LockBox<bool>& sessionInputGrant() { return input_->grant(); }
    void setLockScreenView(LockScreenViewState view) { input_->setLockScreenView(view); }
    LockScreenFrameGate& lockScreenFrames() { return input_->lockScreenFrames(); }
    void installCaptureStream(std::shared_ptr<CaptureStream> stream, DisplayCaptureSettings settings, int pixelsWide,
                              int pixelsHigh);
    const std::shared_ptr<CaptureStream>& captureStream() const { return media_->captureStream(); }
    bool videoEnabled() const override { return facts_.videoEnabled; }
    bool desiredVideoEnabled() const { return settings_.desiredVideoEnabled; }
    void setVideoEnabledState(bool enabled) { facts_.videoEnabled = enabled; }
    bool audioEnabled() const { return media_->audioEnabled(); }
    bool desiredAudioEnabled() const { return media_->desiredAudioEnabled(); }
    uint32_t audioPacketSeq() const { return media_->audioPacketSeq(); }
    bool audioConfigSent() const { return media_->audioConfigSent(); }
    int captureTargetFPS() const { return media_->captureTargetFPS(); }
    int capturePixelsWide() const { return media_->capturePixelsWide(); }
    int capturePixelsHigh() const { return media_->capturePixelsHigh(); }
    bool captureRecoveryScheduled() const override;
    const CaptureRecovery& captureRecovery() const { return *captureRecovery_; }
    void setCaptureLifecyclePhase(CaptureLifecyclePhase phase);
    // The attempt the capture-recovery code runs when a planned recovery falls due (queue).
    void setCaptureRecoveryAttempt(std::function<void(SenderSession&, int attempt)> attempt);

    // ---- Input consent (queue unless said otherwise) ----
    // The admission test: the receiver accepted, the owner approved, and the live connection is verified.
    bool isSessionAdmitted() const { return sessionAuthorization_.isAdmitted(); }
    // Connection `generation` is admitted and the user asked for it (not an automatic connection).
    bool isWakeRequestedByUser(uint64_t generation) const;
    // The "allowInput" master switch, the admission test, and a grant made on the verified connection.
    bool isInputAllowed() const;
    void sendAllowInputState(std::optional<SessionInputWireState> state = std::nullopt);
    void announceInputRequesting();  // any thread
    void announceInputState();       // any thread
    bool isCurrentInputRequest(uint64_t connectionGeneration, uint64_t requestRevision) const;
    void grantInputControl(uint64_t connectionGeneration, uint64_t requestRevision, bool force);
    void revokeInputGrant(std::optional<SessionInputWireState> state);
    void resetInputState(bool locked);
    // The helpers follow the session: a display arrangement is re-checked against the device's control;
    // the trackpad peek ends unless the capture is active and a peek is allowed; the window browser works
    // exactly while the capture is active, video is on, the session is admitted and this computer is
    // unlocked; the display-awake request watches while the capture is active, video is on, the session
    // is admitted and screen capture is permitted.
    void updateHelperActivity();
    // The capture runs, resumes or recovers.
    bool captureActive() const;
    // The Window-mode engine may capture and compose now (see SessionWorkspace::Host::engineMayRun).
    bool workspaceMayRun() const;
    void requestReleaseHeldInput();  // any thread
    void releaseHeldInput();
    std::shared_ptr<DeviceInputInjector> makeInputInjector(uint32_t display);
    // Sends `message` only while `connectionGeneration` is the live connection and the session is admitted.
    void sendControlMessageForGeneration(uint64_t connectionGeneration, const nlohmann::ordered_json& message);
    void setInputInjector(std::shared_ptr<DeviceInputInjector> injector) { input_->setInjector(std::move(injector)); }
    const std::shared_ptr<DeviceInputInjector>& inputInjector() const { return input_->injectorHandle(); }

    // ---- Lock-screen session (queue) ----
    void showLockScreen();
    void checkLockScreenInput();
    void setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff);
    void sendHostLockState();
    void endLockScreenView();
    bool endLockScreenSession();  // whether a view was running
    LockScreenFacts lockScreenDecisionInputs() const;
    const LockScreenViewState& lockScreenView() const { return input_->lockScreenView(); }
    int lockScreenWakeCount() const { return input_->lockScreenWakeCount(); }

    // ---- Input gates (queue; the control dispatcher asks before each input message) ----
    InputGateFacts inputGateFacts() const;
    // Device input acts now: allowed, admitted with a grant, capture running or recovering, unlocked.
    bool isInputLive() const;
    // Keys may be typed now (capture running); a refusal first lets go of everything held.
    bool acceptsKeyboardInput();
    bool isWindowControlAllowed(uint64_t connectionGeneration) const;
    // A pointer or scroll message drives the whole desktop rather than the captured monitor.
    bool usesDesktopTrackpad(const nlohmann::json& message) const;
    // Answers a refused "windowFrame" request; nothing for one without a usable "op" and "window".
    void rejectWindowFrameRequest(const nlohmann::json& request, WindowFrameResult result);
    // Tells the device which controls to show and which input preferences to apply: only the given keys
    // (the tray and keyboard button, or the device page's input preferences). Any thread.
    void sendReceiverUIPreferences(ReceiverUIPreferenceUpdate update);
    // Input was withdrawn: everything held goes up and the device is told {"type":"inputReset"}. Any thread.
    void sendInputReset();
    bool isDesktopInputAllowed();
    bool admitLockScreenInput(const LockScreenInputEvent& event);
    bool admitLockScreenPointer(std::string_view kind, const nlohmann::json& message);
    void refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text, std::string_view reason);
    void reportLockScreenRefusal(int64_t keys, int64_t clicks, std::string_view reason);

    // ---- Start, dial and the hello wait ----
    // Starts the session (once): queues the first dial, installs the ticks and runs the start-up into
    // capture, which ends with `done` on the queue. Without a capture backend there is no start-up (and
    // nothing is returned). Any thread, also the queue.
    std::shared_ptr<SessionStartup> start(std::function<void(Status)> done = {});
    // What the session's capture starts (its mode starts and restarts) reach it through, while it lives.
    std::function<std::shared_ptr<CaptureStartHost>()> captureStartReach() const;
    // One connection attempt by route, device preference, QUIC evidence and cooldown (queue).
    void dial() { dial_->dial(); }
    // The secure connection is up: a new connection generation begins (queue, from the controller).
    void transportDidConnect() override;
    // ---- What the transport controller asks and reports (queue) ----
    std::optional<SenderTransport> transport() override { return settings_.transport; }
    std::vector<std::string> peerAddrs() override { return peerAddrs_; }
    std::optional<std::string> lastHelloDevice() override { return facts_.hello ? facts_.hello->device : std::nullopt; }
    NetworkTransportPreference networkPreference() override { return settings_.networkPreference; }
    std::shared_ptr<InputInjector> inputInjector() override { return input_->injectorHandle(); }
    void invalidateSession(const std::string& reason) override;
    void handleConnectionLoss(const std::string& reason) override;
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override;
    // Answers with the accepted hello of the current connection: at once when it is application-ready,
    // else when a hello is accepted, or fails when the session ends. Any thread; `waiter` runs on the queue.
    void waitForHello(HelloWait::Waiter waiter);
    // A capture start for `generation` is stale: no generation, the session stopped, the hello is not
    // current for it or it is not admitted for it. Any thread.
    bool isStaleStart(std::optional<uint64_t> generation) const;
    // Ends the session on this computer: the tear-down runs on the queue (inline when already there, else
    // the caller waits for it), then the virtual display is released. A second stop finds it all released.
    void stop();
    // The fixed-order release of everything the session holds (queue; `stop` runs it).
    void tearDown();
    AuthenticatedSessionState& authenticatedSession() { return authenticatedSession_; }
    std::optional<NetworkTransportProtocol> dialingProtocol() const { return dial_->dialingProtocol(); }
    bool quicDialUsedDiscoveryHint() const { return dial_->quicDialUsedDiscoveryHint(); }
    // Set by the owner before the session starts; called on the main actor with the text to show.
    std::function<void(const std::string&)> onTrustFailure;
    // The accepted hello, and that the device was welcomed; on the main actor.
    std::function<void(const DeviceHello&)> onHello;
    std::function<void()> onWelcomed;

    // ---- Device requests raised to the owner ----
    // Each starts a main-actor task that loads the sender, re-checks the request and hands it to the
    // status sink's `onOwnerRequest` (queue): an input request or its cancellation while that generation
    // and request revision are still current; a video switch while `generation` is still the admitted
    // transport generation.
    void raiseAllowInputRequest(uint64_t generation, uint64_t revision);
    void raiseAllowInputCancelled(uint64_t generation, uint64_t revision);
    void raiseVideoEnabledRequest(uint64_t generation, bool enabled, bool preserveCaptureMode, bool resumeWindow);

    // ---- Hello and admission ----
    // The device's hello: verified against the dialled peer and its pin, then welcomed and invited (queue).
    void handleHello(const std::string& payload, const nlohmann::json& message);
    // Answers with the admitted connection generation, or fails on a refusal, a newer wait or a stop.
    // Any thread; `waiter` runs on the queue.
    void awaitSessionAdmission(SessionAdmission::Waiter waiter);
    // The owner's answer to the approval panel, and the user ending a waiting connection. Any thread.
    void resolveSenderApproval(bool approved);
    void cancelSessionInvite();
    const SessionAdmission& admission() const { return *admission_; }
    // Repeats the streaming profile and priority state once a hello arrived. Any thread.
    void resendStreamingState();
    // In Mirror mode, for an admitted session, sends the displays that can be mirrored (queue).
    void startMirrorDisplayState();
    // The waits of a Mirror start for a usable physical display (queue).
    SessionMirrorReadiness& mirrorReadiness() { return *mirrorReadiness_; }

    // ---- Display arrangement (queue; its owner callbacks are set before the session starts) ----
    SessionDisplayArrangement& displayArrangement() { return *displayArrangement_; }
    // ---- Window catalogs, files and the displays' wakefulness (queue) ----
    SessionWindowBrowsers& windowBrowsers() { return *windowBrowsers_; }
    SessionFileBrowser& fileBrowser() { return *fileBrowser_; }
    const StreamingDisplayAwake& streamingDisplayAwake() const { return streamingDisplayAwake_; }

    // ---- Extend mode: its display's start, rebuilds and shape (see SessionExtend for threads) ----
    SessionExtend& extend() { return *extend_; }

    // ---- Window mode (queue) ----
    SessionWorkspace& workspace() { return *workspace_; }
    SessionWorkspaceDisplay& workspaceDisplay() { return *workspaceDisplay_; }
    SessionWindowAudio& windowAudio() { return *windowAudio_; }
    // The session in `box` as a Window-mode start sees it, while the session lives. Any thread.
    static WindowModeStart::Reach windowStartReach(std::shared_ptr<SenderSessionSelfBox> box);
    // A re-admitted connection without a live stream gets its capture back by the capture's phase: a
    // running one restarts, a resuming one resumes, a recovering one plans its next attempt. In Window mode
    // the workspace went with the old connection, so a running or resuming capture starts Window mode
    // afresh for the new one, a live carrier or not (queue).
    void deferReadmissionRecovery();
    // Brings the picture back when no stream lives: the capture of the session's mode starts again; a
    // failure hands over to capture recovery (queue).
    void restartVideoCapture();
    // The Window-mode start of a re-admitted connection: a new engine, canvas and carrier for the device as
    // its hello now describes it; a start that fails hands over to capture recovery (queue).
    void startWindowModeAfresh();
    StreamQuality quality() const { return settings_.quality; }

    // ---- Control receive (queue) ----
    // The dispatcher of one control payload.
    void handleControlMessage(const std::string& payload);
    // The device's hello, after the dispatcher's gates.
    void receiveHello(const std::string& payload);
    // The device's answer to the session invitation, after the dispatcher's gates.
    void receiveInviteResponse(const nlohmann::json& message);
    // Tells the device where this computer's pointer is over monitor `display` until stopped; for a
    // session whose device draws the cursor itself (`localCursor`).
    void startCursorReports(uint32_t display);
    void stopCursorReports();
    // The pointer and its picture go out again at the next reading (a re-admitted connection).
    void forgetCursorSent();
    // The session's text-caret follower, made on first use (none when the program makes no followers),
    // and its three hooks: may it follow now, the caret relative to the streamed display, send it.
    TextCaretFollower* textCaretFollower();
    bool caretFollowingPermitted() const;
    std::optional<ScreenRect> normalizeCaretRect(ScreenRect caret) const;
    void sendTextCaret(std::optional<ScreenRect> caret);
    // True when the hello may be processed; refuses an out-of-range one and logs an undecodable one.
    bool checkHelloBounds(const std::optional<DeviceHello>& hello, int64_t byteCount);
    void refuseHello(HelloField field);
    // Reads control frames from `connection` until it ends or stops being the controller's current one.
    void startControlReceive(std::shared_ptr<ControlFrameSource> connection);
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection) override;

    // ---- Dialing (queue) ----
    // The outcome arrives through the connection's states; a dial not ready after 5 s is retried.
    void dialTCP(ConnectionEndpoint endpoint, TLSSessionConfig tls) { dial_->dialTCP(std::move(endpoint), std::move(tls)); }
    void dialUSB(std::optional<std::string> udid, TLSSessionConfig tls) { dial_->dialUSB(std::move(udid), std::move(tls)); }
    // The two endings that never fall back to another transport.
    void endOnCertificateRejected() { dial_->endOnCertificateRejected(); }
    void endOnQUICProtocolViolation(const std::string& detail) { dial_->endOnQUICProtocolViolation(detail); }
    bool awaitingWake() const { return settings_.awaitingWake; }
    // The user chose another transport preference for the device: a network session may change protocol.
    void applyTransportPreference(NetworkTransportPreference preference);
    // Dials the session's transport again (the reconnect policy's delayed redial), unless another dial
    // started since `generation` or the sender stopped.
    static void redialIfCurrent(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue, uint64_t generation);
    // What ends with one admitted connection; `hadInputGrant` says whether the device held input.
    void releaseSessionResources(bool hadInputGrant);

    // ---- Reconnects, owner's side (any thread; the session's recovery coordinator decides) ----
    // Moves the live session to `transport`, keeping capture, encoder and virtual display.
    void switchTransport(SenderTransport transport);
    // The receiver's service was withdrawn: the session ends when its connection is down too.
    void endWhenReceiverGone();
    // The device asked to be dialled (its knock) while a redial waits out its delay: it dials now.
    void redialNow();
    void requestManualReconnect();
    void setAutoReconnectEnabled(bool enabled);

    // ---- Statistics and watchdog (queue) ----
    void startTicks();  // the first tick, 2 s from now
    void countCapturedFrame() { media_->countCapturedFrame(); }
    int64_t capturedFrameCount() const { return media_->capturedFrameCount(); }
    void recordInputLatency(double milliseconds);
    std::string makePingMessage();
    // While diagnostics are on: ,"diag":{...} with this side's summary of its last window; else "".
    std::string diagnosticsPingFragment();
    // The session's diagnostics recorder (any thread; it has its own lock).
    StreamDiagnosticsRecorder& diagnostics() const { return *diagnostics_; }
    void noteReceiverDiagnostics(const nlohmann::json* diag);
    void noteSendCompleted();
    void noteConnectionDropped();
    void noteTransportConnected();

private:
    // {"type":<type>,"reason":<reason>}: what the device asked for cannot be had here. Any thread.
    void sendUnavailable(std::string type, std::string reason);
    // Rebuilds the Extend display for a device that said hello at a new size, 0.3 s later while that
    // size still holds (queue).
    static constexpr Duration kRotationSettle = std::chrono::milliseconds(300);
    void reconfigureExtendOnceSettled(const DeviceHello& hello);
    struct FrameHost;  // what the media pipeline's video side asks of the session
    Status captureDidStart(const std::shared_ptr<CaptureStream>& stream, const DisplayCaptureSettings& settings);
    // A running capture becomes recovering (and is reported); a resuming one stays. True for both: a
    // recovery may then be planned.
    bool enterRecoveryFromRunningOrResuming() { return media_->enterRecoveryFromRunningOrResuming(); }
    static void receiveControlHeader(const std::shared_ptr<SenderSessionSelfBox>& box,
                                     const std::shared_ptr<ControlFrameSource>& connection, ControlReceiveOutcome outcome);
    static void receiveControl(const std::shared_ptr<SenderSessionSelfBox>& box,
                               const std::shared_ptr<ControlFrameSource>& connection, ControlReceiveOutcome outcome,
                               size_t expected);
    // Every 2 s: the statistics ping, then the watchdog's check.
    static void tick(const std::shared_ptr<SenderSessionSelfBox>& box);
    void watchdogCheck();
    bool isCurrentConnection(const ControlFrameSource* connection) const;
    bool isCurrentConnection(const SenderTransportConnection* connection) const;
    void assertOnQueue(const char* step) const override;
    void logLine(std::string_view line) const;
    void postStatus(std::string text);
    // Ends the session for good for a peer that cannot be trusted: stops capture ownership, closes the
    // connection, fails the hello wait with `helloError` and gives `text` to `onTrustFailure`.
    void endForTrustFailure(std::string text, Error helloError);

    SenderSession(SenderSettings settings, SenderSessionEnvironment environment);
    class RecoveryHost;
    class ControlLink;  // what the control bridge may ask of the session
    class InputLink;    // what the input side may ask of the session
    class BrowsersLink;  // what the window and file browsers may ask of the session
    void makeDial(SenderSessionEnvironment& environment);
    class ArrangementLink;  // what arranging the displays may ask of the session
    class DisplayChangesLink;  // what the display topology and the wake capture may ask of the session
    class MirrorReadinessLink;  // what a Mirror readiness wait may ask of the session
    class WorkspaceLink;  // what the Window-mode components may ask of the session
    class WindowStartLink;  // what a Window-mode start may ask of the session
    // Without a recovery from the environment the session keeps its own coordinator.
    void makeRecoveryCoordinator(QUICDiscoveryHintStore& hints);
    void withRecoveryCoordinator(std::function<void(SenderRecoveryCoordinator&)> step);
    void makeCaptureRecovery();
    // Hands `request` to the owner on the main actor when the sender still exists and `stillCurrent` holds there.
    void raiseToOwner(std::function<bool(SenderSession&)> stillCurrent, OwnerRequest request);

    // The acceptance of a verified hello on `generation`, in the order the device expects its answers.
    void acceptHello(DeviceHello hello, const nlohmann::json& message, uint64_t generation, bool refreshed);
    // `hello` with its display size brought within what this computer serves (its own displays read now,
    // the program's virtual displays left out); the first size cut of the session is logged.
    DeviceHello boundToThisComputer(DeviceHello hello);
    // The pixels per point this desktop gives a display of a device that states `statedScale` (its own
    // where it scales the whole desktop alike, the device's where it scales each monitor on its own).
    double desktopPixelsPerPoint(double statedScale) const;
    // The addresses a hello advertises: kept for the cable-path probes, and probed at once when they
    // replace an earlier list while the probes run.
    void noteReceiverAddresses(std::vector<std::string> addresses);
    void sendWelcome();
    void sendStreamingState();
    void publishMirrorDisplayState(const std::vector<MirrorDisplayCandidate>& candidates);
    // The device provides this computer's network: under the automatic preference, redial over TCP.
    void moveOffPersonalHotspot();
    // What the admission asks of the session.
    SenderSessionAuthorization& authorization() override { return sessionAuthorization_; }
    bool captureModeIsExtend() const override { return facts_.mode == CaptureMode::extend; }
    bool stopped() const override { return stoppedMirror_.get(); }
    void sendAdmissionMessage(const nlohmann::ordered_json& message) override { sendControlMessage(message); }
    void publishInvitationProgress(SessionInvitationProgress progress) override;
    void logAdmission(std::string_view line) override { logLine(line); }
    void didAdmitSession(uint64_t generation, bool first) override;
    // What the media pipeline asks of the session.
    class MediaMailbox;
    bool mediaAdmitted() const override { return sessionAuthorization_.isAdmitted(); }
    bool lockScreenViewLive() const override { return isLockScreenSessionLive(); }
    std::optional<int64_t> peerProtocolVersion() const override { return facts_.hello ? facts_.hello->pv : std::nullopt; }
    void sendControl(const nlohmann::ordered_json& message, TransportChannel channel) override {
        sendControlMessage(message, channel);
    }
    void captureLifecycleChanged(CaptureLifecyclePhase phase) override {
        notifyCaptureLifecycle(phase);
        updateHelperActivity();
    }
    void mediaStatistics(int64_t framesSent, double megabitsPerSecond, bool video, bool audio, int width, int height,
                         int fps) override;
    void mediaState(bool video, bool audio, int width, int height, int fps) override;
    void logMediaLine(std::string_view line) override { logLine(line); }
    void videoPayloadSent(size_t bytes) override;
    void extendCaptureRestarting(int pixelsWide, int pixelsHigh, CaptureSize size) override;
    void resetCaptureRecoveryBudget() override;
    void settleFailedCaptureRestart() override { settleCaptureRecovery(); }
    void announceDisplayState(DisplayState state) override { sendDisplayState(state); }
    void releaseInjectedInput() override { releaseInjectorInput(); }
    void postMediaStatus(std::string text) override { postStatus(std::move(text)); }
    CaptureMode captureMode() const override { return facts_.mode; }
    std::shared_ptr<VirtualDisplay> extendDisplay() const override { return currentVirtualDisplay(); }
    // The display's pixels at the quality's scale, under the receiver's decode ceiling when a hello is stored.
    CaptureSize extendCaptureSize(int pixelsWide, int pixelsHigh) const override;
    std::function<bool()> extendDisplayWaitAbandoned(std::weak_ptr<VirtualDisplay> display) const override;
    void startDisplayCaptureAgain(uint32_t displayID, CaptureSize size, std::function<void(Status)> done) override;
    void restartMirrorCapture(std::optional<uint32_t> preferred, std::function<void(Status)> done) override;
    void reattachWindowCarrier(std::function<void(Status)> done) override;
    bool wantsVideo() const override { return settings_.desiredVideoEnabled; }
    void recordVideoWish(bool enabled) override { settings_.desiredVideoEnabled = enabled; }
    void setVideoOn(bool enabled) override {
        facts_.videoEnabled = enabled;
        updateHelperActivity();
    }
    void announceVideoState() override { sendVideoState(); }
    bool sessionStopped() const override { return isStopped(); }
    void postVideoCaptureRestart() override;
    void leaveExtendForMirror() override;

    void releaseInjectorInput();
    void releaseAllHeldInput();  // the injector's held input and the gestures in progress

    SenderSettings settings_;
    // Held for the session's life, so every service read from it outlives the members holding it.
    std::shared_ptr<SenderPlatform> platform_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<SenderSessionSelfBox> selfBox_ = std::make_shared<SenderSessionSelfBox>();
    std::shared_ptr<SenderStatusSink> statusSink_ = std::make_shared<SenderStatusSink>();
    std::shared_ptr<SenderTransportLink> transport_;
    std::shared_ptr<SenderConnectionControl> connection_;
    std::shared_ptr<SenderRecovery> recovery_;
    std::shared_ptr<RecoveryHost> recoveryHost_;
    std::shared_ptr<SenderRecoveryCoordinator> recoveryCoordinator_;
    std::function<void(std::string_view)> log_;
    // Dialing: the route's connection attempts, the protocol choice and the USB bridge.
    class DialLink;
    std::unique_ptr<DialLink> dialLink_;
    std::unique_ptr<SessionDial> dial_;
    PrivacyGate& privacyGate_;

    // Capture and display.
    SenderSessionFacts facts_;  // changed only by the session's own transitions
    // The session's own diagnostics recorder, shared with the encoder's output handler.
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
    QueueOwnedFlag stoppedMirror_{false};
    LockBox<std::shared_ptr<VirtualDisplay>> virtualDisplayState_;

    // The media pipeline: capture ownership and lifecycle, pipeline counters, sound and media sends, and
    // its video side (encoder, codec, frame rate and frame path), which reaches the session through
    // `frameHost_` and is reached from other threads through `videoBox_`.
    std::unique_ptr<FrameHost> frameHost_;
    std::shared_ptr<VideoPipelineBox> videoBox_ = std::make_shared<VideoPipelineBox>();
    std::unique_ptr<SenderMediaPipeline> media_;

    // Encoders and pipeline.
    std::shared_ptr<ScreenCaptureService> screenCapture_;
    std::shared_ptr<ShieldCaptureFilter> shieldFilter_;
    double adaptiveWindowStart_ = 0;

    // Session and control.
    std::string sessionInvitationID_;
    int64_t controlChunkID_ = 0;
    bool localCursor_ = true;
    Instant lastReceived_;
    UserDefaults& defaults_;

    class CaptureRecoveryLink;
    std::shared_ptr<CaptureRecoveryLink> captureRecoveryLink_;
    std::shared_ptr<CaptureRecovery> captureRecovery_;
    std::unique_ptr<SessionCaptureRecoveryAttempt> captureRecoveryAttempt_;

    // Connection, admission and the lock screen.
    SenderSessionAuthorization sessionAuthorization_;


    // Input consent.
    LoginSessionConsole& console_;

    bool everConnected_ = false;
    std::optional<Instant> disconnectedSince_;
    HelloWait helloWait_;
    std::unique_ptr<SessionAdmission> admission_;
    CapturePermissions* permissions_;
    std::shared_ptr<CaptureModeStarts> modeStarts_;
    std::shared_ptr<CaptureRestartPaths> restartPaths_;
    class CaptureStartLink;  // what a capture start may ask of the session
    std::unique_ptr<CaptureStartLink> captureStartLink_;
    StartTraceSlot startTraces_;  // the trace of the last admitted start
    std::shared_ptr<DisplayConfiguration> displayConfiguration_;
    // Rebuilds of the capture: adaptive plans (with the rebuild arbiter); the Extend side.
    class AdaptiveLink;
    std::unique_ptr<AdaptiveLink> adaptiveLink_;
    std::unique_ptr<SessionAdaptivePlans> adaptivePlans_;
    // Adaptive streaming's decisions and plans, and what it reads of the session.
    std::shared_ptr<AdaptiveStreamingCoordinator> adaptiveCoordinator_;
    // One statistics window for adaptive streaming, taken with the ping's figures (queue).
    void evaluateAdaptiveWindow(int64_t framesCaptured, int64_t encoderDrops, int64_t networkDrops);
    // The raster of the plan in force (1.0 without one), and a display capture made for it: a source of
    // sourceWide x sourceHigh at the quality's scale, captured at width x height.
    double adaptiveRasterScale() const;
    // A display capture started (`displayID`: on that display, whose refresh adaptive streaming follows;
    // none: again on the same one).
    void noteAdaptiveDisplayCapture(std::optional<uint32_t> displayID, int64_t sourceWide, int64_t sourceHigh,
                                    double qualityScale, int width, int height);
    // The running display capture takes the planned raster's size without a restart, when its stream
    // takes new sizes live: the size a restart would start it at, the stream updated with it and the
    // encoder made again at it; `then` runs on the queue once the encoder was made (or could not be).
    // False, with nothing done, when the stream's size is fixed at its start or the size is not known.
    bool resizeCaptureForRaster(std::function<void()> then);
    // The display source the last display capture start was sized from.
    struct DisplayCaptureSource {
        uint32_t displayID = 0;
        int64_t pixelsWide = 0;
        int64_t pixelsHigh = 0;
    };
    std::optional<DisplayCaptureSource> displayCaptureSource_;
    class AdaptiveCoordinatorLink;
    std::unique_ptr<AdaptiveCoordinatorLink> adaptiveCoordinatorLink_;
    class ExtendLink;
    std::unique_ptr<ExtendLink> extendLink_;
    std::unique_ptr<SessionExtend> extend_;
    // The reactions to this computer's display changes: the topology generation and the wake capture.
    std::unique_ptr<DisplayChangesLink> displayChangesLink_;
    std::unique_ptr<SessionWakeCapture> wakeCapture_;
    class LockScreenCaptureLink;  // what a lock-screen view's picture may ask of the session
    std::unique_ptr<LockScreenCaptureLink> lockScreenCaptureLink_;
    std::unique_ptr<LockScreenCapture> lockScreenCapture_;
    std::unique_ptr<SessionDisplayTopology> displayTopology_;
    std::unique_ptr<MirrorReadinessLink> mirrorReadinessLink_;
    std::unique_ptr<SessionMirrorReadiness> mirrorReadiness_;
    std::function<std::optional<std::string>(const std::string&)> pinnedKeyOf_;
    std::function<std::optional<std::string>()> hostUserName_;
    std::function<void(std::function<void(std::vector<MirrorDisplayCandidate>)>)> fetchMirrorCandidates_;
    AuthenticatedSessionState authenticatedSession_;
    bool monitorsStarted_ = false;
    std::vector<std::string> peerAddrs_;
    QUICCooldownStore& quicCooldowns_;
    const QUICDiscoveryHintStore& quicHints_;
    std::shared_ptr<UnparseableControlLog> unparseableControlLog_;

    // Control dispatch and the services it routes to; the bridge outlives the services that call it.
    std::shared_ptr<PointerScreen> pointerScreen_;
    std::shared_ptr<platform::ScreenLocker> screenLocker_;
    std::function<bool()> ownerCheckInProgress_;
    RemoteEndpointsRateGate remoteEndpointsInbound_;
    RemoteEndpointsOutbox remoteEndpointsOutbox_;
    std::function<std::vector<std::string>()> tailnetAddresses_;
    std::function<std::vector<WakeInterfaceFacts>()> wakeInterfaces_;
    std::function<std::optional<std::string>()> installID_;
    std::shared_ptr<DisplayPower> displayPower_;
    std::shared_ptr<SleepInhibitors> sleepInhibitors_;
    std::unique_ptr<WakeStabilization> wakeStabilization_;
    std::optional<uint64_t> sessionStabilizationArmedGeneration_;
    std::unique_ptr<InputLink> inputLink_;
    std::unique_ptr<SessionInput> input_;  // the grant, injector, gates, lock-screen view and text caret
    std::unique_ptr<ControlLink> controlLink_;
    std::unique_ptr<SenderControlBridge> controlBridge_;
    std::unique_ptr<InputIntake> inputIntake_;
    std::unique_ptr<SenderControlDispatcher> controlDispatcher_;
    std::shared_ptr<TrackpadLayoutWatch> layoutWatch_;
    std::shared_ptr<CursorReporter> cursorReporter_;
    std::shared_ptr<CursorImageReporter> cursorImageReporter_;

    std::unique_ptr<ArrangementLink> arrangementLink_;
    std::unique_ptr<SessionDisplayArrangement> displayArrangement_;
    std::unique_ptr<BrowsersLink> browsersLink_;
    std::unique_ptr<SessionWindowBrowsers> windowBrowsers_;
    std::unique_ptr<SessionFileBrowser> fileBrowser_;
    StreamingDisplayAwake streamingDisplayAwake_;

    // Window mode.
    std::unique_ptr<WorkspaceLink> workspaceLink_;
    std::unique_ptr<WindowStartLink> windowStartLink_;
    std::unique_ptr<SessionWindowAudio> windowAudio_;  // the workspace's sound narrowing
    std::unique_ptr<SessionWorkspace> workspace_;
    std::unique_ptr<SessionWorkspaceDisplay> workspaceDisplay_;
    // The device's display changed size before this connection was admitted: admission rebuilds Extend.
    bool deferredRotationRebuild_ = false;
    // A hello's display size was cut to this computer's bound once already: later cuts are not logged.
    bool helloSizeCutLogged_ = false;

    // Statistics.
    std::vector<double> inputLatencies_;
};

}  // namespace velkora
