#include "sender/media/SenderMediaPipeline.h"

#include <cstdlib>
#include <deque>
#include <nlohmann/json.hpp>
#include <span>

#include "wire/AudioMediaFrame.h"
#include "foundation/Log.h"
#include "wire/framing/LengthPrefixedFrame.h"

namespace velkora {

namespace {

constexpr int kPipelineAudioBitRate = 128'000;
constexpr int kPipelineMaxPendingSends = 3;
constexpr int kPipelineEncodeFailureStreakLimit = 30;

}  // namespace

// The session's capture updates, applied strictly one after the other in the order they were asked
// for; lives on the sender queue.
struct CaptureUpdateChain {
    using Step = std::function<void(std::function<void()> next)>;
    bool running = false;
    std::deque<Step> waiting;

    void enqueue(Step step) {
        waiting.push_back(std::move(step));
        if (!running) runNext();
    }
    void runNext() {
        if (waiting.empty()) {
            running = false;
            return;
        }
        running = true;
        Step step = std::move(waiting.front());
        waiting.pop_front();
        step([this] { runNext(); });
    }
};

SenderMediaPipeline::SenderMediaPipeline(Collaborators collaborators, MediaPipelineHost& host,
                                         VideoPipelineHost& videoHost)
    : queue_(std::move(collaborators.queue)),
      transport_(std::move(collaborators.transport)),
      mailbox_(std::move(collaborators.mailbox)),
      restarts_(std::move(collaborators.restarts)),
      privacyGate_(*collaborators.privacyGate),
      host_(host),
      pipelineState_(std::make_shared<SenderPipelineState>(
          SenderPipelineState::maxPendingEncodesFor(collaborators.priority), kPipelineMaxPendingSends,
          kPipelineEncodeFailureStreakLimit)),
      captureUpdates_(std::make_shared<CaptureUpdateChain>()),
      audioCaptureEncoder_(
          std::make_shared<AudioCaptureEncoder>(kPipelineAudioBitRate, std::move(collaborators.wallClock))),
      audioEncodeQueue_(collaborators.audioQueue ? std::move(collaborators.audioQueue)
                                                 : std::make_shared<SerialQueue>("sender.audio")),
      diagnostics_(collaborators.video.diagnostics),
      video_(std::make_unique<SenderVideoPipeline>(std::move(collaborators.video), *this, videoHost)) {
    lastSendCompletionAt_ = statsWindowStart_ = capWindowStart_ = queue_->now();
}

SenderMediaPipeline::~SenderMediaPipeline() = default;

// ---- The capture lifecycle ----

void SenderMediaPipeline::setCaptureLifecyclePhase(CaptureLifecyclePhase phase) {
    bool changed = captureLifecycle_.with([&](CaptureLifecycleState& state) {
        bool differs = state.phase != phase;
        state.phase = phase;
        return differs;
    });
    if (changed) host_.captureLifecycleChanged(phase);
}

void SenderMediaPipeline::markCaptureRunning() {
    const bool changed = captureLifecycle_.with([](CaptureLifecycleState& state) {
        const auto before = state.phase;
        return state.markRunning() && before != CaptureLifecyclePhase::running;
    });
    if (changed) host_.captureLifecycleChanged(CaptureLifecyclePhase::running);
}

bool SenderMediaPipeline::enterRecoveryFromRunningOrResuming() {
    auto outcome = captureLifecycle_.with([](CaptureLifecycleState& state) {
        if (state.phase == CaptureLifecyclePhase::running) {
            state.phase = CaptureLifecyclePhase::recovering;
            return 2;
        }
        return state.phase == CaptureLifecyclePhase::resuming ? 1 : 0;
    });
    if (outcome == 2) host_.captureLifecycleChanged(CaptureLifecyclePhase::recovering);
    return outcome > 0;
}

// ---- Capture ownership ----

std::shared_ptr<CaptureStream> SenderMediaPipeline::takeCaptureStream() {
    host_.assertOnQueue("taking the capture stream");
    liveCapture_.reset();
    auto stream = ownership_.takeStream();
    if (stream) advanceCaptureGeneration();  // frames of the taken stream still queued are stale
    return stream;
}

void SenderMediaPipeline::installCaptureStream(std::shared_ptr<CaptureStream> stream, DisplayCaptureSettings settings,
                                               int pixelsWide, int pixelsHigh) {
    ownership_.stream = stream;
    ownership_.inFlight.reset();
    liveCapture_ = LiveCaptureConfiguration{stream, settings};
    capturePixelsWide_ = pixelsWide;
    capturePixelsHigh_ = pixelsHigh;
    captureTargetFPS_ = settings.targetFPS;
    audioEnabled_ = settings.capturesAudio;
    reportMediaState();
}

void SenderMediaPipeline::reportMediaState() {
    // Known from the start, also when a still screen sends nothing new for the statistics to report.
    host_.mediaState(host_.videoEnabled(), audioEnabled_, capturePixelsWide_, capturePixelsHigh_, captureTargetFPS_);
}

std::optional<uint64_t> SenderMediaPipeline::commitCaptureSettings(const std::shared_ptr<CaptureStream>& stream,
                                                                   const DisplayCaptureSettings& settings) {
    liveCapture_ = LiveCaptureConfiguration{stream, settings};
    capturePixelsWide_ = settings.pixelsWide;
    capturePixelsHigh_ = settings.pixelsHigh;
    captureTargetFPS_ = settings.targetFPS;
    audioEnabled_ = settings.capturesAudio;
    reportMediaState();
    std::optional<uint64_t> wakeMarkers;
    {
        std::lock_guard guard(pipelineState_->lock);
        ++pipelineState_->captureGeneration;  // frames and outputs of the previous stream are stale
        ++pipelineState_->audioGeneration;
        if (std::exchange(pipelineState_->wakeCaptureArmOnCommit, false)) {
            wakeMarkers = pipelineState_->captureGeneration;
            pipelineState_->wakeCaptureAwaitingFirstFrameGeneration = wakeMarkers;
            pipelineState_->wakeCaptureAwaitingEncodedFrameGeneration = wakeMarkers;
        }
    }
    // The receiver hears a fresh audio stream: a new configuration first, sequence numbers from 1.
    audioCaptureEncoder_->reset();
    audioConfigSent_ = false;
    audioPacketSeq_ = 0;
    return wakeMarkers;
}

uint64_t SenderMediaPipeline::captureGeneration() const {
    std::lock_guard guard(pipelineState_->lock);
    return pipelineState_->captureGeneration;
}

uint64_t SenderMediaPipeline::advanceCaptureGeneration() {
    std::lock_guard guard(pipelineState_->lock);
    return ++pipelineState_->captureGeneration;
}

// ---- Live capture updates ----

bool SenderMediaPipeline::queueCaptureUpdate(const std::shared_ptr<CaptureStream>& stream,
                                             DisplayCaptureSettings settings,
                                             std::function<void(std::optional<Error>)> done) {
    captureUpdates_->enqueue([mailbox = mailbox_, stream, settings, done = std::move(done)](std::function<void()> next) {
        stream->updateConfiguration(settings, [mailbox, done, next](std::optional<Error> error) {
            mailbox->post([done, next, error](SenderMediaPipeline&) {
                done(error);
                next();
            });
        });
    });
    return true;
}

namespace {

// The live settings of `stream`, or nothing (and a log line) when it has none.
DisplayCaptureSettings* liveSettingsOf(std::optional<LiveCaptureConfiguration>& live,
                                       const std::shared_ptr<CaptureStream>& stream) {
    if (!live || live->stream.lock() != stream || !stream) {
        log("capture: no settings for the live stream, update skipped");
        return nullptr;
    }
    return &live->settings;
}

}  // namespace

bool SenderMediaPipeline::updateLiveCapture(const std::shared_ptr<CaptureStream>& stream, int targetFPS,
                                            std::function<void(std::optional<Error>)> done) {
    auto* settings = liveSettingsOf(liveCapture_, stream);
    if (!settings) return false;
    settings->targetFPS = targetFPS;
    return queueCaptureUpdate(stream, *settings, std::move(done));
}

bool SenderMediaPipeline::updateLiveCaptureAudio(const std::shared_ptr<CaptureStream>& stream, bool capturesAudio,
                                                 std::function<void(std::optional<Error>)> done) {
    auto* settings = liveSettingsOf(liveCapture_, stream);
    if (!settings) return false;
    settings->capturesAudio = capturesAudio;
    return queueCaptureUpdate(stream, *settings, std::move(done));
}

bool SenderMediaPipeline::resizeLiveCapture(int pixelsWide, int pixelsHigh) {
    const auto& stream = ownership_.stream;
    if (pixelsWide < 1 || pixelsHigh < 1 || !ownership_.isLiveIdle() || !stream->resizesLive()) return false;
    auto* settings = liveSettingsOf(liveCapture_, stream);
    if (!settings) return false;
    settings->pixelsWide = pixelsWide;
    settings->pixelsHigh = pixelsHigh;
    capturePixelsWide_ = pixelsWide;
    capturePixelsHigh_ = pixelsHigh;
    reportMediaState();
    return true;
}

// ---- Sound ----

void SenderMediaPipeline::handleAudioSample(const std::shared_ptr<CaptureStream>& stream, CapturedAudio audio) {
    host_.assertOnQueue("an audio sample");
    if (!ownership_.owns(stream) || audio.frameCount == 0) return;
    if (!transport_ || !transport_->connectionReady() || !audioEnabled_ || !host_.mediaAdmitted()) return;
    uint64_t captureGeneration, audioGeneration;
    {
        std::lock_guard guard(pipelineState_->lock);
        captureGeneration = pipelineState_->captureGeneration;
        audioGeneration = pipelineState_->audioGeneration;
    }
    AudioSampleBuffer buffer;
    buffer.format = AudioStreamFormat{double(audio.sampleRate), uint32_t(audio.channelCount),
                                      AudioSampleFormat::float32Interleaved};
    buffer.presentationSeconds = audio.presentationSeconds;
    buffer.frameCount = audio.frameCount;
    buffer.data = std::move(audio.data);
    // The encoder runs on its own queue; the packets come back here before anything is sent.
    audioEncodeQueue_->post([encoder = audioCaptureEncoder_, mailbox = mailbox_, buffer = std::move(buffer),
                             captureGeneration, audioGeneration] {
        auto packets = encoder->encode(buffer);
        if (packets.empty()) return;
        mailbox->post([packets = std::move(packets), captureGeneration,
                       audioGeneration](SenderMediaPipeline& media) mutable {
            media.sendAudioPackets(std::move(packets), captureGeneration, audioGeneration);
        });
    });
}

void SenderMediaPipeline::sendAudioPackets(std::vector<EncodedAudioPacket> packets, uint64_t captureGeneration,
                                           uint64_t audioGeneration) {
    host_.assertOnQueue("audio packets");
    {
        std::lock_guard guard(pipelineState_->lock);
        if (captureGeneration != pipelineState_->captureGeneration || audioGeneration != pipelineState_->audioGeneration)
            return;
    }
    if (!audioEnabled_) return;
    sendAudioConfigIfNeeded();
    for (auto& packet : packets) {
        ++audioPacketSeq_;  // wraps after 4294967295
        AudioPacketFrame frame{audioPacketSeq_, packet.capturedAtMs, packet.durationMs, std::move(packet.payload)};
        if (auto bytes = encodeAudioPacketFrame(frame)) sendMedia(std::move(*bytes), TransportChannel::audio, false);
    }
}

void SenderMediaPipeline::sendAudioState() {
    auto pv = host_.peerProtocolVersion();
    if (!pv || *pv < 12) return;
    nlohmann::ordered_json message;
    message["type"] = "audioState";
    message["enabled"] = audioEnabled_;
    host_.sendControl(message, TransportChannel::control);
}

void SenderMediaPipeline::setAudioEnabled(bool enabled) {
    desiredAudioEnabled_ = enabled;
    if (enabled == audioEnabled_) {
        sendAudioState();
        return;
    }
    auto stream = ownership_.stream;
    if (stream && !ownership_.inFlight) {
        std::weak_ptr<CaptureStream> weakStream = stream;
        bool queued = updateLiveCaptureAudio(stream, enabled, [weakStream, enabled, this](std::optional<Error> error) {
            // Runs on the queue through the mailbox, so the pipeline is alive.
            if (error) log("audio reconfigure failed: " + error->message);
            if (auto stream = weakStream.lock()) finishAudioSwitch(stream, enabled, !error);
        });
        if (!queued) finishAudioSwitch(stream, enabled, false);
        return;
    }

    audioEnabled_ = enabled;
    sendAudioState();
    if (host_.videoEnabled()) return;  // the next capture start takes the current audio setting
    if (!host_.mediaAdmitted() || ownership_.inFlight) return;
    if (enabled) {
        if (enterRecoveryFromRunningOrResuming()) host_.scheduleCaptureRecovery();
    } else if (host_.captureRecoveryScheduled()) {
        bool moved = captureLifecycle_.with([](CaptureLifecycleState& state) {
            if (state.phase != CaptureLifecyclePhase::recovering) return false;
            state.phase = CaptureLifecyclePhase::running;
            state.receiverDisplayState = DisplayState::running;
            return true;
        });
        if (moved) host_.captureLifecycleChanged(CaptureLifecyclePhase::running);
    }
}

void SenderMediaPipeline::finishAudioSwitch(const std::shared_ptr<CaptureStream>& stream, bool enabled,
                                            bool reconfigured) {
    if (ownership_.stream != stream) return;
    if (!reconfigured) {
        // The stream still captures as before: the receiver hears the state that is really in force.
        sendAudioState();
        return;
    }
    audioEnabled_ = enabled;
    if (!enabled) audioCaptureEncoder_->reset();
    resetAudioSequence();
    sendAudioState();
    if (!enabled && !host_.videoEnabled() && !desiredAudioEnabled_) {
        if (ownership_.stream == stream) {
            ownership_.stream.reset();
            ownership_.inFlight.reset();
        }
        stream->stopCapture();
        setCaptureLifecyclePhase(CaptureLifecyclePhase::stopped);
    }
}

void SenderMediaPipeline::sendAudioConfigIfNeeded() {
    auto config = audioCaptureEncoder_->formatConfig();
    if (!config || audioConfigSent_) return;
    auto frame = encodeAudioConfigFrame(config->sampleRate, config->channelCount, config->cookie);
    if (!frame) return;
    audioConfigSent_ = true;
    sendMedia(std::move(*frame), TransportChannel::audio, false);
}

void SenderMediaPipeline::resetAudioSequence() {
    audioConfigSent_ = false;
    audioPacketSeq_ = 0;
    std::lock_guard guard(pipelineState_->lock);
    ++pipelineState_->audioGeneration;
}

void SenderMediaPipeline::restartAudioStreamIfEnabled() {
    if (audioEnabled_) resetAudioSequence();
}

void SenderMediaPipeline::stopAudio() {
    audioEnabled_ = false;
    resetAudioSequence();
    audioEncodeQueue_->post([encoder = audioCaptureEncoder_] { encoder->reset(); });
}

void SenderMediaPipeline::resetAudioEncoder(std::function<void()> done) {
    audioEncodeQueue_->post([encoder = audioCaptureEncoder_, done = std::move(done)] {
        encoder->reset();
        done();
    });
}

void SenderMediaPipeline::pauseAudio() {
    audioEnabled_ = false;
    resetAudioSequence();
    audioCaptureEncoder_->reset();
}

// ---- Sending media ----

void SenderMediaPipeline::sendMedia(std::vector<uint8_t> payload, TransportChannel channel, bool lockScreenFrame) {
    const bool audio = channel == TransportChannel::audio;
    if (!audio) channel = TransportChannel::video;
    if (!transport_ || !transport_->connectionReady()) return;
    if (!host_.mediaAdmitted()) return;
    if (!privacyGate_.isUnlocked()) {
        // Locked: only tagged video of a live lock-screen view; switched out: nothing.
        if (audio || !lockScreenFrame || !host_.lockScreenViewLive()) return;
    }
    auto framed = makeLengthPrefixedFrameString(std::span<const uint8_t>(payload));
    if (!framed) return;
    const size_t byteCount = framed->size();
    const auto kind = audio ? SenderPipelineState::SendKind::audio : SenderPipelineState::SendKind::video;
    const auto [pendingCount, epoch] = pipelineState_->beginSend(kind);
    // Video sends are timed for the diagnostics from the hand-over to the transport's completion.
    std::shared_ptr<StreamDiagnosticsRecorder> timed;
    double handedMs = 0;
    if (!audio && diagnostics_ && diagnostics_->enabled()) {
        timed = diagnostics_;
        handedMs = diagnosticsNowMs();
        timed->sampleGauge(DiagnosticsGauge::sendPending, double(pendingCount), handedMs);
    }
    bool handed = transport_->send(channel, std::move(*framed),
                                   [mailbox = mailbox_, kind, epoch = epoch, byteCount, timed, handedMs](std::optional<Error> error) {
                                       if (timed)
                                           timed->recordSendCompletion(handedMs, !error, int64_t(byteCount),
                                                                       diagnosticsNowMs());
                                       mailbox->post([=](SenderMediaPipeline& media) {
                                           media.handleSendCompletion(error, kind, epoch, byteCount);
                                       });
                                   });
    if (!handed) pipelineState_->endSend(kind, epoch);
    else if (!audio) host_.videoPayloadSent(byteCount);
}

void SenderMediaPipeline::handleSendCompletion(std::optional<Error> error, SenderPipelineState::SendKind kind,
                                               uint64_t epoch, size_t byteCount) {
    if (!pipelineState_->endSend(kind, epoch)) return;
    lastSendCompletionAt_ = queue_->now();
    sendStallReported_ = false;
    if (error) {
        log("send error: " + error->message);
        return;
    }
    ++framesSent_;
    bytesSent_ += int64_t(byteCount);
    const Instant now = queue_->now();
    const double elapsed = seconds(now - statsWindowStart_);
    if (elapsed < 1.0) return;
    const double mbps = double(bytesSent_) * 8 / elapsed / 1'000'000;
    bytesSent_ = 0;
    statsWindowStart_ = now;
    host_.mediaStatistics(framesSent_, mbps, host_.videoEnabled(), audioEnabled_, capturePixelsWide_,
                          capturePixelsHigh_, captureTargetFPS_);
}

void SenderMediaPipeline::noteSendCompleted(Instant at) {
    lastSendCompletionAt_ = at;
    sendStallReported_ = false;
}

std::pair<int64_t, double> SenderMediaPipeline::takeCapturedFrames(Instant now) {
    const std::pair<int64_t, double> taken{capFrames_, seconds(now - capWindowStart_)};
    capFrames_ = 0;
    capWindowStart_ = now;
    return taken;
}

}  // namespace velkora
