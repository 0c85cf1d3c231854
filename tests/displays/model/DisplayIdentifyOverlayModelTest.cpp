/*
 * Exercises the static helpers that size a label panel, match a screen to a listed display and
 * build numbered labels, then the one stateful part, a generation counter. The helpers take plain
 * rectangles and names, so no window is needed to run them. A model object appears just for the
 * generations, because beginSet changes its state.
 */
#include <gtest/gtest.h>

#include "displays/overview/DisplayIdentifyOverlayModel.h"

namespace velkora {
namespace {

TEST(DisplayIdentifyOverlayModel, PanelSizes) {
    // Width is 60% of the screen up to a cap of 520: 640 gives 384, while 2560 would give 1536 and
    // is capped. The panel is centred, so the second x is 1920 + (2560 - 520) / 2 = 2940.
    EXPECT_EQ(DisplayIdentifyOverlayModel::panelFrame({0, 0, 640, 480}), (DisplayRect{128, 165, 384, 150}));
    EXPECT_EQ(DisplayIdentifyOverlayModel::panelFrame({1920, 0, 2560, 1440}), (DisplayRect{2940, 645, 520, 150}));
}

TEST(DisplayIdentifyOverlayModel, ScreensFindTheirDisplayByArea) {
    // The listing counts from the primary's corner; the window system's primary here sits at (1920, 0).
    const std::map<DisplayID, DisplayRect> frames{{7, {0, 0, 2560, 1440}}, {8, {-1920, 0, 1920, 1080}}};
    // Subtracting this origin turns a screen into listing coordinates: (0, 0) becomes (-1920, 0),
    // which is display 8.
    const DisplayRect primary{1920, 0, 2560, 1440};
    const struct {
        DisplayRect screen;
        std::optional<DisplayID> shows;
    } cases[] = {
        {{1920, 0, 2560, 1440}, 7},
        {{0, 0, 1920, 1080}, 8},
        {{0.5, 0, 1919.5, 1080}, 8},  // a fraction off after rounding still matches
        {{0, 0, 1280, 720}, std::nullopt},  // same corner, other size
        {{0, 1440, 1920, 1080}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayIdentifyOverlayModel::displayShowing(c.screen, primary, frames), c.shows)
            << c.screen.x << "," << c.screen.y << " " << c.screen.width << "x" << c.screen.height;
}

TEST(DisplayIdentifyOverlayModel, LabelsAndGenerations) {
    std::vector<std::pair<DisplayID, std::string>> listed;
    // Ten displays are listed but eight get a label, so id 90, the ninth, is absent. An empty name
    // leaves the bare number.
    for (DisplayID id = 1; id <= 10; ++id) listed.push_back({id * 10, id == 1 ? "  Studio \t" : ""});
    listed[1].second = std::string(70, 'n');
    auto labels = DisplayIdentifyOverlayModel::labels(listed);
    EXPECT_EQ(labels.size(), 8u);
    EXPECT_EQ(labels.at(10), "1  Studio");
    EXPECT_EQ(labels.at(20), "2  " + std::string(60, 'n'));
    EXPECT_EQ(labels.at(30), "3");
    EXPECT_FALSE(labels.count(90));

    DisplayIdentifyOverlayModel model;
    const uint64_t first = model.beginSet();
    const uint64_t second = model.beginSet();
    // Starting a set makes the earlier generation stale, so work holding the old number can tell
    // it was replaced.
    EXPECT_FALSE(model.isCurrent(first));
    EXPECT_TRUE(model.isCurrent(second));
}

}  // namespace
}  // namespace velkora
