/*
 * Finds places for strips, bars and panels among obstacle rectangles, as functions that share no
 * state between calls. The panel, bar, nudge and strip-below searches first drop obstacles without
 * finite, positive size, then test trial positions with one strict overlap check. The panel search
 * only climbs, the bar and strip-below searches work downwards row by row, and the nudge tries the
 * four sides of what it overlaps. When a search finds nothing, the result may be a default
 * position that still overlaps obstacles, so getting a rectangle back does not prove that it is
 * clear.
 */
#include "workspace/layout/WorkspaceChromePlacement.h"

#include <algorithm>
#include <cmath>

#include "workspace/layout/WorkspaceFreeSpace.h"

namespace velkora {

namespace {

bool usable(const WorkspaceRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
           r.height > 0;
}

// The comparisons are strict, so rectangles that share only an edge do not meet, and one without
// area meets nothing. The searches below rely on this to put things flush against an obstacle.
bool intersects(const WorkspaceRect& a, const WorkspaceRect& b) {
    return std::max(a.x, b.x) < std::min(a.maxX(), b.maxX()) && std::max(a.y, b.y) < std::min(a.maxY(), b.maxY());
}

WorkspaceRect grown(const WorkspaceRect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

}  // namespace

WorkspaceRect freeStripAvoiding(const std::optional<WorkspaceRect>& clip, const std::vector<WorkspaceRect>& obstacles,
                                const WorkspaceRect& bounds) {
    std::optional<WorkspaceRect> kept;
    // A clip that misses the bounds is dropped entirely, so the search and the default strip both
    // use the full bounds.
    if (clip && WorkspaceRect::intersection(bounds, *clip)) kept = clip;
    const WorkspaceRect area = kept ? *WorkspaceRect::intersection(bounds, *kept) : bounds;
    if (auto strip = workspaceFreeRowAvoiding(kept, obstacles, bounds)) return *strip;
    return {area.x, area.y, area.width, std::min(area.height, 40.0)};
}

bool overlapsAny(const std::vector<WorkspaceRect>& rects, const WorkspaceRect& rect, double margin) {
    return std::any_of(rects.begin(), rects.end(), [&](const WorkspaceRect& q) {
        const double across = std::min(q.maxX(), rect.maxX()) - std::max(q.x, rect.x);
        const double down = std::min(q.maxY(), rect.maxY()) - std::max(q.y, rect.y);
        // The tests against 0 matter when the margin is negative: without them, rectangles a small
        // gap apart would count as overlapping.
        return across > 0 && down > 0 && across > margin && down > margin;
    });
}

std::vector<WorkspaceRect> freeIntervals(WorkspaceAlong along, const std::vector<WorkspaceRect>& obstacles,
                                         const WorkspaceRect& span, double minLength) {
    const bool alongX = along == WorkspaceAlong::x;
    struct Interval {
        double from, to;
    };
    // Starts with the whole span, and each obstacle then cuts the pieces left so far. For a span
    // of 0 to 100, an obstacle at 30 to 50 leaves 0 to 30 and 50 to 100; a second at 40 to 60
    // trims the latter to 60 to 100. The left part is pushed before the right, which keeps the
    // pieces in order without sorting.
    std::vector<Interval> free{{alongX ? span.x : span.y, alongX ? span.maxX() : span.maxY()}};
    std::vector<Interval> next;
    for (const WorkspaceRect& o : obstacles) {
        if (!intersects(o, span)) continue;
        const double a = alongX ? o.x : o.y, b = alongX ? o.maxX() : o.maxY();
        next.clear();
        for (const Interval& i : free) {
            if (b <= i.from || i.to <= a) {
                next.push_back(i);
                continue;
            }
            if (i.from < std::min(a, i.to)) next.push_back({i.from, std::min(a, i.to)});
            if (std::max(i.from, b) < i.to) next.push_back({std::max(i.from, b), i.to});
        }
        free.swap(next);
    }
    std::vector<WorkspaceRect> stretches;
    for (const Interval& i : free) {
        // Length is checked only after every cut, since a later obstacle can still shorten a
        // piece.
        if (i.to - i.from < minLength) continue;
        stretches.push_back(alongX ? WorkspaceRect{i.from, span.y, i.to - i.from, span.height}
                                   : WorkspaceRect{span.x, i.from, span.width, i.to - i.from});
    }
    return stretches;
}

WorkspaceRect placePanelAvoiding(const std::optional<WorkspaceRect>& clip, const std::vector<WorkspaceRect>& obstacles,
                                 double width, double height, double centreY, const WorkspaceRect& bounds) {
    WorkspaceRect area = bounds;
    if (clip)
        if (auto both = WorkspaceRect::intersection(bounds, *clip); both && usable(*both)) area = *both;
    const double w = std::min(width, area.width);
    const double x = std::min(std::max(area.x + area.width / 2 - w / 2, area.x), area.maxX() - w);
    double y = std::min(centreY - height / 2, area.maxY() - 8 - height);
    std::vector<WorkspaceRect> solid;
    for (const WorkspaceRect& o : obstacles)
        if (usable(o)) solid.push_back(o);
    // A lift puts the panel's bottom above the chosen top, so that obstacle cannot be in reach
    // again. One round per obstacle, plus one, is therefore enough.
    for (size_t round = 0; round <= solid.size(); ++round) {
        // The reach is 7.5 while a lift leaves 8, so rounding cannot make a panel just lifted
        // count as too close. With height 100 and an obstacle top at 500, y becomes 392 and the
        // reach ends at 499.5.
        const WorkspaceRect reach = grown({x, y, w, height}, 7.5);
        // The highest top among the obstacles within reach whose lift keeps 8 points below the area's top.
        std::optional<double> highest;
        for (const WorkspaceRect& o : solid)
            if (intersects(reach, o) && o.y - 8 - height >= area.y + 8) highest = std::min(highest.value_or(o.y), o.y);
        if (!highest) break;
        const double lifted = *highest - 8 - height;
        if (y <= lifted) break;
        y = lifted;
    }
    return {x, y, w, height};
}

std::optional<WorkspaceRect> freeStripBelow(const std::optional<WorkspaceRect>& clip, const std::vector<WorkspaceRect>& obstacles,
                                            const WorkspaceRect& bounds, const WorkspaceRect& anchor, double minWidth,
                                            double rowHeight) {
    WorkspaceRect area = bounds;
    if (clip)
        if (auto both = WorkspaceRect::intersection(bounds, *clip)) area = *both;
    std::vector<WorkspaceRect> solid;
    // Growing the obstacles by 8 builds the clearance in, so the scan below can use plain overlap
    // tests and edges.
    for (const WorkspaceRect& o : obstacles)
        if (usable(o)) solid.push_back(grown(o, 8));
    double y = std::max(area.y, anchor.y + 31);
    std::vector<WorkspaceRect> row;
    for (size_t rows = 0; rows <= solid.size() && y + rowHeight <= area.maxY(); ++rows) {
        const WorkspaceRect band{area.x, y, area.width, rowHeight};
        row.clear();
        for (const WorkspaceRect& o : solid)
            if (intersects(o, band)) row.push_back(o);
        std::stable_sort(row.begin(), row.end(), [](const WorkspaceRect& a, const WorkspaceRect& b) { return a.x < b.x; });
        // The cursor is the right end of what is covered so far. In an area from 0 to 300 with
        // grown obstacles at 50 to 100 and 80 to 180 and a minimum of 100, the gaps before them
        // fail, the cursor reaches 180, and the last 120 points are returned.
        double cursor = area.x;
        for (const WorkspaceRect& o : row) {
            const double gapEnd = std::min(o.x, area.maxX());
            if (gapEnd - cursor >= minWidth) return WorkspaceRect{cursor, y, gapEnd - cursor, 40};
            // The maximum keeps a short obstacle lying inside a wider one from pulling the cursor
            // back.
            cursor = std::max(cursor, o.maxX());
        }
        if (area.maxX() - cursor >= minWidth) return WorkspaceRect{cursor, y, area.maxX() - cursor, 40};
        // No gap: the next row starts at the nearest bottom edge below this one's top.
        std::optional<double> next;
        // Until one of these obstacles ends, a lower row meets them all and can have no wider gap,
        // so the rows between are skipped. An empty row leaves no next one: the area itself is
        // then too narrow.
        for (const WorkspaceRect& o : row)
            if (o.maxY() > y) next = std::min(next.value_or(o.maxY()), o.maxY());
        if (!next) break;
        y = *next;
    }
    // This last resort checks only height and width, not the obstacles.
    if (anchor.y + 31 + rowHeight <= area.maxY() && anchor.width >= minWidth) return WorkspaceRect{anchor.x, anchor.y + 31, anchor.width, 40};
    return std::nullopt;
}

WorkspaceRect placeBarAvoiding(const std::vector<WorkspaceRect>& obstacles, double width, double height,
                               const WorkspaceRect& bounds, double top) {
    const double w = std::min(width, bounds.width);
    const double centred = bounds.x + bounds.width / 2 - w / 2;
    const WorkspaceRect fallback{centred, top, w, height};
    if (top + height > bounds.maxY() - 8) return fallback;
    std::vector<WorkspaceRect> solid;
    for (const WorkspaceRect& o : obstacles)
        if (usable(o)) solid.push_back(o);
    // The centred place must stay allowed even when the bar nearly fills the bounds. With bounds
    // from 0 to 400 and a bar of 390, the centre is 5 and the range 4.5 to 5.5; the half points
    // absorb rounding.
    const double lowest = std::min(bounds.x + 8, centred) - 0.5, highest = std::max(bounds.maxX() - 8 - w, centred) + 0.5;
    std::vector<WorkspaceRect> row;
    double y = top;
    for (size_t rows = 0; rows <= solid.size(); ++rows) {
        row.clear();
        for (const WorkspaceRect& o : solid)
            if (o.y - 8 < y + height && o.maxY() + 8 > y) row.push_back(o);
        // The clear place nearest the centre is either the centre itself or flush beside an
        // obstacle, so no other positions need trying.
        std::vector<double> candidates{centred};
        for (const WorkspaceRect& o : row) {
            candidates.push_back(o.maxX() + 8);
            candidates.push_back(o.x - 8 - w);
        }
        std::optional<double> best;
        for (const double x : candidates) {
            if (x < lowest || x > highest) continue;
            const WorkspaceRect reach = grown({x, y, w, height}, 7.5);
            if (std::any_of(row.begin(), row.end(), [&](const WorkspaceRect& o) { return intersects(reach, o); })) continue;
            // On a tie the earlier candidate stays, so the place right of an obstacle beats the
            // one left of it.
            if (!best || std::abs(x - centred) < std::abs(*best - centred)) best = x;
        }
        if (best) return {*best, y, w, height};
        double next = y;
        // Goes below every obstacle of the row at once: bottoms at 50 and 120 give 128.
        for (const WorkspaceRect& o : row) next = std::max(next, o.maxY() + 8);
        if (!(next > y) || next + height > bounds.maxY() - 8) break;
        y = next;
    }
    return fallback;
}

WorkspaceRect nudgePanelAvoiding(const WorkspaceRect& panel, const std::vector<WorkspaceRect>& obstacles,
                                 const std::vector<WorkspaceRect>& further, const WorkspaceRect& bounds) {
    std::vector<WorkspaceRect> solid;
    for (const WorkspaceRect& o : obstacles)
        if (usable(o)) solid.push_back(o);
    auto meetsAny = [](const std::vector<WorkspaceRect>& rects, const WorkspaceRect& r) {
        return std::any_of(rects.begin(), rects.end(), [&](const WorkspaceRect& o) { return intersects(o, r); });
    };
    // Written as negated comparisons so that a NaN size also returns the panel as it came.
    if (!(panel.width > 0) || !(panel.height > 0) || !meetsAny(solid, panel)) return panel;
    auto inside = [&bounds](const WorkspaceRect& r) {
        return r.x >= bounds.x && r.y >= bounds.y && r.maxX() <= bounds.maxX() && r.maxY() <= bounds.maxY();
    };
    std::optional<WorkspaceRect> best;
    double bestMove = 0;
    for (const WorkspaceRect& o : solid) {
        if (!intersects(o, panel)) continue;
        const WorkspaceRect places[] = {{o.x - panel.width, panel.y, panel.width, panel.height},
                                        {o.maxX(), panel.y, panel.width, panel.height},
                                        {panel.x, o.y - panel.height, panel.width, panel.height},
                                        {panel.x, o.maxY(), panel.width, panel.height}};
        for (const WorkspaceRect& place : places) {
            // The further rectangles only rule places out; overlapping one of them never starts a
            // move.
            if (!inside(place) || meetsAny(solid, place) || meetsAny(further, place)) continue;
            // Each place changes one coordinate, so the sum is the distance moved. For a panel at
            // 100 to 200 and an obstacle at 180 to 300, left costs 20 and right 200.
            const double move = std::abs(place.x - panel.x) + std::abs(place.y - panel.y);
            if (!best || move < bestMove) {
                best = place;
                bestMove = move;
            }
        }
    }
    return best.value_or(panel);
}

}  // namespace velkora
