#pragma once
// What one tile stream produces: its output size in pixels and its frame rate, and the stream
// configuration made from them. Values; compared field by field.
#include <cstdint>

#include "platform/capture/ScreenCapture.h"

namespace velkora {

struct TileCaptureSettings {
    int64_t width = 0;
    int64_t height = 0;
    int64_t fps = 1;
    bool operator==(const TileCaptureSettings&) const = default;

    // Sizes truncated toward zero; a rate below 1 becomes 1. Callers pass finite sizes; ones beyond the
    // integer range are held at its ends.
    static TileCaptureSettings make(int64_t fps, double width, double height);
    // BGRA at the settings' size, one frame per 1/fps s at most, three buffers, no cursor, no sound.
    ScreenCaptureConfiguration configuration() const;
};

}  // namespace velkora
