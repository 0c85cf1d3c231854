#include "sender/media/SessionAdaptivePlans.h"

#include "sender/media/SenderMediaPipeline.h"
#include "sender/session/SenderSessionFacts.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

namespace {

constexpr int kCaptureAlreadyActive = 6;
constexpr int kVirtualDisplayUnavailable = 9;

}  // namespace

SessionAdaptivePlans::SessionAdaptivePlans(const SenderSessionFacts& facts, Host& host, Collaborators collaborators,
                                           Reach reach)
    : facts_(facts), host_(host), queue_(std::move(collaborators.queue)), media_(collaborators.media),
      adaptive_(std::move(collaborators.adaptive)), qualityScale_(collaborators.qualityScale), reach_(std::move(reach)) {}

void SessionAdaptivePlans::apply(AdaptiveApplyPath path) {
    host_.assertOnQueue("applying an adaptive plan");
    if (host_.lockScreenShown()) {
        if (path > lockScreenDeferral_) lockScreenDeferral_ = path;
        host_.log("adaptive: " + std::string(caseName(path)) + " deferred while the lock screen is shown");
        return;
    }
    switch (path) {
        case AdaptiveApplyPath::none: return;
        case AdaptiveApplyPath::liveFPSUpdate: return host_.applyFrameRate(false);
        case AdaptiveApplyPath::encoderRebuild: return host_.applyFrameRate(true);
        case AdaptiveApplyPath::captureRestart:
            if (facts_.mode != CaptureMode::window && media_.ownership().isLiveIdle() && captureNeedsRestart())
                return startRasterRestart();
            return host_.applyFrameRate(true);
    }
}

void SessionAdaptivePlans::applyDeferred() {
    const AdaptiveApplyPath path = std::exchange(lockScreenDeferral_, AdaptiveApplyPath::none);
    if (path == AdaptiveApplyPath::none || host_.stopped()) return;
    host_.log("adaptive: applying " + std::string(caseName(path)) + " deferred by the lock screen view");
    apply(path);
}

bool SessionAdaptivePlans::recheckRaster() {
    host_.assertOnQueue("re-checking the capture's raster");
    if (facts_.mode == CaptureMode::window || !captureNeedsRestart()) return false;
    if (host_.lockScreenShown()) {
        lockScreenDeferral_ = AdaptiveApplyPath::captureRestart;
        host_.log("adaptive: raster re-check deferred while the lock screen is shown");
        return false;
    }
    host_.log("adaptive: the capture started at an older raster \u2014 restarting at the planned one");
    startRasterRestart();
    return true;
}

bool SessionAdaptivePlans::captureNeedsRestart() { return adaptive_ && adaptive_->captureNeedsRestart(qualityScale_); }

void SessionAdaptivePlans::startRasterRestart() {
    queue_->post([reach = reach_] {
        if (auto plans = reach()) plans->restartForAdaptiveRaster();
    });
}

bool SessionAdaptivePlans::claimAdaptiveRasterRestart() {
    const bool lockScreen = host_.lockScreenShown();
    const bool due = !host_.stopped() && !lockScreen && facts_.mode != CaptureMode::window &&
                     media_.ownership().isLiveIdle() &&
                     media_.readCaptureLifecycle().phase == CaptureLifecyclePhase::running && captureNeedsRestart();
    if (due) {
        if (!rebuilds_.beginAdaptiveRaster()) return false;
        adaptive_->noteCaptureRestart(queue_->uptimeSeconds());
        return true;
    }
    if (lockScreen && lockScreenDeferral_ <= AdaptiveApplyPath::encoderRebuild)
        lockScreenDeferral_ = AdaptiveApplyPath::captureRestart;
    // The capture was handed to this restart, which will not run: the next one gets it.
    if (rebuilds_.reservedForAdaptiveRaster()) finishCaptureRebuild();
    return false;
}

void SessionAdaptivePlans::restartForAdaptiveRaster() {
    if (!claimAdaptiveRasterRestart()) return;
    auto reach = reach_;
    auto queue = queue_;
    // The capture stays the change's until its encoder is made at the new size.
    if (host_.resizeCaptureLive([reach, queue] { release(reach, *queue); })) return;
    host_.dropCaptureForRestart();  // a new capture generation begins
    auto ended = [reach, queue](Status status) {
        if (!status.ok())
            if (auto plans = reach()) plans->rasterRestartFailed(status.error());
        release(reach, *queue);
    };
    switch (facts_.mode) {
        case CaptureMode::mirror: {
            const uint32_t captured = host_.captureDisplayID();
            const std::optional<uint32_t> preferred = captured != 0 ? std::optional<uint32_t>(captured) : std::nullopt;
            return media_.restartCapture(preferred, Error{}, std::move(ended));
        }
        case CaptureMode::extend:
            return media_.restartExtendCapture(Error{"virtual display is unavailable", kVirtualDisplayUnavailable},
                                               std::move(ended));
        case CaptureMode::window: return release(reach, *queue);
    }
}

void SessionAdaptivePlans::rasterRestartFailed(const Error& error) {
    if (isCancellation(error)) return;
    if (error.code == kCaptureAlreadyActive) {
        host_.log("adaptive: raster restart found capture already restarted by another path \u2014 leaving it");
        return;
    }
    // Paused, pausing, recovering or stopped: that owner has the capture.
    if (!media_.enterRecoveryFromRunningOrResuming()) return;
    host_.log("adaptive: raster restart failed: " + error.message + " \u2014 entering capture recovery");
    host_.scheduleCaptureRecovery();
}

void SessionAdaptivePlans::release(const Reach& reach, Scheduler& queue) {
    queue.post([reach] {
        if (auto plans = reach()) plans->finishCaptureRebuild();
    });
}

bool SessionAdaptivePlans::claimGeometryRebuild() { return !host_.stopped() && rebuilds_.beginGeometry(); }

void SessionAdaptivePlans::passOnGeometryRebuild() {
    if (rebuilds_.owner() == CaptureRebuildArbiter::Owner::geometry && rebuilds_.reserved()) finishCaptureRebuild();
}

void SessionAdaptivePlans::finishCaptureRebuild() {
    host_.assertOnQueue("finishing a capture rebuild");
    const auto next = rebuilds_.finish();
    if (!next || host_.stopped()) return;
    if (*next == CaptureRebuildArbiter::Owner::geometry) {
        if (!facts_.hello) return finishCaptureRebuild();
        host_.log("reconfigure: running the rotation queued behind an adaptive restart");
        queue_->post([reach = reach_] {
            auto plans = reach();
            if (!plans) return;
            if (plans->facts_.hello) plans->host_.reconfigureExtendDisplay(*plans->facts_.hello);
            else plans->finishCaptureRebuild();
        });
        return;
    }
    if (facts_.mode == CaptureMode::window || !captureNeedsRestart()) return finishCaptureRebuild();
    host_.log("adaptive: running the raster restart deferred by a capture rebuild");
    startRasterRestart();
}

}  // namespace velkora
