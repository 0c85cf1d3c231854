/*
 * Checks how a set of displays is drawn into one pane as a single picture: empty displays are
 * dropped, the rest are joined into a union rectangle, and a tile transform scales that union into
 * the pane. Points here are in desktop coordinates, and the transform takes them to the pane's
 * canvas. Recentring and following return a new layout with another zoom centre and leave the one
 * they are called on unchanged, so the tests can compare before and after.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "workspace/layout/OverviewPaneLayout.h"

namespace velkora {
namespace {

using Display = OverviewPaneLayout::Display;

// The first display is 180 shorter than the second, which leaves a strip of the union below it
// that belongs to no display. The nearest-point cases depend on that gap.
const std::vector<Display> kDisplays{{1, {0, 0, 1440, 900}}, {2, {1440, 0, 1920, 1080}}, {3, {0, 900, 800, 0}}};

OverviewPaneLayout layout(WorkspacePaneZoom zoom = {}, WorkspaceRect pane = {0, 0, 1000, 500},
                          const std::vector<Display>& displays = kDisplays) {
    return OverviewPaneLayout::make(displays, WorkspaceFit::fit, pane, zoom);
}

TEST(OverviewPaneLayout, Make) {
    const auto made = layout();
    EXPECT_EQ(made.displays, (std::vector<Display>{kDisplays[0], kDisplays[1]}));  // the zero-height one is dropped
    EXPECT_EQ(made.unionRect, (WorkspaceRect{0, 0, 3360, 1080}));
    EXPECT_EQ(made.transform, (TileContentTransform{{0, 0, 1000, 500}, {3360, 1080}, {0}, WorkspaceFit::fit, {}}));
    // Width is the tighter side: 1000 / 3360 is about 0.298, while 500 / 1080 is about 0.463.
    EXPECT_EQ(made.transform.baseScale(), 1000.0 / 3360);

    // With no displays there is no union, and each query still has a defined answer: scale 0, the
    // origin as the pane's centre, and an unchanged layout from following.
    const auto none = layout({}, {0, 0, 1000, 500}, {});
    EXPECT_EQ(none.unionRect, std::nullopt);
    EXPECT_EQ(none.transform.baseScale(), 0);
    EXPECT_EQ(none.nearestPoint({5, 5}), std::nullopt);
    EXPECT_EQ(none.pointAtPaneCentre(), (WorkspacePoint{0, 0}));
    EXPECT_EQ(none.following({5, 5}), none);
    EXPECT_FALSE(none.containsPoint({0, 0}));
}

// A display owns its left and top edges but not its right and bottom ones, so 1440 belongs to the
// second display and 3360 to none. Points pulled to a far edge therefore land 0.001 inside it,
// which makes the result a contained point.
TEST(OverviewPaneLayout, PointsOnDisplays) {
    const auto made = layout();
    EXPECT_EQ(made.nearestPoint({-10, 100}), (WorkspacePoint{0, 100}));
    struct Case {
        WorkspacePoint p;
        bool contained;
        WorkspacePoint nearest;
    } cases[] = {
        {{1440, 0}, true, {1440, 0}},
        {{3360, 0}, false, {3359.999, 0}},
        {{5000, 2000}, false, {3359.999, 1079.999}},
        {{-10, 100}, false, {0, 100}},
        {{1000, 1000}, false, {1000, 899.999}},  // below the first display
        {{1400, 1000}, false, {1440, 1000}},    // nearer the second
        {{700, 450}, true, {700, 450}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(made.containsPoint(c.p), c.contained) << c.p.x << "," << c.p.y;
        const auto nearest = made.nearestPoint(c.p);
        ASSERT_TRUE(nearest);
        EXPECT_NEAR(nearest->x, c.nearest.x, 1e-9) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(nearest->y, c.nearest.y, 1e-9) << c.p.x << "," << c.p.y;
    }
}

TEST(OverviewPaneLayout, CentreAndRecentre) {
    const auto whole = layout().pointAtPaneCentre();
    EXPECT_NEAR(whole.x, 1680, 1e-9);
    EXPECT_NEAR(whole.y, 540, 1e-9);
    const auto zoomed = layout({4, 0.5, 0.5}).centred({2000, 300});
    // The zoom centre is a fraction of the union, not a desktop point, hence the divisions by 3360
    // and 1080.
    EXPECT_EQ(zoomed.transform.zoom, WorkspacePaneZoom::clamped(4, 2000.0 / 3360, 300.0 / 1080));
    const auto centre = zoomed.pointAtPaneCentre();
    EXPECT_NEAR(centre.x, 2000, 1e-9);
    EXPECT_NEAR(centre.y, 300, 1e-9);
}

TEST(OverviewPaneLayout, Following) {
    // Zoomed 4 times: k = 4000 / 3360, the pane shows a quarter of the union's width.
    const auto zoomed = layout({4, 0.5, 0.5});
    const double k = zoomed.transform.scale();
    // Where a desktop x lands on the canvas in a given layout. The scale k is shared because
    // following moves the picture without zooming it.
    const auto canvasX = [&](const OverviewPaneLayout& l, double x) { return l.transform.contentRect().x + k * x; };
    const double paneCentreX = zoomed.pointAtPaneCentre().x;
    struct Case {
        const char* name;
        OverviewPaneLayout start;
        WorkspacePoint p;
        // The margin is 60. A point at canvas x 50 is pulled in by 10. With the centre at 0.13 the
        // picture starts at 500 - 0.13 * 4000 = -20, so the point at 50 / k is drawn at 30; it
        // needs 30 more but just 20 is hidden, and it stops at 50.
        std::optional<double> canvasXAfter;  // none: the same layout
    } cases[] = {
        {"not zoomed, over a display in the pane", layout(), {700, 450}, std::nullopt},
        {"zoomed, inside the margins", zoomed, {paneCentreX, 540}, std::nullopt},
        {"zoomed, 5 % from the left edge: pulled to the margin", zoomed, {paneCentreX - (450 / k), 540}, 60},
        {"zoomed with the picture's left edge at the pane's: nothing more to show", layout({4, 0.125, 0.5}), {10, 540},
         std::nullopt},
        {"zoomed, the picture's edge 20 left of the pane's: the shift stops there", layout({4, 0.13, 0.5}),
         {50 / k, 540}, 50},
    };
    for (const auto& c : cases) {
        const auto after = c.start.following(c.p);
        if (!c.canvasXAfter) {
            // Compares the whole layout, since a check of x alone would miss a change to the
            // vertical centre.
            EXPECT_EQ(after, c.start) << c.name;
            continue;
        }
        EXPECT_NEAR(canvasX(after, c.p.x), *c.canvasXAfter, 1e-6) << c.name;
    }
}

}  // namespace
}  // namespace velkora
