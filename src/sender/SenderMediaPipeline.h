#pragma once
// The media side of one sender session: which capture stream is the session's and what phase the capture
// is in, the pipeline's counters, the live capture settings and their updates, the sound of the capture
// (its switch, encoder and packets) and the sends of media with their statistics. Runs on the session's
// queue; the capture lifecycle and the key-frame wish sit behind their own locks and are read anywhere.
// It reaches the rest of the session only through `MediaPipelineHost`, and work from other threads
// reaches it only through its mailbox, which drops a step once the session is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "foundation/WireEnumerations.h"
#include "platform/PrivacyGate.h"
#include "platform/ScreenCapture.h"
#include "sender/AudioCaptureEncoder.h"
#include "sender/CaptureLifecycle.h"
#include "sender/CaptureOwnership.h"
#include "sender/CaptureStream.h"
#include "sender/SenderPipelineState.h"
#include "sender/SenderTransportLink.h"
#include "sender/StreamingSettings.h"

namespace velkora {

class SenderMediaPipeline;
struct CaptureUpdateChain;

// What the media pipeline asks of the session it belongs to. Called on the session's queue.
class MediaPipelineHost {
public:
    virtual ~MediaPipelineHost() = default;
    // The live connection is admitted to carry media.
    virtual bool mediaAdmitted() const = 0;
    // A lock-screen view runs on the live connection: its tagged video passes while the screen is locked.
    virtual bool lockScreenViewLive() const = 0;
    // The protocol version of the device's accepted hello, when it named one.
    virtual std::optional<int64_t> peerProtocolVersion() const = 0;
    virtual void sendControl(const nlohmann::ordered_json& message, TransportChannel channel) = 0;
    // The owner hears the new capture phase (on the main actor).
    virtual void captureLifecycleChanged(CaptureLifecyclePhase phase) = 0;
    // The owner hears the send statistics and the media state of the last second (on the main actor).
    virtual void mediaStatistics(int64_t framesSent, double megabitsPerSecond, bool video, bool audio, int width,
                                 int height, int fps) = 0;
    virtual void logMediaLine(std::string_view line) = 0;
    // Video is on for this session.
    virtual bool videoEnabled() const = 0;
    // Capture recovery: a recovery is planned, and plans the next attempt.
    virtual bool captureRecoveryScheduled() const = 0;
    virtual void scheduleCaptureRecovery() = 0;
};

// Reaches the pipeline on its queue from any thread while its session lives.
class MediaPipelineMailbox {
public:
    virtual ~MediaPipelineMailbox() = default;
    // Runs `step` on the queue with the pipeline, or nothing when the session is gone by then. Any thread.
    virtual void post(std::function<void(SenderMediaPipeline&)> step) const = 0;
};

class SenderMediaPipeline {
public:
    struct Collaborators {
        std::shared_ptr<Scheduler> queue;                 // the session's queue
        std::shared_ptr<SenderTransportLink> transport;   // may be empty: nothing is sent
        std::shared_ptr<MediaPipelineMailbox> mailbox;
        PrivacyGate* privacyGate = nullptr;
        AudioCaptureEncoder::WallClock wallClock;         // for the audio encoder's capture times
        StreamingPriority priority = StreamingPriority::balanced;
    };
    SenderMediaPipeline(Collaborators collaborators, MediaPipelineHost& host);
    ~SenderMediaPipeline();
    SenderMediaPipeline(const SenderMediaPipeline&) = delete;
    SenderMediaPipeline& operator=(const SenderMediaPipeline&) = delete;

    // ---- The capture lifecycle (guarded: any thread reads; changes on the queue) ----
    CaptureLifecycleState readCaptureLifecycle() const { return captureLifecycle_.get(); }
    LockBox<CaptureLifecycleState>& captureLifecycle() { return captureLifecycle_; }
    // Sets the phase; reported only when it changed.
    void setCaptureLifecyclePhase(CaptureLifecyclePhase phase);
    // The capture runs, also without a stream: phase and receiver display state, reported on change.
    void markCaptureRunning();
    // A running capture becomes recovering (and is reported); a resuming one stays. True for both: a
    // recovery may then be planned.
    bool enterRecoveryFromRunningOrResuming();

    // ---- The next frame's key-frame wish (any thread) ----
    void setNeedsKeyframe(bool needed) { needsKeyframe_.set(needed); }
    bool takeNeedsKeyframe() { return needsKeyframe_.exchange(false); }
    bool needsKeyframe() const { return needsKeyframe_.get(); }

    // ---- Capture ownership (queue) ----
    using Ownership = CaptureOwnership<std::shared_ptr<CaptureStream>>;
    Ownership& ownership() { return ownership_; }
    const Ownership& ownership() const { return ownership_; }
    const std::shared_ptr<CaptureStream>& captureStream() const { return ownership_.stream; }
    // Takes the installed stream out of ownership for the caller to stop; frames of it still queued go stale.
    std::shared_ptr<CaptureStream> takeCaptureStream();
    // The stream a start made becomes the session's, with its settings and size.
    void installCaptureStream(std::shared_ptr<CaptureStream> stream, DisplayCaptureSettings settings, int pixelsWide,
                              int pixelsHigh);
    // A committed stream's settings are in force: size, frame rate and sound are the stream's, frames and
    // sound of the previous stream are stale and the receiver hears a fresh sound stream. Returns the
    // capture generation a wake capture armed for this commit follows, if any.
    std::optional<uint64_t> commitCaptureSettings(const std::shared_ptr<CaptureStream>& stream,
                                                  const DisplayCaptureSettings& settings);
    void forgetLiveCapture() { liveCapture_.reset(); }

    // ---- The pipeline's counters (any thread, under their lock) ----
    SenderPipelineState& pipelineState() { return *pipelineState_; }
    const std::shared_ptr<SenderPipelineState>& pipelineStateHandle() const { return pipelineState_; }
    uint64_t captureGeneration() const;
    // Frames and encodes of the streams so far are stale from now on; returns the new generation.
    uint64_t advanceCaptureGeneration();

    // ---- The capture's size and frame rate (queue) ----
    int captureTargetFPS() const { return captureTargetFPS_; }
    void setCaptureTargetFPS(int fps) { captureTargetFPS_ = fps; }
    int capturePixelsWide() const { return capturePixelsWide_; }
    int capturePixelsHigh() const { return capturePixelsHigh_; }
    void setCapturePixels(int wide, int high) {
        capturePixelsWide_ = wide;
        capturePixelsHigh_ = high;
    }

    // ---- Live capture updates (queue) ----
    // Queues new live settings behind the pending capture update; `done` runs on the queue once applied.
    // False (and a log line) when the stream has no live settings.
    bool updateLiveCapture(const std::shared_ptr<CaptureStream>& stream, int targetFPS,
                           std::function<void(std::optional<Error>)> done);
    bool updateLiveCaptureAudio(const std::shared_ptr<CaptureStream>& stream, bool capturesAudio,
                                std::function<void(std::optional<Error>)> done);

    // ---- Sound (queue) ----
    // A sample of the installed stream goes to the audio encoder's queue; its packets come back here.
    void handleAudioSample(const std::shared_ptr<CaptureStream>& stream, CapturedAudio audio);
    // Sends encoded audio of a capture and audio generation, unless either changed meanwhile.
    void sendAudioPackets(std::vector<EncodedAudioPacket> packets, uint64_t captureGeneration,
                          uint64_t audioGeneration);
    void sendAudioState();
    void setAudioEnabled(bool enabled);
    void sendAudioConfigIfNeeded();
    // The receiver hears the sound afresh while it is on: a new configuration first, sequence numbers from 1.
    void restartAudioStreamIfEnabled();
    // The sound stops with the capture: off, a fresh stream next time; the encoder forgets on its own queue.
    void stopAudio();
    // The same for a pause: the encoder forgets at once.
    void pauseAudio();
    bool audioEnabled() const { return audioEnabled_; }
    bool desiredAudioEnabled() const { return desiredAudioEnabled_; }
    uint32_t audioPacketSeq() const { return audioPacketSeq_; }
    bool audioConfigSent() const { return audioConfigSent_; }
    AudioCaptureEncoder& audioCaptureEncoder() { return *audioCaptureEncoder_; }

    // ---- Sending media (queue) ----
    void sendMedia(std::vector<uint8_t> payload, TransportChannel channel, bool lockScreenFrame);
    // Send completions and captured frames, for the watchdog and the ping figures.
    void noteSendCompleted(Instant at);
    Instant lastSendCompletionAt() const { return lastSendCompletionAt_; }
    bool sendStallReported() const { return sendStallReported_; }
    void setSendStallReported() { sendStallReported_ = true; }
    void countCapturedFrame() { ++capFrames_; }
    int64_t capturedFrameCount() const { return capFrames_; }
    // The captured frames since the last call and the seconds they took; starts a new window.
    std::pair<int64_t, double> takeCapturedFrames(Instant now);

private:
    void handleSendCompletion(std::optional<Error> error, SenderPipelineState::SendKind kind, uint64_t epoch,
                              size_t byteCount);
    void finishAudioSwitch(const std::shared_ptr<CaptureStream>& stream, bool enabled, bool reconfigured);
    bool queueCaptureUpdate(const std::shared_ptr<CaptureStream>& stream, DisplayCaptureSettings settings,
                            std::function<void(std::optional<Error>)> done);
    void resetAudioSequence();
    void assertOnQueue(const char* step);

    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<SenderTransportLink> transport_;
    std::shared_ptr<MediaPipelineMailbox> mailbox_;
    PrivacyGate& privacyGate_;
    MediaPipelineHost& host_;

    Ownership ownership_;
    LockBox<CaptureLifecycleState> captureLifecycle_;
    LockBox<bool> needsKeyframe_{true};
    std::shared_ptr<SenderPipelineState> pipelineState_;
    std::optional<LiveCaptureConfiguration> liveCapture_;
    std::shared_ptr<CaptureUpdateChain> captureUpdates_;
    int captureTargetFPS_ = 60;
    int capturePixelsWide_ = 0;
    int capturePixelsHigh_ = 0;

    std::shared_ptr<AudioCaptureEncoder> audioCaptureEncoder_;
    std::shared_ptr<SerialQueue> audioEncodeQueue_;
    bool audioEnabled_ = false;
    bool desiredAudioEnabled_ = false;
    bool audioConfigSent_ = false;
    uint32_t audioPacketSeq_ = 0;

    Instant lastSendCompletionAt_, statsWindowStart_, capWindowStart_;
    bool sendStallReported_ = false;
    int64_t framesSent_ = 0;
    int64_t bytesSent_ = 0;
    int64_t capFrames_ = 0;
};

}  // namespace velkora
