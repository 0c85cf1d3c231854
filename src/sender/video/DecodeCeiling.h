#pragma once
// The size a capture is encoded at: the display's pixels times the adaptive raster scale and the quality
// scale, then limited to the largest picture the receiver says it can decode (its hello's
// "maxEncodeWide" x "maxEncodeHigh"), keeping the proportions. Pure; any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "sender/video/Codec.h"

namespace velkora {

struct DeviceHello;

// 1.0 for best, 0.75 for balanced, 0.5 for fast.
double qualityScale(StreamQuality quality);

struct CaptureSize {
    int width = 0;
    int height = 0;
    bool operator==(const CaptureSize&) const = default;
};

struct CeilingOutcome {
    CaptureSize size;
    std::optional<std::string> logLine;  // the cap notice, when the ceiling made the picture smaller
    bool operator==(const CeilingOutcome&) const = default;
};

// A mirrored display of `pixelsWide` x `pixelsHigh` at `scale` (raster scale x quality scale).
CeilingOutcome mirrorCaptureSize(int64_t pixelsWide, int64_t pixelsHigh, double scale, const DeviceHello* hello);

// The Extend display of `pixelsWide` x `pixelsHigh` at `scale`.
CeilingOutcome extendDisplayCaptureSize(int64_t pixelsWide, int64_t pixelsHigh, double scale, const DeviceHello* hello);

// The Window-mode canvas and its carrier capture: the device's screen in points (its pixels over its
// stated scale) at `pixelsPerPoint` (this desktop's, as an Extend display takes them) and `quality`,
// fitted under its decode limits; both sides even and at least 64.
CaptureSize windowCaptureSize(const DeviceHello& hello, StreamQuality quality, double pixelsPerPoint);

}  // namespace velkora
