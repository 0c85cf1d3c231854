// The session's entries into rebuilds of its capture: adaptive plans, Extend geometry rebuilds and the
// display changes of this computer.
#include "sender/session/SenderSession.h"
#include "sender/media/SessionAdaptivePlans.h"
#include "sender/displays/SessionDisplayTopology.h"
#include "sender/extend/SessionExtend.h"

namespace velkora {

void SenderSession::applyAdaptivePlan(AdaptiveApplyPath path) { adaptivePlans_->apply(path); }

void SenderSession::reconfigureExtendDisplay(DeviceHello hello, std::function<void()> then) {
    assertOnQueue("reconfiguring the Extend display");
    if (facts_.mode != CaptureMode::extend || stoppedMirror_.get()) {
        // A rebuild handed the capture cannot run here: the next one gets it.
        adaptivePlans_->passOnGeometryRebuild();
        if (then) then();
        return;
    }
    extend_->reconfigure(std::move(hello), std::move(then));
}

void SenderSession::reconfigureExtendOnceSettled(const DeviceHello& hello) {
    // A turning device may say hello a few times: only the size that held for a moment is rebuilt for.
    queue_->schedule(kRotationSettle, [box = selfBox_, wide = hello.pixelsWide, high = hello.pixelsHigh] {
        auto sender = box->load().lock();
        if (!sender) return;
        const auto& stored = sender->facts_.hello;
        if (!stored || stored->pixelsWide != wide || stored->pixelsHigh != high) return;
        sender->reconfigureExtendDisplay(*stored);
    });
}

void SenderSession::handleTopologyChange(const std::string& reason) {
    displayTopology_->handleTopologyChange(reason);
}

void SenderSession::handleScreenParametersChange() {
    if (stoppedMirror_.get()) return;  // a stopped session no longer watches the screens
    windowBrowsers_->displaysChanged();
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
