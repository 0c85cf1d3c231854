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
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "platform/MacPrivacyGate.h"
#include "sender/AudioCaptureEncoder.h"
#include "sender/CaptureOwnership.h"
#include "sender/HelloValidation.h"
#include "sender/MacSenderControlReceive.h"
#include "sender/MacSenderRecovery.h"
#include "sender/MacSenderPipelineState.h"
#include "sender/MacSenderStatusSink.h"
#include "sender/PhoneInfo.h"
#include "sender/SenderConnectionControl.h"
#include "sender/SenderDisplayTypes.h"
#include "sender/SenderTransportLink.h"
#include "sender/StreamingSettings.h"
#include "sender/USBTLSBridge.h"
#include "transport/LocalNetworkProbe.h"
#include "transport/SenderTransportConnection.h"
#include "transport/TransportProtocolSelector.h"
#include "transport/TLSSessionConfig.h"

namespace velkora {

class UserDefaults;
class CaptureStream;  // the live capture of a display or window
class MacSender;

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
    std::optional<SenderTransport> transport;
    NetworkTransportPreference networkPreference = NetworkTransportPreference::automatic;
};

// Where the session runs and what it talks to. Empty members take the program's own: a new serial queue
// "sender.video", the process-wide privacy gate and the standard user defaults.
struct MacSenderEnvironment {
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<SenderTransportLink> transport;  // lives on the same queue
    MacPrivacyGate* privacyGate = nullptr;
    UserDefaults* defaults = nullptr;
    AudioCaptureEncoder::WallClock wallClock;  // for the audio encoder's capture times
    std::shared_ptr<SenderConnectionControl> connection;  // the transport controller, on the same queue
    std::shared_ptr<MacSenderRecovery> recovery;          // on the same queue
    std::function<void(std::string_view)> log;            // the program's log when empty
    // Dialing: TLS over TCP by default; the USB bridges of the USB route; the local-network probe.
    std::function<std::shared_ptr<SenderTransportConnection>(NetworkEndpoint, std::shared_ptr<TlsContext>)> connect;
    USBTLSBridgeFactory usbBridges;
    std::function<void(std::function<void(LocalNetworkProbeOutcome)>, double reuseWithin)> localNetworkProbe;
};

class MacSender : public std::enable_shared_from_this<MacSender> {
public:
    // Construction starts nothing: no connection, capture, timer or task runs until the owner starts it.
    static std::shared_ptr<MacSender> create(MacSenderSettings settings, MacSenderEnvironment environment);
    ~MacSender();
    MacSender(const MacSender&) = delete;
    MacSender& operator=(const MacSender&) = delete;

    Scheduler& queue() const { return *queue_; }
    const std::shared_ptr<MacSenderSelfBox>& selfBox() const { return selfBox_; }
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

    // ---- Hello wait and trust failures ----
    // The session start's wait for the receiver's hello: resumed at most once, with nothing when the
    // session is ready or with the error that ended it.
    using HelloContinuation = std::function<void(std::optional<Error>)>;
    void setHelloContinuation(HelloContinuation continuation) { helloContinuation_ = std::move(continuation); }
    void resumeHelloContinuation(std::optional<Error> error);
    // Set by the owner before the session starts; called on the main actor with the text to show.
    std::function<void(const std::string&)> onTrustFailure;

    // ---- Control receive (queue) ----
    // The dispatcher of one control payload.
    void handleControlMessage(const std::string& payload);
    // True when the hello may be processed; refuses an out-of-range one and logs an undecodable one.
    bool checkHelloBounds(const std::optional<PhoneInfo>& hello, int64_t byteCount);
    void refuseHello(HelloField field);
    // Reads control frames from `connection` until it ends or stops being the controller's current one.
    void startControlReceive(std::shared_ptr<ControlFrameSource> connection);
    void startControlReceiveLoop(const std::shared_ptr<SenderTransportConnection>& connection);

    // ---- Dialing (queue) ----
    // The outcome arrives through the connection's states; a dial not ready after 5 s is retried.
    void dialTCP(NetworkEndpoint endpoint, TLSSessionConfig tls);
    void dialUSB(std::optional<std::string> udid, TLSSessionConfig tls);
    // The two endings that never fall back to another transport.
    void endOnCertificateRejected();
    void endOnQUICProtocolViolation(const std::string& detail);
    bool awaitingWake() const { return settings_.awaitingWake; }
    // The user chose another transport preference for the device: a network session may change protocol.
    void applyTransportPreference(NetworkTransportPreference preference);
    // Dials the session's transport again (the reconnect policy's delayed redial), unless another dial
    // started since `generation` or the sender stopped.
    static void redialIfCurrent(const std::shared_ptr<MacSenderSelfBox>& box, Scheduler& queue, uint64_t generation);
    // What ends with one admitted connection; `hadInputGrant` says whether the device held input.
    void releaseSessionResources(bool hadInputGrant);

    // ---- Statistics and watchdog (queue) ----
    void startTicks();  // both ticks, 2 s from now
    void countCapturedFrame() { ++capFrames_; }
    void recordInputLatency(double milliseconds);
    std::string makePingMessage();
    void noteSendCompleted();
    void noteConnectionDropped();
    void noteTransportConnected();

private:
    static void receiveControlHeader(const std::shared_ptr<MacSenderSelfBox>& box,
                                     const std::shared_ptr<ControlFrameSource>& connection, ControlReceiveOutcome outcome);
    static void receiveControl(const std::shared_ptr<MacSenderSelfBox>& box,
                               const std::shared_ptr<ControlFrameSource>& connection, ControlReceiveOutcome outcome,
                               size_t expected);
    void handleConnectionState(const std::shared_ptr<SenderTransportConnection>& connection,
                               SenderTransportConnection::State state,
                               const std::optional<SenderTransportConnection::Failure>& failure);
    static void handleDialTimeout(const std::shared_ptr<MacSenderSelfBox>& box, uint64_t generation,
                                  const std::weak_ptr<SenderTransportConnection>& connection);
    static void startUSBBridge(std::shared_ptr<USBTLSBridge> bridge, std::shared_ptr<MacSenderSelfBox> box,
                               std::shared_ptr<Scheduler> queue, uint64_t generation);
    void connectThroughUSBBridge(uint64_t generation, const std::shared_ptr<USBTLSBridge>& bridge, uint16_t port);
    void handleUSBBridgeFailure(uint64_t generation, const USBBridgeError& error);
    static void stopBridgeDetached(std::shared_ptr<USBTLSBridge> bridge);
    static void statsTick(const std::shared_ptr<MacSenderSelfBox>& box);
    static void watchdogTick(const std::shared_ptr<MacSenderSelfBox>& box);
    bool isCurrentConnection(const ControlFrameSource* connection) const;
    bool isCurrentConnection(const SenderTransportConnection* connection) const;
    void assertOnQueue(const char* step) const;
    void logLine(std::string_view line) const;
    void postStatus(std::string text);
    // Ends the session for good for a peer that cannot be trusted: stops capture ownership, closes the
    // connection, fails the hello wait with `helloError` and gives `text` to `onTrustFailure`.
    void endForTrustFailure(std::string text, Error helloError);

    MacSender(MacSenderSettings settings, MacSenderEnvironment environment);

    MacSenderSettings settings_;
    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<MacSenderSelfBox> selfBox_ = std::make_shared<MacSenderSelfBox>();
    std::shared_ptr<MacSenderStatusSink> statusSink_ = std::make_shared<MacSenderStatusSink>();
    std::shared_ptr<SenderTransportLink> transport_;
    std::shared_ptr<SenderConnectionControl> connection_;
    std::shared_ptr<MacSenderRecovery> recovery_;
    std::function<void(std::string_view)> log_;
    std::function<std::shared_ptr<SenderTransportConnection>(NetworkEndpoint, std::shared_ptr<TlsContext>)> connect_;
    USBTLSBridgeFactory usbBridges_;
    std::function<void(std::function<void(LocalNetworkProbeOutcome)>, double)> localNetworkProbe_;
    std::shared_ptr<USBTLSBridge> activeUSBBridge_;
    TransportProtocolSelector protocolSelector_;
    std::optional<NetworkTransportProtocol> dialingProtocol_;
    // The last state the dialled connection reported on the queue.
    std::weak_ptr<SenderTransportConnection> dialStateOf_;
    SenderTransportConnection::State dialState_ = SenderTransportConnection::State::setup;
    std::optional<TLSSessionConfig> activeUSBBridgeTLS_;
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
    bool sendStallReported_ = false;
    bool everConnected_ = false;
    std::optional<Instant> disconnectedSince_;
    HelloContinuation helloContinuation_;
    std::shared_ptr<UnparseableControlLog> unparseableControlLog_;

    // Statistics.
    int64_t capFrames_ = 0;
    Instant capWindowStart_;
    std::vector<double> inputLatencies_;
};

}  // namespace velkora
