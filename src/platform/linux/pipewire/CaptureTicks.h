#pragma once
// The clock of the compositor captures: sample times in continuous-clock seconds, and the tick that
// paces a capture at its minimum frame interval (120 a second when the configuration sets none).
#include "foundation/Clock.h"
#include "platform/capture/ScreenCapture.h"

namespace velkora {

inline double captureNowSeconds() {
    return std::chrono::duration<double>(ContinuousClock::now().time_since_epoch()).count();
}

inline Duration captureTickOf(const ScreenCaptureConfiguration& configuration) {
    return fromSeconds(configuration.minimumFrameInterval > 0 ? configuration.minimumFrameInterval : 1.0 / 120);
}

}  // namespace velkora
