/*
 * Builds the overview's layout and derives moved versions of it. `make` is the one place that
 * fills the fields, so the union and the transform stay in step with the displays; `centred` goes
 * through it again with a new zoom centre, and `following` ends in `centred` once it knows how far
 * to pan. Points cross between display coordinates and the canvas by taking off the union's origin
 * first, because the transform's source starts at 0, 0.
 */
#include "workspace/layout/OverviewPaneLayout.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

std::optional<WorkspaceRect> unionOf(const std::vector<OverviewPaneLayout::Display>& displays) {
    if (displays.empty()) return std::nullopt;
    double x0 = displays.front().bounds.x, y0 = displays.front().bounds.y;
    double x1 = displays.front().bounds.maxX(), y1 = displays.front().bounds.maxY();
    for (const auto& display : displays) {
        x0 = std::min(x0, display.bounds.x);
        y0 = std::min(y0, display.bounds.y);
        x1 = std::max(x1, display.bounds.maxX());
        y1 = std::max(y1, display.bounds.maxY());
    }
    return WorkspaceRect{x0, y0, x1 - x0, y1 - y0};
}

// The shift along one axis that brings q within `margin` of the pane's edges p0...p1, as far as the
// picture a...b allows.
double axisPan(double q, double p0, double p1, double a, double b, double margin) {
    if (!std::isfinite(q) || !std::isfinite(p0) || !std::isfinite(p1) || !std::isfinite(a) || !std::isfinite(b) ||
        p1 <= p0 || b <= a)
        return 0;
    const double m = std::min(margin, (p1 - p0) / 2);
    const double delta = std::min(std::max(q, p0 + m), p1 - m) - q;
    if (delta == 0) return 0;
    double lower, upper;
    if (b - a >= p1 - p0) {
        lower = p1 - b;  // the shifts that keep the pane covered
        upper = p0 - a;
    } else {
        lower = upper = (p0 + p1) / 2 - (a + b) / 2;  // the shift that centres the picture
    }
    // Both bounds are widened to include 0, so the result never runs against `delta` and
    // std::clamp gets its bounds in order even when the picture does not cover the pane at
    // present.
    return std::clamp(delta, std::min(lower, 0.0), std::max(upper, 0.0));
}

}  // namespace

OverviewPaneLayout OverviewPaneLayout::make(const std::vector<Display>& displays, WorkspaceFit fit,
                                            const WorkspaceRect& pane, const WorkspacePaneZoom& zoom) {
    OverviewPaneLayout layout;
    // Displays without an area go before the union is taken, so a union that exists has positive
    // sides and `centred` and `following` can divide by them.
    std::copy_if(displays.begin(), displays.end(), std::back_inserter(layout.displays),
                 [](const Display& d) { return d.bounds.width > 0 && d.bounds.height > 0; });
    layout.pane = pane;
    layout.unionRect = unionOf(layout.displays);
    layout.transform = {pane, layout.unionRect ? layout.unionRect->size() : WorkspaceSize{}, {}, fit, zoom};
    return layout;
}

bool OverviewPaneLayout::containsPoint(WorkspacePoint p) const {
    return std::any_of(displays.begin(), displays.end(), [&](const Display& d) { return d.bounds.contains(p); });
}

std::optional<WorkspacePoint> OverviewPaneLayout::nearestPoint(WorkspacePoint p) const {
    std::optional<WorkspacePoint> best;
    double bestDistance = 0;
    // The far edge is pulled slightly inside: on a display from 0 to 1920, 2000 becomes 1919.999.
    // A side shorter than 0.001 gives its origin, and the outer max keeps the result from falling
    // before it.
    auto pull = [](double v, double origin, double size) {
        const double far = size < 0.001 ? origin : origin + size - 0.001;
        return std::max(std::min(v, far), origin);
    };
    for (const auto& display : displays) {
        const WorkspacePoint q{pull(p.x, display.bounds.x, display.bounds.width),
                               pull(p.y, display.bounds.y, display.bounds.height)};
        const double d = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
        if (!best || d < bestDistance) {
            best = q;
            bestDistance = d;
        }
    }
    return best;
}

// Needs `unionRect` to be set; `following` checks that before its first call.
WorkspacePoint OverviewPaneLayout::canvasPosition(WorkspacePoint p) const {
    return transform.canvasPoint({p.x - unionRect->x, p.y - unionRect->y});
}

// Reverses the transform for the pane's centre by dividing its distance from the content's origin
// by the scale. With no usable scale the middle of the union stands in, and without displays the
// answer is 0, 0.
WorkspacePoint OverviewPaneLayout::pointAtPaneCentre() const {
    if (!unionRect) return {0, 0};
    const double k = transform.scale();
    if (!(k > 0)) return {unionRect->x + unionRect->width / 2, unionRect->y + unionRect->height / 2};
    const auto content = transform.contentRect();
    return {unionRect->x + (pane.x + pane.width / 2 - content.x) / k,
            unionRect->y + (pane.y + pane.height / 2 - content.y) / k};
}

// The zoom centre is a fraction of the union: for a union from -1000 to 3000, x = 0 gives 1000 /
// 4000 = 0.25.
OverviewPaneLayout OverviewPaneLayout::centred(WorkspacePoint p) const {
    const auto u = unionOf(displays);
    const double cx = u ? (p.x - u->x) / u->width : 0.5;
    const double cy = u ? (p.y - u->y) / u->height : 0.5;
    return make(displays, transform.fit, pane, WorkspacePaneZoom::clamped(transform.zoom.scale, cx, cy));
}

OverviewPaneLayout OverviewPaneLayout::following(WorkspacePoint p) const {
    const double k = transform.scale();
    if (!unionRect || !(k > 0)) return *this;
    const auto q = canvasPosition(p);
    // Compares the scale at which the whole union would fit with the one in use. If it fits but p
    // lies outside the pane, the work goes on, and the pan can then only bring the picture nearer
    // to the centre.
    const bool wholeFits = std::min(pane.width / unionRect->width, pane.height / unionRect->height) >= k;
    if (wholeFits && pane.contains(q)) return *this;
    double margin = 0.12 * std::min(pane.width, pane.height);
    if (!std::isfinite(margin) || margin < 0) margin = 0;
    const auto centre0 = pointAtPaneCentre();
    const auto a = canvasPosition(unionRect->origin());
    const auto b = canvasPosition({unionRect->maxX(), unionRect->maxY()});
    const double dx = axisPan(q.x, pane.x, pane.maxX(), a.x, b.x, margin);
    const double dy = axisPan(q.y, pane.y, pane.maxY(), a.y, b.y, margin);
    // Moving the picture one way moves the centre the other way, in display units: dx = -20 at k =
    // 2 shifts the centre by +10.
    const WorkspacePoint centre1{centre0.x - dx / k, centre0.y - dy / k};
    if (centre1 == centre0) return *this;
    return centred(centre1);
}

}  // namespace velkora
