#pragma once
// Keeps this computer awake while it shows a stream: when a picture starts, the screen is lit and its
// idle count restarted (as if its user had touched it), and the screen's idle blanking and the system's
// sleep are held off until the picture stops or the receiver ends. Main actor.
#include <memory>

#include "platform/power/DisplayPower.h"
#include "platform/power/SleepInhibitors.h"

namespace velkora {

class ReceiverStreamPower {
public:
    static constexpr const char* kWakeReason = "Velkora stream started";
    static constexpr const char* kHoldReason = "Velkora is receiving a display stream";

    // Either may be none: that part is skipped.
    ReceiverStreamPower(DisplayPower* display, SleepInhibitors* inhibitors) : display_(display), inhibitors_(inhibitors) {}

    void setStreaming(bool streaming);
    // The receiver ends: any hold goes.
    void release();
    bool holding() const { return holding_; }

private:
    DisplayPower* display_;
    SleepInhibitors* inhibitors_;
    bool holding_ = false;
    std::shared_ptr<void> idleHold_;
    std::shared_ptr<void> sleepHold_;
};

}  // namespace velkora
