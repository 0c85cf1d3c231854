/*
 * Turns a requested rate and size into whole-number settings, then narrows those into the ranges a
 * stream configuration can hold.
 */
#include "workspace/engine/capture/TileCaptureSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora {

namespace {

int64_t truncated(double value) {
    // NaN fails both comparisons below and would reach a cast whose result is undefined;
    // infinities are caught by the comparisons.
    if (std::isnan(value)) return 0;
    constexpr double top = 9.2e18;  // below the largest signed 64-bit value
    if (value >= top) return int64_t(top);
    if (value <= -top) return -int64_t(top);
    return int64_t(std::trunc(value));
}

constexpr uint32_t fourCC(char a, char b, char c, char d) {
    // Each char passes through uint8_t first, so a negative one cannot spread sign bits over its
    // neighbours. 'B' lands in the top byte: BGRA gives 0x42475241.
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}

}  // namespace

TileCaptureSettings TileCaptureSettings::make(int64_t fps, double width, double height) {
    return TileCaptureSettings{truncated(width), truncated(height), fps < 1 ? 1 : fps};
}

ScreenCaptureConfiguration TileCaptureSettings::configuration() const {
    ScreenCaptureConfiguration configuration;
    configuration.width = int(std::clamp<int64_t>(width, 0, std::numeric_limits<int>::max()));
    configuration.height = int(std::clamp<int64_t>(height, 0, std::numeric_limits<int>::max()));
    // The fields are public, so a rate of 0 can arrive without passing make(); the clamp keeps the
    // division below defined.
    const int64_t rate = std::clamp<int64_t>(fps, 1, std::numeric_limits<int32_t>::max());
    configuration.minimumFrameInterval = 1.0 / double(rate);
    configuration.pixelFormat = fourCC('B', 'G', 'R', 'A');
    configuration.queueDepth = 3;
    configuration.showsCursor = false;
    configuration.capturesAudio = false;
    return configuration;
}

}  // namespace velkora
