#pragma once
// The display-side values a sender session keeps and announces: how it captures (mirror, extend, window),
// whether the receiver's display runs, and the Extend display's shape preference.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "foundation/CaptureMode.h"

namespace velkora {

// The mode as a receiver is told it: Window mode only to a receiver that announced window support,
// else it sees a mirror.
std::string_view captureModeWireName(CaptureMode mode, bool windowSupportAnnounced);

enum class DisplayState : uint8_t { running, paused };
std::string_view rawValue(DisplayState state);

enum class ExtendDisplayShape : uint8_t { automatic, r16x10, r16x9, r3x2, r4x3, r5x4, r21x9, r32x9, r1x1 };
std::string_view rawValue(ExtendDisplayShape shape);

enum class ExtendDesktopSize : uint8_t { standard, larger, largest };
std::string_view rawValue(ExtendDesktopSize size);

struct ExtendDisplayShapePreference {
    ExtendDisplayShape shape = ExtendDisplayShape::automatic;
    bool useFullDisplay = false;
    ExtendDesktopSize desktopSize = ExtendDesktopSize::standard;
    bool operator==(const ExtendDisplayShapePreference&) const = default;

    // {"shape": ..., "useFullDisplay": ..., "desktopSize": ...}
    nlohmann::ordered_json wireFields() const;
};

// The session's virtual display for Extend mode (made by the display code).
class VirtualDisplay;

}  // namespace velkora
