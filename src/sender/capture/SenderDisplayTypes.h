#pragma once
// The display-side values a sender session keeps and announces: how it captures (mirror, extend, window),
// whether the receiver's display runs, and the Extend display's shape preference.
#include <string_view>

#include "displays/modes/CaptureMode.h"
#include "displays/virtual/ExtendDisplayShape.h"

namespace velkora {

// The mode as a receiver is told it: Window mode only to a receiver that announced window support,
// else it sees a mirror.
std::string_view captureModeWireName(CaptureMode mode, bool windowSupportAnnounced);

enum class DisplayState : uint8_t { running, paused };
std::string_view rawValue(DisplayState state);

// The session's virtual display for Extend mode (made by the display code).
class VirtualDisplay;

}  // namespace velkora
