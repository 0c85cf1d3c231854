// The sender session's video side: codec and frame-rate decisions, live frame-rate changes, encoder
// start-up, capture-recovery planning, frame submission and the encoder's output.
#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "sender/SenderSession.h"
#include "sender/SenderMediaPaths.h"
#include "sender/VideoEncoder.h"
#include "sender/VideoEncoderSetup.h"

namespace velkora {

namespace {


int64_t wallClockMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint64_t uptimeNanos() { return uint64_t(ContinuousClock::now().time_since_epoch().count()); }

std::string errorText(const Error& error) { return error.message; }

}  // namespace

// ---- Codec and frame rate ----

FrameRateInputs SenderSession::frameRateInputs() const {
    FrameRateInputs inputs;
    inputs.profile = settings_.streamingProfile;
    inputs.customFPS = settings_.customFPS;
    if (facts_.hello && facts_.hello->maxFPS) inputs.helloMaxFPS = int(std::clamp<int64_t>(*facts_.hello->maxFPS, INT32_MIN, INT32_MAX));
    inputs.receiverPreference = receiverMaxFPSPreference_;
    inputs.codecPreference = settings_.codecPreference;
    inputs.hevcAvailable = hevcEncoderAvailable();
    if (facts_.hello) inputs.receiverCodecs = facts_.hello->codecs;
    inputs.hevcFailedAtRuntime = hevcFailedAtRuntime_;
    return inputs;
}

CodecDecision SenderSession::chooseCodec(int64_t width, int64_t height, int64_t frameRate) const {
    auto inputs = frameRateInputs();
    return velkora::chooseCodec(inputs.codecPreference, inputs.hevcAvailable, inputs.receiverCodecs, width, height,
                                frameRate, hevcFailedAtRuntime_);
}

StreamingFPSPolicy::Rate SenderSession::targetFrameRate(int64_t width, int64_t height) const {
    return velkora::targetFrameRate(frameRateInputs(), width, height);
}

void SenderSession::sendMaxFPSState() {
    auto message = makeMaxFPSStateMessage(facts_.hello ? facts_.hello->pv : std::nullopt, frameRateInputs(),
                                          media_->capturePixelsWide(), media_->capturePixelsHigh());
    if (message) sendControlMessage(*message, TransportChannel::control);
}

void SenderSession::handleMaxFPSRequest(bool enabled, int maxFPS, const DeviceHello& hello) {
    ReceiverMaxFPSPreference preference{enabled, maxFPS};
    if (preference == receiverMaxFPSPreference_) {
        sendMaxFPSState();
        return;
    }
    receiverMaxFPSPreference_ = preference;
    if (hello.id) preference.save(defaults_, *hello.id);
    runOnMainActor([sink = statusSink_, preference] {
        if (sink->onMaxFPSChanged) sink->onMaxFPSChanged(preference);
    });
    applyFrameRate(false);
    sendMaxFPSState();
}

void SenderSession::applyMaxFPSPreference(bool enabled, int maxFPS) {
    postThroughSelfBox([enabled, maxFPS](SenderSession& sender) {
        if (sender.facts_.hello) sender.handleMaxFPSRequest(enabled, maxFPS, *sender.facts_.hello);
    });
}

// ---- Live capture updates ----

bool SenderSession::updateLiveCapture(const std::shared_ptr<CaptureStream>& stream, int targetFPS,
                                      std::function<void(std::optional<Error>)> done) {
    return media_->updateLiveCapture(stream, targetFPS, std::move(done));
}

bool SenderSession::updateLiveCaptureAudio(const std::shared_ptr<CaptureStream>& stream, bool capturesAudio,
                                           std::function<void(std::optional<Error>)> done) {
    return media_->updateLiveCaptureAudio(stream, capturesAudio, std::move(done));
}

void SenderSession::installCaptureStream(std::shared_ptr<CaptureStream> stream, DisplayCaptureSettings settings,
                                         int pixelsWide, int pixelsHigh) {
    media_->installCaptureStream(std::move(stream), settings, pixelsWide, pixelsHigh);
}

void SenderSession::setCaptureLifecyclePhase(CaptureLifecyclePhase phase) { media_->setCaptureLifecyclePhase(phase); }

// ---- Frame-rate changes ----

void SenderSession::applyFrameRate(bool force) {
    auto stream = media_->ownership().stream;
    if (!stream || media_->ownership().inFlight || media_->capturePixelsWide() < 1 || media_->capturePixelsHigh() < 1) return;
    auto rate = targetFrameRate(media_->capturePixelsWide(), media_->capturePixelsHigh());
    if (!force && rate.fps == media_->captureTargetFPS()) return;
    setNeedsKeyframe(true);
    const int fps = rate.fps;
    std::weak_ptr<CaptureStream> weakStream = stream;
    auto finish = [weakStream, fps, force](SenderSession& sender) {
        if (auto stream = weakStream.lock()) sender.finishFrameRateChange(stream, fps, force);
    };
    bool queued = updateLiveCapture(stream, fps, [box = selfBox_, queue = queue_, finish](std::optional<Error> error) {
        if (error) log("FPS reconfigure failed: " + errorText(*error));
        postThroughSelfBox(box, *queue, finish);
    });
    if (!queued) postThroughSelfBox(finish);
}

void SenderSession::finishFrameRateChange(const std::shared_ptr<CaptureStream>& stream, int fps, bool force) {
    if (media_->ownership().stream != stream) return;
    media_->setCaptureTargetFPS(fps);
    if (!facts_.videoEnabled) return;
    auto status = createEncoder(media_->capturePixelsWide(), media_->capturePixelsHigh(), fps);
    if (!status.ok()) {
        log("FPS-change encoder setup failed: " + errorText(status.error()) + " — entering capture recovery");
        if (enterRecoveryFromRunningOrResuming()) scheduleCaptureRecovery();
        return;
    }
    if (force) {
        uint64_t generation;
        {
            std::lock_guard guard(media_->pipelineState().lock);
            generation = media_->pipelineState().captureGeneration;
        }
        media_->pipelineState().noteEncodeSuccess(generation);
    }
}

// ---- Encoder start-up and recovery planning ----

Status SenderSession::createEncoder(int pixelsWide, int pixelsHigh, int fps) {
    VideoEncoderRequest request;
    request.width = pixelsWide;
    request.height = pixelsHigh;
    request.fps = fps;
    request.lowLatencyWished = defaults_.boolean("lowlatency", true);
    request.decision = chooseCodec(pixelsWide, pixelsHigh, fps);
    request.quality = settings_.quality;
    request.helloReceived = facts_.hello.has_value();
    if (facts_.hello) request.receiverCodecs = facts_.hello->codecs;
    request.codecPreference = settings_.codecPreference;
    request.profile = settings_.streamingProfile;
    auto setup = setUpVideoEncoder(*videoEncoder_, request);
    if (!setup.ok()) return failure(setup.error().message, setup.error().code);
    activeCodec_ = setup->codec;
    activeCodecReason_ = setup->reason;
    frameAdmission_.limiter = FrameRateLimiter(setup->fps);
    if (setup->announceCodec)
        sendControlMessage(makeStreamCodecStateMessage(setup->codec, setup->reason), TransportChannel::video);
    return {};
}

// ---- Frame submission ----

void SenderSession::reportEncoderFailure(const std::shared_ptr<SenderPipelineState>& pipeline,
                                     const std::shared_ptr<Scheduler>& queue,
                                     ThrottledLogPolicy<int32_t>::Decision decision, bool outputFailure) {
    auto text = [outputFailure](int32_t status, int count) {
        if (outputFailure)
            return "encoder output rejected: " +
                   (status == 0 ? std::string("nil buffer despite noErr") : "status " + std::to_string(status)) + " (" +
                   std::to_string(count) + " since last report)";
        return "VTCompressionSessionEncodeFrame failed: " + std::to_string(status) + " (" + std::to_string(count) +
               " since last report)";
    };
    using Policy = ThrottledLogPolicy<int32_t>;
    if (auto* now = std::get_if<Policy::ReportNow>(&decision)) {
        log(text(now->report.detail, now->report.count));
    } else if (auto* later = std::get_if<Policy::ScheduleAfter>(&decision)) {
        std::weak_ptr<SenderPipelineState> weak = pipeline;
        std::weak_ptr<Scheduler> weakQueue = queue;
        queue->schedule(fromSeconds(later->seconds), [weak, weakQueue, outputFailure, text] {
            auto state = weak.lock();
            auto queue = weakQueue.lock();
            if (!state || !queue) return;
            std::optional<Policy::Report> report;
            {
                std::lock_guard guard(state->lock);
                auto& policy = outputFailure ? state->encodeOutputFailureLogPolicy : state->encodeFailureLogPolicy;
                report = policy.takePending(queue->uptimeSeconds());
            }
            if (report) log(text(report->detail, report->count));
        });
    }
}

void SenderSession::encodeFrame(const PixelBuffer& pixelBuffer, int64_t presentationTime, uint64_t captureGeneration,
                            uint64_t sessionGeneration, FrameSubmitKind kind) {
    {
        std::lock_guard guard(media_->pipelineState().lock);
        if (media_->pipelineState().captureGeneration != captureGeneration) return;
    }
    if (!videoEncoder_->hasSession()) return;
    auto authorization = sessionAuthorization_.snapshot();
    if (!authorization.isAdmitted()) return;
    if (authorization.transportGeneration != sessionGeneration) return;

    FrameContext context;
    if (adaptiveMeasuresEncodeLatency_) context.encodeStartNanos = uptimeNanos();
    media_->pipelineState().beginEncode();
    context.captureMs = wallClockMillis();
    const bool forceKeyFrame = takeNeedsKeyframe();
    context.pipeline = media_->pipelineStateHandle();
    context.captureGeneration = captureGeneration;
    context.queue = queue_;
    context.selfBox = selfBox_;
    context.connectionGeneration = sessionGeneration;
    context.encoder = videoEncoder_;

    auto current = videoEncoder_->current();
    int32_t status = kEncoderSessionInvalid;
    if (current.session) {
        context.sessionToken = current.token;
        status = current.session->encodeFrame(pixelBuffer, presentationTime, forceKeyFrame,
                                              [context](int32_t status, std::optional<EncodedSample> sample) {
                                                  handleEncodedFrame(status, std::move(sample), context);
                                              });
    }
    if (status == 0) {
        if (dropReplayTimer_) dropReplayTimer_->cancel();
        dropReplayTimer_.reset();
        frameAdmission_.dropHeldFrame();
        return;
    }
    ThrottledLogPolicy<int32_t>::Decision decision;
    bool safetyNet;
    {
        std::lock_guard guard(media_->pipelineState().lock);
        media_->pipelineState().finishEncodeLocked();
        decision = media_->pipelineState().encodeFailureLogPolicy.record(status, queue_->uptimeSeconds());
        safetyNet = media_->pipelineState().noteEncodeFailureLocked(captureGeneration);
    }
    reportEncoderFailure(media_->pipelineStateHandle(), queue_, decision, false);
    if (safetyNet)
        postThroughSelfBox([captureGeneration](SenderSession& sender) { sender.runEncoderSafetyNet(captureGeneration); });
}

// Runs on the encoder's queue: touches only the pipeline state and the encoder, under their locks.
void SenderSession::handleEncodedFrame(int32_t status, std::optional<EncodedSample> sample, const FrameContext& context) {
    auto& pipeline = *context.pipeline;
    const uint64_t g = context.captureGeneration;
    if (status == 0 && sample) {
        bool current;
        {
            std::lock_guard guard(pipeline.lock);
            pipeline.encodeLastSuccessGeneration = g;
            current = pipeline.captureGeneration == g;
        }
        auto encoder = context.encoder.lock();
        auto codec = current && encoder ? encoder->outputCodec(context.sessionToken) : std::nullopt;
        if (codec) {
            bool key = SenderVideoEncoder::isSyncSample(*sample);
            if (auto payload = SenderVideoEncoder::annexB(*sample, *codec)) {
                std::string prefix = "{\"cap\":" + std::to_string(context.captureMs) +
                                     ",\"snd\":" + std::to_string(wallClockMillis()) + "}";
                std::vector<uint8_t> frame;
                frame.reserve(prefix.size() + payload->size());
                frame.insert(frame.end(), prefix.begin(), prefix.end());
                frame.insert(frame.end(), payload->begin(), payload->end());
                postThroughSelfBox(context.selfBox, *context.queue,
                                   [g, connection = context.connectionGeneration, cap = context.captureMs, key,
                                    frame = std::move(frame)](SenderSession& sender) mutable {
                                       sender.deliverEncodedFrame(g, connection, cap, key, std::move(frame));
                                   });
            }
        }
    } else if (status != kEncoderSessionInvalid) {
        // A picture answered by an invalidated session is stale like the output of a replaced one: it
        // only gives its slot back.
        ThrottledLogPolicy<int32_t>::Decision decision;
        bool safetyNet;
        {
            std::lock_guard guard(pipeline.lock);
            decision = pipeline.encodeOutputFailureLogPolicy.record(status, context.queue->uptimeSeconds());
            safetyNet = pipeline.noteEncodeFailureLocked(g);
        }
        reportEncoderFailure(context.pipeline, context.queue, decision, true);
        postThroughSelfBox(context.selfBox, *context.queue,
                           [g, status](SenderSession& sender) { sender.wakeCapture_->noteEncoderRejected(g, status); });
        if (safetyNet)
            postThroughSelfBox(context.selfBox, *context.queue, [g](SenderSession& sender) { sender.runEncoderSafetyNet(g); });
    }
    std::optional<double> latencyMs;
    if (status == 0 && sample && context.encodeStartNanos != 0)
        latencyMs = double(uptimeNanos() - context.encodeStartNanos) / 1'000'000.0;
    pipeline.finishEncode(latencyMs);
}

void SenderSession::deliverEncodedFrame(uint64_t captureGeneration, uint64_t connectionGeneration, int64_t captureMs,
                                    bool isKeyFrame, std::vector<uint8_t> frame) {
    {
        std::lock_guard guard(media_->pipelineState().lock);
        if (media_->pipelineState().captureGeneration != captureGeneration) return;
    }
    wakeCapture_->noteEncodedFrame(captureGeneration);
    if (connectionGeneration != facts_.connectionGeneration) return;
    bool tag = false;
    if (!privacyGate_.isUnlocked() && isLockScreenSessionLive() && lockScreenFrames().since &&
        captureMs >= *lockScreenFrames().since) {
        tag = lockScreenFrames().keyframeSent;
        if (isKeyFrame && !lockScreenFrames().keyframeSent) {
            lockScreenFrames().keyframeSent = true;
            tag = true;
        }
    }
    sendMedia(std::move(frame), TransportChannel::video, tag);
}

}  // namespace velkora
