// The session's routes into the media pipeline's video side: encoder start-up, frame-rate changes, the
// device's frame-rate cap and frame submission.
#include "sender/session/SenderSession.h"

namespace velkora {

Status SenderSession::createEncoder(int pixelsWide, int pixelsHigh, int fps) {
    return media_->video().createEncoder(pixelsWide, pixelsHigh, fps);
}

void SenderSession::applyFrameRate(bool force) { media_->video().applyFrameRate(force); }

void SenderSession::sendMaxFPSState() { media_->video().sendMaxFPSState(); }

void SenderSession::handleMaxFPSRequest(bool enabled, int maxFPS) {
    media_->video().handleMaxFPSRequest(enabled, maxFPS, settings_.transport ? settings_.transport->tls().peerID : "");
}

void SenderSession::applyMaxFPSPreference(bool enabled, int maxFPS) {
    postThroughSelfBox([enabled, maxFPS](SenderSession& sender) {
        if (sender.facts_.hello) sender.handleMaxFPSRequest(enabled, maxFPS);
    });
}

// ---- Live capture updates ----

bool SenderSession::updateLiveCapture(const std::shared_ptr<CaptureStream>& stream, int targetFPS,
                                      std::function<void(std::optional<Error>)> done) {
    return media_->updateLiveCapture(stream, targetFPS, std::move(done));
}

void SenderSession::installCaptureStream(std::shared_ptr<CaptureStream> stream, DisplayCaptureSettings settings,
                                         int pixelsWide, int pixelsHigh) {
    media_->installCaptureStream(std::move(stream), settings, pixelsWide, pixelsHigh);
}

void SenderSession::setCaptureLifecyclePhase(CaptureLifecyclePhase phase) { media_->setCaptureLifecyclePhase(phase); }

void SenderSession::encodeFrame(const PixelBuffer& pixelBuffer, int64_t presentationTime, uint64_t captureGeneration,
                                uint64_t sessionGeneration, FrameSubmitKind kind) {
    media_->video().encodeFrame(pixelBuffer, presentationTime, captureGeneration, sessionGeneration, kind);
}

}  // namespace velkora
