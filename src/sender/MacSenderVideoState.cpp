#include <nlohmann/json.hpp>

#include "sender/MacSender.h"

namespace velkora {

bool MacSender::isLockScreenSessionLive() const {
    return lockScreenView_.active && lockScreenView_.generation == activeConnectionGeneration_ &&
           sessionInputGrant_.get() && privacyGate_.value() == MacScreenPrivacy::locked;
}

void MacSender::sendVideoState() {
    if (!lastHello_ || !lastHello_->pv || *lastHello_->pv < 9) return;
    nlohmann::ordered_json message;
    message["type"] = "videoState";
    message["enabled"] = videoEnabled_ && (privacyGate_.isUnlocked() || isLockScreenSessionLive());
    message["width"] = capturePixelsWide_;
    message["height"] = capturePixelsHigh_;
    sendControlMessage(message, TransportChannel::video);
}

void MacSender::setCaptureLifecyclePhase(CaptureLifecyclePhase phase) {
    bool changed = captureLifecycle_.with([&](CaptureLifecycleState& state) {
        bool differs = state.phase != phase;
        state.phase = phase;
        return differs;
    });
    if (changed) notifyCaptureLifecycle(phase);
}

}  // namespace velkora
