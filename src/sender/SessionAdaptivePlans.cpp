#include "sender/SessionAdaptivePlans.h"

#include "sender/SenderSession.h"
#include "sender/SenderStartErrors.h"
#include "sender/VideoEncoder.h"

namespace velkora {

namespace {

constexpr int kCaptureAlreadyActive = 6;
constexpr int kVirtualDisplayUnavailable = 9;

}  // namespace

void SessionAdaptivePlans::apply(SenderSession& s, AdaptiveApplyPath path) {
    s.assertOnQueue("applying an adaptive plan");
    if (s.lockScreenView().active) {
        if (path > s.adaptiveLockScreenDeferral_) s.adaptiveLockScreenDeferral_ = path;
        s.logLine("adaptive: " + std::string(caseName(path)) + " deferred while the lock screen is shown");
        return;
    }
    switch (path) {
        case AdaptiveApplyPath::none: return;
        case AdaptiveApplyPath::liveFPSUpdate: return s.applyFrameRate(false);
        case AdaptiveApplyPath::encoderRebuild: return s.applyFrameRate(true);
        case AdaptiveApplyPath::captureRestart:
            if (s.mode() != CaptureMode::window && s.media_->ownership().isLiveIdle() && captureNeedsRestart(s))
                return startRasterRestart(s);
            return s.applyFrameRate(true);
    }
}

void SessionAdaptivePlans::applyDeferred(SenderSession& s) {
    const AdaptiveApplyPath path = std::exchange(s.adaptiveLockScreenDeferral_, AdaptiveApplyPath::none);
    if (path == AdaptiveApplyPath::none || s.stoppedMirror_.get()) return;
    s.logLine("adaptive: applying " + std::string(caseName(path)) + " deferred by the lock screen view");
    apply(s, path);
}

bool SessionAdaptivePlans::captureNeedsRestart(SenderSession& s) {
    return s.adaptive_ && s.adaptive_->captureNeedsRestart(qualityScale(s.settings_.quality));
}

void SessionAdaptivePlans::startRasterRestart(SenderSession& s) {
    SenderSession::postThroughSelfBox(s.selfBox_, *s.queue_, [](SenderSession& sender) { restartForAdaptiveRaster(sender); });
}

bool SessionAdaptivePlans::claimAdaptiveRasterRestart(SenderSession& s) {
    const bool lockScreen = s.lockScreenView().active;
    const bool due = !s.stoppedMirror_.get() && !lockScreen && s.mode() != CaptureMode::window &&
                     s.media_->ownership().isLiveIdle() &&
                     s.readCaptureLifecycle().phase == CaptureLifecyclePhase::running && captureNeedsRestart(s);
    if (due) {
        if (!s.captureRebuild_.beginAdaptiveRaster()) return false;
        s.adaptive_->noteCaptureRestart(s.queue_->uptimeSeconds());
        return true;
    }
    if (lockScreen && s.adaptiveLockScreenDeferral_ <= AdaptiveApplyPath::encoderRebuild)
        s.adaptiveLockScreenDeferral_ = AdaptiveApplyPath::captureRestart;
    // The capture was handed to this restart, which will not run: the next one gets it.
    if (s.captureRebuild_.reservedForAdaptiveRaster()) finishCaptureRebuild(s);
    return false;
}

void SessionAdaptivePlans::restartForAdaptiveRaster(SenderSession& s) {
    if (!claimAdaptiveRasterRestart(s)) return;
    s.framePath_->forgetLastFrame();
    if (auto stream = s.takeCaptureStream()) stream->stopCapture();  // a new capture generation begins
    s.videoEncoder_->invalidate();
    s.setNeedsKeyframe(true);
    auto box = s.selfBox_;
    auto queue = s.queue_;
    auto ended = [box, queue](Status status) {
        if (!status.ok())
            if (auto sender = box->load().lock()) rasterRestartFailed(*sender, status.error());
        release(box, *queue);
    };
    switch (s.mode()) {
        case CaptureMode::mirror: {
            const std::optional<uint32_t> preferred =
                s.captureDisplayID_ != 0 ? std::optional<uint32_t>(s.captureDisplayID_) : std::nullopt;
            return s.media_->restartCapture(preferred, Error{}, std::move(ended));
        }
        case CaptureMode::extend:
            return s.media_->restartExtendCapture(
                Error{"virtual display is unavailable", kVirtualDisplayUnavailable}, std::move(ended));
        case CaptureMode::window: return release(box, *queue);
    }
}

void SessionAdaptivePlans::rasterRestartFailed(SenderSession& s, const Error& error) {
    if (isCancellation(error)) return;
    if (error.code == kCaptureAlreadyActive) {
        s.logLine("adaptive: raster restart found capture already restarted by another path \u2014 leaving it");
        return;
    }
    // Paused, pausing, recovering or stopped: that owner has the capture.
    if (!s.enterRecoveryFromRunningOrResuming()) return;
    s.logLine("adaptive: raster restart failed: " + error.message + " \u2014 entering capture recovery");
    s.scheduleCaptureRecovery();
}

void SessionAdaptivePlans::release(const std::shared_ptr<SenderSessionSelfBox>& box, Scheduler& queue) {
    SenderSession::postThroughSelfBox(box, queue, [](SenderSession& sender) { finishCaptureRebuild(sender); });
}

bool SessionAdaptivePlans::claimGeometryRebuild(SenderSession& s) {
    return !s.stoppedMirror_.get() && s.captureRebuild_.beginGeometry();
}

void SessionAdaptivePlans::finishCaptureRebuild(SenderSession& s) {
    s.assertOnQueue("finishing a capture rebuild");
    const auto next = s.captureRebuild_.finish();
    if (!next || s.stoppedMirror_.get()) return;
    if (*next == CaptureRebuildArbiter::Owner::geometry) {
        if (!s.lastHello()) return finishCaptureRebuild(s);
        s.logLine("reconfigure: running the rotation queued behind an adaptive restart");
        SenderSession::postThroughSelfBox(s.selfBox_, *s.queue_, [](SenderSession& sender) {
            if (sender.lastHello()) sender.reconfigureExtendDisplay(*sender.lastHello());
            else finishCaptureRebuild(sender);
        });
        return;
    }
    if (s.mode() == CaptureMode::window || !captureNeedsRestart(s)) return finishCaptureRebuild(s);
    s.logLine("adaptive: running the raster restart deferred by a capture rebuild");
    startRasterRestart(s);
}

}  // namespace velkora
