/*
 * Checks the rules for floating tiles: how frames held as fractions of a screen are clamped,
 * fitted to minimum sizes in points, placed by default and carried to another screen, and how free
 * floats are tucked to an edge. Most tests run a table of cases through one WorkspaceFloat
 * function and name the failing case by its index. Frames go in and come out as fractions, while
 * the expected values are often written as points divided by the screen side, which shows the
 * arithmetic behind them. The tests share constants and one comparison helper but no mutable
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "workspace/layout/WorkspaceFloat.h"

namespace velkora {
namespace float_test {

// NaN is used only as an input here. It is unequal even to itself, so an expected frame holding it
// could never match.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Compares the four fields one by one with EXPECT rather than ASSERT, so one run reports each
// field that is off. The label is needed because a failure is reported at a line in this helper,
// which would not tell which case called it.
void expectNear(const WorkspaceRect& actual, const WorkspaceRect& expected, double tolerance, const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << label;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << label;
    EXPECT_NEAR(actual.width, expected.width, tolerance) << label;
    EXPECT_NEAR(actual.height, expected.height, tolerance) << label;
}

// The position is limited by the size left after clamping, not by the size given. In the second
// case height 2 becomes 1, which leaves no room below, so y 0.1 becomes 0. In the fourth, x 2 with
// width 0.5 becomes 1 - 0.5 = 0.5. A size that is not finite becomes 0.4, and a position that is
// not finite becomes 0. Tuck offsets are held between 0 and 0.5 in these cases, while the edge and
// the frame stay untouched.
TEST(WorkspaceFloat, Clamped) {
    using Tuck = WorkspaceFloatTuck;
    struct Case {
        WorkspaceRect frame;
        std::optional<Tuck> tuck;
        WorkspaceRect expectedFrame;
        std::optional<Tuck> expectedTuck;
    } cases[] = {
        {{kNaN, 0.9, 0.5, 0.3}, std::nullopt, {0, 0.7, 0.5, 0.3}, std::nullopt},
        {{0.1, 0.1, 0.001, 2}, std::nullopt, {0.1, 0, 0.02, 1}, std::nullopt},
        {{-3, kInfinity, kNaN, -kInfinity}, std::nullopt, {0, 0, 0.4, 0.4}, std::nullopt},
        {{2, -1, 0.5, 0.3}, std::nullopt, {0.5, 0, 0.5, 0.3}, std::nullopt},
        {{0.2, 0.2, 0.3, 0.3}, Tuck{WorkspaceEdge::left, kInfinity}, {0.2, 0.2, 0.3, 0.3}, Tuck{WorkspaceEdge::left, 0.5}},
        {{0.2, 0.2, 0.3, 0.3}, Tuck{WorkspaceEdge::top, -1}, {0.2, 0.2, 0.3, 0.3}, Tuck{WorkspaceEdge::top, 0}},
        {{0.2, 0.2, 0.3, 0.3}, Tuck{WorkspaceEdge::bottom, 0.25}, {0.2, 0.2, 0.3, 0.3}, Tuck{WorkspaceEdge::bottom, 0.25}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const WorkspaceFloat result = WorkspaceFloat{"A", c.frame, c.tuck}.clamped();
        // The whole float is compared, ID and tuck included, and without a tolerance, so clamping
        // must leave values that are already in range exactly as they were.
        EXPECT_EQ(result, (WorkspaceFloat{"A", c.expectedFrame, c.expectedTuck})) << i;
    }
}

// The minimum sizes and the top margin are in points, so their fractions grow as the screen
// shrinks. On 1000 x 700 a width of 0.05 is 50 points and is raised to 160, or 0.16; x 0.9 would
// then pass the right edge and moves back to 1 - 0.16 = 0.84. On 300 x 40 the margin is 20 points,
// and a height of 0.1, or 4 points, is raised to 10, or 0.25.
TEST(WorkspaceFloat, FittedToScreen) {
    struct Case {
        WorkspaceRect frame;
        double W, H;
        WorkspaceRect expected;
    } cases[] = {
        // Large: 160 x 100 points, 30 points of top margin.
        {{0.9, 0, 0.05, 0.05}, 1000, 700, {0.84, 30.0 / 700, 0.16, 100.0 / 700}},
        // Not large (the shorter side is below 600): 120 x 80 points.
        {{0.9, 0, 0.05, 0.05}, 700, 500, {1 - 120.0 / 700, 30.0 / 500, 120.0 / 700, 80.0 / 500}},
        // Top margin half the height; minimum height 10 points; every height at most half.
        {{0, 0, 0.1, 0.1}, 300, 40, {0, 0.5, 0.4, 0.25}},
        {{0, 0.9, 0.1, 0.9}, 300, 40, {0, 0.5, 0.4, 0.5}},
        // Not finite: size 0.4, x 0 and y the top margin.
        {{kNaN, kNaN, kNaN, kInfinity}, 1000, 700, {0, 30.0 / 700, 0.4, 0.4}},
        {{0, 0.5, 0.5, 2}, 1000, 700, {0, 30.0 / 700, 0.5, 1 - 30.0 / 700}},
        // A screen without area gives the clamped frame.
        {{kNaN, 0.9, 0.5, 0.3}, 0, 700, {0, 0.7, 0.5, 0.3}},
        // A screen narrower than the minimum width: the whole width.
        {{0.5, 0.5, 0.1, 0.1}, 100, 700, {0, 0.5, 1, 80.0 / 700}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        // A tolerance is needed since the expected fractions are divided out separately and may
        // differ from the result in the last bits.
        expectNear(WorkspaceFloat::fittedToScreen(c.frame.x, c.frame.y, c.frame.width, c.frame.height, c.W, c.H), c.expected,
                   1e-12, std::to_string(i));
    }
    // The rounded figures of a 1000 x 700 screen.
    expectNear(WorkspaceFloat::fittedToScreen(0.9, 0, 0.05, 0.05, 1000, 700), {0.84, 0.0429, 0.16, 0.1429}, 0.00005,
               "rounded");
}

TEST(WorkspaceFloat, FittingAllTucksOnTheRightUnlessFree) {
    // On the 1200 x 800 screen used below this is 360 x 240 points at (240, 160), above the
    // minimum size and under the top margin. Fitting therefore leaves it alone, and the frames can
    // be compared exactly. A smaller frame here would mix the fitting rules into a test about
    // tucks.
    const WorkspaceRect inside{0.2, 0.2, 0.3, 0.3};
    auto free = [&](const char* id) { return WorkspaceFloat{id, inside, std::nullopt}; };
    auto tucked = [&](const char* id, WorkspaceEdge edge, double offset) {
        return WorkspaceFloat{id, inside, WorkspaceFloatTuck{edge, offset}};
    };
    struct Case {
        std::vector<WorkspaceFloat> floats;
        bool mayStayFree;
        std::vector<std::optional<WorkspaceFloatTuck>> tucks;
    } cases[] = {
        {{free("A"), free("B"), free("C")}, true, {std::nullopt, std::nullopt, std::nullopt}},
        {{free("A"), free("B"), free("C")},
         false,
         {WorkspaceFloatTuck{WorkspaceEdge::right, 0.3}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.42},
          WorkspaceFloatTuck{WorkspaceEdge::right, 0.54}}},
        {{free("A"), tucked("B", WorkspaceEdge::right, 0.1), tucked("C", WorkspaceEdge::left, 0.2), free("D")},
         false,
         {WorkspaceFloatTuck{WorkspaceEdge::right, 0.42}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.1},
          WorkspaceFloatTuck{WorkspaceEdge::left, 0.2}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.54}}},
        {{free("A"), free("B"), free("C"), free("D"), free("E"), free("F"), free("G")},
         false,
         {WorkspaceFloatTuck{WorkspaceEdge::right, 0.3}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.42},
          WorkspaceFloatTuck{WorkspaceEdge::right, 0.54}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.66},
          WorkspaceFloatTuck{WorkspaceEdge::right, 0.78}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.85},
          WorkspaceFloatTuck{WorkspaceEdge::right, 0.85}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto result = WorkspaceFloat::fittingAll(c.floats, c.mayStayFree, 1200, 800);
        // Must be an ASSERT: the loop below indexes the result and the case's lists with the same
        // k, so a different length has to end the test first.
        ASSERT_EQ(result.size(), c.floats.size()) << i;
        for (size_t k = 0; k < result.size(); ++k) {
            EXPECT_EQ(result[k].tile, c.floats[k].tile) << i;
            EXPECT_EQ(result[k].frame, inside) << i;
            EXPECT_EQ(result[k].tuck.has_value(), c.tucks[k].has_value()) << i << " " << k;
            // Guards both dereferences. If just one side has a tuck, the has_value check above has
            // already reported it.
            if (result[k].tuck && c.tucks[k]) {
                EXPECT_EQ(result[k].tuck->edge, c.tucks[k]->edge) << i << " " << k;
                EXPECT_NEAR(result[k].tuck->offset, c.tucks[k]->offset, 1e-12) << i << " " << k;
            }
        }
    }
    // Frames are fitted to the screen, and a screen without area clamps them.
    const auto fitted = WorkspaceFloat::fittingAll({WorkspaceFloat{"A", {0.9, 0, 0.05, 0.05}, std::nullopt}}, true, 1000, 700);
    expectNear(fitted[0].frame, {0.84, 30.0 / 700, 0.16, 100.0 / 700}, 1e-12, "fitted");
    const auto clamped = WorkspaceFloat::fittingAll({WorkspaceFloat{"A", {kNaN, 0.9, 0.5, 0.3}, std::nullopt}}, true, 0, 0);
    EXPECT_EQ(clamped[0].frame, (WorkspaceRect{0, 0.7, 0.5, 0.3}));
}

// Without a usable aspect (none, NaN or negative) the box is 3:2, and a negative index counts as
// 0. On 1200 x 800 the width limit is 0.42 x 1200 = 504, the height 504 / 1.5 = 336, and x is
// (1200 - 504) / 2 = 348. A screen side that is zero or negative gives the fixed frame 0.3, 0.3,
// 0.4, 0.4, even when a centre is passed.
TEST(WorkspaceFloat, DefaultFrames) {
    struct Case {
        std::optional<double> aspect;
        // Cascade position, 24 points a step. Columns and rows wrap separately: with 15 across and
        // 14 down, index 15 is column 0 and row 1, giving (348, 168), while index 14 is column 14
        // and row 0. It has no effect once a centre is given.
        int64_t index;
        std::optional<WorkspacePoint> centre;
        double W, H;
        WorkspaceRect expected;
    } cases[] = {
        {std::nullopt, 0, std::nullopt, 0, 700, {0.3, 0.3, 0.4, 0.4}},
        {2.0, 5, WorkspacePoint{0.1, 0.1}, 1200, -1, {0.3, 0.3, 0.4, 0.4}},
        // Large: box 504 x 336 at (348, 144).
        {std::nullopt, 0, std::nullopt, 1200, 800, {0.29, 0.18, 0.42, 0.42}},
        {kNaN, -4, std::nullopt, 1200, 800, {0.29, 0.18, 0.42, 0.42}},
        {-1.0, 3, std::nullopt, 1200, 800, {420.0 / 1200, 216.0 / 800, 0.42, 0.42}},
        // Room for 15 positions across ((1200 - 504 - 348) / 24 + 1) and 14 down ((800 - 336 - 144) / 24 + 1).
        {std::nullopt, 15, std::nullopt, 1200, 800, {348.0 / 1200, 168.0 / 800, 0.42, 0.42}},
        {std::nullopt, 14, std::nullopt, 1200, 800, {(348.0 + 24 * 14) / 1200, 144.0 / 800, 0.42, 0.42}},
        // A centre point places the box around it.
        {1.0, 7, WorkspacePoint{0.5, 0.5}, 1200, 800, {(600 - 248.0) / 1200, (400 - 248.0) / 800, 496.0 / 1200, 0.62}},
        // Portrait, not large: limit 0.62 W x 0.32 H, cascading up from the bottom.
        {std::nullopt, 0, std::nullopt, 400, 900, {(400 - 248.0) / 2 / 400, (900 - 248.0 / 1.5 - 24) / 900, 0.62,
                                                   248.0 / 1.5 / 900}},
        {std::nullopt, 1, std::nullopt, 400, 900, {((400 - 248.0) / 2 + 24) / 400, (900 - 248.0 / 1.5 - 48) / 900, 0.62,
                                                   248.0 / 1.5 / 900}},
        // Landscape, not large: limit 0.38 W x 0.6 H, cascading left and up from the bottom right.
        {std::nullopt, 1, std::nullopt, 700, 500, {(700 - 266.0 - 48) / 700, (500 - 266.0 / 1.5 - 48) / 500, 0.38,
                                                   266.0 / 1.5 / 500}},
        // A tall aspect is bound by the limit height.
        {0.5, 0, std::nullopt, 700, 500, {(700 - 150.0 - 24) / 700, (500 - 300.0 - 24) / 500, 150.0 / 700, 0.6}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        expectNear(WorkspaceFloat::defaultFrame(c.aspect, c.index, c.centre, c.W, c.H), c.expected, 1e-12, std::to_string(i));
    }
}

// The search returns the first cascade position that no existing frame's origin lies near, so the
// expected values come from defaultFrame itself. Positions are 24 points apart, twice the
// collision distance, so a float at one index does not block the next.
TEST(WorkspaceFloat, DefaultFrameAvoidingExistingFloats) {
    const auto at = [](int64_t i) { return WorkspaceFloat::defaultFrame(std::nullopt, i, std::nullopt, 1200, 800); };
    std::vector<WorkspaceRect> all;
    // Eighteen positions run past the wrap of both the 15 columns and the 14 rows, so the last
    // case also shows that the search goes on after wrapping.
    for (int64_t i = 0; i < 18; ++i) all.push_back(at(i));
    struct Case {
        std::vector<WorkspaceRect> frames;
        WorkspaceRect expected;
    } cases[] = {
        {{}, at(0)},
        {{at(0)}, at(1)},
        {{at(0), at(1)}, at(2)},
        // Within 12 points on one axis only is no collision.
        {{WorkspaceRect{at(0).x + 11.0 / 1200, at(0).y + 13.0 / 800, 0.1, 0.1}}, at(0)},
        {{WorkspaceRect{at(0).x + 11.0 / 1200, at(0).y - 11.0 / 800, 0.1, 0.1}}, at(1)},
        {all, at(18)},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(WorkspaceFloat::defaultFrameAvoiding(std::nullopt, cases[i].frames, 1200, 800), cases[i].expected) << i;
    // Without an area there are no points to measure distances in, so the fixed frame is returned
    // whatever frames exist.
    EXPECT_EQ(WorkspaceFloat::defaultFrameAvoiding(std::nullopt, all, 0, 800), (WorkspaceRect{0.3, 0.3, 0.4, 0.4}));
}

// The size is kept in points and the centre in fractions. In the first case the centre is (0.5,
// 0.5375); on the new screen that is 215 points down, and half of 370 is 185, so the top lands at
// 30, right on the top margin. An invalid old or new screen returns the frame as given, not
// clamped.
TEST(WorkspaceFloat, RefittedToScreen) {
    struct Case {
        WorkspaceRect frame;
        double W0, H0, W1, H1;
        WorkspaceRect expected;
    } cases[] = {
        // 400 x 400 points onto 500 x 400: scale min(1, 500/400, 370/400) = 0.925, 370 points each way, centre kept.
        {{0.3, 0.2875, 0.4, 0.5}, 1000, 800, 500, 400, {0.5 - 0.37, 0.5375 - 0.4625, 0.74, 0.925}},
        // Same size in points on a larger screen.
        {{0.25, 0.25, 0.5, 0.5}, 800, 600, 1600, 1200, {0.375, 0.375, 0.25, 0.25}},
        // An invalid screen leaves the frame as it is.
        {{5, 5, -1, 7}, 0, 600, 1600, 1200, {5, 5, -1, 7}},
        {{5, 5, -1, 7}, 800, 600, 1600, -2, {5, 5, -1, 7}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        expectNear(WorkspaceFloat::refittedToScreen(c.frame, c.W0, c.H0, c.W1, c.H1), c.expected, 1e-12, std::to_string(i));
    }
    // Turns the result back into points to show that both sides shrank by one factor: 0.74 x 500 =
    // 370, and 370 / 400 = 0.925. Scaling each axis by itself would distort the float.
    const WorkspaceRect scaled = WorkspaceFloat::refittedToScreen({0.3, 0.2875, 0.4, 0.5}, 1000, 800, 500, 400);
    EXPECT_NEAR(scaled.width * 500 / 400, 0.925, 1e-12);
    EXPECT_NEAR(scaled.height * 400 / 400, 0.925, 1e-12);
}

// The ID "A" is listed twice on purpose. The ID lists keep order and duplicates, while the lookup
// returns the first match, floats[0] and not floats[3]. A tucked float such as B still counts as
// floating; it is missing only from the untucked list.
TEST(WorkspaceFloat, ListQueries) {
    const std::vector<WorkspaceFloat> floats{
        {"A", {0, 0, 0.1, 0.1}, std::nullopt},
        {"B", {0, 0, 0.2, 0.2}, WorkspaceFloatTuck{WorkspaceEdge::right, 0.3}},
        {"C", {0, 0, 0.3, 0.3}, std::nullopt},
        {"A", {0, 0, 0.4, 0.4}, std::nullopt},
    };
    EXPECT_EQ(floatTileIDs(floats), (std::vector<std::string>{"A", "B", "C", "A"}));
    EXPECT_EQ(untuckedFloatTileIDs(floats), (std::vector<std::string>{"A", "C", "A"}));
    struct Case {
        const char* tile;
        std::optional<WorkspaceFloat> expected;
    } cases[] = {{"A", floats[0]}, {"B", floats[1]}, {"Z", std::nullopt}, {"", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(floatForTile(c.tile, floats), c.expected) << c.tile;
        EXPECT_EQ(isFloatingTile(c.tile, floats), c.expected.has_value()) << c.tile;
    }
}

}  // namespace float_test
}  // namespace velkora
