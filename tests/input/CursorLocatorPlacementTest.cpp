// The arrow toward the sender's pointer while that pointer is off the shown display.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "input/CursorLocatorPlacement.h"

namespace velkora {
namespace {

TEST(CursorLocatorPlacement, TheArrowSitsWholeOnTheBorderTowardThePointerAndGrowsWithItsDistance) {
    const LocatorRect area{0, 0, 200, 100};
    const double farRight = 200 + 3 * std::hypot(200.0, 100.0);
    const double half = std::hypot(24.0, 24.0) / 2;  // of the unscaled arrow
    struct Case {
        const char* name;
        double px, py;
        LocatorRect area;
        CursorLocatorPlacement expected;
    } cases[] = {
        {"just right of the middle", 200.0001, 50, area, {200 - half * 0.85, 50, 0, 0.85}},
        {"three diagonals away: full size", farRight, 50, area, {200 - half * 1.25, 50, 0, 1.25}},
        {"straight above: on the top border, pointing up", 100, -0.0001, area, {100, half * 0.85, -M_PI / 2, 0.85}},
        {"an area 20 wide keeps the smallest scale, centred across", 500, 50, {0, 0, 20, 100},
         {10, 50, std::atan2(0.0, 490.0), 0.85}},
    };
    for (const Case& c : cases) {
        auto placed = cursorLocatorPlacement(c.px, c.py, c.area, 24, 24, 0.85, 1.25);
        ASSERT_TRUE(placed.has_value()) << c.name;
        EXPECT_NEAR(placed->x, c.expected.x, 0.01) << c.name;
        EXPECT_NEAR(placed->y, c.expected.y, 0.01) << c.name;
        EXPECT_NEAR(placed->angle, c.expected.angle, 1e-6) << c.name;
        EXPECT_NEAR(placed->scale, c.expected.scale, 1e-4) << c.name;
    }
    // The case the arrow was first sized by: x 185.58.
    EXPECT_NEAR(cursorLocatorPlacement(200.0001, 50, area, 24, 24, 0.85, 1.25)->x, 185.58, 0.005);
}

TEST(CursorLocatorPlacement, NothingForAPointerInsideOrValuesThatCannotBePlaced) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double px, py;
        LocatorRect area;
    } cases[] = {
        {"inside", 100, 50, {0, 0, 200, 100}},
        {"on the border counts as inside", 200, 50, {0, 0, 200, 100}},
        {"an empty area", 300, 50, {0, 0, 0, 100}},
        {"a point that is not a number", nan, 50, {0, 0, 200, 100}},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(cursorLocatorPlacement(c.px, c.py, c.area, 24, 24, 0.85, 1.25).has_value()) << c.name;
}

}  // namespace
}  // namespace velkora
