/*
 * Turns workspace geometry into what a painter takes: whole-pixel rectangles, and affine maps from
 * the pixels of a picture buffer onto the canvas. Both maps start from buffer coordinates, not
 * crop-relative ones, so the crop's origin is folded into their translation. They divide by the
 * crop's width and height, which must not be zero.
 */
#include "workspace/engine/WorkspaceCanvasCompositor.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

int roundedEdge(double value) {
    const double r = std::round(value);  // halves away from zero
    return r >= 2e9 ? 2'000'000'000 : r <= -2e9 ? -2'000'000'000 : int(r);
}

}  // namespace

// Edges are rounded, not sizes, so that rectangles sharing an edge leave no gap: x 0.4 and width
// 10.2 give edges 0 and 11, hence width 11, not 10.
PaintRect compositePixelRect(const WorkspaceRect& r) {
    const int x0 = roundedEdge(r.x), y0 = roundedEdge(r.y);
    const int x1 = roundedEdge(r.maxX()), y1 = roundedEdge(r.maxY());
    return PaintRect{x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

PaintAffine compositeSourceMap(const TileContentTransform& transform, const WorkspaceRect& crop, const WorkspaceRect& s) {
    const WorkspaceRect content = transform.contentRect();
    const double k = transform.baseScale() * transform.zoom.scale;
    auto canvasOf = [&](double bx, double by) {
        const WorkspacePoint sourcePoint{s.x + (bx - crop.x) / crop.width * s.width,
                                         s.y + (by - crop.y) / crop.height * s.height};
        const WorkspacePoint turned = transform.rotatedPoint(sourcePoint);
        return WorkspacePoint{content.x + k * turned.x, content.y + k * turned.y};
    };
    const WorkspacePoint p0 = canvasOf(0, 0), px = canvasOf(1, 0), py = canvasOf(0, 1);
    return PaintAffine{p0.x, p0.y, px.x - p0.x, px.y - p0.y, py.x - p0.x, py.y - p0.y};
}

PaintAffine compositePartMap(const CompositePart& part, const WorkspaceRect& crop) {
    return PaintAffine{part.rect.x - crop.x * part.rect.width / crop.width,
                       part.rect.y - crop.y * part.rect.height / crop.height,
                       part.rect.width / crop.width, 0, 0, part.rect.height / crop.height};
}

}  // namespace velkora
