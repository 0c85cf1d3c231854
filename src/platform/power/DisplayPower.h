#pragma once
// Whether this computer's screen is dark to save power, and lighting it again as if its user had just
// touched it. Any thread.
#include <cstdint>

namespace velkora {

class DisplayPower {
public:
    virtual ~DisplayPower() = default;
    // True while the screen's power saving has switched it to standby, suspend or off.
    virtual bool displaysAsleep() = 0;
    // Switches the screen on and restarts the idle count towards the screen saver and power saving;
    // 0 on success, otherwise the failing request's error code.
    virtual int32_t promoteInteractiveWake() = 0;
};

}  // namespace velkora
