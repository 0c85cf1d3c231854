#pragma once
// The screen's power and the system's sleep holds for tests: counts the screen being lit, and the holds
// taken and still held of each kind.
#include <memory>
#include <string>

#include "platform/power/DisplayPower.h"
#include "platform/power/SleepInhibitors.h"

namespace velkora::testing {

struct CountingDisplayPower final : DisplayPower {
    bool displaysAsleep() override { return false; }
    int32_t promoteInteractiveWake() override {
        ++wakes;
        return 0;
    }
    int wakes = 0;
};

struct CountingSleepInhibitors final : SleepInhibitors {
    std::shared_ptr<void> hold(What what, const std::string& why) override {
        ++taken;
        lastReason = why;
        auto& live = what == What::idle ? idle : sleep;
        ++live;
        return std::shared_ptr<void>(new int(0), [&live](void* handle) {
            delete static_cast<int*>(handle);
            --live;
        });
    }
    int taken = 0, idle = 0, sleep = 0;
    std::string lastReason;
};

}  // namespace velkora::testing
