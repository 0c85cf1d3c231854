/*
 * Maps points between a source picture and the tile it is drawn in. The way out is `rotatedPoint`,
 * then the scale, then the origin of `contentRect`; the way back undoes these in reverse order
 * through `unrotatedPoint`. Both ways use the same `scale` and `contentRect`, so a change to
 * either moves drawing and input together. A scale of 0 stands for nothing drawn, and the inverse
 * functions test for it before they divide. The two zoom functions return a new pane zoom and
 * leave the transform as it is.
 */
#include "workspace/layout/TileContentTransform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "workspace/layout/EdgeAutoPan.h"

namespace velkora {

// Sine and cosine of the rotation. The quarter turns are written out because std::sin and std::cos
// of a rounded multiple of pi leave tiny remainders where an exact 0 is needed.
TileContentTransform::Turn TileContentTransform::turn() const {
    switch (rotation.rawValue) {
        case 0: return {0, 1};
        case 90: return {1, 0};
        case 180: return {0, -1};
        case 270: return {-1, 0};
        default: {
            const double radians = static_cast<double>(rotation.rawValue) * std::numbers::pi / 180;
            return {std::sin(radians), std::cos(radians)};
        }
    }
}

WorkspaceSize TileContentTransform::rotatedSize() const {
    const double w = source.width, h = source.height;
    if (rotation.isQuarterTurn()) {
        if (rotation.rawValue == 90 || rotation.rawValue == 270) return {h, w};
        return {w, h};
    }
    // The box around the turned picture: 100 by 100 at 45 degrees needs about 141.4 by 141.4.
    const auto [s, c] = turn();
    return {std::abs(w * c) + std::abs(h * s), std::abs(w * s) + std::abs(h * c)};
}

double TileContentTransform::baseScale() const {
    const auto rotated = rotatedSize();
    // Written as negations so that a NaN side gives 0 too.
    if (!(rotated.width > 0) || !(rotated.height > 0) || !(tile.width > 0) || !(tile.height > 0)) return 0;
    const double sx = tile.width / rotated.width, sy = tile.height / rotated.height;
    return fit == WorkspaceFit::fill ? std::max(sx, sy) : std::min(sx, sy);
}

WorkspaceRect TileContentTransform::contentRect() const {
    const auto rotated = rotatedSize();
    const double k = scale();
    const double w = rotated.width * k, h = rotated.height * k;
    const double cx = std::clamp(zoom.centerX, 0.0, 1.0), cy = std::clamp(zoom.centerY, 0.0, 1.0);
    // For a tile at 0...100, a picture 200 wide and centerX = 0.25, x is 50 - 50 = 0: the picture
    // runs from 0 to 200 and its quarter point sits at the tile's middle, 50.
    return {tile.x + tile.width / 2 - cx * w, tile.y + tile.height / 2 - cy * h, w, h};
}

// For a 100 by 50 source at 90 degrees, (0, 0) goes to (50, 0) and (100, 0) to (50, 100), inside
// the rotated size of 50 by 100. The default case turns about the source's centre and then moves
// to the centre of the larger bounding box. Each case must stay the exact inverse of the one in
// `unrotatedPoint`.
WorkspacePoint TileContentTransform::rotatedPoint(WorkspacePoint p) const {
    const double w = source.width, h = source.height;
    switch (rotation.rawValue) {
        case 0: return p;
        case 90: return {h - p.y, p.x};
        case 180: return {w - p.x, h - p.y};
        case 270: return {p.y, w - p.x};
        default: {
            const auto rotated = rotatedSize();
            const auto [s, c] = turn();
            const double dx = p.x - w / 2, dy = p.y - h / 2;
            return {rotated.width / 2 + c * dx - s * dy, rotated.height / 2 + s * dx + c * dy};
        }
    }
}

WorkspacePoint TileContentTransform::unrotatedPoint(WorkspacePoint p) const {
    const double w = source.width, h = source.height;
    switch (rotation.rawValue) {
        case 0: return p;
        case 90: return {p.y, h - p.x};
        case 180: return {w - p.x, h - p.y};
        case 270: return {w - p.y, p.x};
        default: {
            const auto rotated = rotatedSize();
            const auto [s, c] = turn();
            const double du = p.x - rotated.width / 2, dv = p.y - rotated.height / 2;
            // The turn by the opposite angle: the signs of the `s` terms are swapped against
            // `rotatedPoint`.
            return {w / 2 + c * du + s * dv, h / 2 - s * du + c * dv};
        }
    }
}

WorkspacePoint TileContentTransform::canvasPoint(WorkspacePoint p) const {
    const auto content = contentRect();
    const double k = scale();
    const auto q = rotatedPoint(p);
    return {content.x + k * q.x, content.y + k * q.y};
}

std::optional<WorkspaceRect> TileContentTransform::visibleRect() const {
    return WorkspaceRect::intersection(contentRect(), tile);
}

// The source point under canvas point `p` at scale `k`, clamped onto the source.
std::optional<WorkspacePoint> TileContentTransform::unscaledSourcePoint(WorkspacePoint p, double k) const {
    if (!(k > 0)) return std::nullopt;
    const auto content = contentRect();
    const auto q = unrotatedPoint({(p.x - content.x) / k, (p.y - content.y) / k});
    // The inner max keeps the upper bound from dropping below 0, which std::clamp requires.
    return WorkspacePoint{std::clamp(q.x, 0.0, std::max(source.width, 0.0)),
                          std::clamp(q.y, 0.0, std::max(source.height, 0.0))};
}

std::optional<WorkspacePoint> TileContentTransform::visibleSourcePoint(WorkspacePoint p) const {
    const auto visible = visibleRect();
    if (!visible || !visible->contains(p)) return std::nullopt;
    const double k = scale();
    if (!(k > 0)) return std::nullopt;
    const auto content = contentRect();
    const auto q = unrotatedPoint({(p.x - content.x) / k, (p.y - content.y) / k});
    if (!rotation.isQuarterTurn()) {
        // The visible rectangle holds corners outside the turned picture.
        const double epsilon = std::max({1.0, source.width, source.height}) * 1e-6;
        if (q.x < -epsilon || q.y < -epsilon || q.x > source.width + epsilon || q.y > source.height + epsilon)
            return std::nullopt;
    }
    return unscaledSourcePoint(p, k);
}

std::optional<WorkspacePoint> TileContentTransform::sourcePoint(WorkspacePoint p) const {
    const auto visible = visibleRect();
    if (!visible) return std::nullopt;
    // The maximum edges do not count as inside, so the point is held just short of them; otherwise
    // the quarter-turn path would find nothing for a pointer on the right or bottom edge.
    const WorkspacePoint inside{std::min(std::max(p.x, visible->x), visible->maxX() - 1e-9),
                                std::min(std::max(p.y, visible->y), visible->maxY() - 1e-9)};
    if (rotation.isQuarterTurn()) return visibleSourcePoint(inside);
    // At other angles the pulled point may lie in an empty corner of the bounding box. Skipping
    // the corner test and clamping onto the source still gives an answer there.
    return unscaledSourcePoint(inside, scale());
}

WorkspacePoint TileContentTransform::sourceDelta(double dx, double dy) const {
    const double k = scale();
    if (!(k > 0)) return {0, 0};
    const auto [s, c] = turn();
    const double u = dx / k, v = dy / k;
    return {c * u + s * v, c * v - s * u};
}

std::optional<WorkspacePaneZoom> TileContentTransform::zoomedAbout(WorkspacePoint p, double factor) const {
    const auto content = contentRect();
    if (!(content.width > 0) || !(content.height > 0) || !std::isfinite(factor) || !(factor > 0)) return std::nullopt;
    // The 0.5 centres are placeholders; this call is made for its limit on the scale, and the real
    // centre follows below.
    const WorkspacePaneZoom next = WorkspacePaneZoom::clamped(zoom.scale * factor, 0.5, 0.5);
    // Uses the scale after clamping, not `factor`, so that the point under p also holds still when
    // the zoom reaches its limit.
    const double grown = next.scale / zoom.scale;
    // The fraction of the picture under p stays under p: the picture's size grows by `grown` about it.
    const double fx = (p.x - content.x) / content.width, fy = (p.y - content.y) / content.height;
    const double cx = tile.x + tile.width / 2, cy = tile.y + tile.height / 2;
    // With the tile and picture both at 0...100, p.x = 25 and grown = 2, fx is 0.25 and centerX =
    // 0.25 + 25 / 200 = 0.375. The picture then starts at 50 - 75 = -25, and its quarter point is
    // again at 25.
    const double centerX = fx - (p.x - cx) / (content.width * grown);
    const double centerY = fy - (p.y - cy) / (content.height * grown);
    return WorkspacePaneZoom{next.scale, std::clamp(centerX, 0.0, 1.0), std::clamp(centerY, 0.0, 1.0)};
}

std::optional<WorkspacePaneZoom> TileContentTransform::autoPannedZoom(WorkspacePoint p) const {
    const auto rotated = rotatedSize();
    const double k = scale();
    if (!(k > 0) || !(rotated.width > 0) || !(rotated.height > 0) || !(tile.width > 0) || !(tile.height > 0))
        return std::nullopt;
    const auto content = contentRect();
    const auto shift = edgeAutoPanShift(p, tile, content);
    if (!shift) return std::nullopt;
    // The present centre is read back from the drawn rectangle, so the comparison below starts
    // from what is shown and not from a stored centre outside 0...1.
    WorkspacePaneZoom now = zoom;
    if (content.width > 0 && content.height > 0)
        now = WorkspacePaneZoom::clamped(zoom.scale, (tile.x + tile.width / 2 - content.x) / content.width,
                                         (tile.y + tile.height / 2 - content.y) / content.height);
    // A positive shift moves the picture towards higher coordinates and so lowers the centre: -7
    // on a picture 200 wide raises centerX by 0.035.
    const auto next = WorkspacePaneZoom::clamped(now.scale, now.centerX - shift->x / content.width,
                                                 now.centerY - shift->y / content.height);
    if (next == now) return std::nullopt;
    return next;
}

}  // namespace velkora
