#include "workspace/engine/windows/WindowFrameGeometry.h"

#include <algorithm>
#include <cmath>

#include "workspace/engine/windows/HostWindowLookup.h"

namespace velkora {
namespace {

double area(const WorkspaceRect& rect) { return rect.width * rect.height; }

double overlap(const WorkspaceRect& a, const WorkspaceRect& b) {
    const auto both = WorkspaceRect::intersection(a, b);
    return both ? area(*both) : 0;
}

// The largest size at or below `wanted` that a program stepping from `base` by `step` takes.
double stepDown(double wanted, int base, int step) {
    if (step <= 0) return wanted;
    const double steps = std::floor((wanted - base) / step);
    return steps < 0 ? wanted : base + steps * step;
}

}  // namespace

WorkspaceRect workspaceRectOf(const PixelRect& rect) {
    return {double(rect.x), double(rect.y), double(rect.width), double(rect.height)};
}

std::optional<FrameScreen> bestScreen(const WorkspaceRect& rect, const std::vector<FrameScreen>& screens) {
    std::optional<FrameScreen> best;
    double bestArea = 0;
    for (const auto& screen : screens) {
        const double shared = overlap(rect, workspaceRectOf(screen.bounds));
        if (shared > bestArea) {
            best = screen;
            bestArea = shared;
        }
    }
    return best;
}

double screenCoverage(const WorkspaceRect& rect, const std::vector<WorkspaceRect>& rects) {
    if (!(rect.width > 0 && rect.height > 0)) return 0;
    double covered = 0;
    for (const auto& other : rects) covered += overlap(rect, other);
    return std::min(covered / area(rect), 1.0);
}

std::optional<WorkspaceRect> fillTarget(const FrameScreen& screen, const WindowSizing& sizing) {
    const auto usable = workspaceRectOf(screen.usable);
    if (usable.width < kSmallestFillWidth || usable.height < kSmallestFillHeight) return std::nullopt;
    const double x = std::ceil(usable.x + sizing.left), y = std::ceil(usable.y + sizing.top);
    const double maxX = std::floor(usable.maxX() - sizing.right), maxY = std::floor(usable.maxY() - sizing.bottom);
    double width = stepDown(maxX - x, sizing.baseWidth, sizing.widthStep);
    double height = stepDown(maxY - y, sizing.baseHeight, sizing.heightStep);
    if (sizing.maxWidth > 0) width = std::min(width, double(sizing.maxWidth));
    if (sizing.maxHeight > 0) height = std::min(height, double(sizing.maxHeight));
    if (width <= 0 || height <= 0) return std::nullopt;
    return WorkspaceRect{x, y, width, height};
}

WindowFrameResult classifyFrameChange(const std::optional<WorkspaceRect>& reached, const WorkspaceRect& before,
                                      const WorkspaceRect& target) {
    if (!reached) return WindowFrameResult::failed;
    if (framesMatch(*reached, target)) return WindowFrameResult::filled;
    if (framesMatch(*reached, before)) return WindowFrameResult::notResizable;
    if (std::abs(reached->x - target.x) <= 2 && std::abs(reached->y - target.y) <= 2) return WindowFrameResult::limited;
    const auto both = WorkspaceRect::intersection(*reached, target);
    if (!both) return WindowFrameResult::failed;
    return area(*both) >= area(*reached) / 2 ? WindowFrameResult::limited : WindowFrameResult::failed;
}

}  // namespace velkora
