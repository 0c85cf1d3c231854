// The session's side of the encoder-failure safety net: it carries out the step the net decides and
// rebuilds the encoder once the capture runs at the lower rate.
#include "sender/EncoderSafetyNet.h"
#include "sender/SenderSession.h"

namespace velkora {

void SenderSession::runEncoderSafetyNet(uint64_t captureGeneration) {
    assertOnQueue("runEncoderSafetyNet");
    {
        std::lock_guard guard(media_->pipelineState().lock);
        if (media_->pipelineState().captureGeneration != captureGeneration) return;
    }
    auto stream = media_->ownership().stream;
    if (!stream || media_->capturePixelsWide() < 1 || media_->capturePixelsHigh() < 1) return;
    const auto step = decideEncoderSafetyNet(activeCodec_, hevcFailedAtRuntime_, media_->captureTargetFPS(),
                                             media_->pipelineState().encodeFailureStreakLimit, media_->capturePixelsWide(),
                                             media_->capturePixelsHigh());
    logLine(step.logLine);
    switch (step.kind) {
        case EncoderSafetyNetStep::Kind::fallBackToH264:
            hevcFailedAtRuntime_ = true;
            applyFrameRate(true);
            return;
        case EncoderSafetyNetStep::Kind::stepDown: {
            setNeedsKeyframe(true);
            const int fps = step.fps;
            std::weak_ptr<CaptureStream> weak = stream;
            auto rebuild = [weak, captureGeneration, fps](SenderSession& sender) {
                if (auto s = weak.lock()) sender.rebuildEncoderAfterFailures(s, captureGeneration, fps);
            };
            const bool queued = updateLiveCapture(stream, fps, [box = selfBox_, queue = queue_, rebuild](std::optional<Error> error) {
                postThroughSelfBox(box, *queue, [error, rebuild](SenderSession& sender) {
                    if (error) sender.logLine("failure-streak SCK reconfigure failed: " + error->message);
                    rebuild(sender);
                });
            });
            if (!queued) postThroughSelfBox(rebuild);
            return;
        }
        case EncoderSafetyNetStep::Kind::enterRecovery:
            if (enterRecoveryFromRunningOrResuming()) scheduleCaptureRecovery();
            return;
    }
}

void SenderSession::rebuildEncoderAfterFailures(const std::shared_ptr<CaptureStream>& stream,
                                                uint64_t captureGeneration, int fps) {
    if (media_->ownership().stream != stream) return;
    {
        std::lock_guard guard(media_->pipelineState().lock);
        if (media_->pipelineState().captureGeneration != captureGeneration) return;
    }
    media_->setCaptureTargetFPS(fps);
    auto status = createEncoder(media_->capturePixelsWide(), media_->capturePixelsHigh(), fps);
    if (status.ok()) {
        sendMaxFPSState();
        return;
    }
    logLine("encoder failure-streak recovery setup failed: " + status.error().message +
            " — entering capture recovery");
    if (enterRecoveryFromRunningOrResuming()) scheduleCaptureRecovery();
}

}  // namespace velkora
