#pragma once
// What a sender session shows on its device: a copy of a display, an extra display, or a workspace of
// chosen windows. Settings, sessions and the wire all use this one type.
#include <cstdint>

namespace velkora {

enum class CaptureMode : uint8_t { mirror, extend, window };

}  // namespace velkora
