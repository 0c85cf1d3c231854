// The sender session's media send path, the audio switch, the lock-screen liveness test and the video
// state message.
#include <nlohmann/json.hpp>

#include "foundation/Log.h"
#include "wire/AudioMediaFrame.h"
#include "sender/SenderSession.h"
#include "sender/SenderMediaPaths.h"
#include "transport/LengthPrefixedFrame.h"

namespace velkora {

// ---- Sending one media payload ----

void SenderSession::sendMedia(std::vector<uint8_t> payload, TransportChannel channel, bool lockScreenFrame) {
    // Any channel other than audio is treated as video.
    const bool audio = channel == TransportChannel::audio;
    if (!audio) channel = TransportChannel::video;
    if (!transport_ || !transport_->connectionReady()) return;
    if (!sessionAuthorization_.isAdmitted()) return;
    if (!privacyGate_.isUnlocked()) {
        // Locked: only tagged video of a live lock-screen view; switched out: nothing.
        if (audio || !lockScreenFrame || !isLockScreenSessionLive()) return;
    }
    auto framed = makeLengthPrefixedFrameString(std::span<const uint8_t>(payload));
    if (!framed) return;
    // Taken now because the frame is moved into the transport below. It includes the length
    // prefix.
    const size_t byteCount = framed->size();
    const auto kind = audio ? SenderPipelineState::SendKind::audio : SenderPipelineState::SendKind::video;
    // The epoch pairs this send with its completion, so handleSendCompletion() can ignore one that
    // belongs to an earlier state of the pipeline.
    const uint64_t epoch = pipelineState_->beginSend(kind).second;
    bool handed = transport_->send(channel, std::move(*framed),
                                   [box = selfBox_, queue = queue_, kind, epoch, byteCount](std::optional<Error> error) {
                                       postThroughSelfBox(box, *queue, [=](SenderSession& sender) {
                                           sender.handleSendCompletion(error, kind, epoch, byteCount);
                                       });
                                   });
    // A frame the transport didn't take is booked out at once; otherwise it would go on counting
    // as a send in progress.
    if (!handed) pipelineState_->endSend(kind, epoch);
}

void SenderSession::handleSendCompletion(std::optional<Error> error, SenderPipelineState::SendKind kind, uint64_t epoch,
                                     size_t byteCount) {
    // A completion the pipeline no longer recognises changes neither the statistics nor the stall
    // state.
    if (!pipelineState_->endSend(kind, epoch)) return;
    // Recorded before the error test: a failed send also shows that the transport is still
    // completing work, so it ends a reported stall.
    lastSendCompletionAt_ = queue_->now();
    sendStallReported_ = false;
    if (error) {
        log("send error: " + error->message);
        return;
    }
    // Counts audio and video sends alike and is never reset here, while the byte count starts
    // again with each window.
    ++framesSent_;
    bytesSent_ += int64_t(byteCount);
    const Instant now = queue_->now();
    const double elapsed = seconds(now - statsWindowStart_);
    if (elapsed < 1.0) return;
    // Megabits per second over the real length of the window, which is at least one second:
    // 2,500,000 bytes in 2 seconds give 10.
    const double mbps = double(bytesSent_) * 8 / elapsed / 1'000'000;
    bytesSent_ = 0;
    statsWindowStart_ = now;
    runOnMainActor([sink = statusSink_, frames = framesSent_, mbps, video = facts_.videoEnabled, audio = audioEnabled_,
                    width = capturePixelsWide_, height = capturePixelsHigh_, fps = captureTargetFPS_] {
        if (sink->onStats) sink->onStats(frames, mbps);
        if (sink->onMediaState) sink->onMediaState(video, audio, width, height, fps);
    });
}

// ---- The audio switch ----

void SenderSession::sendAudioState() {
    if (!facts_.hello || !facts_.hello->pv || *facts_.hello->pv < 12) return;
    nlohmann::ordered_json message;
    message["type"] = "audioState";
    message["enabled"] = audioEnabled_;
    sendControlMessage(message, TransportChannel::control);
}

// The wish is stored at once, but with a live stream audioEnabled_ changes only in
// finishAudioSwitch(), after the stream has taken the new setting. Until then the two can differ.
void SenderSession::setAudioEnabled(bool enabled) {
    desiredAudioEnabled_ = enabled;
    if (enabled == audioEnabled_) {
        sendAudioState();
        return;
    }
    auto stream = captureOwnership_.stream;
    if (stream && !captureOwnership_.inFlight) {
        // A weak reference keeps the waiting callback from holding the stream alive after the
        // session has let go of it.
        std::weak_ptr<CaptureStream> weakStream = stream;
        bool queued = updateLiveCaptureAudio(stream, enabled, [weakStream, enabled, this](std::optional<Error> error) {
            // Runs on the queue through the self box, so the sender is alive.
            if (error) log("audio reconfigure failed: " + error->message);
            if (auto stream = weakStream.lock()) finishAudioSwitch(stream, enabled, !error);
        });
        // If the update can't even be queued, it ends like a failed one: the setting stays and the
        // device is told the current state.
        if (!queued) finishAudioSwitch(stream, enabled, false);
        return;
    }

    audioEnabled_ = enabled;
    sendAudioState();
    if (facts_.videoEnabled) return;  // the next capture start takes the current audio setting
    const bool admitted = sessionAuthorization_.isAdmitted();
    if (!admitted || captureOwnership_.inFlight) return;
    // With video off, sound alone decides whether a capture is needed. Switching it on starts one
    // through the recovery path, and switching it off takes back a recovery that was only
    // scheduled.
    if (enabled) {
        if (enterRecoveryFromRunningOrResuming()) scheduleCaptureRecovery();
    } else if (captureRecoveryScheduled()) {
        // The phase is tested and changed in one step, so a lifecycle that has left recovering in
        // the meantime isn't overwritten. The notice follows outside the call, and only if
        // something changed.
        bool moved = captureLifecycle_.with([](CaptureLifecycleState& state) {
            if (state.phase != CaptureLifecyclePhase::recovering) return false;
            state.phase = CaptureLifecyclePhase::running;
            state.receiverDisplayState = DisplayState::running;
            return true;
        });
        if (moved) notifyCaptureLifecycle(CaptureLifecyclePhase::running);
    }
}

void SenderSession::finishAudioSwitch(const std::shared_ptr<CaptureStream>& stream, bool enabled, bool reconfigured) {
    // The capture may have been replaced while the update ran; a result for the old stream says
    // nothing about the new one.
    if (captureOwnership_.stream != stream) return;
    if (!reconfigured) {
        // The stream still captures as before: the receiver hears the state that is really in force.
        sendAudioState();
        return;
    }
    audioEnabled_ = enabled;
    if (!enabled) audioCaptureEncoder_->reset();
    // The switched audio starts afresh: the format goes out again before further audio, packets
    // count from zero, and the raised generation sets it apart from audio produced before the
    // switch.
    audioConfigSent_ = false;
    audioPacketSeq_ = 0;
    {
        std::lock_guard guard(pipelineState_->lock);
        ++pipelineState_->audioGeneration;
    }
    sendAudioState();
    // With video off and sound off, nothing needs this stream. The stored wish is tested too,
    // because audio may have been switched on again while this update was running.
    if (!enabled && !facts_.videoEnabled && !desiredAudioEnabled_) {
        if (captureOwnership_.stream == stream) {
            // Ownership is given up before the stop, so a late callback that compares streams, as
            // this method does, no longer finds a match.
            captureOwnership_.stream.reset();
            captureOwnership_.inFlight.reset();
        }
        stream->stopCapture();
        setCaptureLifecyclePhase(CaptureLifecyclePhase::stopped);
    }
}

// Does nothing until the encoder knows its format. If the frame can't be encoded the flag stays
// clear, so the next call tries again.
void SenderSession::sendAudioConfigIfNeeded() {
    auto config = audioCaptureEncoder_->formatConfig();
    if (!config || audioConfigSent_) return;
    auto frame = encodeAudioConfigFrame(config->sampleRate, config->channelCount, config->cookie);
    if (!frame) return;
    audioConfigSent_ = true;
    sendMedia(std::move(*frame), TransportChannel::audio, false);
}

// ---- Lock screen and video state ----

void SenderSession::sendVideoState() {
    if (!facts_.hello || !facts_.hello->pv || *facts_.hello->pv < 9) return;
    nlohmann::ordered_json message;
    message["type"] = "videoState";
    // Reports what sendMedia() would let through, not just the switch: with video on but the
    // computer locked and no live view, the device is told false.
    message["enabled"] = facts_.videoEnabled && (privacyGate_.isUnlocked() || isLockScreenSessionLive());
    message["width"] = capturePixelsWide_;
    message["height"] = capturePixelsHigh_;
    sendControlMessage(message, TransportChannel::video);
}

}  // namespace velkora
