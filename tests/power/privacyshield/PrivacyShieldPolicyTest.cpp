// Where the shield's message sits: the cell of each step, the jitter inside it, and small screens.
#include <gtest/gtest.h>

#include "power/PrivacyShieldPolicy.h"

namespace velkora::testing {
namespace {

using PrivacyShieldPolicy::spot;

// The grid cell (column, row) a centre falls in, on a screen of `width` x `height`.
std::pair<int, int> cellOf(PrivacyShieldPolicy::Spot at, double width, double height) {
    const double freeX = width - 640 - 48, freeY = height - 200 - 48;
    return {int((at.x - 320 - 24) / freeX * 3), int((at.y - 100 - 24) / freeY * 3)};
}

TEST(PrivacyShieldSpot, StepsWalkTheGridWithTheCentreInTheMiddleHalfOfEachCell) {
    // Step 0 on 2560 x 1440: the centre cell.
    const auto first = spot(0, 2560, 1440);
    EXPECT_GT(first.x, 344 + 1872 * 0.4167);
    EXPECT_LT(first.x, 344 + 1872 * 0.5833);
    EXPECT_GT(first.y, 124 + 1192 * 0.4167);
    EXPECT_LT(first.y, 124 + 1192 * 0.5833);

    const std::pair<int, int> expected[] = {{1, 1}, {0, 0}, {2, 2}, {2, 0}, {0, 2}, {1, 0}, {1, 2}, {0, 1}, {2, 1}, {1, 1}};
    for (int step = 0; step < 10; ++step) {
        SCOPED_TRACE(step);
        const auto at = spot(step, 2560, 1440);
        EXPECT_EQ(cellOf(at, 2560, 1440), expected[step]);
        // Within the cell, between a quarter and three quarters.
        const double inCellX = (at.x - 344) / 1872 * 3 - expected[step].first;
        const double inCellY = (at.y - 124) / 1192 * 3 - expected[step].second;
        EXPECT_GE(inCellX, 0.25);
        EXPECT_LT(inCellX, 0.75);
        EXPECT_GE(inCellY, 0.25);
        EXPECT_LT(inCellY, 0.75);
    }
    // Negative steps count from the end of the order.
    EXPECT_EQ(cellOf(spot(-1, 2560, 1440), 2560, 1440), (std::pair<int, int>{2, 1}));
}

TEST(PrivacyShieldSpot, TheJitterIsFixedPerStepAndDiffersBetweenRounds) {
    const auto a = spot(0, 2560, 1440), again = spot(0, 2560, 1440), nextRound = spot(9, 2560, 1440);
    EXPECT_EQ(a.x, again.x);
    EXPECT_EQ(a.y, again.y);
    EXPECT_TRUE(a.x != nextRound.x || a.y != nextRound.y);
}

TEST(PrivacyShieldSpot, AScreenTooSmallForTheBoxCentresItOnThatAxis) {
    const auto narrow = spot(1, 688, 1440);
    EXPECT_EQ(narrow.x, 344);
    EXPECT_LT(narrow.y, 1440 / 2) << "the other axis still follows the grid";
    const auto low = spot(1, 2560, 248);
    EXPECT_EQ(low.y, 124);
    EXPECT_LT(low.x, 2560 / 2);
}

}  // namespace
}  // namespace velkora::testing
