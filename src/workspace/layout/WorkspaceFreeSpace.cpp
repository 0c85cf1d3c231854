/*
 * Searches an area from the top for a free strip by cutting the obstacles of each row out of its
 * width. workspaceFreeRowAvoiding picks the obstacles that cross a row, hands them to
 * workspaceFreeSegments and takes the leftmost piece that is wide enough, otherwise it moves the
 * row down past an obstacle.
 */
#include "workspace/layout/WorkspaceFreeSpace.h"

#include <algorithm>
#include <cmath>

namespace velkora {

namespace {

// Absorbs rounding, so a piece computed a hair under the wanted width still counts.
constexpr double kSlack = 1e-9;

bool finiteWithArea(const WorkspaceRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
           r.height > 0;
}

bool overlaps(const WorkspaceRect& a, const WorkspaceRect& b) {
    // Strict comparisons: rectangles that only touch do not overlap, so a row may start exactly at
    // an obstacle's bottom edge.
    return std::max(a.x, b.x) < std::min(a.maxX(), b.maxX()) && std::max(a.y, b.y) < std::min(a.maxY(), b.maxY());
}

}  // namespace

std::vector<WorkspaceRect> workspaceFreeSegments(const std::vector<WorkspaceRect>& rowObstacles, double x0, double y,
                                                 double width, double height) {
    struct Interval {
        double from, to;
    };
    std::vector<Interval> free{{x0, x0 + width}}, next;
    // Each obstacle cuts the pieces left by the ones before it. A row from 0 to 100 with an
    // obstacle from 30 to 50 leaves 0 to 30 and 50 to 100.
    for (const WorkspaceRect& o : rowObstacles) {
        const double left = o.x, right = o.maxX();
        next.clear();
        for (const Interval& i : free) {
            if (!(i.to > left && i.from < right)) {
                next.push_back(i);
                continue;
            }
            if (i.from < left) next.push_back({i.from, left});
            if (i.to > std::max(i.from, right)) next.push_back({std::max(i.from, right), i.to});
        }
        free.swap(next);
    }
    std::sort(free.begin(), free.end(), [](const Interval& a, const Interval& b) { return a.from < b.from; });
    std::vector<WorkspaceRect> segments;
    segments.reserve(free.size());
    for (const Interval& i : free) segments.push_back({i.from, y, i.to - i.from, height});
    return segments;
}

std::optional<WorkspaceRect> workspaceFreeRowAvoiding(const std::optional<WorkspaceRect>& clip,
                                                      const std::vector<WorkspaceRect>& obstacles,
                                                      const WorkspaceRect& bounds) {
    if (!finiteWithArea(bounds)) return std::nullopt;
    WorkspaceRect area = bounds;
    // A clip that misses the bounds is ignored rather than leaving nothing to search.
    if (clip)
        if (auto both = WorkspaceRect::intersection(bounds, *clip)) area = *both;
    std::vector<WorkspaceRect> grown;
    for (const WorkspaceRect& o : obstacles)
        if (finiteWithArea(o)) grown.push_back({o.x - 8, o.y - 8, o.width + 16, o.height + 16});
    const double rowHeight = std::min(40.0, area.height);
    std::vector<WorkspaceRect> crossing;
    // The whole area is scanned for the wide strip first, so a wide one further down wins over a
    // narrow one near the top.
    for (const double wanted : {std::min(area.width, 160.0), std::min(area.width, 60.0)}) {
        double top = area.y;
        // Each move down clears at least one obstacle for good, so this many rows is enough.
        for (size_t row = 0; row <= grown.size(); ++row) {
            const WorkspaceRect band{area.x, top, area.width, rowHeight};
            crossing.clear();
            for (const WorkspaceRect& o : grown)
                if (overlaps(o, band)) crossing.push_back(o);
            for (const WorkspaceRect& segment : workspaceFreeSegments(crossing, area.x, top, area.width, rowHeight))
                if (segment.width >= wanted - kSlack) return segment;
            // The next row starts at the nearest bottom edge below this row's top.
            std::optional<double> next;
            for (const WorkspaceRect& o : crossing)
                if (o.maxY() > top) next = std::min(next.value_or(o.maxY()), o.maxY());
            // A row that would reach past the area's bottom ends this pass.
            if (!next || *next + rowHeight > area.maxY() + kSlack) break;
            top = *next;
        }
    }
    return std::nullopt;
}

}  // namespace velkora
