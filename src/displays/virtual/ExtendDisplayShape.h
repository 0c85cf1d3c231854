#pragma once
// The shape of an Extend display as the device's user picks it (automatic or a fixed aspect ratio), its
// desktop text size, and the arithmetic that turns a device's pixels and that choice into the virtual
// display's size in points (the display runs at two pixels per point, so points are half the pixels).
#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/WireEnum.h"

namespace velkora {

class UserDefaults;

enum class ExtendDisplayShape : uint8_t { automatic, r16x10, r16x9, r3x2, r4x3, r5x4, r21x9, r32x9, r1x1 };

template <>
struct WireEnumTraits<ExtendDisplayShape> {
    static constexpr std::array<std::string_view, 9> raw{"automatic", "16:10", "16:9", "3:2", "4:3",
                                                         "5:4",       "21:9",  "32:9", "1:1"};
};

// Width over height; none for automatic, which follows the device.
std::optional<double> aspectRatio(ExtendDisplayShape shape);
// The picker label: "Automatic", or the ratio as written.
std::string label(ExtendDisplayShape shape);

enum class ExtendDesktopSize : uint8_t { standard, larger, largest };

template <>
struct WireEnumTraits<ExtendDesktopSize> {
    static constexpr std::array<std::string_view, 3> raw{"standard", "larger", "largest"};
};

// 1, 0.8 or 0.65: fewer points on the same pixels make the desktop's text larger.
double pointScale(ExtendDesktopSize size);
// "Default", "Larger Text", "Largest Text".
std::string label(ExtendDesktopSize size);

struct ExtendDisplayShapePreference {
    ExtendDisplayShape shape = ExtendDisplayShape::automatic;
    bool useFullDisplay = false;  // with automatic: the device's own proportions instead of 16:10
    ExtendDesktopSize desktopSize = ExtendDesktopSize::standard;
    bool operator==(const ExtendDisplayShapePreference&) const = default;

    // {"shape": ..., "useFullDisplay": ..., "desktopSize": ...}, merged into the shape messages.
    nlohmann::ordered_json wireFields() const;

    // The stored form: needs a known "shape" and a Boolean "useFullDisplay"; a missing or unknown
    // "desktopSize" reads as standard.
    static std::optional<ExtendDisplayShapePreference> decode(const nlohmann::json& coded);

    // The device's stored choice under "extendShape." + peer ID; none when absent or without a known shape.
    static std::optional<ExtendDisplayShapePreference> load(const UserDefaults& defaults, const std::string& peerID);
};

// Replaces the device's stored choice whole.
void saveExtendShape(UserDefaults& defaults, const ExtendDisplayShapePreference& preference, const std::string& peerID);

// The three keys of a received shape message; none without a known "shape".
std::optional<ExtendDisplayShapePreference> parseExtendShapePreference(const nlohmann::json& message);
// "desktopSize" as one of its raw values, else none.
std::optional<ExtendDesktopSize> parseExtendDesktopSize(const nlohmann::json& message);

struct ExtendPointSize {
    int wide = 0;
    int high = 0;
    bool operator==(const ExtendPointSize&) const = default;
};

// The point size for a device of `pixelsWide` x `pixelsHigh` shown at `ratio` (width over height). The
// device's long side becomes the width; every side is even and at least 2; bad input gives 960 x 600.
ExtendPointSize extendPointSize(int pixelsWide, int pixelsHigh, double ratio);
// The size after the desktop-size scale (unchanged for standard).
ExtendPointSize scaledForDesktop(ExtendPointSize size, ExtendDesktopSize desktopSize);

struct ExtendDisplayPlan {
    int wide = 0;
    int high = 0;
    int unscaledWide = 0;
    int unscaledHigh = 0;
    bool operator==(const ExtendDisplayPlan&) const = default;

    // The workspace's extra display: a request larger than the device's screen (`maxPixelsPerAxis`, the
    // larger side of the hello's pixels) is scaled down to it first; automatic keeps the request's shape.
    static ExtendDisplayPlan make(int maxPixelsPerAxis, int pixelsWide, int pixelsHigh, ExtendDisplayShape shape,
                                  ExtendDesktopSize desktopSize);
};

struct WorkspaceExtendedDisplaySize {
    int width = 0;
    int height = 0;
    ExtendDisplayShape shape = ExtendDisplayShape::automatic;
    ExtendDesktopSize desktopSize = ExtendDesktopSize::standard;
    bool operator==(const WorkspaceExtendedDisplaySize&) const = default;
};

// "width" and "height" from 64 to 8192, a known "shape" and a known "size"; otherwise none.
std::optional<WorkspaceExtendedDisplaySize> parseWorkspaceExtendedDisplaySize(const nlohmann::json& message);

}  // namespace velkora
