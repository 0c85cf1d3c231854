#pragma once
// The media side of one sender session: which capture stream is the session's and what phase the capture
// is in, the pipeline's counters, the live capture settings and their updates, the sound of the capture
// (its switch, encoder and packets), the sends of media with their statistics, the user's pause and
// resume, the restarts of a capture that was let go, and video on and off. Its video side (encoder,
// codec, frame rate and the way of each frame) is a part of its own it owns. Runs on the session's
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

#include "wire/CaptureMode.h"
#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "wire/WireEnumerations.h"
#include "platform/lock/PrivacyGate.h"
#include "platform/capture/ScreenCapture.h"
#include "sender/media/AudioCaptureEncoder.h"
#include "sender/capture/CaptureLifecycle.h"
#include "sender/start/CaptureOwnership.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/capture/CaptureStream.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/capture/SenderDisplayTypes.h"
#include "sender/media/SenderPipelineState.h"
#include "sender/connection/SenderTransportLink.h"
#include "sender/video/SenderVideoPipeline.h"
#include "sender/media/StreamingSettings.h"

namespace velkora {

class SenderMediaPipeline;
class VirtualDisplay;
struct CaptureUpdateChain;

// Wraps `done` so that it runs on `queue`: at once when called there, else posted to it.
std::function<void(Status)> completeOnQueue(std::shared_ptr<Scheduler> queue, std::function<void(Status)> done);

// What the media pipeline asks of the session it belongs to. Called on the session's queue.
class MediaPipelineHost {
public:
    virtual ~MediaPipelineHost() = default;
    // Stops the program when a step runs off the session's queue.
    virtual void assertOnQueue(const char* step) const = 0;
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
    // The owner hears the media state of a capture that just started (on the main actor).
    virtual void mediaState(bool /*video*/, bool /*audio*/, int /*width*/, int /*height*/, int /*fps*/) {}
    virtual void logMediaLine(std::string_view line) = 0;
    // A video payload of `bytes` went to the transport (adaptive streaming counts them).
    virtual void videoPayloadSent(size_t /*bytes*/) {}
    // Video is on for this session.
    virtual bool videoEnabled() const = 0;
    // Capture recovery: a recovery is planned, and plans the next attempt.
    virtual bool captureRecoveryScheduled() const = 0;
    virtual void scheduleCaptureRecovery() = 0;
    // A resume starts with the whole recovery budget; a resume that failed settles the attempt.
    virtual void resetCaptureRecoveryBudget() = 0;
    virtual void settleFailedCaptureRestart() = 0;

    // ---- For the pause, the resume and the restarts of the capture ----
    virtual void announceDisplayState(DisplayState state) = 0;
    // Input the device holds down on this computer goes up; the grant stays.
    virtual void releaseInjectedInput() = 0;
    // A line for the user (on the main actor).
    virtual void postMediaStatus(std::string text) = 0;
    virtual CaptureMode captureMode() const = 0;
    // The Extend display the session holds now, if any, and the size its capture is made at.
    virtual std::shared_ptr<VirtualDisplay> extendDisplay() const = 0;
    virtual CaptureSize extendCaptureSize(int pixelsWide, int pixelsHigh) const = 0;
    // A restart captures the Extend display of pixelsWide x pixelsHigh again at `size` (adaptive streaming
    // keeps the size its raster judgements start from).
    virtual void extendCaptureRestarting(int /*pixelsWide*/, int /*pixelsHigh*/, CaptureSize /*size*/) {}
    // True, on any thread, once a wait for `display` is moot: the session is gone or stopped, or holds
    // another display.
    virtual std::function<bool()> extendDisplayWaitAbandoned(std::weak_ptr<VirtualDisplay> display) const = 0;
    // The restart paths that need the session: the capture of a display for the admitted connection, the
    // mirrored display chosen again, the Window-mode carrier. `done` once, on any thread.
    virtual void startDisplayCaptureAgain(uint32_t displayID, CaptureSize size, std::function<void(Status)> done) = 0;
    virtual void restartMirrorCapture(std::optional<uint32_t> preferred, std::function<void(Status)> done) = 0;
    virtual void reattachWindowCarrier(std::function<void(Status)> done) = 0;

    // ---- For the video switch ----
    // The owner's video wish, which the session keeps.
    virtual bool wantsVideo() const = 0;
    virtual void recordVideoWish(bool enabled) = 0;
    virtual void setVideoOn(bool enabled) = 0;
    virtual void announceVideoState() = 0;
    virtual bool sessionStopped() const = 0;
    // The session restarts its video capture in a job of its own.
    virtual void postVideoCaptureRestart() = 0;
    // Mirror from now on; the Extend display is let go.
    virtual void leaveExtendForMirror() = 0;
};

// Reaches the pipeline on its queue from any thread while its session lives.
class MediaPipelineMailbox {
public:
    virtual ~MediaPipelineMailbox() = default;
    // Runs `step` on the queue with the pipeline, or nothing when the session is gone by then. Any thread.
    virtual void post(std::function<void(SenderMediaPipeline&)> step) const = 0;
    // Runs `step` now with the pipeline; false, with nothing run, when the session is gone. On the queue.
    virtual bool visit(const std::function<void(SenderMediaPipeline&)>& step) const = 0;
};

class SenderMediaPipeline {
public:
    struct Collaborators {
        std::shared_ptr<Scheduler> queue;                 // the session's queue
        std::shared_ptr<SenderTransportLink> transport;   // may be empty: nothing is sent
        std::shared_ptr<MediaPipelineMailbox> mailbox;
        std::shared_ptr<CaptureRestartPaths> restarts;    // may be empty: every restart fails
        PrivacyGate* privacyGate = nullptr;
        AudioCaptureEncoder::WallClock wallClock;         // for the audio encoder's capture times
        std::shared_ptr<Scheduler> audioQueue;            // the audio encoder's own; empty: a new one
        StreamingPriority priority = StreamingPriority::balanced;
        SenderVideoPipeline::Collaborators video;
    };
    SenderMediaPipeline(Collaborators collaborators, MediaPipelineHost& host, VideoPipelineHost& videoHost);
    ~SenderMediaPipeline();
    SenderMediaPipeline(const SenderMediaPipeline&) = delete;
    SenderMediaPipeline& operator=(const SenderMediaPipeline&) = delete;

    // ---- The video side (queue) ----
    SenderVideoPipeline& video() { return *video_; }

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
    // The display the capture shows (0: none chosen yet): set by a display capture's start, forgotten by a
    // start that failed, a pause and the session's end.
    const uint32_t& capturedDisplayID() const { return capturedDisplayID_; }
    void setCapturedDisplay(uint32_t displayID) { capturedDisplayID_ = displayID; }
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
    // The running stream's capture becomes pixelsWide x pixelsHigh without a new stream: its live
    // settings and the capture's size take the new size, which the next live update hands the stream.
    // False, with nothing changed, unless a stream runs with no start in flight, has live settings and
    // takes new sizes live.
    bool resizeLiveCapture(int pixelsWide, int pixelsHigh);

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
    // A capture start's reset of the encoder, on the encoder's queue after the sound already handed to it;
    // `done` runs there afterwards. Any thread.
    void resetAudioEncoder(std::function<void()> done);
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

    // ---- The user's pause and resume (queue) ----
    // A pause keeps the connection, the admission and the input grant: the receiver hears that its display
    // is paused, held input goes up, the stream stops, the encoder and the sound state are dropped and the
    // user reads "Display paused". A resume starts the capture of the session's mode again on the target
    // it has; the capture commit then brings the session back to running. A resume that cannot start
    // hands over to capture recovery while the capture stays resuming. Each step re-reads the capture
    // phase and does nothing once another operation changed it.
    // Running or recovering → pausing → paused; false, with nothing sent, in any other phase.
    bool pauseCapture();
    // Paused → resuming, then the restart; false, with nothing done, in any other phase.
    bool resumeCapture();
    // The restart of a capture already resuming (a resume interrupted by a reconnect, say).
    void rebuildResumingCapture();

    // ---- Restarts of a capture that was let go (queue) ----
    // Starts the capture again on the target the session's mode has now: the Extend display once the
    // capture listing shows it at its size, the mirrored display chosen again (`preferredMirror` while
    // listed), or the Window-mode carrier. `missingDisplay` is the error of an Extend session without a
    // virtual display. `done` runs once, on the queue (a cancellation when the session is gone by then).
    // An Extend capture is made at `extendSize` when given, else at the display's size.
    void restartCapture(std::optional<uint32_t> preferredMirror, Error missingDisplay,
                        std::function<void(Status)> done, std::optional<CaptureSize> extendSize = std::nullopt);
    // The Extend display's capture, at `size` when given, else at the display's current size; the wait
    // gives up once the session stopped or no longer holds that display.
    void restartExtendCapture(Error missingDisplay, std::function<void(Status)> done,
                              std::optional<CaptureSize> size = std::nullopt);

    // ---- Video on and off (queue) ----
    // Video goes off and on while input, controls and sound carry on; each switch starts from the
    // session's wish and leaves the wish it ends with there.
    // The owner's wish: applied for a device from protocol 9 on, only recorded otherwise.
    void requestVideo(bool enabled);
    // Applies the switch now (a new hello, say).
    void setVideo(bool enabled);
    // Extend to Mirror, then video off; `done` runs once the mirror choice ended either way.
    void switchToMirrorForVideoOff(std::function<void()> done);
    // A new capture generation without the kept frame; held input goes up, the encoder is dropped and
    // the stream stops.
    void stopCaptureForVideoOff();

private:
    class VideoSwitchLink;
    // Tells the owner what a capture that just started carries: its video size and rate, and audio.
    void reportMediaState();
    void finishPause(const std::shared_ptr<CaptureStream>& stopped);
    void resumeFailed(const Error& error);
    void handleSendCompletion(std::optional<Error> error, SenderPipelineState::SendKind kind, uint64_t epoch,
                              size_t byteCount);
    void finishAudioSwitch(const std::shared_ptr<CaptureStream>& stream, bool enabled, bool reconfigured);
    bool queueCaptureUpdate(const std::shared_ptr<CaptureStream>& stream, DisplayCaptureSettings settings,
                            std::function<void(std::optional<Error>)> done);
    void resetAudioSequence();

    std::shared_ptr<Scheduler> queue_;
    std::shared_ptr<SenderTransportLink> transport_;
    std::shared_ptr<MediaPipelineMailbox> mailbox_;
    std::shared_ptr<CaptureRestartPaths> restarts_;
    PrivacyGate& privacyGate_;
    MediaPipelineHost& host_;

    Ownership ownership_;
    uint32_t capturedDisplayID_ = 0;
    LockBox<CaptureLifecycleState> captureLifecycle_;
    LockBox<bool> needsKeyframe_{true};
    std::shared_ptr<SenderPipelineState> pipelineState_;
    std::optional<LiveCaptureConfiguration> liveCapture_;
    std::shared_ptr<CaptureUpdateChain> captureUpdates_;
    int captureTargetFPS_ = 60;
    int capturePixelsWide_ = 0;
    int capturePixelsHigh_ = 0;

    std::shared_ptr<AudioCaptureEncoder> audioCaptureEncoder_;
    std::shared_ptr<Scheduler> audioEncodeQueue_;
    bool audioEnabled_ = false;
    bool desiredAudioEnabled_ = false;
    bool audioConfigSent_ = false;
    uint32_t audioPacketSeq_ = 0;

    Instant lastSendCompletionAt_, statsWindowStart_, capWindowStart_;
    bool sendStallReported_ = false;
    int64_t framesSent_ = 0;
    int64_t bytesSent_ = 0;
    int64_t capFrames_ = 0;

    // Last: it reads the capture state above for as long as it lives.
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;  // the session's; may be empty
    std::unique_ptr<SenderVideoPipeline> video_;
};

}  // namespace velkora
