// The session's entries into rebuilds of its capture: adaptive plans, Extend geometry rebuilds and the
// display changes of this computer.
#include "sender/SenderSession.h"
#include "sender/SessionAdaptivePlans.h"
#include "sender/SessionDisplayTopology.h"
#include "sender/SessionExtendRebuild.h"

namespace velkora {

void SenderSession::applyAdaptivePlan(AdaptiveApplyPath path) { SessionAdaptivePlans::apply(*this, path); }

void SenderSession::applyDeferredAdaptivePath() { SessionAdaptivePlans::applyDeferred(*this); }

void SenderSession::reconfigureExtendDisplay(DeviceHello hello) {
    assertOnQueue("reconfiguring the Extend display");
    if (mode_ != CaptureMode::extend || stoppedMirror_.get()) {
        // A rebuild handed the capture cannot run here: the next one gets it.
        if (captureRebuild_.owner() == CaptureRebuildArbiter::Owner::geometry && captureRebuild_.reserved())
            SessionAdaptivePlans::finishCaptureRebuild(*this);
        return;
    }
    if (!extendRebuild_) extendRebuild_ = std::make_shared<SessionExtendRebuild>(selfBox_, queue_, defaults_);
    extendRebuild_->reconfigure(std::move(hello));
}

void SenderSession::handleTopologyChange(const std::string& reason) {
    SessionDisplayTopology::handleTopologyChange(*this, reason);
}

void SenderSession::handleScreenParametersChange() {
    startMirrorDisplayState();
    handleTopologyChange("didChangeScreenParameters");
}

void SenderSession::handleScreensDidWake() { SessionDisplayTopology::handleScreensDidWake(*this); }

void SenderSession::handleScreensDidSleep() { SessionDisplayTopology::handleScreensDidSleep(*this); }

}  // namespace velkora
