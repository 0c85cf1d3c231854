#pragma once
// What a sender session shows on its device (a copy of a display, an extra display, or a workspace of
// chosen windows) and where its capture stands. Settings, sessions, views and the wire share these.
#include <cstdint>

namespace velkora {

enum class CaptureMode : uint8_t { mirror, extend, window };

enum class CaptureLifecyclePhase : uint8_t { running, pausing, paused, resuming, recovering, stopped };

}  // namespace velkora
