/*
 * Checks the placement of bars, panels and strips so that they keep clear of obstacle rectangles.
 * The shared base is the search for free intervals along one axis; the placers differ in where
 * they look next when the wanted spot is taken: upwards, sideways, a row further down, or to
 * whichever side needs the smallest move. When nothing is clear, most rows expect a fallback
 * position that still overlaps, so a returned rectangle is no proof of free space.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "workspace/layout/WorkspaceChromePlacement.h"

namespace velkora {
namespace {

using Rects = std::vector<WorkspaceRect>;

// Obstacles may come unsorted and overlapping: 200 to 240, 90 to 110 and 100 to 220 merge into one
// block from 90 to 240. An obstacle that covers just part of the span's thickness still blocks its
// full thickness, as the 2 wide one in the 14 wide column does. Pieces run right up to the
// obstacle, with no gap added, and those shorter than the minimum are dropped.
TEST(WorkspaceChromePlacement, FreeIntervals) {
    const WorkspaceRect row{0, 10, 300, 20};
    const WorkspaceRect column{50, 0, 14, 400};
    struct Case {
        const char* name;
        WorkspaceAlong along;
        Rects obstacles;
        WorkspaceRect span;
        double minLength;
        Rects expected;
    } cases[] = {
        {"one obstacle in the middle", WorkspaceAlong::x, {{100, 0, 50, 100}}, row, 60, {{0, 10, 100, 20}, {150, 10, 150, 20}}},
        {"a longer minimum drops the short side", WorkspaceAlong::x, {{100, 0, 50, 100}}, row, 120, {{150, 10, 150, 20}}},
        {"nothing meets the span", WorkspaceAlong::x, {{100, 40, 50, 100}}, row, 0, {row}},
        {"an obstacle only touching the span", WorkspaceAlong::x, {{100, 30, 50, 10}}, row, 0, {row}},
        {"overlapping obstacles out of order", WorkspaceAlong::x, {{200, 0, 40, 40}, {90, 0, 20, 40}, {100, 0, 120, 40}}, row, 24,
         {{0, 10, 90, 20}, {240, 10, 60, 20}}},
        {"the whole span covered", WorkspaceAlong::x, {{-10, 0, 400, 40}}, row, 0, {}},
        {"along y, cut at both ends", WorkspaceAlong::y, {{0, 0, 100, 30}, {40, 380, 30, 40}, {55, 200, 2, 10}}, column, 24,
         {{50, 30, 14, 170}, {50, 210, 14, 170}}},
        {"an obstacle without area counts for nothing", WorkspaceAlong::y, {{50, 100, 0, 50}}, column, 0, {column}},
        {"an obstacle that is not finite counts for nothing", WorkspaceAlong::y,
         {{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 0, 0}}, column, 0, {column}},
    };
    for (const auto& c : cases) EXPECT_EQ(freeIntervals(c.along, c.obstacles, c.span, c.minLength), c.expected) << c.name;
}

// The top starts at centreY - height / 2, here 600 - 18 = 582, held so that 8 points stay free at
// the bottom. Each obstacle in the way lifts the panel to its top - 8 - 36. In the stacked row,
// 590 gives 546, which is 6 below the second obstacle's bottom at 540, so that one lifts it again
// to 500 - 44 = 456. If the lifting leaves the area, the panel returns to its first position,
// overlap included.
TEST(WorkspaceChromePlacement, PlacePanelAvoiding) {
    const WorkspaceRect bounds{0, 0, 1000, 700};
    struct Case {
        const char* name;
        std::optional<WorkspaceRect> clip;
        Rects obstacles;
        // The touching distance of 7.5 is below the gap of 8 that a lift leaves, so a panel just
        // lifted does not count as touching the same obstacle again.
        double width, height, centreY;
        WorkspaceRect expected;
    } cases[] = {
        {"no obstacles: centred on the wanted line", std::nullopt, {}, 260, 36, 600, {370, 582, 260, 36}},
        {"sticking out below: 8 points above the bottom", std::nullopt, {}, 260, 36, 690, {370, 656, 260, 36}},
        {"wider than the area: cut to it", std::nullopt, {}, 1200, 36, 600, {0, 582, 1000, 36}},
        {"a clip narrows the area", WorkspaceRect{500, 0, 400, 650}, {}, 260, 36, 690, {570, 606, 260, 36}},
        {"a clip that misses the bounds is ignored", WorkspaceRect{2000, 0, 100, 100}, {}, 260, 36, 600, {370, 582, 260, 36}},
        {"an obstacle over the spot lifts it 8 above the obstacle", std::nullopt, {{300, 570, 400, 100}}, 260, 36, 600,
         {370, 526, 260, 36}},
        {"within 7.5 points counts as touching", std::nullopt, {{300, 625, 400, 20}}, 260, 36, 600, {370, 581, 260, 36}},
        {"8 points off does not", std::nullopt, {{300, 626, 400, 20}}, 260, 36, 600, {370, 582, 260, 36}},
        {"stacked obstacles lift it past each in turn", std::nullopt, {{300, 590, 400, 60}, {360, 500, 50, 40}}, 260, 36, 600,
         {370, 456, 260, 36}},
        {"a lift past the top keeps it where it was", std::nullopt, {{0, 30, 1000, 670}}, 260, 36, 600, {370, 582, 260, 36}},
        {"an empty obstacle counts for nothing", std::nullopt, {{300, 570, 0, 100}}, 260, 36, 600, {370, 582, 260, 36}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(placePanelAvoiding(c.clip, c.obstacles, c.width, c.height, c.centreY, bounds), c.expected) << c.name;
}

// Obstacles are widened by 8 on both sides: those at 100 to 150 and 300 to 320 leave gaps of 92,
// 134 and 72, and the first to reach 120 is the one from 158 to 292. A blocked row moves the
// search to 8 below its obstacle, 60 + 8 = 68. When the rows run out, the strip under the anchor
// is returned although it is covered, unless it is narrower than the minimum.
TEST(WorkspaceChromePlacement, FreeStripBelow) {
    const WorkspaceRect area{0, 0, 400, 300};
    const WorkspaceRect anchor{0, 0, 400, 40};
    struct Case {
        const char* name;
        std::optional<WorkspaceRect> clip;
        Rects obstacles;
        double minWidth;
        std::optional<WorkspaceRect> expected;
    } cases[] = {
        {"nothing in the way: 31 points under the anchor's top, 40 high", std::nullopt, {}, 120, WorkspaceRect{0, 31, 400, 40}},
        {"the first gap wide enough, left to right", std::nullopt, {{100, 40, 50, 20}, {300, 40, 20, 20}}, 120,
         WorkspaceRect{158, 31, 134, 40}},
        {"a row with no gap: the next one under its obstacles", std::nullopt, {{0, 40, 400, 20}}, 120, WorkspaceRect{0, 68, 400, 40}},
        {"every row covered: the strip under the anchor", std::nullopt, {{0, 30, 400, 300}}, 120, WorkspaceRect{0, 31, 400, 40}},
        {"covered and the anchor too narrow: none", std::nullopt, {{0, 30, 400, 300}}, 500, std::nullopt},
        {"a clip moves the first row down", WorkspaceRect{0, 100, 400, 200}, {}, 120, WorkspaceRect{0, 100, 400, 40}},
    };
    for (const auto& c : cases) EXPECT_EQ(freeStripBelow(c.clip, c.obstacles, area, anchor, c.minWidth, 33), c.expected) << c.name;
}

// Sideways spots are tried before a lower row, and the one nearest the centre wins. For an
// obstacle from 300 to 560 the left spot 92 is 308 away and the right spot 568 is 168 away.
TEST(WorkspaceChromePlacement, PlaceBarAvoiding) {
    const WorkspaceRect bounds{0, 0, 1000, 600};
    struct Case {
        const char* name;
        // In the row that starts at 565 the bar would end at 595, inside the bounds but less than
        // 8 from the bottom, so no search takes place and it stays centred on top of the obstacle.
        Rects obstacles;
        double width, top;
        WorkspaceRect expected;
    } cases[] = {
        {"nothing in the way: centred at the top asked", {}, 200, 20, {400, 20, 200, 30}},
        // Centred would touch it; 8 points left of it (172) is nearer the centre (400) than 8 right (648).
        {"an obstacle in the middle: the nearer side, 8 points off", {{380, 10, 260, 30}}, 200, 20, {172, 20, 200, 30}},
        {"a tie: the right side, tried first", {{370, 10, 260, 30}}, 200, 20, {638, 20, 200, 30}},
        {"the other side when it is nearer", {{300, 10, 260, 30}}, 200, 20, {568, 20, 200, 30}},
        {"covered across the row: the next row 8 below it", {{0, 10, 1000, 40}}, 200, 20, {400, 58, 200, 30}},
        {"no row fits above the bottom: centred at the top", {{0, 0, 1000, 570}}, 200, 20, {400, 20, 200, 30}},
        {"too low to start: centred there at once", {{370, 560, 260, 30}}, 200, 565, {400, 565, 200, 30}},
        {"wider than the bounds: cut to them", {}, 1200, 20, {0, 20, 1000, 30}},
    };
    for (const auto& c : cases) EXPECT_EQ(placeBarAvoiding(c.obstacles, c.width, 30, bounds, c.top), c.expected) << c.name;
}

// The panel moves flush against the obstacle, without the 8 point gap used by the other placers.
// For the obstacle from y 130 to 170, moving up to 80 costs 20 and moving down to 170 costs 70, so
// up wins.
TEST(WorkspaceChromePlacement, NudgePanelAvoiding) {
    const WorkspaceRect bounds{0, 0, 1000, 600};
    const WorkspaceRect panel{100, 100, 200, 50};
    struct Case {
        const char* name;
        // In the row that uses it, a further rect rules out a spot the move would land on: 60 to
        // 90 meets the panel at 80, which leaves the move down.
        Rects obstacles, further;
        WorkspaceRect expected;
    } cases[] = {
        {"clear of everything: where it is", {{400, 100, 50, 50}}, {}, panel},
        {"its left half covered: to the obstacle's right", {{90, 0, 110, 600}}, {}, {200, 100, 200, 50}},
        {"the smallest move wins over the first side tried", {{50, 130, 400, 40}}, {}, {100, 80, 200, 50}},
        {"a side taken by a further rect: the next smallest", {{50, 130, 400, 40}}, {{100, 60, 200, 30}}, {100, 170, 200, 50}},
        {"no side inside the bounds and clear: where it is", {{0, 0, 1000, 600}}, {}, panel},
        {"an empty obstacle counts for nothing", {{150, 120, 0, 10}}, {}, panel},
    };
    for (const auto& c : cases) EXPECT_EQ(nudgePanelAvoiding(panel, c.obstacles, c.further, bounds), c.expected) << c.name;
}

// Unlike the strip below an anchor, this search starts at the pane's top and yields a rectangle in
// each row, so a fully covered pane gets its top 40 points, or fewer when the clip is lower than
// that.
TEST(WorkspaceChromePlacement, FreeStripAvoidingAndOverlapsAny) {
    const WorkspaceRect pane{0, 0, 400, 300};
    struct Strip {
        const char* name;
        std::optional<WorkspaceRect> clip;
        Rects obstacles;
        WorkspaceRect expected;
    } strips[] = {
        {"the search's strip", std::nullopt, {{0, 0, 100, 30}}, {108, 0, 292, 40}},
        {"nothing clear: the top of the area, 40 high", std::nullopt, {{-8, -8, 500, 400}}, {0, 0, 400, 40}},
        {"nothing clear inside the clip: the clipped area's top", WorkspaceRect{0, 100, 400, 30}, {{-8, -8, 500, 400}},
         {0, 100, 400, 30}},
        {"a clip that misses the pane is ignored", WorkspaceRect{900, 900, 10, 10}, {}, {0, 0, 400, 40}},
    };
    for (const auto& c : strips) EXPECT_EQ(freeStripAvoiding(c.clip, c.obstacles, pane), c.expected) << c.name;

    const Rects rects{{0, 0, 100, 100}, {200, 0, 50, 50}};
    struct Overlap {
        const char* name;
        WorkspaceRect rect;
        // The margin is how deep an overlap must be to count, not a distance kept around the
        // rects. From 99.6 to 100 is an overlap of 0.4, which is under 0.5 and ignored however
        // tall it is.
        double margin;
        bool expected;
    } overlaps[] = {
        {"only touching at margin 0", {100, 0, 50, 50}, 0, false},
        {"a sliver inside the margin", {99.6, 0, 50, 50}, 0.5, false},
        {"more than the margin both ways", {90, 90, 20, 20}, 0.5, true},
        {"the second of the list", {240, 40, 20, 20}, 0, true},
        {"none near", {500, 500, 10, 10}, 0, false},
    };
    for (const auto& c : overlaps) EXPECT_EQ(overlapsAny(rects, c.rect, c.margin), c.expected) << c.name;
    EXPECT_FALSE(overlapsAny({}, {0, 0, 10, 10}, 0));
}

}  // namespace
}  // namespace velkora
