/*
 * Works out where floating tiles sit. Frames come and go in unit coordinates, but limits and
 * cascade steps are in screen points, so the code multiplies by W and H to measure and divides by
 * them to return. Both defaultFrame and refittedToScreen end in fittedToScreen, which has the last
 * word on minimum size and top margin, and defaultFrameAvoiding tries defaultFrame at rising
 * indexes. The free functions at the end scan a float list in its own order.
 */
#include "workspace/layout/WorkspaceFloat.h"

#include <algorithm>
#include <cmath>

namespace velkora {
namespace {

// NaN passes through std::clamp unchanged because its comparisons are false, so it has to be
// replaced before any limit is applied.
double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

// Orientation does not matter: 600 x 800 and 800 x 600 are both large, while 1000 x 500 fails on
// its shorter side.
bool isLarge(double W, double H) { return std::min(W, H) >= 600 && std::max(W, H) >= 800; }

// Guards the divisions by W and H; a NaN side also counts as no area.
bool hasArea(double W, double H) { return W > 0 && H > 0; }

}  // namespace

WorkspaceFloat WorkspaceFloat::clamped() const {
    WorkspaceFloat result = *this;
    auto& f = result.frame;
    // Sizes come first because the origin limits below use them. With the width at most 1, the
    // limit 1 - width cannot fall below 0, which std::clamp needs. For example, x 0.9 with width
    // 0.4 becomes 0.6.
    f.width = std::clamp(finiteOr(f.width, 0.4), 0.02, 1.0);
    f.height = std::clamp(finiteOr(f.height, 0.4), 0.02, 1.0);
    f.x = std::clamp(finiteOr(f.x, 0), 0.0, 1 - f.width);
    f.y = std::clamp(finiteOr(f.y, 0), 0.0, 1 - f.height);
    if (result.tuck) result.tuck->offset = std::clamp(finiteOr(result.tuck->offset, 0.5), 0.0, 1.0);
    return result;
}

WorkspaceRect WorkspaceFloat::fittedToScreen(double x, double y, double width, double height, double W, double H) {
    if (!hasArea(W, H)) return WorkspaceFloat{{}, {x, y, width, height}, std::nullopt}.clamped().frame;
    const bool large = isLarge(W, H);
    const double minimumWidth = large ? 160 : 120;
    const double minimumHeight = large ? 100 : 80;
    // The top margin as a share of the height: 0.03 at H 1000, but 0.5 rather than 0.75 at H 40.
    const double top = std::min(30 / H, 0.5);
    const double mw = std::min(1.0, std::min(W, minimumWidth) / W);
    // On a low screen the minimum height shrinks to what the margin leaves. At H 100 the margin is
    // 0.3 and the minimum 0.7, not 80 points, so the float fills the rest exactly.
    const double mh = std::min(1 - top, std::min(std::max(1.0, H - 30), minimumHeight) / H);
    const double w = std::min(1.0, std::max(finiteOr(width, 0.4), mw));
    const double h = std::min(1 - top, std::max(finiteOr(height, 0.4), mh));
    const double left = std::min(1 - w, std::max(finiteOr(x, 0), 0.0));
    // The height was capped at 1 - top, so the lowest allowed origin is still at or below the
    // margin and both limits can hold together.
    const double upper = std::min(1 - h, std::max(finiteOr(y, top), top));
    return {left, upper, w, h};
}

std::vector<WorkspaceFloat> WorkspaceFloat::fittingAll(const std::vector<WorkspaceFloat>& floats, bool mayStayFree,
                                                       double W, double H) {
    std::vector<WorkspaceFloat> result = floats;
    for (auto& f : result) f.frame = fittedToScreen(f.frame.x, f.frame.y, f.frame.width, f.frame.height, W, H);
    if (mayStayFree) return result;
    for (auto& f : result) {
        if (f.tuck) continue;
        // Counted afresh for each float, so those tucked earlier in this loop are included. Three
        // free floats and none on the right get 0.3, 0.42 and 0.54; with five already there, 0.9
        // is cut to 0.85.
        const auto onRight = std::count_if(result.begin(), result.end(), [](const WorkspaceFloat& other) {
            return other.tuck && other.tuck->edge == WorkspaceEdge::right;
        });
        f.tuck = WorkspaceFloatTuck{WorkspaceEdge::right, std::min(0.85, 0.3 + 0.12 * static_cast<double>(onRight))};
    }
    return result;
}

WorkspaceRect WorkspaceFloat::defaultFrame(std::optional<double> aspect, int64_t index,
                                           std::optional<WorkspacePoint> centre, double W, double H) {
    if (!hasArea(W, H)) return {0.3, 0.3, 0.4, 0.4};
    const double a = aspect && std::isfinite(*aspect) && *aspect > 0 ? *aspect : 1.5;
    const bool large = isLarge(W, H);
    const bool portrait = H > W;
    const double limitWidth = large ? 0.42 * W : portrait ? 0.62 * W : 0.38 * W;
    const double limitHeight = large ? 0.62 * H : portrait ? 0.32 * H : 0.6 * H;
    // The largest box of the aspect inside both limits. On a 1000 x 800 screen these are 420 x
    // 496: aspect 1.5 gives 420 x 280, bound by the width, and aspect 0.5 gives 248 x 496, bound
    // by the height.
    const double bh = std::min(limitHeight, limitWidth / a);
    const double bw = limitHeight < limitWidth / a ? a * limitHeight : limitWidth;
    double startX, startY, stepX, stepY, roomX, roomY;
    if (large) {
        // Large screens cascade right and down from a horizontally centred start. The room is how
        // far the origin can travel before the box leaves the screen.
        startX = (W - bw) / 2, startY = 0.18 * H, stepX = 24, stepY = 24;
        roomX = W - bw - startX, roomY = H - bh - startY;
    } else if (portrait) {
        // Small portrait screens start near the bottom and climb, with the room ending at the 30
        // point top margin.
        startX = (W - bw) / 2, startY = H - bh - 24, stepX = 24, stepY = -24;
        roomX = W - bw - startX, roomY = startY - 30;
    } else {
        startX = W - bw - 24, startY = H - bh - 24, stepX = -24, stepY = -24;
        roomX = startX, roomY = startY - 30;
    }
    double x, y;
    if (centre) {
        // The index plays no part here. A box that would stick out near an edge is pushed back by
        // the final fitting.
        x = centre->x * W - bw / 2;
        y = centre->y * H - bh / 2;
    } else {
        // A negative index would give a negative remainder and step backwards out of the cascade.
        const int64_t i = std::max<int64_t>(index, 0);
        // Counts the start itself plus the whole steps that fit, so the divisor is at least 1. A
        // room of 290 points gives 13 columns, and index 13 is back at the first column while the
        // row goes on by its own count.
        const auto across = std::max<int64_t>(1, static_cast<int64_t>(std::floor(std::max(roomX, 0.0) / 24)) + 1);
        const auto down = std::max<int64_t>(1, static_cast<int64_t>(std::floor(std::max(roomY, 0.0) / 24)) + 1);
        x = startX + stepX * static_cast<double>(i % across);
        y = startY + stepY * static_cast<double>(i % down);
    }
    return fittedToScreen(x / W, y / H, bw / W, bh / H, W, H);
}

WorkspaceRect WorkspaceFloat::defaultFrameAvoiding(std::optional<double> aspect, const std::vector<WorkspaceRect>& frames,
                                                   double W, double H) {
    // Without an area every index gives the same frame, so a search would be pointless.
    if (!hasArea(W, H)) return defaultFrame(aspect, 0, std::nullopt, W, H);
    for (int64_t i = 0; i < 18; ++i) {
        const WorkspaceRect candidate = defaultFrame(aspect, i, std::nullopt, W, H);
        const bool collides = std::any_of(frames.begin(), frames.end(), [&](const WorkspaceRect& f) {
            // Distances are compared in points on both axes, so frames in one column but 24 points
            // apart vertically do not collide.
            return std::abs((f.x - candidate.x) * W) < 12 && std::abs((f.y - candidate.y) * H) < 12;
        });
        if (!collides) return candidate;
    }
    return defaultFrame(aspect, static_cast<int64_t>(frames.size()), std::nullopt, W, H);
}

WorkspaceRect WorkspaceFloat::refittedToScreen(const WorkspaceRect& frame, double W0, double H0, double W1, double H1) {
    if (!hasArea(W0, H0) || !hasArea(W1, H1)) return frame;
    const double pw = frame.width * W0;
    const double ph = frame.height * H0;
    // Treating sizes below 1 point as 1 avoids dividing by zero. A 500 x 400 point float going to
    // a 400 x 830 screen gets the factor 0.8 and becomes 400 x 320.
    const double scale = std::min({1.0, W1 / std::max(pw, 1.0), std::max(H1 - 30, 1.0) / std::max(ph, 1.0)});
    // The centre keeps its unit position, not its distance in points from an edge. The fitting
    // below may still move it to respect the minimum size or the margin.
    const double cx = (frame.x + frame.width / 2) * W1;
    const double cy = (frame.y + frame.height / 2) * H1;
    return fittedToScreen((cx - pw * scale / 2) / W1, (cy - ph * scale / 2) / H1, pw * scale / W1, ph * scale / H1, W1, H1);
}

bool isFloatingTile(const std::string& tile, const std::vector<WorkspaceFloat>& floats) {
    return floatForTile(tile, floats).has_value();
}

std::optional<WorkspaceFloat> floatForTile(const std::string& tile, const std::vector<WorkspaceFloat>& floats) {
    for (const auto& f : floats)
        if (f.tile == tile) return f;
    return std::nullopt;
}

std::vector<std::string> floatTileIDs(const std::vector<WorkspaceFloat>& floats) {
    std::vector<std::string> ids;
    for (const auto& f : floats) ids.push_back(f.tile);
    return ids;
}

std::vector<std::string> untuckedFloatTileIDs(const std::vector<WorkspaceFloat>& floats) {
    std::vector<std::string> ids;
    for (const auto& f : floats)
        if (!f.tuck) ids.push_back(f.tile);
    return ids;
}

}  // namespace velkora
