/*
 * Turns a pointer position into a bounded pan of the picture, each axis worked out on its own.
 * `edgeAutoPanShift` turns away empty rectangles and pictures that need no pan, takes one band
 * width from the viewport's smaller side and gives it to `axisShift` for both axes. The policy is
 * a constant built on first use and has no part in the shift.
 */
#include "workspace/layout/EdgeAutoPan.h"

#include <algorithm>
#include <cmath>

namespace velkora {

bool AutoPanPolicy::covers(AutoPanSurface surface) const {
    switch (mode) {
        case Mode::all: return true;
        case Mode::none: return false;
        case Mode::listed: return surfaces.contains(surface);
    }
    return false;
}

const AutoPanPolicy& autoPanPolicy() {
    static const AutoPanPolicy policy = [] {
        constexpr auto surfaces = allCases<AutoPanSurface>();
        return AutoPanPolicy{AutoPanPolicy::Mode::all, {surfaces.begin(), surfaces.end()}};
    }();
    return policy;
}

namespace {

// The shift along one axis: the viewport spans v0...v1, the picture c0...c1, the pointer is at p.
double axisShift(double p, double v0, double v1, double c0, double c1, double band) {
    if (!std::isfinite(p) || !std::isfinite(v0) || !std::isfinite(v1) || !std::isfinite(c0) || !std::isfinite(c1) ||
        !(v0 < v1) || !(c0 < c1))
        return 0;
    // At most half the viewport, so that the two bands meet in the middle and do not cross.
    const double m = std::min(band, (v1 - v0) / 2);
    // How far the pointer has entered the band: positive at the low edge, negative at the high one.
    const double entered = std::min(v1 - m, std::max(p, v0 + m)) - p;
    if (entered == 0) return 0;
    double lo, hi;
    if (v1 - v0 <= c1 - c0) {
        // With the viewport at 0...100, the picture at 0...200 and a band of 12, p = 95 gives
        // entered = -7, inside -100...0, and the picture moves by -7. At p = 5 the 7 asked for is
        // cut to hi = 0, because the low edges already meet.
        lo = std::min(v1 - c1, 0.0);
        hi = std::max(v0 - c0, 0.0);
    } else {
        const double centring = (v0 + v1) / 2 - (c0 + c1) / 2;
        lo = std::min(centring, 0.0);
        hi = std::max(centring, 0.0);
    }
    return std::min(hi, std::max(lo, entered));
}

}  // namespace

std::optional<WorkspacePoint> edgeAutoPanShift(WorkspacePoint p, const WorkspaceRect& viewport,
                                               const WorkspaceRect& content) {
    if (!(viewport.width > 0) || !(viewport.height > 0) || !(content.width > 0) || !(content.height > 0))
        return std::nullopt;
    const bool fits = content.width <= viewport.width + 0.5 && content.height <= viewport.height + 0.5;
    if (fits && viewport.contains(p)) return std::nullopt;
    const double band = 0.12 * std::min(viewport.width, viewport.height);
    const double dx = axisShift(p.x, viewport.x, viewport.maxX(), content.x, content.maxX(), band);
    const double dy = axisShift(p.y, viewport.y, viewport.maxY(), content.y, content.maxY(), band);
    if (std::abs(dx) > 1e-9 || std::abs(dy) > 1e-9) return WorkspacePoint{dx, dy};
    return std::nullopt;
}

}  // namespace velkora
