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

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "platform/InputInjector.h"
#include "platform/LockScreenAdmission.h"
#include "platform/LoginSessionConsole.h"
#include "platform/MacPrivacyGate.h"
#include "sender/AudioCaptureEncoder.h"
#include "sender/CaptureOwnership.h"
#include "sender/MacSenderPipelineState.h"
#include "sender/MacSenderStatusSink.h"
#include "sender/PhoneInfo.h"
#include "sender/SenderDisplayTypes.h"
#include "sender/SenderSessionAuthorization.h"
#include "sender/SenderTransportLink.h"
#include "sender/SessionInputConsent.h"
#include "sender/StreamingSettings.h"

namespace velkora {

class UserDefaults;
class CaptureStream;  // the live capture of a display or window
class MacSender;

// The lock-screen view the session shows the receiver, if any; its three parts change together.
struct LockScreenViewState {
    bool active = false;
    std::optional<uint64_t> generation;  // the connection generation the view belongs to
    std::optional<int> view;
};

// Frames of the lock screen: tagged from the first key frame captured at or after `since`.
struct LockScreenFrameGate {
    std::optional<int64_t> since;  // wall-clock milliseconds
    bool keyframeSent = false;
};

// The weak reference that queued work captures instead of the sender.
struct MacSenderSelfBox {
    std::weak_ptr<MacSender> load() const {
        std::lock_guard guard(lock);
        return value;
    }
    mutable std::mutex lock;
    std::weak_ptr<MacSender> value;
};

// What the owner passes when it creates a session for a device.
struct MacSenderSettings {
    std::string endpointName;
    CaptureMode mode = CaptureMode::extend;
    uint32_t displaySerial = 0;
    uint32_t baseIdentityOffset = 0;
    bool awaitingWake = false;
    bool desiredVideoEnabled = true;
    std::optional<std::string> mirrorDisplayUUID;
    std::optional<int> customFPS;
    ExtendDisplayShapePreference extendShapePreference;
    StreamingPriority streamingPriority = StreamingPriority::balanced;
    std::optional<StreamingMode> reportedStreamingMode;
    bool adaptiveStreamingEnabled = false;
};

// Where the session runs and what it talks to. Empty members take the program's own: a new serial queue
// "sender.video", the process-wide privacy gate and the standard user defaults.
struct MacSenderEnvironment {
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<SenderTransportLink> transport;  // lives on the same queue
    MacPrivacyGate* privacyGate = nullptr;
    UserDefaults* defaults = nullptr;
    AudioCaptureEncoder::WallClock wallClock;  // for the audio encoder's capture times
    LoginSessionConsole* console = nullptr;      // empty: the process-wide record
    InputInjectorFactory inputInjectorFactory;   // empty: the session posts no input
};

class MacSender : public std::enable_shared_from_this<MacSender> {
public:
    // Construction starts nothing: no connection, capture, timer or task runs until the owner starts it.
    static std::shared_ptr<MacSender> create(MacSenderSettings settings, MacSenderEnvironment environment);
    ~MacSender();
    MacSender(const MacSender&) = delete;
    MacSender& operator=(const MacSender&) = delete;

    Scheduler& queue() const { return *queue_; }
    MacSenderStatusSink& statusSink() { return *statusSink_; }  // main actor, before the session starts

    // ---- Crossing into and out of the queue ----

    // Runs `step` on the queue with the sender, or nothing when it is gone by then. Never waits.
    void postThroughSelfBox(std::function<void(MacSender&)> step);
    static void postThroughSelfBox(const std::shared_ptr<MacSenderSelfBox>& box, Scheduler& queue,
                                   std::function<void(MacSender&)> step);

    // Runs `body` on the queue and hands its result to `done` (on the queue), or a cancellation error
    // when the sender is gone by then. `done` runs exactly once.
    template <class T>
    void onQueue(std::function<Result<T>(MacSender&)> body, std::function<void(Result<T>)> done) {
        queue_->post([box = selfBox_, body = std::move(body), done = std::move(done)] {
            auto sender = box->load().lock();
            if (!sender) {
                done(failure("cancelled: the sender session is gone", ECANCELED));
                return;
            }
            done(body(*sender));
        });
    }

    // Runs `report` in a task on the main actor; the queue does not wait for it.
    static void runOnMainActor(std::function<void()> report);
    void notifyCaptureLifecycle(CaptureLifecyclePhase phase);

    // ---- Guarded state (any thread) ----
    CaptureLifecycleState readCaptureLifecycle() const { return captureLifecycle_.get(); }
    std::shared_ptr<VirtualDisplay> currentVirtualDisplay() const { return virtualDisplayState_.get(); }
    void setNeedsKeyframe(bool needed) { needsKeyframeState_.set(needed); }
    bool takeNeedsKeyframe() { return needsKeyframeState_.exchange(false); }
    bool isStopped() const { return stoppedMirror_.get(); }

    // ---- Capture ownership (queue) ----
    using CaptureStartDecision = CaptureOwnership<std::shared_ptr<CaptureStream>>::StartDecision;
    CaptureStartDecision beginCaptureStart();
    // Ends capture ownership for good and returns the stream for the caller to stop.
    std::shared_ptr<CaptureStream> stopCaptureOwnership();

    // ---- Control messages (queue unless said otherwise) ----
    void sendControlMessage(const nlohmann::ordered_json& message, TransportChannel channel = TransportChannel::control);
    void sendControlText(std::string_view text, TransportChannel channel = TransportChannel::control);
    void sendDisplayState(DisplayState state);
    void sendDisplayModeState();
    void resendDisplayModeState();  // any thread
    void sendMirrorUnavailable();   // any thread
    void sendExtendShapeState();
    ExtendDisplayShapePreference effectiveExtendShapePreference() const;

    // Sends {"type":"closing"} and runs `completion` once on the main actor: when the send completes or
    // after 1 s, whichever comes first. On the queue.
    void disconnect(std::function<void()> completion);

    // ---- Session state the other parts of the session read and write on the queue ----
    const std::string& endpointName() const { return settings_.endpointName; }
    CaptureMode mode() const { return mode_; }
    void setMode(CaptureMode mode) { mode_ = mode; }
    const std::optional<PhoneInfo>& lastHello() const { return lastHello_; }
    void setLastHello(std::optional<PhoneInfo> hello) { lastHello_ = std::move(hello); }
    void setReachedDesktopSize(std::optional<ExtendDesktopSize> size) { reachedDesktopSize_ = size; }
    void setVirtualDisplay(std::shared_ptr<VirtualDisplay> display) { virtualDisplayState_.set(std::move(display)); }
    const ExtendDisplayShapePreference& extendShapePreference() const { return extendShapePreference_; }
    void setExtendShapePreference(ExtendDisplayShapePreference p) { extendShapePreference_ = p; }
    int64_t controlChunkID() const { return controlChunkID_; }
    void setControlChunkID(int64_t id) { controlChunkID_ = id; }
    AudioCaptureEncoder& audioCaptureEncoder() { return *audioCaptureEncoder_; }
    MacSenderPipelineState& pipelineState() { return *pipelineState_; }
    const std::string& sessionInvitationID() const { return sessionInvitationID_; }
    bool localCursor() const { return localCursor_; }
    bool adaptiveMeasuresEncodeLatency() const { return adaptiveMeasuresEncodeLatency_; }
    double adaptiveWindowStart() const { return adaptiveWindowStart_; }
    Instant lastReceived() const { return lastReceived_; }
    Instant lastSendCompletionAt() const { return lastSendCompletionAt_; }
    StreamingMode adaptiveStreamingMode() const { return settings_.reportedStreamingMode.value_or(StreamingMode::custom); }

    // ---- Lock-screen liveness and the video state (queue) ----
    bool isLockScreenSessionLive() const;
    void sendVideoState();
    SenderSessionAuthorization& sessionAuthorization() { return sessionAuthorization_; }
    uint64_t activeConnectionGeneration() const { return activeConnectionGeneration_; }
    void setActiveConnectionGeneration(uint64_t generation) { activeConnectionGeneration_ = generation; }
    LockBox<bool>& sessionInputGrant() { return sessionInputGrant_; }
    void setLockScreenView(LockScreenViewState view) { lockScreenView_ = view; }
    LockScreenFrameGate& lockScreenFrames() { return lockScreenFrames_; }
    bool videoEnabled() const { return videoEnabled_; }
    void setVideoEnabledState(bool enabled) { videoEnabled_ = enabled; }
    int capturePixelsWide() const { return capturePixelsWide_; }
    int capturePixelsHigh() const { return capturePixelsHigh_; }
    void setCaptureLifecyclePhase(CaptureLifecyclePhase phase);

    // ---- Input consent (queue unless said otherwise) ----
    // The admission test: the receiver accepted, the owner approved, and the live connection is verified.
    bool isSessionAdmitted() const { return sessionAuthorization_.isAdmitted(); }
    // The "allowInput" master switch, the admission test, and a grant made on the verified connection.
    bool isInputAllowed() const;
    void sendAllowInputState(std::optional<SessionInputWireState> state = std::nullopt);
    void announceInputRequesting();  // any thread
    void announceInputState();       // any thread
    bool isCurrentInputRequest(uint64_t connectionGeneration, uint64_t requestRevision) const;
    void grantInputControl(uint64_t connectionGeneration, uint64_t requestRevision, bool force);
    void revokeInputGrant(std::optional<SessionInputWireState> state);
    void resetInputState(bool locked);
    void requestReleaseHeldInput();  // any thread
    void releaseHeldInput();
    std::shared_ptr<InputInjector> makeInputInjector(uint32_t display);
    // Sends `message` only while `connectionGeneration` is the live connection and the session is admitted.
    void sendControlMessageForGeneration(uint64_t connectionGeneration, const nlohmann::ordered_json& message);
    void setInputInjector(std::shared_ptr<InputInjector> injector) { inputInjector_ = std::move(injector); }
    // Advanced by the control dispatcher when the device withdraws its request; any thread.
    LockBox<uint64_t>& inputRequestRevision() { return inputRequestRevision_; }

    // ---- Lock-screen session (queue) ----
    void showLockScreen();
    void checkLockScreenInput();
    void setLockScreenPermit(PeerInputRequestPolicy policy, bool allowed, bool handoff);
    void sendMacLockState();
    void endLockScreenView();
    bool endLockScreenSession();  // whether a view was running
    LockScreenFacts lockScreenDecisionInputs() const;
    const LockScreenViewState& lockScreenView() const { return lockScreenView_; }
    int lockScreenWakeCount() const { return lockScreenWakeCount_; }

    // ---- Input gates (queue; the control dispatcher asks before each input message) ----
    bool isDesktopInputAllowed();
    bool admitLockScreenInput(const LockScreenInputEvent& event);
    bool admitLockScreenPointer(std::string_view kind, const nlohmann::json& message);
    void refuseLockScreenKeys(std::string_view action, std::optional<std::string_view> text, std::string_view reason);
    void reportLockScreenRefusal(int64_t keys, int64_t clicks, std::string_view reason);

private:
    MacSender(MacSenderSettings settings, MacSenderEnvironment environment);

    bool storedAllowInput() const;
    bool passesDesktopInputTest() const;
    void releaseInjectorInput();
    void releaseAllHeldInput();  // the injector's held input and the gestures in progress
    void startLockScreenIdleTimer();
    void checkLockScreenIdle(uint64_t timerGeneration);

    MacSenderSettings settings_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<MacSenderSelfBox> selfBox_ = std::make_shared<MacSenderSelfBox>();
    std::shared_ptr<MacSenderStatusSink> statusSink_ = std::make_shared<MacSenderStatusSink>();
    std::shared_ptr<SenderTransportLink> transport_;
    MacPrivacyGate& privacyGate_;

    // Capture and display.
    CaptureMode mode_;
    CaptureOwnership<std::shared_ptr<CaptureStream>> captureOwnership_;
    QueueOwnedFlag stoppedMirror_{false};
    LockBox<CaptureLifecycleState> captureLifecycle_;
    LockBox<std::shared_ptr<VirtualDisplay>> virtualDisplayState_;
    LockBox<bool> needsKeyframeState_{true};
    ExtendDisplayShapePreference extendShapePreference_;
    std::optional<ExtendDesktopSize> reachedDesktopSize_;

    // Encoders and pipeline.
    std::unique_ptr<AudioCaptureEncoder> audioCaptureEncoder_;
    std::unique_ptr<MacSenderPipelineState> pipelineState_;
    double adaptiveWindowStart_ = 0;
    bool adaptiveMeasuresEncodeLatency_ = false;

    // Session and control.
    std::string sessionInvitationID_;
    std::optional<PhoneInfo> lastHello_;
    int64_t controlChunkID_ = 0;
    bool localCursor_ = true;
    Instant lastReceived_, lastSendCompletionAt_;
    UserDefaults& defaults_;

    // Video.
    bool videoEnabled_ = true;
    int capturePixelsWide_ = 0;
    int capturePixelsHigh_ = 0;

    // Connection, admission and the lock screen.
    SenderSessionAuthorization sessionAuthorization_;
    uint64_t activeConnectionGeneration_ = 0;
    LockBox<bool> sessionInputGrant_{false};
    LockScreenViewState lockScreenView_;
    LockScreenFrameGate lockScreenFrames_;

    // Input consent and the lock-screen session.
    LoginSessionConsole& console_;
    InputInjectorFactory inputInjectorFactory_;
    std::shared_ptr<InputInjector> inputInjector_;
    LockBox<uint64_t> inputRequestRevision_{0};
    std::set<std::string> nativeAppGestureState_;  // gestures in progress on the computer
    std::optional<LockScreenPermit> lockScreenPermit_;
    LockScreenShowRateLimit lockScreenShowLimit_;
    int lockScreenWakeCount_ = 0;
    Instant lockScreenLastInput_;
    bool lockScreenRefusalLogged_ = false;
    int lockScreenRefusalLogCount_ = 0;
    Timer lockScreenIdleTimer_;
    uint64_t lockScreenIdleTimerGeneration_ = 0;
    std::shared_ptr<LockScreenInputGate> lockScreenInputGate_ = std::make_shared<LockScreenInputGate>();
};

}  // namespace velkora
