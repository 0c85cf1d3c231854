// The sender session's display capture: the ticketed start, the samples of the installed stream, the
// sound it carries and a stream that ends by itself.
#include <cerrno>

#include "wire/AudioMediaFrame.h"
#include "sender/PlatformCaptureStream.h"
#include "sender/SenderMediaPaths.h"
#include "sender/CaptureRecovery.h"
#include "sender/CaptureStreamStopCodes.h"
#include "sender/SenderSession.h"
#include "sender/SessionWakeCapture.h"
#include "sender/StreamConfiguration.h"

namespace velkora {

namespace {

using Ownership = CaptureOwnership<std::shared_ptr<CaptureStream>>;

Error cancelled(std::string why) { return Error{"cancelled: " + why, ECANCELED}; }

}  // namespace

void SenderSession::startDisplayCapture(uint32_t displayID, DisplayCaptureSettings settings,
                                        std::function<void(std::optional<Error>)> done,
                                        std::vector<uint32_t> excludedWindows) {
    assertOnQueue("a capture start");
    auto decision = captureOwnership_.beginStart();
    if (std::holds_alternative<Ownership::Refused>(decision)) return done(cancelled("the sender session has stopped"));
    if (std::holds_alternative<Ownership::AlreadyActive>(decision))
        return done(Error{"capture stream is already active", 6});
    auto granted = std::get<Ownership::Granted>(std::move(decision));
    if (granted.previous) granted.previous->stopCapture();
    const uint64_t ticket = granted.ticket;
    if (!screenCapture_) {
        captureOwnership_.abandonStart(ticket);
        return done(Error{"this computer has no screen capture", ENODEV});
    }
    captureDisplayID_ = displayID;

    auto stream = std::make_shared<PlatformCaptureStream>();
    std::weak_ptr<CaptureStream> weak = stream;
    ScreenCaptureOutput output;
    output.onScreen = [box = selfBox_, weak](ScreenSample sample) {
        auto sender = box->load().lock();
        if (auto owner = weak.lock(); sender && owner) sender->handleScreenSample(owner, sample);
    };
    output.onAudio = [box = selfBox_, weak](CapturedAudio audio) {
        auto sender = box->load().lock();
        if (auto owner = weak.lock(); sender && owner) sender->handleAudioSample(owner, std::move(audio));
    };
    output.onStopped = [box = selfBox_, weak](Error error) {
        auto sender = box->load().lock();
        if (auto owner = weak.lock(); sender && owner) sender->handleCaptureStopped(owner, error);
    };
    stream->attach(screenCapture_->makeDisplayStream(displayID, makeStreamConfiguration(settings), std::move(output), queue_));
    // Posted ahead of the start: the first frame already leaves these windows out.
    if (!excludedWindows.empty()) stream->updateExcludedWindows(std::move(excludedWindows), [](std::optional<Error>) {});
    stream->platformStream()->start([box = selfBox_, stream, ticket, settings, done](std::optional<Error> error) {
        auto sender = box->load().lock();
        if (!sender) {
            stream->stopCapture();
            return done(cancelled("the sender session is gone"));
        }
        auto& ownership = sender->captureOwnership_;
        if (error) {
            stream->stopCapture();
            if (ownership.abandonStart(ticket)) sender->captureDisplayID_ = 0;
            return done(error);
        }
        if (!ownership.commit(stream, ticket)) {
            stream->stopCapture();
            return done(cancelled("a newer capture start replaced this one"));
        }
        ownership.finishStart(ticket);
        auto status = sender->captureDidStart(stream, settings);
        if (!status.ok()) {
            ownership.releaseStream(stream);
            stream->stopCapture();
            sender->liveCapture_.reset();
            return done(status.error());
        }
        done(std::nullopt);
    });
}

Status SenderSession::captureDidStart(const std::shared_ptr<CaptureStream>& stream, const DisplayCaptureSettings& settings) {
    liveCapture_ = LiveCaptureConfiguration{stream, settings};
    capturePixelsWide_ = settings.pixelsWide;
    capturePixelsHigh_ = settings.pixelsHigh;
    captureTargetFPS_ = settings.targetFPS;
    audioEnabled_ = settings.capturesAudio;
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
    if (wakeMarkers) logLine("wakeCapture: streamCreated generation=" + std::to_string(*wakeMarkers));
    // The receiver hears a fresh audio stream: a new configuration first, sequence numbers from 1.
    audioCaptureEncoder_->reset();
    audioConfigSent_ = false;
    audioPacketSeq_ = 0;
    captureRecovery_->noteCommitted();
    if (facts_.videoEnabled) {  // Window mode encodes its composed canvas at the carrier's size
        auto status = createEncoder(settings.pixelsWide, settings.pixelsHigh, settings.targetFPS);
        if (!status.ok()) return status;
        setNeedsKeyframe(true);
    }
    const bool changed = captureLifecycle_.with([](CaptureLifecycleState& state) {
        const auto before = state.phase;
        return state.markRunning() && before != CaptureLifecyclePhase::running;
    });
    if (changed) notifyCaptureLifecycle(CaptureLifecyclePhase::running);
    if (localCursor_ && facts_.mode != CaptureMode::window && pointerScreen_) startCursorReports(captureDisplayID_);
    return {};
}

void SenderSession::handleScreenSample(const std::shared_ptr<CaptureStream>& stream, const ScreenSample& sample) {
    assertOnQueue("a screen sample");
    if (!captureOwnership_.owns(stream)) return;
    SessionWakeCapture::noteCapturedFrame(*this, sample);
    framePath_->handleScreenSample(sample);
}

void SenderSession::handleAudioSample(const std::shared_ptr<CaptureStream>& stream, CapturedAudio audio) {
    assertOnQueue("an audio sample");
    if (!captureOwnership_.owns(stream) || audio.frameCount == 0) return;
    if (!transport_ || !transport_->connectionReady() || !audioEnabled_ || !sessionAuthorization_.isAdmitted()) return;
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
    audioEncodeQueue_->post([encoder = audioCaptureEncoder_, box = selfBox_, queue = queue_, buffer = std::move(buffer),
                             captureGeneration, audioGeneration] {
        auto packets = encoder->encode(buffer);
        if (packets.empty()) return;
        postThroughSelfBox(box, *queue, [packets = std::move(packets), captureGeneration,
                                         audioGeneration](SenderSession& sender) mutable {
            sender.sendAudioPackets(std::move(packets), captureGeneration, audioGeneration);
        });
    });
}

void SenderSession::sendAudioPackets(std::vector<EncodedAudioPacket> packets, uint64_t captureGeneration,
                                     uint64_t audioGeneration) {
    assertOnQueue("audio packets");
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

void SenderSession::handleCaptureStopped(const std::shared_ptr<CaptureStream>& stream, const Error& error) {
    assertOnQueue("a capture stop");
    // Only the owned stream of a capture that is wanted now; a stream let go by a pause, a video-off or a
    // restart stops quietly.
    const bool wanted = !readCaptureLifecycle().expectsStreamStop() && (facts_.videoEnabled || desiredAudioEnabled_);
    if (!wanted || !stream || captureOwnership_.stream != stream) return;
    if (error.code == kCaptureStoppedByUser && console_.isActive() && privacyGate_.isUnlocked()) {
        runOnMainActor([sink = statusSink_] {
            if (sink->onCaptureStoppedByUser) sink->onCaptureStoppedByUser();
        });
        return;  // the owner decides what follows
    }
    if (stoppedMirror_.get() || !enterRecoveryFromRunningOrResuming()) return;
    logLine("unexpected SCStream stop mode=" + std::string(captureModeWireName(facts_.mode, true)) +
            " domain=capture code=" + std::to_string(error.code) + ": " + error.message);
    postStatus("Capture stopped: " + error.message);
    releaseInjectorInput();
    {
        std::lock_guard guard(pipelineState_->lock);
        ++pipelineState_->captureGeneration;  // frames and encoder results of the stopped stream are stale
    }
    captureOwnership_.releaseStream(stream);
    liveCapture_.reset();
    scheduleCaptureRecovery();
}

void SenderSession::replayStaticScreen() {
    if (!transport_ || !transport_->connectionReady() || !needsKeyframeState_.get() || !isSessionAdmitted()) return;
    auto last = framePath_->lastFrame();
    if (!last.pixelBuffer || seconds(queue_->now() - last.capturedAt) <= 1.0) return;
    logLine("static screen after reconnect to " + settings_.endpointName + " — replaying last frame as keyframe");
    uint64_t generation;
    {
        std::lock_guard guard(pipelineState_->lock);
        generation = pipelineState_->captureGeneration;
    }
    encodeFrame(*last.pixelBuffer, int64_t(queue_->uptimeSeconds() * 1e6), generation, facts_.connectionGeneration,
                FrameSubmitKind::reconnectReplay);
}

}  // namespace velkora
