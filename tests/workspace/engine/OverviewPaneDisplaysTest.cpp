/*
 * Checks that a monitor listing becomes the displays of an overview pane, and that a layout made
 * from those displays answers for points in the same coordinates.
 */
#include <gtest/gtest.h>

#include <vector>

#include "workspace/engine/capture/OverviewPaneDisplays.h"

namespace velkora {
namespace {

TEST(OverviewPaneDisplays, TheMonitorListingPlacedInAPane) {
    // Two monitors side by side and one without an area, as the monitor listing reports them.
    const std::vector<MonitorDescription> monitors{
        {0x41, "DP-1", true, {0, 0, 2880, 1800}, {0, 0, 1440, 900}, std::nullopt},
        {0x42, "HDMI-1", false, {2880, 0, 1920, 1080}, {1440, 0, 1920, 1080}, "U-2"},
        {0x43, "VIRTUAL-1", false, {0, 0, 0, 0}, {0, 900, 800, 0}, std::nullopt},
    };
    const auto displays = overviewPaneDisplays(monitors);
    // The second rectangle of a monitor is taken, 1440x900 and not 2880x1800, and a monitor
    // without height stays listed.
    EXPECT_EQ(displays, (std::vector<OverviewPaneLayout::Display>{
                            {0x41, {0, 0, 1440, 900}}, {0x42, {1440, 0, 1920, 1080}}, {0x43, {0, 900, 800, 0}}}));
    const auto layout = OverviewPaneLayout::make(displays, WorkspaceFit::fit, {0, 0, 1000, 500}, {});
    // The width is 1440 + 1920 and the height that of the taller monitor.
    EXPECT_EQ(layout.unionRect, (WorkspaceRect{0, 0, 3360, 1080}));
    EXPECT_TRUE(layout.containsPoint({1440, 0}));
    EXPECT_EQ(layout.nearestPoint({-10, 100}), (WorkspacePoint{0, 100}));
}

}  // namespace
}  // namespace velkora
