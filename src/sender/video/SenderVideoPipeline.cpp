// The video side of a sender session: codec and frame-rate decisions, live frame-rate changes, encoder
// start-up, frame submission, the encoder's output and its delivery.
#include "sender/video/SenderVideoPipeline.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "sender/video/EncoderSafetyNet.h"
#include "sender/media/SenderMediaPipeline.h"
#include "sender/handshake/SenderSessionAuthorization.h"
#include "sender/video/VideoEncoder.h"
#include "sender/video/VideoEncoderSetup.h"
#include "adaptive/AdaptiveStreamingCoordinator.h"

namespace velkora {

namespace {

// The "cap" and "snd" stamps use this clock. Encode latency is measured with uptimeNanos instead,
// because the system clock can be set while a picture is being encoded.
int64_t wallClockMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint64_t uptimeNanos() { return uint64_t(ContinuousClock::now().time_since_epoch().count()); }

std::string errorText(const Error& error) { return error.message; }

}  // namespace

// What the encoder's output handler knows about the frame it finishes.
struct SenderVideoPipeline::FrameContext {
    uint64_t encodeStartNanos = 0;  // when the picture was submitted
    bool averagesLatency = false;    // the encode latency joins adaptive streaming's average
    bool refinement = false;         // a still screen's one-off key frame, slow by design
    // These handles let handleEncodedFrame work on the encoder's queue without touching the
    // pipeline object itself: the shared state is changed under its lock, and everything else goes
    // through box and queue, which find the pipeline again if it still exists.
    std::shared_ptr<SenderPipelineState> pipeline;
    uint64_t captureGeneration = 0;
    std::shared_ptr<Scheduler> queue;
    std::shared_ptr<VideoPipelineBox> box;
    int64_t captureMs = 0;  // wall clock at submission
    // Wall clock when the picture first changed after the frame submitted before, when pictures between
    // the two were held or dropped.
    std::optional<int64_t> changedMs;
    uint64_t connectionGeneration = 0;
    // Weak, so that a late answer does not keep the encoder alive; an encoder already gone makes
    // the frame stale.
    std::weak_ptr<SenderVideoEncoder> encoder;
    uint64_t sessionToken = 0;
    std::shared_ptr<StreamDiagnosticsRecorder> diagnostics;
    double submittedMs = 0;  // uptime milliseconds at submission, for the diagnostics
    Instant picture{};       // when the pixels encoded were captured: which picture this is
    int64_t shareBytes = 0;  // a frame's share of the stream's rate
    uint64_t inFlight = 0;   // the picture's number among the pictures in flight
};

// facts, authorization, privacyGate and defaults are dereferenced here, so the collaborators must
// supply all four, while diagnostics may be absent and is tested before use. The receiver's
// preference is read from the member settings_, because the parameter's settings have been moved
// away by then; the member therefore has to be declared after settings_.
SenderVideoPipeline::SenderVideoPipeline(Collaborators collaborators, SenderMediaPipeline& media,
                                         VideoPipelineHost& host)
    : queue_(std::move(collaborators.queue)),
      transport_(std::move(collaborators.transport)),
      box_(std::move(collaborators.box)),
      facts_(*collaborators.facts),
      authorization_(*collaborators.authorization),
      privacyGate_(*collaborators.privacyGate),
      defaults_(*collaborators.defaults),
      settings_(std::move(collaborators.settings)),
      media_(media),
      host_(host),
      diagnostics_(std::move(collaborators.diagnostics)),
      videoEncoder_(std::make_shared<SenderVideoEncoder>()),
      receiverMaxFPSPreference_(settings_.receiverMaxFPSPreference) {}

SenderVideoPipeline::~SenderVideoPipeline() = default;

// Takes the box and queue and no pipeline, so that callbacks from other threads can use it. The
// pipeline is looked up when the step runs: a step that arrives after the pipeline has gone is
// dropped, and otherwise the pipeline is kept alive until the step returns.
void SenderVideoPipeline::post(const std::shared_ptr<VideoPipelineBox>& box, Scheduler& queue,
                               std::function<void(SenderVideoPipeline&)> step) {
    queue.post([box, step = std::move(step)] {
        if (auto video = box->get().lock()) step(*video);
    });
}

void SenderVideoPipeline::post(std::function<void(SenderVideoPipeline&)> step) const {
    post(box_, *queue_, std::move(step));
}

void SenderVideoPipeline::enterCaptureRecovery() {
    // The host plans a recovery only when the media pipeline reports that it made the transition,
    // so callers can ask for recovery without checking the state first.
    if (media_.enterRecoveryFromRunningOrResuming()) host_.planCaptureRecovery();
}

// ---- The frame path's view ----

bool SenderVideoPipeline::picturesHeld() {
    const bool held = host_.displayPicturesHeld();
    // Asked repeatedly by the frame path, so a line is logged on a change of the answer and not on
    // each call.
    if (held != picturesWereHeld_) {
        picturesWereHeld_ = held;
        host_.logVideoLine(held ? "capture: the display's pictures are held while an owner's panel is shown"
                                : "capture: the display's pictures flow again");
    }
    return held;
}

bool SenderVideoPipeline::mayCarryVideo() {
    return transport_ && transport_->connectionReady() && facts_.videoEnabled && authorization_.isAdmitted();
}

bool SenderVideoPipeline::isStopped() { return host_.videoSessionStopped(); }

SenderPipelineState& SenderVideoPipeline::pipeline() { return media_.pipelineState(); }

void SenderVideoPipeline::countCapturedFrame() { media_.countCapturedFrame(); }

// Needs diagnostics_ to be set, which encodeFrame checks before calling. It runs after beginEncode
// there, and the time it stores in the context is the one handed back with the encode result, so
// both records of a picture carry the same submission time.
void SenderVideoPipeline::recordSubmission(int64_t presentationTime, uint64_t captureGeneration, FrameSubmitKind kind,
                                           FrameContext& context) {
    using Kind = StreamDiagnosticsRecorder::SubmissionKind;
    // Which pixels a submission carries: its own capture for live and held frames, the last capture for
    // replays (a refinement re-encodes it too), none for composites.
    std::optional<int64_t> capturePts;
    Kind recorded = Kind::live;
    switch (kind) {
    case FrameSubmitKind::live: recorded = Kind::live; capturePts = presentationTime; break;
    case FrameSubmitKind::heldRetry: recorded = Kind::heldRetry; capturePts = presentationTime; break;
    case FrameSubmitKind::dropReplay:
    case FrameSubmitKind::convergence:
    case FrameSubmitKind::quickRefinement:
    case FrameSubmitKind::refinement: recorded = Kind::dropReplay; capturePts = lastCapturePts_; break;
    case FrameSubmitKind::reconnectReplay: recorded = Kind::reconnectReplay; capturePts = lastCapturePts_; break;
    case FrameSubmitKind::windowComposite: recorded = Kind::windowComposite; break;
    }
    // In window mode no capture time is recorded and the remembered one is left alone. Otherwise a
    // live frame captured at 5,000,000 is recorded as 5.0 s, and a refinement of it later is
    // recorded as 5.0 s too, although its own presentation time is newer.
    if (facts_.mode == CaptureMode::window) capturePts.reset();
    else if (kind == FrameSubmitKind::live || kind == FrameSubmitKind::heldRetry) lastCapturePts_ = presentationTime;
    int64_t inFlight;
    {
        // The lock covers just the read, so the diagnostics calls below run without holding up the
        // encoder's queue.
        std::lock_guard guard(media_.pipelineState().lock);
        inFlight = media_.pipelineState().pendingEncodes;
    }
    std::optional<double> captureSeconds;
    if (capturePts) captureSeconds = double(*capturePts) / 1e6;
    const double nowMs = diagnosticsNowMs();
    diagnostics_->recordSubmission(captureGeneration, recorded, captureSeconds, queue_->uptimeSeconds(), inFlight, nowMs);
    // Every picture handed to the encoder is 32-bit BGRA without colour labels of its own.
    constexpr uint32_t kBGRA = 0x42475241;  // 'BGRA'
    diagnostics_->recordSourceColour(facts_.mode == CaptureMode::window, captureGeneration, kBGRA,
                                     [] { return ColourMetadata::bgraWithoutLabels(); }, nowMs);
    context.diagnostics = diagnostics_;
    context.submittedMs = nowMs;
}

void SenderVideoPipeline::describeStream(StreamDiagnosticsContext& context) const {
    context.codec = activeCodec_ == StreamCodec::hevc ? DiagnosticsCodec::hevc : DiagnosticsCodec::h264;
    context.rasterWidth = encodeWidth_;
    context.rasterHeight = encodeHeight_;
    context.targetFPS = encodeFPS_;
    std::lock_guard guard(media_.pipelineState().lock);
    context.encoderInFlightLimit = media_.pipelineState().maxPendingEncodes;
}

void SenderVideoPipeline::countAdmission(DiagnosticsCounter counter) {
    if (diagnostics_) diagnostics_->addCount(counter, 1, diagnosticsNowMs());
    // The adaptive coordinator hears of a busy encoder even when there are no diagnostics.
    if (counter == DiagnosticsCounter::admissionHeldEncoderBusy && adaptive_)
        adaptive_->noteEncoderBusy(queue_->uptimeSeconds());
}

// Last step of a picture's life, run on the session's queue. The picture is taken out of flight
// first, which may send frames waiting behind a finishing session; after that the freed slot is
// offered to the frame path, which may submit a new picture. A refinement arrives without a time.
void SenderVideoPipeline::encoderAnswered(uint64_t picture, std::optional<double> streamEncodeMs) {
    picturesInFlight_.answered(picture);
    if (streamEncodeMs && adaptive_) adaptive_->noteEncode(queue_->uptimeSeconds(), *streamEncodeMs, encodeFPS_);
    framePath_.encoderSlotFreed();
}

void SenderVideoPipeline::handleScreenSample(const ScreenSample& sample) {
    if (diagnostics_ && diagnostics_->enabled()) {
        using Status = StreamDiagnosticsRecorder::CaptureStatus;
        const bool pixels = sample.pixels && !sample.pixels->isEmpty();
        // An idle sample counts as idle even if it has pixels; a sample that is not idle counts as
        // complete when it has some. This affects the diagnostics alone, and the sample goes to
        // the frame path in any case.
        const auto status = sample.status == ScreenSampleStatus::idle ? Status::idle
                            : pixels                                  ? Status::complete
                                                                      : Status::other;
        diagnostics_->recordCaptureFrame(status, diagnosticsNowMs());
    }
    framePath_.handleScreenSample(sample);
}

// The steps passed here capture this, so the box is asked first whether the pipeline still exists.
// Timers should be made through this method and not directly on the queue, or a late one could run
// on a destroyed object.
Timer SenderVideoPipeline::schedule(Duration delay, std::function<void()> step) {
    return queue_->schedule(delay, [box = box_, step = std::move(step)] {
        if (box->get().lock()) step();
    });
}

// ---- Codec and frame rate ----

FrameRateInputs SenderVideoPipeline::frameRateInputs() const {
    // Gathered anew for each decision, so that a hello, a changed preference or an HEVC failure
    // counts from the next call on.
    FrameRateInputs inputs;
    inputs.profile = settings_.profile;
    inputs.customFPS = settings_.customFPS;
    // The hello's number is 64 bits wide. Clamping before the conversion turns 5,000,000,000 into
    // 2,147,483,647, which the policy then limits to 120; a plain cast could wrap it to a small or
    // negative maximum.
    if (facts_.hello && facts_.hello->maxFPS)
        inputs.helloMaxFPS = int(std::clamp<int64_t>(*facts_.hello->maxFPS, INT32_MIN, INT32_MAX));
    inputs.receiverPreference = receiverMaxFPSPreference_;
    inputs.codecPreference = settings_.codecPreference;
    inputs.hevcAvailable = hevcEncoderAvailable();
    if (facts_.hello) inputs.receiverCodecs = facts_.hello->codecs;
    inputs.hevcFailedAtRuntime = hevcFailedAtRuntime_;
    return inputs;
}

CodecDecision SenderVideoPipeline::chooseCodec(int64_t width, int64_t height, int64_t frameRate) const {
    auto inputs = frameRateInputs();
    return velkora::chooseCodec(inputs.codecPreference, inputs.hevcAvailable, inputs.receiverCodecs, width, height,
                                frameRate, hevcFailedAtRuntime_);
}

StreamingFPSPolicy::Rate SenderVideoPipeline::targetFrameRate(int64_t width, int64_t height) const {
    auto rate = velkora::targetFrameRate(frameRateInputs(), width, height);
    // Only the number is replaced: the reason stays the policy's, even when the adaptive rate is
    // lower.
    if (adaptive_) rate.fps = adaptive_->adaptiveFrameRate(rate.fps);
    return rate;
}

RefreshNegotiation::Result SenderVideoPipeline::adaptiveNegotiation(int64_t width, int64_t height,
                                                                    std::optional<int> sourceRefreshHz,
                                                                    std::optional<int> receiverEffectiveHz) const {
    const auto frameRate = frameRateInputs();
    RefreshNegotiation::Inputs inputs;
    inputs.profile = frameRate.profile;
    inputs.customRate = frameRate.customFPS;
    inputs.sourceRefreshHz = sourceRefreshHz;
    inputs.receiverMaxFPS = frameRate.helloMaxFPS;
    inputs.receiverEffectiveHz = receiverEffectiveHz;
    // A preference that is switched off sets no limit, whatever its stored number. The range also
    // keeps a zero or negative request from becoming the limit; values above 120 have no effect on
    // the ceiling, which other limits hold at 120 or less.
    if (frameRate.receiverPreference.enabled)
        inputs.userLimitFPS = int(std::clamp<int64_t>(frameRate.receiverPreference.maxFPS, 1, 1000));
    inputs.encodeWidth = width;
    inputs.encodeHeight = height;
    // Uses the codec of the running encoder, unlike targetFrameRate, which makes the codec choice
    // afresh.
    inputs.codecIsHEVC = activeCodec_ == StreamCodec::hevc;
    return RefreshNegotiation::negotiate(inputs);
}

void SenderVideoPipeline::sendMaxFPSState() {
    // Without a hello there is no protocol version, so no message is made and nothing is sent.
    auto message = makeMaxFPSStateMessage(facts_.hello ? facts_.hello->pv : std::nullopt, frameRateInputs(),
                                          media_.capturePixelsWide(), media_.capturePixelsHigh());
    if (message) host_.sendVideoControl(*message, TransportChannel::control);
}

void SenderVideoPipeline::handleMaxFPSRequest(bool enabled, int maxFPS, const std::string& peerID) {
    ReceiverMaxFPSPreference preference{enabled, maxFPS};
    // A repeated request is answered with the state but leaves capture and encoder alone, since a
    // rebuild would cost a key frame for no change.
    if (preference == receiverMaxFPSPreference_) {
        sendMaxFPSState();
        return;
    }
    receiverMaxFPSPreference_ = preference;
    if (!peerID.empty()) preference.save(defaults_, peerID);
    host_.maxFPSPreferenceChanged(preference);
    // The capture change completes later on the queue. The state can be sent right away because it
    // is computed from the preference stored above and not from the finished change.
    applyFrameRate(false);
    sendMaxFPSState();
}

void SenderVideoPipeline::loadStoredMaxFPSPreference(const std::string& peerID) {
    if (storedMaxFPSPreferenceLoaded_) return;
    // Set before the load, so that one attempt is made even when nothing is stored, and a second
    // call cannot replace a choice the receiver has made since.
    storedMaxFPSPreferenceLoaded_ = true;
    auto stored = ReceiverMaxFPSPreference::load(defaults_, peerID);
    if (!stored || *stored == receiverMaxFPSPreference_) return;
    receiverMaxFPSPreference_ = *stored;
    host_.maxFPSPreferenceChanged(*stored);
    applyFrameRate(false);
}

void SenderVideoPipeline::answerHelloCodecs(const DeviceHello& hello) {
    // The codec is chosen again only for a live stream with no capture change under way, because
    // applyFrameRate would do nothing otherwise. The change is forced: the frame rate may well
    // stay the same while the codec has to move. Otherwise a hello that lists codecs is told the
    // current one.
    if (activeCodec_ == StreamCodec::hevc && !hello.supportsHEVC() && media_.ownership().stream &&
        !media_.ownership().inFlight) {
        host_.logVideoLine("receiver no longer offers HEVC — re-selecting the codec for the live stream");
        applyFrameRate(true);
    } else if (hello.codecs) {
        host_.sendVideoControl(makeStreamCodecStateMessage(activeCodec_, activeCodecReason_), TransportChannel::video);
    }
}

// ---- Frame-rate changes ----

void SenderVideoPipeline::applyFrameRate(bool force, std::function<void()> then) {
    // The change runs in two stages: the live capture gets the new rate first, then
    // finishFrameRateChange rebuilds the encoder on the session's queue. The callback runs at once
    // when there is nothing to apply, and otherwise after the second stage, also when the capture
    // update failed or the stream has gone; it is lost only if the pipeline itself no longer
    // exists.
    auto nothingApplied = [&then] {
        if (then) then();
    };
    auto stream = media_.ownership().stream;
    if (!stream || media_.ownership().inFlight || media_.capturePixelsWide() < 1 || media_.capturePixelsHigh() < 1)
        return nothingApplied();
    auto rate = targetFrameRate(media_.capturePixelsWide(), media_.capturePixelsHigh());
    // Force skips the comparison for callers that need a new encoder at the same rate, as after a
    // codec change.
    if (!force && rate.fps == media_.captureTargetFPS()) return nothingApplied();
    media_.setNeedsKeyframe(true);
    const int fps = rate.fps;
    // Weak, so that a pending change does not keep a stream alive that has been replaced
    // meanwhile.
    std::weak_ptr<CaptureStream> weakStream = stream;
    auto finish = [weakStream, fps, force, then = std::move(then)](SenderVideoPipeline& video) {
        if (auto stream = weakStream.lock()) video.finishFrameRateChange(stream, fps, force);
        if (then) then();
    };
    // An error is logged and the second stage still runs, so the encoder follows the new rate even
    // when the capture kept the old one. The callback captures box and queue and not this, so it
    // does not depend on the pipeline still being there.
    auto applied = [box = box_, queue = queue_, finish](std::optional<Error> error) {
        if (error) log("FPS reconfigure failed: " + errorText(*error));
        post(box, *queue, finish);
    };
    bool queued = media_.updateLiveCapture(stream, fps, std::move(applied));
    if (!queued) post(finish);
}

void SenderVideoPipeline::finishFrameRateChange(const std::shared_ptr<CaptureStream>& stream, int fps, bool force) {
    // The capture may have been replaced while the update was under way; its successor has a rate
    // and an encoder of its own, which this late step must not touch.
    if (media_.ownership().stream != stream) return;
    media_.setCaptureTargetFPS(fps);
    // With video off the rate is remembered, and no encoder is started.
    if (!facts_.videoEnabled) return;
    // A new raster or rate: the pictures the running encoder has go out before the new encoder's.
    auto status = createEncoder(media_.capturePixelsWide(), media_.capturePixelsHigh(), fps, true);
    if (!status.ok()) {
        log("FPS-change encoder setup failed: " + errorText(status.error()) + " — entering capture recovery");
        enterCaptureRecovery();
        return;
    }
    // A forced rebuild is noted as a success for the current capture generation. The generation is
    // read under the lock, but noteEncodeSuccess is called after the lock is released, unlike the
    // methods whose names end in Locked.
    if (force) {
        uint64_t generation;
        {
            std::lock_guard guard(media_.pipelineState().lock);
            generation = media_.pipelineState().captureGeneration;
        }
        media_.pipelineState().noteEncodeSuccess(generation);
    }
}

// ---- Encoder start-up ----

Status SenderVideoPipeline::createEncoder(int pixelsWide, int pixelsHigh, int fps, bool deliverPicturesInFlight) {
    // Collects the settings into a request, sets up the session, settles what happens to the
    // replaced session's pictures and then adopts the new codec, size and rate. The size and rate
    // must be known by now; callers handle a failed status by entering capture recovery.
    VideoEncoderRequest request;
    request.deliverPicturesInFlight = deliverPicturesInFlight;
    request.width = pixelsWide;
    request.height = pixelsHigh;
    request.fps = fps;
    request.lowLatencyWished = defaults_.boolean("lowlatency", true);
    request.decision = chooseCodec(pixelsWide, pixelsHigh, fps);
    request.quality = settings_.quality;
    request.helloReceived = facts_.hello.has_value();
    if (facts_.hello) request.receiverCodecs = facts_.hello->codecs;
    request.codecPreference = settings_.codecPreference;
    request.profile = settings_.profile;
    // Passed as a function, so that the plan in force when it is called counts and not the one in
    // force now. Without a plan it gives no value, and a plan's rate is held between 1 and the
    // largest 32-bit integer.
    if (adaptive_)
        request.adaptivePlanBitRate = [adaptive = adaptive_]() -> std::optional<int> {
            const auto plan = adaptive->plan();
            if (!plan) return std::nullopt;
            return int(std::clamp<int64_t>(plan->bitrate, 1, INT32_MAX));
        };
    // Read before the setup, which may replace the session: afterwards the old token would no
    // longer be at hand to find its pictures.
    const auto replaced = videoEncoder_->current();
    auto setup = setUpVideoEncoder(*videoEncoder_, request);
    if (replaced.session) {
        // The replaced session's frames still count while it finishes the pictures it was given.
        const bool finishing = videoEncoder_->outputCodec(replaced.token).has_value();
        const auto stamps = picturesInFlight_.of(replaced.token);
        if (!stamps.empty()) host_.logVideoLine(PicturesInFlight::replacementLine(stamps, finishing));
        // From here on frames of the new session wait behind the old one's. If the old session has
        // no pictures left, the mark is cleared at once and nothing waits.
        if (finishing) picturesInFlight_.finishing(replaced.token);
    }
    // Tested after the replaced session has been dealt with, because its pictures need settling
    // either way. The fields below then still describe the encoder that ran before.
    if (!setup.ok()) return failure(setup.error().message, setup.error().code);
    activeCodec_ = setup->codec;
    activeCodecReason_ = setup->reason;
    encodeWidth_ = pixelsWide;
    encodeHeight_ = pixelsHigh;
    encodeFPS_ = setup->fps;
    // The rate the setup settled on, which need not be the one requested, paces admission and the
    // refinement waits alike.
    frameAdmission_.limiter = FrameRateLimiter(setup->fps);
    refinementSchedule_.setFrameRate(setup->fps);
    if (setup->announceCodec)
        host_.sendVideoControl(makeStreamCodecStateMessage(setup->codec, setup->reason), TransportChannel::video);
    return {};
}

void SenderVideoPipeline::invalidateEncoder() { videoEncoder_->invalidate(); }

void SenderVideoPipeline::cancelDropReplay() {
    // The timer is taken out of the member before it is cancelled, so a second call finds nothing
    // and does nothing.
    if (auto timer = std::exchange(dropReplayTimer_, nullptr)) timer->cancel();
}

// Ends the session and the timers that would submit another picture later, and lets go of a frame
// held for a free encoder slot. The drop replay, the refinement and the convergence frame each
// have a timer of their own; one left running would try to encode after the release.
void SenderVideoPipeline::releaseEncoder() {
    videoEncoder_->invalidate();
    cancelDropReplay();
    if (auto timer = std::exchange(refineTimer_, nullptr)) timer->cancel();
    if (auto timer = std::exchange(convergenceTimer_, nullptr)) timer->cancel();
    frameAdmission_.dropHeldFrame();
}

// ---- The encoder-failure safety net ----

void SenderVideoPipeline::runEncoderSafetyNet(uint64_t captureGeneration) {
    {
        // This step was posted when the failures were counted. If the capture has restarted since,
        // the failures belong to the old generation and say nothing about the current encoder.
        std::lock_guard guard(media_.pipelineState().lock);
        if (media_.pipelineState().captureGeneration != captureGeneration) return;
    }
    auto stream = media_.ownership().stream;
    if (!stream || media_.capturePixelsWide() < 1 || media_.capturePixelsHigh() < 1) return;
    const auto step =
        decideEncoderSafetyNet(activeCodec_, hevcFailedAtRuntime_, media_.captureTargetFPS(),
                               media_.pipelineState().encodeFailureStreakLimit, media_.capturePixelsWide(),
                               media_.capturePixelsHigh());
    host_.logVideoLine(step.logLine);
    switch (step.kind) {
        case EncoderSafetyNetStep::Kind::fallBackToH264:
            // Set before the rate is applied, because the codec choice reads it. Nothing in this
            // class's methods here clears it, so later rebuilds see the failure too. The change is
            // forced since the rate may be unchanged.
            hevcFailedAtRuntime_ = true;
            applyFrameRate(true);
            return;
        case EncoderSafetyNetStep::Kind::stepDown: {
            // A lower rate goes to the capture first and to the encoder afterwards, in
            // rebuildEncoderAfterFailures. The key frame is requested up front because a new
            // session's stream cannot continue from the old one's pictures.
            media_.setNeedsKeyframe(true);
            const int fps = step.fps;
            std::weak_ptr<CaptureStream> weak = stream;
            auto rebuild = [weak, captureGeneration, fps](SenderVideoPipeline& video) {
                if (auto s = weak.lock()) video.rebuildEncoderAfterFailures(s, captureGeneration, fps);
            };
            auto applied = [box = box_, queue = queue_, rebuild](std::optional<Error> error) {
                // The rebuild follows even when the capture refused the new rate: the failing
                // encoder needs replacing in any case.
                post(box, *queue, [error, rebuild](SenderVideoPipeline& video) {
                    if (error) video.host_.logVideoLine("failure-streak SCK reconfigure failed: " + error->message);
                    rebuild(video);
                });
            };
            const bool queued = media_.updateLiveCapture(stream, fps, std::move(applied));
            // When the update was not queued, the rebuild is posted here, so it still runs as a
            // step of its own.
            if (!queued) post(rebuild);
            return;
        }
        case EncoderSafetyNetStep::Kind::enterRecovery:
            enterCaptureRecovery();
            return;
    }
}

void SenderVideoPipeline::rebuildEncoderAfterFailures(const std::shared_ptr<CaptureStream>& stream,
                                                      uint64_t captureGeneration, int fps) {
    // The capture update takes time, so both the stream and its generation are checked again.
    // Either one differing means a newer capture has taken over, and an encoder built now would
    // replace its encoder with one at the stepped-down rate.
    if (media_.ownership().stream != stream) return;
    {
        std::lock_guard guard(media_.pipelineState().lock);
        if (media_.pipelineState().captureGeneration != captureGeneration) return;
    }
    media_.setCaptureTargetFPS(fps);
    auto status = createEncoder(media_.capturePixelsWide(), media_.capturePixelsHigh(), fps);
    if (status.ok()) {
        sendMaxFPSState();
        return;
    }
    host_.logVideoLine("encoder failure-streak recovery setup failed: " + status.error().message +
                       " — entering capture recovery");
    enterCaptureRecovery();
}

// ---- Frame submission ----

bool stillScreenStarts(const StillScreenFacts& facts) {
    // Decides whether refineStillScreen logs, not whether it refines. Without an earlier
    // refinement, or without a frame since it, the answer is yes. With a refinement at 10.0 s, the
    // first frame after it at 10.2 s and the last at 10.3 s, both gaps (0.2 s and 0.1 s) being
    // below kStillScreenFlicker, the screen only flickered and the answer is no. One longer gap is
    // enough for a yes.
    if (!facts.lastRefinement || !facts.firstFrameSince) return true;
    const bool changedSoonAfter = *facts.firstFrameSince - *facts.lastRefinement < kStillScreenFlicker;
    const bool changedBriefly = facts.lastFrame - *facts.firstFrameSince < kStillScreenFlicker;
    return !(changedSoonAfter && changedBriefly);
}

void SenderVideoPipeline::replayStaticScreen() {
    if (!transport_ || !transport_->connectionReady() || !media_.needsKeyframe() || !authorization_.isAdmitted())
        return;
    auto last = framePath_.lastFrame();
    // A picture captured within the last second suggests that the capture is still delivering, so
    // its next frame can serve as the key frame. Only an older picture is sent again.
    if (!last.pixelBuffer || seconds(queue_->now() - last.capturedAt) <= 1.0) return;
    host_.logVideoLine("static screen after reconnect to " + settings_.endpointName +
                       " — replaying last frame as keyframe");
    const uint64_t generation = media_.captureGeneration();
    // The replay gets the present time in microseconds (an uptime of 12.5 s gives 12,500,000) and
    // not its capture time, which an earlier submission may have used already.
    encodeFrame(*last.pixelBuffer, int64_t(queue_->uptimeSeconds() * 1e6), generation, facts_.connectionGeneration,
                FrameSubmitKind::reconnectReplay);
}

void SenderVideoPipeline::armRefinement() {
    if (refineTimer_) refineTimer_->cancel();
    // Due a while after the picture last changed: a canvas sent again unchanged does not put it off.
    const Instant picture = framePath_.lastFrame().capturedAt;
    Instant due = picture + refinementSchedule_.delay(picture);
    // For a starved picture at 60 fps captured at T, the exact step is due at T + 50 ms and the
    // quick one at T + 25 ms, so the timer is set for T + 25 ms. Once the quick step has been
    // tried, quickRefined_ equals the picture and the next arming gives T + 50 ms.
    if (const auto quick = refinementSchedule_.quickDelay(picture); quick && quickRefined_ != picture)
        due = std::min(due, picture + *quick);
    const Instant at = queue_->now();
    // A due time already past gives a zero delay: the step still goes through the queue and does
    // not run inside the caller, which may be encodeFrame.
    refineTimer_ = schedule(due > at ? std::chrono::duration_cast<Duration>(due - at) : Duration::zero(), [this] { refineStillScreen(); });
}

void SenderVideoPipeline::refineStillScreen() {
    // Cleared first, because noteStreamFrame takes a set timer to mean that a refinement is still
    // waiting.
    refineTimer_.reset();
    if (host_.videoSessionStopped() || !mayCarryVideo()) return;
    auto last = framePath_.lastFrame();
    // Refined once until the picture changes.
    if (!last.pixelBuffer || last.refined) return;
    // A newer frame is on its way through admission: its own encoding arms the refinement again.
    const Duration stood = queue_->now() - last.capturedAt;
    // A starved picture reads well from the quick step at once, while the exact one is still to come.
    const auto quick = refinementSchedule_.quickDelay(last.capturedAt);
    if (quick && stood >= *quick && quickRefined_ != last.capturedAt) {
        quickRefined_ = last.capturedAt;  // tried once: a refused one leaves the picture to the exact step
        encodeFrame(*last.pixelBuffer, int64_t(queue_->uptimeSeconds() * 1e6), media_.captureGeneration(),
                    facts_.connectionGeneration, FrameSubmitKind::quickRefinement);
    }
    // Also reached right after the quick step, and after a timer that fired before the full wait
    // was over, for instance when the wait has grown since it was armed.
    if (stood < refinementSchedule_.delay(last.capturedAt)) return armRefinement();  // the exact step's turn
    // Logged when a still screen starts, not again for each flicker of it.
    if (stillScreenStarts({lastRefinementAt_, firstFrameSinceRefinementAt_, last.capturedAt}))
        host_.logVideoLine("still screen — sending the last frame refined");
    // Noted before the attempt and whether or not the encoder accepts it, as these two times serve
    // the log decision above.
    lastRefinementAt_ = queue_->now();
    firstFrameSinceRefinementAt_.reset();
    if (encodeFrame(*last.pixelBuffer, int64_t(queue_->uptimeSeconds() * 1e6), media_.captureGeneration(),
                    facts_.connectionGeneration, FrameSubmitKind::refinement)) {
        // Marked only when the encoder took the picture, so a refused one can be tried again at
        // the next arming. Telling the schedule starts the period in which a change counts as
        // making the refinement stale.
        framePath_.markRefined(last.capturedAt);
        refinementSchedule_.refined(queue_->now());
    }
}

void SenderVideoPipeline::noteStreamFrame(Instant picture, int64_t bytes, int64_t shareBytes) {
    // Both waits must be read before frameEncoded, which may change them. A first starved frame at
    // 60 fps moves the exact wait from 1 s to 50 ms and brings in a quick step at 25 ms, so a
    // timer set for the full second has to be set again.
    const Duration before = refinementSchedule_.delay(picture);
    const auto quickBefore = refinementSchedule_.quickDelay(picture);
    refinementSchedule_.frameEncoded(picture, bytes, shareBytes);
    // A refinement waiting for this very picture is due sooner once the frame showed it starved; a frame
    // that changed nothing of the wait leaves the timer as it is.
    armConvergence(picture);
    if (!refineTimer_ || (refinementSchedule_.delay(picture) == before && refinementSchedule_.quickDelay(picture) == quickBefore))
        return;
    const auto last = framePath_.lastFrame();
    // A newer picture has its own arming, so an answer for an older one must not move the timer.
    if (!last.refined && last.capturedAt == picture) armRefinement();
}

void SenderVideoPipeline::armConvergence(Instant picture) {
    // One timer at a time, and only for a starved picture that has not had its quick step: from
    // then on the refinement shows the picture better than further stream frames would.
    if (convergenceTimer_ || !refinementSchedule_.starved(picture) || quickRefined_ == picture || encodeFPS_ <= 0) return;
    const auto last = framePath_.lastFrame();
    if (!last.pixelBuffer || last.refined || last.capturedAt != picture) return;
    // A period after the frame before, once the picture stood still for a period and a quarter: a moving
    // picture's next frame has come by then, and a frame more would only hold it up.
    const Duration period = std::chrono::duration_cast<Duration>(std::chrono::seconds(1)) / encodeFPS_;
    // At 50 fps a period is 20 ms. A picture captured at 0 ms and submitted at 2 ms is due at the
    // later of 22 and 25 ms, so at 25 ms.
    const Instant due = std::max(lastStreamSubmission_ + period, picture + period * 5 / 4);
    const Instant now = queue_->now();
    convergenceTimer_ = schedule(due > now ? std::chrono::duration_cast<Duration>(due - now) : Duration::zero(),
                                 [this, picture] {
                                     convergenceTimer_.reset();
                                     sendConvergenceFrame(picture);
                                 });
}

void SenderVideoPipeline::sendConvergenceFrame(Instant picture) {
    // Conditions are tested again here because the picture, the session or the connection may have
    // changed since the timer was set. Window captures get no convergence frames.
    if (host_.videoSessionStopped() || !mayCarryVideo() || facts_.mode == CaptureMode::window) return;
    const auto last = framePath_.lastFrame();
    if (!last.pixelBuffer || last.refined || last.capturedAt != picture || quickRefined_ == picture ||
        !refinementSchedule_.starved(picture))
        return;
    auto& pipeline = media_.pipelineState();
    // A frame still being encoded re-arms this once it is out; a full transport, a period later.
    if (pipeline.atLimit("pending_encode")) return;
    if (pipeline.atLimit("pending_sends")) {
        // Counting the attempt as a submission moves the next due time a full period on. Without
        // it the time would already be past, and the timer would fire again and again with no
        // delay while the transport is full.
        lastStreamSubmission_ = queue_->now();
        return armConvergence(picture);
    }
    encodeFrame(*last.pixelBuffer, int64_t(queue_->uptimeSeconds() * 1e6), media_.captureGeneration(),
                facts_.connectionGeneration, FrameSubmitKind::convergence);
}

// An ordinary stream frame that came out exact makes the refinement needless. The timer is
// cancelled only if the newest picture is now refined; when a newer one has arrived, the timer
// belongs to that and stays.
void SenderVideoPipeline::exactFrameEncoded(Instant picture) {
    framePath_.markRefined(picture);
    if (framePath_.lastFrame().refined && refineTimer_) {
        refineTimer_->cancel();
        refineTimer_.reset();
    }
}

// Logs encoder failures at the pace the policy allows. The caller records the failure under the
// state's lock and passes the decision in, so this works on its arguments alone and can be called
// from the encoder's queue as well as the session's. A decision that is neither to report now nor
// to schedule logs nothing here, as the failure is already counted.
void SenderVideoPipeline::reportEncoderFailure(const std::shared_ptr<SenderPipelineState>& pipeline,
                                               const std::shared_ptr<Scheduler>& queue,
                                               ThrottledLogPolicy<int32_t>::Decision decision, bool outputFailure) {
    auto text = [outputFailure](int32_t status, int count) {
        if (outputFailure)
            return "encoder output rejected: " +
                   (status == 0 ? std::string("no encoded data despite status 0") : "status " + std::to_string(status)) + " (" +
                   std::to_string(count) + " since last report)";
        return "encoder refused the picture: " + std::to_string(status) + " (" + std::to_string(count) +
               " since last report)";
    };
    using Policy = ThrottledLogPolicy<int32_t>;
    if (auto* now = std::get_if<Policy::ReportNow>(&decision)) {
        log(text(now->report.detail, now->report.count));
    } else if (auto* later = std::get_if<Policy::ScheduleAfter>(&decision)) {
        // Weak handles, so that a report still pending does not keep the state or the queue alive.
        std::weak_ptr<SenderPipelineState> weak = pipeline;
        std::weak_ptr<Scheduler> weakQueue = queue;
        queue->schedule(fromSeconds(later->seconds), [weak, weakQueue, outputFailure, text] {
            auto state = weak.lock();
            auto queue = weakQueue.lock();
            if (!state || !queue) return;
            std::optional<Policy::Report> report;
            {
                std::lock_guard guard(state->lock);
                // Refused pictures and rejected output are counted in separate policies, so the
                // delayed report must read the one its decision came from.
                auto& policy = outputFailure ? state->encodeOutputFailureLogPolicy : state->encodeFailureLogPolicy;
                report = policy.takePending(queue->uptimeSeconds());
            }
            // Logged after the lock is released, so writing the line does not block the encoder's
            // queue.
            if (report) log(text(report->detail, report->count));
        });
    }
}

// Hands one picture to the encoder and returns true only if it was accepted; the result arrives
// later in handleEncodedFrame. Once beginEncode has been called, the slot must be given back
// exactly once: by the failure path below when the encoder refuses, or by handleEncodedFrame when
// it answers. Stream frames also restart the refinement timers, while refinements leave them
// alone.
bool SenderVideoPipeline::encodeFrame(const PixelBuffer& pixelBuffer, int64_t presentationTime,
                                      uint64_t captureGeneration, uint64_t sessionGeneration, FrameSubmitKind kind) {
    {
        std::lock_guard guard(media_.pipelineState().lock);
        // A picture taken by an earlier capture is not encoded into the present one's stream.
        if (media_.pipelineState().captureGeneration != captureGeneration) return false;
    }
    if (!videoEncoder_->hasSession()) return false;
    // One snapshot, so that the admission and the transport generation tested below belong to the
    // same moment.
    auto authorization = authorization_.snapshot();
    if (!authorization.isAdmitted()) return false;
    if (authorization.transportGeneration != sessionGeneration) return false;

    FrameContext context;
    context.encodeStartNanos = uptimeNanos();
    context.averagesLatency = settings_.measuresEncodeLatency;
    const bool refinement = kind == FrameSubmitKind::refinement || kind == FrameSubmitKind::quickRefinement;
    context.refinement = refinement;
    // Comes after the last early return, so that none of them leaves a slot taken.
    media_.pipelineState().beginEncode();
    if (diagnostics_ && diagnostics_->enabled()) recordSubmission(presentationTime, captureGeneration, kind, context);
    context.captureMs = wallClockMillis();
    // A refinement shows the picture already sent.
    if (const auto changed = refinement ? std::nullopt : framePath_.changedSinceSubmission()) {
        // The change was noted on the queue's clock, while the stamp needs wall time, so the age
        // is subtracted: captured at 10,000 and changed 40 ms before gives 9,960, provided 40
        // reaches kChangeStampAfterMs.
        const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(queue_->now() - *changed).count();
        if (since >= kChangeStampAfterMs) context.changedMs = context.captureMs - since;
    }
    // After a refinement the encoder session itself goes on from a key frame of the stream's encoder (or,
    // for a small change, from the refinement's).
    const bool forceKeyFrame = media_.takeNeedsKeyframe();
    context.pipeline = media_.pipelineStateHandle();
    context.captureGeneration = captureGeneration;
    context.queue = queue_;
    context.box = box_;
    context.connectionGeneration = sessionGeneration;
    context.encoder = videoEncoder_;
    context.picture = framePath_.lastFrame().capturedAt;

    auto current = videoEncoder_->current();
    // Stays at this value when there is no session any more, which sends the picture down the
    // failure path.
    int32_t status = kEncoderSessionInvalid;
    if (current.session) {
        context.sessionToken = current.token;
        // The number has to be in the context before the answer function below copies it, since
        // the answer names the picture by it.
        context.inFlight = picturesInFlight_.submitted(current.token, context.captureMs);
        const auto& stream = current.session->settings();
        // 20,000,000 bits per second at 60 fps is 2,500,000 bytes divided by 60, so 41,666 bytes.
        // With no frame rate the share stays 0, and the schedule then takes no frame as starved.
        if (stream.frameRate > 0) context.shareBytes = int64_t(stream.bitRate) / 8 / stream.frameRate;
        if (!refinement) keepUnsentToAFrame(context.shareBytes);
        auto answer = [context](int32_t status, std::optional<EncodedSample> sample) {
            handleEncodedFrame(status, std::move(sample), context);
        };
        const auto step = kind == FrameSubmitKind::quickRefinement ? RefinementStep::quick : RefinementStep::exact;
        status = refinement ? current.session->refineFrame(pixelBuffer, presentationTime, std::move(answer), step)
                            : current.session->encodeFrame(pixelBuffer, presentationTime, forceKeyFrame, std::move(answer));
    }
    // Without a session the number is still 0, which names no picture, so the call is harmless
    // then.
    if (status != 0) picturesInFlight_.answered(context.inFlight);  // refused: it never was in flight
    if (status == 0) {
        // An accepted picture supersedes the replay timer and the held frame, which would
        // otherwise send an older picture after it.
        if (!refinement) framePath_.noteSubmitted();
        if (dropReplayTimer_) dropReplayTimer_->cancel();
        dropReplayTimer_.reset();
        frameAdmission_.dropHeldFrame();
        if (!refinement) lastStreamSubmission_ = queue_->now();
        // A convergence frame repeats the same picture, so it must not count as a change: that
        // would wrongly lengthen the wait before refinements. It only arms the timer again.
        if (kind == FrameSubmitKind::convergence) armRefinement();
        else if (!refinement) {
            if (!firstFrameSinceRefinementAt_) firstFrameSinceRefinementAt_ = queue_->now();
            // True only when the wait grew, so a ticking clock is logged at 2, 4, 8, 16 and 30 s
            // and not again once the longest wait is reached.
            if (refinementSchedule_.changed(queue_->now())) {
                const auto wait = std::chrono::duration_cast<std::chrono::seconds>(refinementSchedule_.wait());
                host_.logVideoLine("still screen — the picture keeps changing: refined once it stands still for " +
                                   std::to_string(wait.count()) + " s");
            }
            armRefinement();
        }
        return true;
    }
    if (context.diagnostics) context.diagnostics->addCount(DiagnosticsCounter::encodeFailed, 1, diagnosticsNowMs());
    if (forceKeyFrame && refinement) media_.setNeedsKeyframe(true);  // a key frame asked for still goes out
    ThrottledLogPolicy<int32_t>::Decision decision;
    bool safetyNet;
    {
        // One lock for all three, so that the slot, the log count and the failure streak change
        // together.
        std::lock_guard guard(media_.pipelineState().lock);
        media_.pipelineState().finishEncodeLocked();
        decision = media_.pipelineState().encodeFailureLogPolicy.record(status, queue_->uptimeSeconds());
        safetyNet = media_.pipelineState().noteEncodeFailureLocked(captureGeneration);
    }
    reportEncoderFailure(media_.pipelineStateHandle(), queue_, decision, false);
    // Posted and not called directly: the net may replace the encoder, and the caller should first
    // finish with the one it started with.
    if (safetyNet)
        post([captureGeneration](SenderVideoPipeline& video) { video.runEncoderSafetyNet(captureGeneration); });
    return false;
}

// Runs on the encoder's queue: touches only the pipeline state and the encoder, under their locks.
void SenderVideoPipeline::handleEncodedFrame(int32_t status, std::optional<EncodedSample> sample,
                                             const FrameContext& context) {
    // Turns the encoder's answer into an outcome and, on success, a frame for the wire, then posts
    // the rest to the session's queue. The order of the posts matters: the frame first, then the
    // answer that frees the picture, so the frame is passed to deliver before its session can be
    // counted as finished.
    auto& pipeline = *context.pipeline;
    const uint64_t g = context.captureGeneration;
    using Outcome = StreamDiagnosticsRecorder::EncodeOutcome;
    // A picture answered by a replaced or invalidated session, or of a capture generation gone, is stale.
    Outcome outcome = status == 0 || status == kEncoderSessionInvalid ? Outcome::stale : Outcome::failed;
    int64_t encodedBytes = 0;
    bool syncSample = false;
    bool exact = false;
    std::optional<std::vector<uint8_t>> delivery;  // the frame for the wire, with its timing prefix
    if (status == 0 && sample) {
        bool current;
        {
            std::lock_guard guard(pipeline.lock);
            pipeline.encodeLastSuccessGeneration = g;
            // Read under the same lock as the success is noted; a result of an older capture still
            // counts as a success for its own generation but is not delivered.
            current = pipeline.captureGeneration == g;
        }
        auto encoder = context.encoder.lock();
        // The token names the session that made the frame, so the codec is that session's even if
        // another is running by now. No codec means the session may no longer deliver, and the
        // outcome stays stale.
        auto codec = current && encoder ? encoder->outputCodec(context.sessionToken) : std::nullopt;
        if (codec) {
            bool key = SenderVideoEncoder::isSyncSample(*sample);
            if (key && context.diagnostics && sample->format) {
                const auto& format = *sample->format;
                context.diagnostics->recordEncoderColour(
                    g, *codec == StreamCodec::hevc ? DiagnosticsCodec::hevc : DiagnosticsCodec::h264, format.parameterSets,
                    ColourMetadata::fromCodecParameters(format.colourPrimaries, format.colourTransfer, format.colourMatrix,
                                                        format.colourRange, format.bitsPerSample),
                    diagnosticsNowMs());
            }
            if (auto payload = SenderVideoEncoder::annexB(*sample, *codec)) {
                outcome = Outcome::success;
                encodedBytes = int64_t(payload->size());
                syncSample = key;
                exact = sample->exact;
                // The bytes start with JSON such as {"cap":1000,"snd":1012,"chg":960}, followed
                // directly by the payload with no separator. "chg" is left out when there is no
                // change stamp.
                std::string prefix = "{\"cap\":" + std::to_string(context.captureMs) +
                                     ",\"snd\":" + std::to_string(wallClockMillis()) +
                                     (context.changedMs ? ",\"chg\":" + std::to_string(*context.changedMs) : std::string()) + "}";
                auto& frame = delivery.emplace();
                frame.reserve(prefix.size() + payload->size());
                frame.insert(frame.end(), prefix.begin(), prefix.end());
                frame.insert(frame.end(), payload->begin(), payload->end());
            } else {
                outcome = Outcome::failed;
            }
        }
    } else if (status != kEncoderSessionInvalid) {
        // A picture answered by an invalidated session is stale like the output of a replaced one: it
        // only gives its slot back.
        ThrottledLogPolicy<int32_t>::Decision decision;
        bool safetyNet;
        {
            // A status of 0 without data comes here too, so it counts towards the failure streak
            // like an error status.
            std::lock_guard guard(pipeline.lock);
            decision = pipeline.encodeOutputFailureLogPolicy.record(status, context.queue->uptimeSeconds());
            safetyNet = pipeline.noteEncodeFailureLocked(g);
        }
        reportEncoderFailure(context.pipeline, context.queue, decision, true);
        post(context.box, *context.queue,
             [g, status](SenderVideoPipeline& video) { video.host_.encoderRejectedFrame(g, status); });
        if (safetyNet)
            post(context.box, *context.queue, [g](SenderVideoPipeline& video) { video.runEncoderSafetyNet(g); });
    }
    if (status == 0 && !sample) outcome = Outcome::failed;  // no encoded data
    // The frame goes out before the slot is given back, so that whoever sees no encode pending finds every
    // answered frame on its way (the session may have been replaced on the queue before it gets there: the
    // queue looks at the token again).
    if (delivery)
        post(context.box, *context.queue,
             [g, connection = context.connectionGeneration, token = context.sessionToken, cap = context.captureMs,
              key = syncSample, delivery = std::move(delivery), refinement = context.refinement, exact,
              picture = context.picture, bytes = encodedBytes, share = context.shareBytes](SenderVideoPipeline& video) mutable {
                 // A frame of a new session waits behind the pictures a replaced one is still finishing.
                 video.picturesInFlight_.deliver(token, [&video, g, connection, token, cap, key,
                                                         frame = std::move(*delivery)]() mutable {
                     // This may run much later than the post, when a finishing session has
                     // released its last picture, so deliverEncodedFrame repeats the generation
                     // and session checks.
                     video.deliverEncodedFrame(g, connection, token, cap, key, std::move(frame));
                 });
                 // Runs when the answer arrives, even if the frame itself still waits. Refinements
                 // feed neither call: their size says nothing about how the stream's rate control
                 // is doing.
                 if (exact && !refinement) video.exactFrameEncoded(picture);
                 else if (!refinement) video.noteStreamFrame(picture, bytes, share);
             });
    if (context.diagnostics)
        context.diagnostics->recordEncodeOutput(context.submittedMs, outcome, encodedBytes, syncSample, diagnosticsNowMs());
    std::optional<double> latencyMs;
    if (status == 0 && sample) latencyMs = double(uptimeNanos() - context.encodeStartNanos) / 1'000'000.0;
    // The slot goes back for failed and stale answers too; otherwise each would lower the number
    // of pictures that can be encoded at once.
    pipeline.finishEncode(context.averagesLatency ? latencyMs : std::nullopt);
    // Cleared so that encoderAnswered passes no refinement time to the adaptive coordinator, which
    // would take it for a slow stream encoder.
    if (context.refinement) latencyMs.reset();
    // The slot is free by the time the queue runs this: a frame held for the encoder takes it.
    post(context.box, *context.queue,
         [picture = context.inFlight, latencyMs](SenderVideoPipeline& video) { video.encoderAnswered(picture, latencyMs); });
}

// Holds the data waiting unsent in the transport to about one frame's share of the bit rate,
// within fixed bounds. The transport is told only when the bounded value changes, so encodeFrame
// can call this for each stream picture at little cost.
void SenderVideoPipeline::keepUnsentToAFrame(int64_t frameBytes) {
    // Small frames get a floor: a socket woken for every few packets costs more than it saves.
    const size_t limit = size_t(std::clamp<int64_t>(frameBytes, kLeastUnsentBytes, kMostUnsentBytes));
    if (!transport_ || limit == unsentLimit_) return;
    unsentLimit_ = limit;
    transport_->limitUnsentBytes(limit);
}

// Last gate before the wire, run on the session's queue. The capture, the encoder session and the
// connection are checked in turn, as each may have changed while the frame was being encoded or
// was waiting behind a finishing session.
void SenderVideoPipeline::deliverEncodedFrame(uint64_t captureGeneration, uint64_t connectionGeneration,
                                              uint64_t sessionToken, int64_t captureMs, bool isKeyFrame,
                                              std::vector<uint8_t> frame) {
    {
        std::lock_guard guard(media_.pipelineState().lock);
        if (media_.pipelineState().captureGeneration != captureGeneration) return;
    }
    // A frame of an encoder session replaced or ended since it was encoded is stale: after a new
    // session's codec and key frame it would not decode.
    if (!videoEncoder_->outputCodec(sessionToken)) return;
    // The encoder and the host are told before the connection is compared: a frame made for an
    // earlier connection still shows that encoding works, but it is not sent.
    videoEncoder_->frameDelivered(sessionToken);
    host_.encodedFrameReady(captureGeneration);
    if (connectionGeneration != facts_.connectionGeneration) return;
    bool tag = false;
    if (!privacyGate_.isUnlocked() && host_.lockScreenViewRunning() && host_.lockScreenFrameGate().since &&
        captureMs >= *host_.lockScreenFrameGate().since) {
        auto& frames = host_.lockScreenFrameGate();
        // With since at 5,000, a key frame captured at 4,990 is not tagged, and neither is a delta
        // frame at 5,010, because it still builds on pictures from before. A key frame at 5,030
        // sets keyframeSent and is tagged, and so is a delta frame at 5,050.
        tag = frames.keyframeSent;
        if (isKeyFrame && !frames.keyframeSent) {
            frames.keyframeSent = true;
            tag = true;
        }
    }
    media_.sendMedia(std::move(frame), TransportChannel::video, tag);
}

}  // namespace velkora
