// The free-space search under the chrome's strips: the free pieces of one row, and the first strip from
// the top of an area that keeps clear of obstacles.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "workspace/layout/WorkspaceFreeSpace.h"

namespace velkora {
namespace {

using Rects = std::vector<WorkspaceRect>;

TEST(WorkspaceFreeSpace, TheFreeSegmentsOfARowLeftToRight) {
    struct Case {
        const char* name;
        Rects obstacles;
        Rects expected;
    } cases[] = {
        {"no obstacle: the whole row", {}, {{0, 5, 400, 40}}},
        {"one in the middle", {{100, 0, 50, 100}}, {{0, 5, 100, 40}, {150, 5, 250, 40}}},
        {"given right to left, sorted left to right", {{300, 0, 20, 10}, {50, 0, 20, 10}}, {{0, 5, 50, 40}, {70, 5, 230, 40}, {320, 5, 80, 40}}},
        {"one past the left edge", {{-20, 0, 60, 10}}, {{40, 5, 360, 40}}},
        {"one over the whole row", {{-1, 0, 500, 10}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaceFreeSegments(c.obstacles, 0, 5, 400, 40), c.expected) << c.name;
}

TEST(WorkspaceFreeSpace, TheFirstRowFromTheTopThatIsWideEnough) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::optional<WorkspaceRect> clip;
        Rects obstacles;
        WorkspaceRect area;
        std::optional<WorkspaceRect> expected;
    } cases[] = {
        {"no obstacles: the top strip", std::nullopt, {}, {0, 0, 400, 300}, WorkspaceRect{0, 0, 400, 40}},
        {"a short area: the strip is its height", std::nullopt, {}, {0, 0, 400, 30}, WorkspaceRect{0, 0, 400, 30}},
        {"an obstacle grown by 8 at the top left", std::nullopt, {{0, 0, 100, 30}}, {0, 0, 400, 300}, WorkspaceRect{108, 0, 292, 40}},
        // Covered across the whole width down to 100, grown to 108: the next row starts there.
        {"the first rows covered", std::nullopt, {{0, 0, 200, 100}, {200, 0, 200, 100}}, {0, 0, 400, 300},
         WorkspaceRect{0, 108, 400, 40}},
        // 100 wide: the passes want 100, then 60; the 70-wide gap is found only by the second.
        {"a narrow area takes a smaller gap second", std::nullopt, {{-8, 0, 30, 400}}, {0, 0, 100, 300}, WorkspaceRect{30, 0, 70, 40}},
        {"a gap narrower than 60 is no strip", std::nullopt, {{-8, 0, 50, 400}}, {0, 0, 100, 300}, std::nullopt},
        {"a clip that misses leaves the area", WorkspaceRect{1000, 0, 50, 50}, {}, {0, 0, 400, 300}, WorkspaceRect{0, 0, 400, 40}},
        {"a clip that overlaps narrows the search", WorkspaceRect{0, 50, 400, 100}, {}, {0, 0, 400, 300}, WorkspaceRect{0, 50, 400, 40}},
        {"obstacles without area or not finite count for nothing", std::nullopt, {{10, 10, 0, 50}, {inf, 0, 10, 10}},
         {0, 0, 400, 300}, WorkspaceRect{0, 0, 400, 40}},
        {"a zero-width area", std::nullopt, {}, {0, 0, 0, 300}, std::nullopt},
        {"an area that is not finite", std::nullopt, {}, {0, 0, inf, 300}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(workspaceFreeRowAvoiding(c.clip, c.obstacles, c.area), c.expected) << c.name;
}

}  // namespace
}  // namespace velkora
