/*
 * Converts points, sizes and rectangles to and from JSON and intersects rectangles. The three read
 * methods share the numbers helper, which takes each member through finiteNumber, so one bad
 * member refuses the whole value and no partly filled geometry gets out.
 */
#include "workspace/layout/WorkspaceGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <nlohmann/json.hpp>

#include "foundation/WireJSON.h"

namespace velkora {

std::optional<double> finiteNumber(const nlohmann::json& value) {
    auto number = wire::doubleValue(value);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return number;
}

namespace {

// The numbers under `keys` of an object, all of them or none.
template <size_t N>
std::optional<std::array<double, N>> numbers(const nlohmann::json& value, const std::array<const char*, N>& keys) {
    // Values land in the order of the keys, and the readers below fill their fields by position,
    // so a key list and its initializer must be changed together.
    std::array<double, N> found{};
    for (size_t i = 0; i < N; ++i) {
        const auto* member = wire::member(value, keys[i]);
        auto number = member ? finiteNumber(*member) : std::nullopt;
        if (!number) return std::nullopt;
        found[i] = *number;
    }
    return found;
}

}  // namespace

std::optional<WorkspacePoint> WorkspacePoint::read(const nlohmann::json& value) {
    auto n = numbers<2>(value, {"x", "y"});
    if (!n) return std::nullopt;
    return WorkspacePoint{(*n)[0], (*n)[1]};
}

nlohmann::ordered_json WorkspacePoint::json() const { return {{"x", x}, {"y", y}}; }

std::optional<WorkspaceSize> WorkspaceSize::read(const nlohmann::json& value) {
    auto n = numbers<2>(value, {"width", "height"});
    if (!n) return std::nullopt;
    return WorkspaceSize{(*n)[0], (*n)[1]};
}

nlohmann::ordered_json WorkspaceSize::json() const { return {{"width", width}, {"height", height}}; }

std::optional<WorkspaceRect> WorkspaceRect::read(const nlohmann::json& value) {
    auto n = numbers<4>(value, {"x", "y", "width", "height"});
    if (!n) return std::nullopt;
    return WorkspaceRect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
}

nlohmann::ordered_json WorkspaceRect::json() const {
    return {{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

std::optional<WorkspaceRect> WorkspaceRect::intersection(const WorkspaceRect& a, const WorkspaceRect& b) {
    // The later start and the earlier end on each axis bound the shared part.
    const double x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const double x1 = std::min(a.maxX(), b.maxX()), y1 = std::min(a.maxY(), b.maxY());
    // Strict on both axes: x ranges 0 to 0.5 and 0.5 to 1 share nothing, while 0 to 0.6 and 0.5 to
    // 1 share a width of 0.1.
    if (!(x0 < x1 && y0 < y1)) return std::nullopt;
    return WorkspaceRect{x0, y0, x1 - x0, y1 - y0};
}

}  // namespace velkora
