/*
 * Normalises rotations and pane zooms and converts them to and from JSON. Both ways of making a
 * rotation end in wrapDegrees, so they give 0 to 359. A zoom has two JSON forms of different
 * strictness: the array form accepts booleans and is clamped, while the object form needs three
 * members that pass finiteNumber and keeps them as they are.
 */
#include "workspace/layout/WorkspaceView.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"
#include "workspace/layout/WorkspaceGeometry.h"

namespace velkora {

namespace {

// The remainder keeps the sign of `degrees`, so -450 gives -90 here and then 270.
int64_t wrapDegrees(int64_t degrees) {
    int64_t r = degrees % 360;
    return r < 0 ? r + 360 : r;
}

}  // namespace

WorkspaceRotation WorkspaceRotation::normalizing(double degrees) {
    if (!std::isfinite(degrees)) return {};
    // |fmod| is below 360, so the rounded value fits; std::round rounds halves away from zero.
    return {wrapDegrees(static_cast<int64_t>(std::round(std::fmod(degrees, 360.0))))};
}

WorkspaceRotation WorkspaceRotation::read(const nlohmann::json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) {
        // Integers wrap without passing through double, which would lose exactness beyond 2^53.
        // One that integerValue refuses goes on to the double path.
        if (auto n = wire::integerValue(value)) return {wrapDegrees(*n)};
    }
    if (value.is_number()) return normalizing(value.get<double>());
    return {};
}

std::string WorkspaceRotation::text() const { return std::to_string(rawValue) + "\u00B0"; }

WorkspacePaneZoom WorkspacePaneZoom::clamped(double scale, double centerX, double centerY) {
    // Values that are not finite take the default, not the nearer bound: 7 gives 5, but infinity
    // gives 0.5.
    auto centre = [](double c) { return std::isfinite(c) ? std::min(std::max(-4.0, c), 5.0) : 0.5; };
    return {std::isfinite(scale) ? std::min(std::max(0.7, scale), 8.0) : 1.0, centre(centerX), centre(centerY)};
}

std::optional<WorkspacePaneZoom> WorkspacePaneZoom::parse(const nlohmann::json& value) {
    if (!value.is_array() || value.size() != 3) return std::nullopt;
    double n[3];
    for (size_t i = 0; i < 3; ++i) {
        const auto& element = value[i];
        // The JSON library does not count a boolean as a number, hence its own branch: [true, 0.5,
        // 0.5] is the identity zoom.
        if (element.is_boolean()) n[i] = element.get<bool>() ? 1 : 0;
        else if (element.is_number()) n[i] = element.get<double>();
        else return std::nullopt;
    }
    return clamped(n[0], n[1], n[2]);
}

nlohmann::json WorkspacePaneZoom::array() const { return nlohmann::json::array({scale, centerX, centerY}); }

bool WorkspacePaneZoom::isIdentity() const {
    return std::abs(scale - 1) < 0.0001 && std::abs(centerX - 0.5) < 0.0001 && std::abs(centerY - 0.5) < 0.0001;
}

std::optional<WorkspacePaneZoom> WorkspacePaneZoom::read(const nlohmann::json& value) {
    const auto* s = wire::member(value, "scale");
    const auto* x = wire::member(value, "centerX");
    const auto* y = wire::member(value, "centerY");
    auto scale = s ? finiteNumber(*s) : std::nullopt;
    auto centerX = x ? finiteNumber(*x) : std::nullopt;
    auto centerY = y ? finiteNumber(*y) : std::nullopt;
    if (!scale || !centerX || !centerY) return std::nullopt;
    return WorkspacePaneZoom{*scale, *centerX, *centerY};
}

nlohmann::ordered_json WorkspacePaneZoom::json() const {
    return {{"scale", scale}, {"centerX", centerX}, {"centerY", centerY}};
}

}  // namespace velkora
