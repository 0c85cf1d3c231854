// The session's capture taken out of its ownership by the owner's requests: a stop for the caller, the
// running mark of a start, and the user's pause and resume.
#include "adaptive/AdaptiveStreamingCoordinator.h"
#include "displays/topology/DisplayFrameRate.h"
#include "displays/virtual/VirtualDisplay.h"
#include "sender/recovery/CaptureRecovery.h"
#include "sender/start/CaptureRestartPaths.h"
#include "sender/session/SenderSession.h"
#include "sender/session/SenderSessionStartLink.h"
#include "sender/video/DecodeCeiling.h"
#include "sender/video/VideoEncoder.h"

namespace velkora {

std::shared_ptr<CaptureStream> SenderSession::takeCaptureStream() { return media_->takeCaptureStream(); }

void SenderSession::markCaptureRunning() {
    assertOnQueue("marking the capture running");
    media_->markCaptureRunning();
}

bool SenderSession::pauseCapture() { return media_->pauseCapture(); }

bool SenderSession::resumeCapture() { return media_->resumeCapture(); }

// ---- What the media pipeline's pause, resume and restarts ask of the session ----

void SenderSession::resetCaptureRecoveryBudget() { captureRecovery_->resetBudget(); }

CaptureSize SenderSession::extendCaptureSize(int pixelsWide, int pixelsHigh) const {
    const DeviceHello* hello = facts_.helloOrNull();
    return extendDisplayCaptureSize(pixelsWide, pixelsHigh, qualityScale(settings_.quality) * adaptiveRasterScale(), hello)
        .size;
}

void SenderSession::extendCaptureRestarting(int pixelsWide, int pixelsHigh, CaptureSize size) {
    noteAdaptiveDisplayCapture(std::nullopt, pixelsWide, pixelsHigh, qualityScale(settings_.quality), size.width, size.height);
}

double SenderSession::adaptiveRasterScale() const {
    const auto plan = adaptiveCoordinator_ ? adaptiveCoordinator_->plan() : std::nullopt;
    return plan ? plan->rasterScale : 1.0;
}

void SenderSession::noteAdaptiveDisplayCapture(std::optional<uint32_t> displayID, int64_t sourceWide, int64_t sourceHigh,
                                               double qualityScale, int width, int height) {
    if (displayID) displayCaptureSource_ = DisplayCaptureSource{*displayID, sourceWide, sourceHigh};
    if (!adaptiveCoordinator_) return;
    // The refresh of the captured display's mode as the desktop reports it (RandR's, Mutter's).
    if (displayID)
        if (auto displays = platform_->displayConfiguration())
            adaptiveCoordinator_->setSourceRefresh(displayMaximumFramesPerSecond(displays->facts(*displayID).mode, std::nullopt));
    const DeviceHello* hello = facts_.helloOrNull();
    const AdaptiveCaptureSizing sizing{double(sourceWide), double(sourceHigh), qualityScale,
                                       hello ? hello->maxEncodeWide : std::nullopt,
                                       hello ? hello->maxEncodeHigh : std::nullopt};
    adaptiveCoordinator_->noteDisplayCaptureStarted(sizing, width, height);
}

bool SenderSession::resizeCaptureForRaster(std::function<void()> then) {
    assertOnQueue("resizing the capture for a raster");
    const auto& stream = media_->captureStream();
    if (!stream || !stream->resizesLive()) return false;
    // The source and the size are the ones a restart of this mode's capture would take.
    const double quality = qualityScale(settings_.quality);
    std::optional<uint32_t> sourceDisplay;
    int64_t sourceWide = 0, sourceHigh = 0;
    CeilingOutcome fitted;
    switch (facts_.mode) {
        case CaptureMode::mirror: {
            const auto source = displayCaptureSource_;
            if (!source || source->displayID != media_->capturedDisplayID()) return false;
            sourceDisplay = source->displayID;
            sourceWide = source->pixelsWide;
            sourceHigh = source->pixelsHigh;
            fitted = mirrorCaptureSize(sourceWide, sourceHigh, quality * adaptiveRasterScale(), facts_.helloOrNull());
            break;
        }
        case CaptureMode::extend: {
            const auto display = currentVirtualDisplay();
            if (!display) return false;
            sourceWide = display->pixelsWide();
            sourceHigh = display->pixelsHigh();
            fitted.size = extendCaptureSize(int(sourceWide), int(sourceHigh));
            break;
        }
        case CaptureMode::window: return false;
    }
    const CaptureSize size = fitted.size;
    if (!media_->resizeLiveCapture(size.width, size.height)) return false;
    if (fitted.logLine) logLine(*fitted.logLine);
    noteAdaptiveDisplayCapture(sourceDisplay, sourceWide, sourceHigh, quality, size.width, size.height);
    logLine("adaptive: raster applied to the running capture at " + std::to_string(size.width) + "x" +
            std::to_string(size.height) + " without a restart");
    sendVideoState();
    media_->video().applyFrameRate(true, std::move(then));
    return true;
}

std::function<bool()> SenderSession::extendDisplayWaitAbandoned(std::weak_ptr<VirtualDisplay> display) const {
    return [box = selfBox_, display = std::move(display)] {
        auto sender = box->load().lock();
        return !sender || sender->isStopped() || sender->currentVirtualDisplay() != display.lock();
    };
}

void SenderSession::startDisplayCaptureAgain(uint32_t displayID, CaptureSize size, std::function<void(Status)> done) {
    restartPaths_->startDisplayCapture(*captureStartLink_, displayID, size.width, size.height, std::nullopt,
                                       std::move(done));
}

void SenderSession::restartMirrorCapture(std::optional<uint32_t> preferred, std::function<void(Status)> done) {
    restartPaths_->restartMirror(*captureStartLink_, preferred, std::move(done));
}

void SenderSession::reattachWindowCarrier(std::function<void(Status)> done) {
    restartPaths_->reattachWindowCarrier(*captureStartLink_, std::move(done));
}

}  // namespace velkora
