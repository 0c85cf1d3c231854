#pragma once
// The video side of one sender session's media: the encoder and the codec it runs, the frame rate the
// capture is streamed at (with the device's own cap), the way of each captured frame through admission
// into the encoder and of each encoded frame onto the wire, and the safety net for an encoder that fails
// a whole streak. Owned by the media pipeline, whose capture stream, size, rate and counters it reads
// and drives; runs on the session's queue, except the encoder's output, which runs on the encoder's
// queue and touches only the pipeline counters and the encoder before it posts back. It reaches the rest
// of the session only through `VideoPipelineHost`.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "foundation/LockBox.h"
#include "foundation/Result.h"
#include "foundation/loglines/LogThrottle.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/video/CaptureFramePath.h"
#include "sender/capture/CaptureStream.h"
#include "sender/video/Codec.h"
#include "sender/video/FrameAdmission.h"
#include "sender/video/FrameRatePolicy.h"
#include "sender/video/PicturesInFlight.h"
#include "sender/video/RefinementSchedule.h"
#include "sender/lockscreen/LockScreenView.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/connection/SenderTransportLink.h"
#include "sender/media/StreamingSettings.h"

namespace velkora {

class AdaptiveStreamingCoordinator;
class SenderMediaPipeline;
class SenderPipelineState;
class SenderSessionAuthorization;
class SenderVideoEncoder;
class SenderVideoPipeline;
class UserDefaults;
struct EncodedSample;

// What the sender knows when a still screen's refinement goes out, for whether a still screen starts there
// (and is logged) or the one already logged goes on. Times on the session queue's clock.
struct StillScreenFacts {
    std::optional<Instant> lastRefinement;       // none: the first refinement of this stream
    std::optional<Instant> firstFrameSince;      // the first frame encoded after that refinement
    Instant lastFrame{};                         // the frame being refined
};
// A still screen starts unless the picture only flickered since the last one: its change began soon after
// that refinement (within `kStillScreenFlicker`) and lasted no longer than that. A blinking cursor or a
// ticking clock refines its last frame after every change, and is one still screen.
inline constexpr Duration kStillScreenFlicker = std::chrono::seconds(1);
bool stillScreenStarts(const StillScreenFacts& facts);

// Reaches the video side from the encoder's queue and from timers while its session lives: the reference
// shares the session's ownership. The session fills it once, when it is first shared.
using VideoPipelineBox = WeakBox<SenderVideoPipeline>;

// What the video side asks of the session it belongs to. Called on the session's queue.
class VideoPipelineHost {
public:
    virtual ~VideoPipelineHost() = default;
    virtual void sendVideoControl(const nlohmann::ordered_json& message, TransportChannel channel) = 0;
    virtual void logVideoLine(std::string_view line) = 0;
    virtual bool videoSessionStopped() const = 0;
    // Window mode's composed frames flow: its engine runs and the carrier capture is installed and running.
    virtual bool composedFramesFlow() = 0;
    // Capture recovery plans its next attempt.
    virtual void planCaptureRecovery() = 0;
    // The wake capture hears of each encoded frame and of each frame the encoder rejected.
    virtual void encodedFrameReady(uint64_t captureGeneration) = 0;
    virtual void encoderRejectedFrame(uint64_t captureGeneration, int32_t status) = 0;
    // A lock-screen view runs on the live connection, and the marks of its tagged frames.
    virtual bool lockScreenViewRunning() const = 0;
    virtual LockScreenFrameGate& lockScreenFrameGate() = 0;
    // Whether the display pictures are held now: an owner's panel is shown (or went a moment ago) where the
    // program cannot keep it off the streamed displays, and this session's device controls this computer.
    virtual bool displayPicturesHeld() = 0;
    // The privacy shield asks this computer's owner for the password now.
    virtual bool ownerCheckInProgress() = 0;
    // The owner hears the device's new frame-rate cap (on the main actor).
    virtual void maxFPSPreferenceChanged(ReceiverMaxFPSPreference preference) = 0;
};

class SenderVideoPipeline final : private FramePathHost {
public:
    // What the session was created with that the video side reads; fixed for the session's life.
    struct Settings {
        std::string endpointName;
        StreamQuality quality = StreamQuality::best;
        CodecPreference codecPreference = CodecPreference::automatic;
        StreamingProfile profile = StreamingProfile::efficiency;
        std::optional<int> customFPS;
        ReceiverMaxFPSPreference receiverMaxFPSPreference{false, 60};
        bool measuresEncodeLatency = false;  // adaptive streaming decides on the encode latency
    };
    struct Collaborators {
        std::shared_ptr<Scheduler> queue;                // the session's queue
        std::shared_ptr<SenderTransportLink> transport;  // may be empty: no video is carried
        std::shared_ptr<VideoPipelineBox> box;
        const SenderSessionFacts* facts = nullptr;       // the session's record, read only
        const SenderSessionAuthorization* authorization = nullptr;
        PrivacyGate* privacyGate = nullptr;
        UserDefaults* defaults = nullptr;
        Settings settings;
        std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;  // the session's; empty: nothing is recorded
    };
    SenderVideoPipeline(Collaborators collaborators, SenderMediaPipeline& media, VideoPipelineHost& host);
    ~SenderVideoPipeline() override;
    SenderVideoPipeline(const SenderVideoPipeline&) = delete;
    SenderVideoPipeline& operator=(const SenderVideoPipeline&) = delete;

    // ---- Codec and frame rate (queue) ----
    CodecDecision chooseCodec(int64_t width, int64_t height, int64_t frameRate) const;
    StreamingFPSPolicy::Rate targetFrameRate(int64_t width, int64_t height) const;
    // Adaptive streaming's plan caps the frame rate and the encoder's bit rate from now on (queue).
    void useAdaptivePlan(std::shared_ptr<AdaptiveStreamingCoordinator> adaptive) { adaptive_ = std::move(adaptive); }
    // The frame rates adaptive streaming may move between for an encode of width x height.
    RefreshNegotiation::Result adaptiveNegotiation(int64_t width, int64_t height, std::optional<int> sourceRefreshHz,
                                                   std::optional<int> receiverEffectiveHz) const;
    // Starts an encoder for the capture, with the fallbacks; the error (code 4) carries the user's text.
    // With `deliverPicturesInFlight` the one it replaces delivers the pictures it already has first.
    Status createEncoder(int pixelsWide, int pixelsHigh, int fps, bool deliverPicturesInFlight = false);
    // The encoder's session goes; frames submitted from now on are not encoded until the next start.
    void invalidateEncoder();
    // Recomputes the frame rate of the running capture; applies it when it changed or when forced, with
    // the live settings it is part of, and makes the encoder again for the capture's size. `then` runs on
    // the queue once that ended either way (at once when nothing was applied), unless the pipeline is gone
    // by then.
    void applyFrameRate(bool force, std::function<void()> then = nullptr);
    void sendMaxFPSState();
    void handleMaxFPSRequest(bool enabled, int maxFPS, const std::string& peerID);
    // The first hello of a session: the preference stored for the authenticated peer becomes the session's.
    void loadStoredMaxFPSPreference(const std::string& peerID);
    // A hello arrived: a live HEVC stream the device no longer takes picks its codec again, else a device
    // that lists codecs hears the one in use.
    void answerHelloCodecs(const DeviceHello& hello);

    // ---- Frames (queue) ----
    // A screen sample of the installed stream.
    void handleScreenSample(const ScreenSample& sample);
    // The frame path, for the frames Window mode composes.
    CaptureFramePath& framePath() { return framePath_; }
    // The live connection is ready, video is on and the session is authorised to carry media.
    bool mayCarryVideo() override;
    void forgetLastFrame() { framePath_.forgetLastFrame(); }
    // After a reconnect to a still screen: the last frame, if older than a second, goes out as a key frame.
    void replayStaticScreen();
    // A connection began: a drop replay armed for the last one goes.
    void cancelDropReplay();
    // The session ends: the encoder, the drop replay and a held frame go.
    void releaseEncoder();
    // One frame to the encoder for connection `sessionGeneration`, unless the capture generation moved on,
    // no encoder runs or the connection is not the admitted one; true when the encoder took it.
    bool encodeFrame(const PixelBuffer& pixelBuffer, int64_t presentationTime, uint64_t captureGeneration,
                     uint64_t sessionGeneration, FrameSubmitKind kind);

    // The encoder's codec, picture size and frame rate and its in-flight limit, for the diagnostics.
    void describeStream(StreamDiagnosticsContext& context) const;

    // The encoder itself, for the Window-mode code that still invalidates it directly.
    SenderVideoEncoder& encoder() { return *videoEncoder_; }

private:
    struct FrameContext;
    // FramePathHost
    bool isStopped() override;
    CaptureMode mode() override { return facts_.mode; }
    SenderPipelineState& pipeline() override;
    FrameAdmission& admission() override { return frameAdmission_; }
    Timer& dropReplayTimer() override { return dropReplayTimer_; }
    void countCapturedFrame() override;
    void countAdmission(DiagnosticsCounter counter) override;
    // An encode gave its slot back (queue): the picture (its number among those in flight) is answered;
    // how long a stream picture took, for the encoder's brake, and the held frame's turn.
    void encoderAnswered(uint64_t picture, std::optional<double> streamEncodeMs);
    bool composedFramesFlow() override { return host_.composedFramesFlow(); }
    bool picturesHeld() override;
    bool ownerCheckInProgress() override { return host_.ownerCheckInProgress(); }
    void submit(const PixelBuffer& pixels, int64_t pts, uint64_t captureGeneration, FrameSubmitKind kind) override {
        encodeFrame(pixels, pts, captureGeneration, facts_.connectionGeneration, kind);
    }
    Timer schedule(Duration delay, std::function<void()> step) override;
    const Clock& clock() override { return *queue_; }

    FrameRateInputs frameRateInputs() const;
    // The submission as the session's diagnostics count it; the encoder's answer is recorded through `context`.
    void recordSubmission(int64_t presentationTime, uint64_t captureGeneration, FrameSubmitKind kind,
                          FrameContext& context);
    // The encoder failed a whole streak in `captureGeneration`: H.264 in place of HEVC, else one frame-rate
    // tier down, else capture recovery.
    void runEncoderSafetyNet(uint64_t captureGeneration);
    void finishFrameRateChange(const std::shared_ptr<CaptureStream>& stream, int fps, bool force);
    void rebuildEncoderAfterFailures(const std::shared_ptr<CaptureStream>& stream, uint64_t captureGeneration, int fps);
    static void handleEncodedFrame(int32_t status, std::optional<EncodedSample> sample, const FrameContext& context);
    static void reportEncoderFailure(const std::shared_ptr<SenderPipelineState>& pipeline,
                                     const std::shared_ptr<Scheduler>& queue,
                                     ThrottledLogPolicy<int32_t>::Decision decision, bool outputFailure);
    // On the queue: an encoded frame goes out unless its capture generation, its encoder session (the
    // token it was encoded under) or its connection is no longer the current one.
    void deliverEncodedFrame(uint64_t captureGeneration, uint64_t connectionGeneration, uint64_t sessionToken,
                             int64_t captureMs, bool isKeyFrame, std::vector<uint8_t> frame);
    // Runs `step` on the queue with the video side, or nothing when the session is gone by then.
    void post(std::function<void(SenderVideoPipeline&)> step) const;
    static void post(const std::shared_ptr<VideoPipelineBox>& box, Scheduler& queue,
                     std::function<void(SenderVideoPipeline&)> step);
    // A running or resuming capture becomes recovering and its next attempt is planned.
    void enterCaptureRecovery();
    // Once the picture has stood still for as long as `RefinementSchedule` says, the last frame goes out
    // once more as a refinement (a key frame that shows text exactly); then nothing until the picture
    // changes.
    void armRefinement();
    void refineStillScreen();
    // A stream frame of the picture captured at `picture` came out of the encoder (queue).
    void noteStreamFrame(Instant picture, int64_t bytes, int64_t shareBytes);
    // The transport's socket holds about one frame of the stream's bit rate unsent (TCP), so that a frame
    // behind a lost packet waits no longer than it must and the sends go at the pace the link delivers.
    void keepUnsentToAFrame(int64_t frameBytes);
    static constexpr int64_t kLeastUnsentBytes = 16 * 1024, kMostUnsentBytes = 1024 * 1024;
    // A frame tells when the picture first changed ("chg" beside "cap") once that was this long before
    // its submission: more than the frame rate's own wait, so pictures were dropped or held since the frame
    // before, and the receiver counts the time since that change as the sender's picture changing, not
    // standing still.
    static constexpr int64_t kChangeStampAfterMs = 50;
    // While the stream's frames of the last picture are starved and it stands still, the stream's encoder
    // gets it once more each frame period (a convergence frame), each within the stream's share and
    // sharper than the one before, until its refinement goes.
    void armConvergence(Instant picture);
    void sendConvergenceFrame(Instant picture);
    // The picture captured at `picture` reached the stream exact without a refinement of its own (a small
    // change after one, from the refinement's encoder).
    void exactFrameEncoded(Instant picture);

    std::shared_ptr<Scheduler> queue_;
    bool picturesWereHeld_ = false;  // the last answer, for the log line at each change
    std::shared_ptr<SenderTransportLink> transport_;
    std::shared_ptr<VideoPipelineBox> box_;
    const SenderSessionFacts& facts_;
    const SenderSessionAuthorization& authorization_;
    PrivacyGate& privacyGate_;
    UserDefaults& defaults_;
    const Settings settings_;
    SenderMediaPipeline& media_;
    VideoPipelineHost& host_;

    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics_;
    // The capture time stamp (µs) of the last display frame submitted: what a replay re-encodes.
    std::optional<int64_t> lastCapturePts_;
    int encodeWidth_ = 0;
    int encodeHeight_ = 0;
    int encodeFPS_ = 0;
    std::shared_ptr<SenderVideoEncoder> videoEncoder_;
    StreamCodec activeCodec_ = StreamCodec::h264;
    std::shared_ptr<AdaptiveStreamingCoordinator> adaptive_;
    std::string activeCodecReason_ = "explicit preference";
    bool hevcFailedAtRuntime_ = false;
    ReceiverMaxFPSPreference receiverMaxFPSPreference_;
    bool storedMaxFPSPreferenceLoaded_ = false;
    FrameAdmission frameAdmission_;
    Timer dropReplayTimer_;
    Timer refineTimer_;
    RefinementSchedule refinementSchedule_;
    // For the still-screen line: when the last refinement went out, and the first frame encoded after it.
    std::optional<Instant> lastRefinementAt_;
    std::optional<Instant> firstFrameSinceRefinementAt_;
    Timer convergenceTimer_;
    Instant lastStreamSubmission_{};         // when a frame last went to the stream's encoder
    std::optional<Instant> quickRefined_;    // the picture whose quick refinement went
    CaptureFramePath framePath_{*this};
    PicturesInFlight picturesInFlight_;  // what the encoder sessions were given and have not answered
    size_t unsentLimit_ = 0;             // the last one the transport was given
};

}  // namespace velkora
