// The overview's map of the sender's displays as its catalog lists them: a display listed without the
// sender's description but with a size gets a place of its own by its plain fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/CatalogMonitor.h"
#include "workspace/client/catalog/CatalogDisplays.h"

namespace velkora {
// Named, since the tests of this folder are compiled together.
namespace catalog_overview_test {

CatalogDisplayItem plainDisplay(uint32_t id, int64_t width, int64_t height, std::string name = "Display",
                                bool main = false, bool isVirtual = false) {
    return {.id = id, .name = std::move(name), .width = width, .height = height, .isMain = main, .isVirtual = isVirtual};
}

TEST(CatalogOverviewLayout, ADisplayWithoutADescriptionStandsByItsPlainFields) {
    const std::string longName(100, 'n');
    const auto layout = overviewLayout({plainDisplay(7, 1280, 720, longName, true, true)});
    ASSERT_EQ(layout.displays.size(), 1u);
    const OverviewDisplay& shown = layout.displays.front();
    EXPECT_EQ(shown.id, 7u);
    EXPECT_EQ(shown.name, std::string(80, 'n'));
    EXPECT_EQ(shown.frame, (DisplayRect{0, 0, 1280, 720}));
    EXPECT_TRUE(shown.isMain);
    EXPECT_TRUE(shown.isVirtual);
    EXPECT_FALSE(shown.isDrox || shown.isOwn || shown.hasArrangement || shown.mirrorOf || shown.scale || shown.hz);
    EXPECT_EQ(layout.mainID, 7u);
}

TEST(CatalogOverviewLayout, DescribedAndPlainDisplaysShareOneMap) {
    struct Case {
        const char* name;
        std::vector<CatalogDisplayItem> displays;
        std::vector<DisplayRect> frames;  // of the displays kept, in list order
    };
    CatalogDisplayItem describedOther = testing::catalogMonitor(3, "DP-2", 0);
    describedOther.width = 640;  // the plain fields of a described display are not read
    const std::vector<Case> cases = {
        {"a plain display right of an arranged one", {testing::catalogMonitor(1, "DP-1", 0, true), plainDisplay(7, 1280, 720)},
         {{0, 0, 1920, 1080}, {1920, 0, 1280, 720}}},
        {"no size and no description: left out", {plainDisplay(7, 0, 720), plainDisplay(8, 1280, -1), plainDisplay(9, 800, 600)},
         {{0, 0, 800, 600}}},
        {"the description wins", {describedOther}, {{0, 0, 1920, 1080}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DisplayRect> frames;
        for (const auto& display : overviewLayout(c.displays).displays) frames.push_back(display.frame);
        EXPECT_EQ(frames, c.frames);
    }
    // The overview offers the plain display beside the described one.
    std::vector<uint32_t> offered;
    for (const auto& display : displaysForTiles({plainDisplay(7, 1280, 720), testing::catalogMonitor(1, "DP-1", 0, true)}))
        offered.push_back(display.id);
    EXPECT_EQ(offered, (std::vector<uint32_t>{1, 7}));
}

}  // namespace catalog_overview_test
}  // namespace velkora
