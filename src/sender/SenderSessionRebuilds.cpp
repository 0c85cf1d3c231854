// The session's entries into rebuilds of its capture: adaptive plans, Extend geometry rebuilds and the
// display changes of this computer.
#include "sender/SenderSession.h"
#include "sender/SessionAdaptivePlans.h"
#include "sender/SessionExtendRebuild.h"

namespace velkora {

void SenderSession::applyAdaptivePlan(AdaptiveApplyPath path) { SessionAdaptivePlans::apply(*this, path); }

void SenderSession::applyDeferredAdaptivePath() { SessionAdaptivePlans::applyDeferred(*this); }

void SenderSession::reconfigureExtendDisplay(DeviceHello hello, std::function<void()> then) {
    assertOnQueue("reconfiguring the Extend display");
    if (facts_.mode != CaptureMode::extend || stoppedMirror_.get()) {
        // A rebuild handed the capture cannot run here: the next one gets it.
        if (captureRebuild_.owner() == CaptureRebuildArbiter::Owner::geometry && captureRebuild_.reserved())
            SessionAdaptivePlans::finishCaptureRebuild(*this);
        if (then) then();
        return;
    }
    if (!extendRebuild_) extendRebuild_ = std::make_shared<SessionExtendRebuild>(selfBox_, queue_, defaults_);
    extendRebuild_->reconfigure(std::move(hello), std::move(then));
}

void SenderSession::applyExtendShapeRequest(const ExtendDisplayShapePreference& preference) {
    assertOnQueue("applying the device's Extend shape");
    if (!facts_.hello || stoppedMirror_.get()) return;
    if (!extendRebuild_) extendRebuild_ = std::make_shared<SessionExtendRebuild>(selfBox_, queue_, defaults_);
    extendRebuild_->reconfiguration().handleShapeRequest(preference, *facts_.hello);
}

void SenderSession::handleTopologyChange(const std::string& reason) {
    displayTopology_->handleTopologyChange(reason);
}

void SenderSession::handleScreenParametersChange() {
    if (stoppedMirror_.get()) return;  // a stopped session no longer watches the screens
    startMirrorDisplayState();
    handleTopologyChange("didChangeScreenParameters");
}

void SenderSession::handleScreensDidWake() {
    if (!stoppedMirror_.get()) displayTopology_->handleScreensDidWake();
}

void SenderSession::handleScreensDidSleep() {
    if (!stoppedMirror_.get()) displayTopology_->handleScreensDidSleep();
}

}  // namespace velkora
