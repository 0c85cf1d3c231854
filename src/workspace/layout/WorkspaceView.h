#pragma once
// How a picture is shown in its tile: its rotation, its fitting and its pane zoom. Each is a plain value
// compared exactly; the readers take values from outside (a stored layout or a message) and clean them up
// as each says.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/WireEnum.h"

namespace velkora {

// Degrees, kept in 0...359 for every value from outside. Written as its integer; read leniently: an
// integer is taken modulo 360, another number rounded (halves away from zero) and wrapped, anything else
// is 0.
struct WorkspaceRotation {
    int64_t rawValue = 0;
    bool operator==(const WorkspaceRotation&) const = default;

    static WorkspaceRotation normalizing(double degrees);  // not finite: 0
    static WorkspaceRotation read(const nlohmann::json& value);
    bool isQuarterTurn() const { return rawValue % 90 == 0; }
    std::string text() const;  // "270°"
};

enum class WorkspaceFit { fit, fill, automatic };

template <>
struct WireEnumTraits<WorkspaceFit> {
    static constexpr std::array<std::string_view, 3> raw{"fit", "fill", "auto"};
};

// The magnification of a tile's picture and the point of the picture (fractions of its width and height)
// shown at the tile's centre. The clamped form keeps the scale in 0.7...8 and each centre in -4...5.
struct WorkspacePaneZoom {
    double scale = 1, centerX = 0.5, centerY = 0.5;
    bool operator==(const WorkspacePaneZoom&) const = default;

    static WorkspacePaneZoom clamped(double scale, double centerX, double centerY);
    // The compact form [scale, centerX, centerY], clamped; none for anything else.
    static std::optional<WorkspacePaneZoom> parse(const nlohmann::json& value);
    nlohmann::json array() const;
    // Within 1e-4 of (1, 0.5, 0.5) on each field.
    bool isIdentity() const;

    // The object form {"scale", "centerX", "centerY"}, read unchanged (no clamp).
    static std::optional<WorkspacePaneZoom> read(const nlohmann::json& value);
    nlohmann::ordered_json json() const;
};

}  // namespace velkora
