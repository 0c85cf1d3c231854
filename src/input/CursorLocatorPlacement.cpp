#include "input/CursorLocatorPlacement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velkora {

std::optional<CursorLocatorPlacement> cursorLocatorPlacement(double px, double py, LocatorRect area, double arrowWidth,
                                                             double arrowHeight, double minScale, double maxScale) {
    for (double v : {px, py, area.x, area.y, area.width, area.height, arrowWidth, arrowHeight, minScale, maxScale})
        if (!std::isfinite(v)) return std::nullopt;
    if (area.width <= 0 || area.height <= 0 || arrowWidth < 0 || arrowHeight < 0) return std::nullopt;
    const double minX = area.x, maxX = area.x + area.width, minY = area.y, maxY = area.y + area.height;
    if (px >= minX && px <= maxX && py >= minY && py <= maxY) return std::nullopt;

    const double distance = std::hypot(std::max({minX - px, px - maxX, 0.0}), std::max({minY - py, py - maxY, 0.0}));
    const double diagonal = std::hypot(area.width, area.height);
    if (!std::isfinite(distance) || !std::isfinite(diagonal) || diagonal <= 0) return std::nullopt;
    const double arrowDiagonal = std::hypot(arrowWidth, arrowHeight);

    // Eased growth: most of it near the area, full size at three diagonals.
    const double t = std::min(1.0, distance / (3 * diagonal));
    const double eased = std::clamp((1 - std::exp(-3 * t)) / (1 - std::exp(-3.0)), 0.0, 1.0);
    double scale = minScale + eased * (std::max(minScale, maxScale) - minScale);
    if (arrowDiagonal * 0.5 > 0)
        scale = std::max(std::min(minScale, maxScale),
                         std::min(scale, (std::min(area.width, area.height) * 0.5) / (arrowDiagonal * 0.5)));

    // Where the ray from the centre toward the pointer leaves the area.
    const double cx = minX + area.width / 2, cy = minY + area.height / 2;
    double reach = px != cx ? 0.5 * area.width / std::abs(px - cx) : std::numeric_limits<double>::infinity();
    if (py != cy) reach = std::min(reach, 0.5 * area.height / std::abs(py - cy));
    const double half = arrowDiagonal * 0.5 * scale;
    const double x = maxX - half > minX + half ? std::clamp(cx + (px - cx) * reach, minX + half, maxX - half) : cx;
    const double y = maxY - half > minY + half ? std::clamp(cy + (py - cy) * reach, minY + half, maxY - half) : cy;
    const double angle = std::atan2(py - y, px - x);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(angle)) return std::nullopt;
    return CursorLocatorPlacement{x, y, angle, scale};
}

}  // namespace velkora
