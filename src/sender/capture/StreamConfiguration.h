#pragma once
// How a session's capture settings become a stream configuration: the size, a tick at twice the frame
// rate (frame admission brings it back down), the pooled buffers, the cursor and the sound format. An
// audio-only stream is kept tiny and slow.
#include <cstdint>

#include "platform/capture/ScreenCapture.h"
#include "sender/capture/CaptureStream.h"

namespace velkora {

class UserDefaults;

ScreenCaptureConfiguration makeStreamConfiguration(const DisplayCaptureSettings& settings);

// The pixel format of a new capture: BGRA when "pixfmt" is exactly "bgra", else 4:2:0 ('420v').
uint32_t capturePixelFormat(const UserDefaults& defaults);

}  // namespace velkora
