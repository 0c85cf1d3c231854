#include "receiver/window/ReceiverStreamPower.h"

#include <string>

#include "foundation/Log.h"

namespace velkora {

void ReceiverStreamPower::setStreaming(bool streaming) {
    if (!streaming) return release();
    if (holding_) return;
    holding_ = true;
    if (display_) {
        if (const int32_t error = display_->promoteInteractiveWake(); error != 0)
            log(std::string("wakeDebug: ") + kWakeReason + ": lighting the screen failed (" + std::to_string(error) + ")");
    }
    if (inhibitors_) {
        idleHold_ = inhibitors_->hold(SleepInhibitors::What::idle, kHoldReason);
        sleepHold_ = inhibitors_->hold(SleepInhibitors::What::sleep, kHoldReason);
    }
}

void ReceiverStreamPower::release() {
    holding_ = false;
    idleHold_.reset();
    sleepHold_.reset();
}

}  // namespace velkora
