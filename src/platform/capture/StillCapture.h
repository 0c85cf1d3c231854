#pragma once
// One-off pictures for a picker: a top-level window's own pixels (its frame with the decorations, even
// where other windows cover it), or one monitor's area drawn from the top-level windows with some of
// them left out. Each call answers once, on any thread; calls are served one after another.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/Result.h"
#include "platform/capture/PixelBuffer.h"

namespace velkora {

class StillCapture {
public:
    using Done = std::function<void(Result<PixelBuffer>)>;
    virtual ~StillCapture() = default;
    // `windowID` is a client window as the window listing names it.
    virtual void captureWindow(uint32_t windowID, Done done) = 0;
    // `displayID` names a monitor as the display listing does; `leftOut` are windows (client windows or
    // their frames) the picture never shows.
    virtual void captureDisplay(uint32_t displayID, std::vector<uint32_t> leftOut, Done done) = 0;
};

}  // namespace velkora
