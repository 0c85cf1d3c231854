/*
 * Works out where things land on the canvas, without drawing or keeping state: tile fractions
 * become pixel rectangles, and crops become affine maps from buffer pixels to canvas pixels.
 * compositePlanOf joins these into one plan per item, settling its kind first and filling in what
 * that kind needs. The compositors draw from the plan and compare it with an earlier one to find
 * what changed.
 */
#include "workspace/engine/compose/WorkspaceCanvasCompositor.h"

#include "workspace/engine/compose/CanvasPainter.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

int roundedEdge(double value) {
    const double r = std::round(value);  // halves away from zero
    // Limited before the cast, since converting a double outside int's range is undefined.
    return r >= 2e9 ? 2'000'000'000 : r <= -2e9 ? -2'000'000'000 : int(r);
}

}  // namespace

// Edges are rounded, not sizes, so tiles that share an edge meet without a gap: x 10.4 with width
// 5.2 gives edges 10 and 16, so width 6.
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
    // Three points fix an affine map: where (0, 0) lands, then the steps for one pixel right and
    // one down. Unrotated, a 200-pixel crop over 100 source units at k = 2 steps 1 canvas pixel.
    const WorkspacePoint p0 = canvasOf(0, 0), px = canvasOf(1, 0), py = canvasOf(0, 1);
    return PaintAffine{p0.x, p0.y, px.x - p0.x, px.y - p0.y, py.x - p0.x, py.y - p0.y};
}

// `crop` needs non-zero sides. With rect.x 100, width 400 and crop.x 50, width 800, the scale is
// 0.5 and the origin 75, so buffer pixel 50 lands on 100.
PaintAffine compositePartMap(const CompositePart& part, const WorkspaceRect& crop) {
    return PaintAffine{part.rect.x - crop.x * part.rect.width / crop.width,
                       part.rect.y - crop.y * part.rect.height / crop.height,
                       part.rect.width / crop.width, 0, 0, part.rect.height / crop.height};
}

CompositePlan compositePlanOf(const CompositeItem& item, double W, double H) {
    CompositePlan plan;
    plan.tile = compositePixelRect(WorkspaceRect{item.rect.x * W, item.rect.y * H, item.rect.width * W, item.rect.height * H});
    plan.dimmed = item.dimmed;
    if (plan.tile.isEmpty()) return plan;
    // Parts win even when a frame is present; each part's map is worked out when it is drawn.
    if (item.parts) {
        plan.kind = CompositePlan::Kind::parts;
        return plan;
    }
    if (!item.frame || !item.transform) {
        plan.kind = CompositePlan::Kind::placeholder;
        plan.dimmed = false;  // a placeholder is not darkened
        return plan;
    }
    plan.kind = CompositePlan::Kind::picture;
    plan.version = item.version;
    plan.serverPicture = item.serverPicture;
    plan.crop = item.content.value_or(WorkspaceRect{0, 0, double(item.frame->width), double(item.frame->height)});
    // An empty crop would divide by zero in the map; the tile then counts as not covered and keeps
    // its background.
    if (plan.crop.width > 0 && plan.crop.height > 0) {
        plan.map = compositeSourceMap(*item.transform, plan.crop,
                                      WorkspaceRect{0, 0, item.transform->source.width, item.transform->source.height});
        // A picture the server holds has a size and no pixels of ours; any other needs its pixels.
        plan.covering = (item.serverPicture || !item.frame->isEmpty()) &&
                        pictureCovers(plan.tile, item.frame->width, item.frame->height, plan.crop.x, plan.crop.y,
                                      plan.crop.width, plan.crop.height, plan.map);
    }
    if (item.overlay) {
        const auto& overlay = *item.overlay;
        plan.overlayCrop =
            overlay.content.value_or(WorkspaceRect{0, 0, double(overlay.frame.width), double(overlay.frame.height)});
        plan.overlay = plan.overlayCrop.width > 0 && plan.overlayCrop.height > 0;
        // The window's own transform is used with the dialog's rectangle as source, so the dialog
        // turns and scales with its window.
        if (plan.overlay) plan.overlayMap = compositeSourceMap(*item.transform, plan.overlayCrop, overlay.rect);
        plan.overlayVersion = overlay.version;
        plan.overlayServerPicture = overlay.serverPicture;
    }
    return plan;
}

}  // namespace velkora
