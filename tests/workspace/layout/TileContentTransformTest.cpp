/*
 * Checks the mapping between a source picture and the tile it is drawn in, in both directions.
 * Going out, a source point is rotated, scaled by the fit, zoomed and placed so that the zoom
 * centre falls on the tile's centre; coming back, the steps are undone in reverse. Two ways back
 * exist: one gives nothing for a point where no picture shows, the other pulls it to the nearest
 * visible spot. The later tests combine both directions, so an error in one of them shows up as a
 * point that does not return.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "workspace/layout/TileContentTransform.h"

namespace velkora {
namespace {

// The defaults describe the plain case, unrotated, fitted and not zoomed, so each row names just
// what it varies.
TileContentTransform transform(WorkspaceRect tile, WorkspaceSize source, int64_t rotation = 0,
                               WorkspaceFit fit = WorkspaceFit::fit, WorkspacePaneZoom zoom = {}) {
    return {tile, source, {rotation}, fit, zoom};
}

TEST(TileContentTransform, SizeScaleAndPlacement) {
    struct Case {
        const char* name;
        TileContentTransform t;
        WorkspaceSize rotated;
        // The scale from the fit alone. The rows with zoom 2 still expect 1 here, and the zoom
        // shows up in the content rectangle instead.
        double scale;
        // For 1600 x 900 in a 900 square, fit takes the smaller ratio 0.5625, so the height is
        // 506.25 and the top (900 - 506.25) / 2 = 196.875. Fill takes the larger ratio 1, and the
        // left edge becomes (900 - 1600) / 2 = -350. With a zoom centre of 0 the picture's own
        // edge sits at the tile's centre, so part of the tile stays bare. A source without size
        // collapses to a point at the tile's centre instead of dividing by zero.
        WorkspaceRect content;
    } cases[] = {
        {"a quarter turn into a tile of the turned shape, fit",
         transform({0, 0, 900, 1600}, {1600, 900}, 90), {900, 1600}, 1, {0, 0, 900, 1600}},
        {"the same, fill", transform({0, 0, 900, 1600}, {1600, 900}, 90, WorkspaceFit::fill), {900, 1600}, 1,
         {0, 0, 900, 1600}},
        {"the same, auto", transform({0, 0, 900, 1600}, {1600, 900}, 90, WorkspaceFit::automatic), {900, 1600}, 1,
         {0, 0, 900, 1600}},
        {"wide into square, fit", transform({0, 0, 900, 900}, {1600, 900}), {1600, 900}, 0.5625,
         {0, 196.875, 900, 506.25}},
        {"wide into square, auto", transform({0, 0, 900, 900}, {1600, 900}, 0, WorkspaceFit::automatic), {1600, 900},
         0.5625, {0, 196.875, 900, 506.25}},
        {"wide into square, fill", transform({0, 0, 900, 900}, {1600, 900}, 0, WorkspaceFit::fill), {1600, 900}, 1,
         {-350, 0, 1600, 900}},
        {"a half turn keeps the shape", transform({10, 20, 160, 90}, {1600, 900}, 180), {1600, 900}, 0.1,
         {10, 20, 160, 90}},
        {"zoom 2 centred on the picture's origin", transform({0, 0, 100, 100}, {100, 100}, 0, WorkspaceFit::fit, {2, 0, 0}),
         {100, 100}, 1, {50, 50, 200, 200}},
        {"centres beyond the picture are placed at its edges",
         transform({0, 0, 100, 100}, {100, 100}, 0, WorkspaceFit::fit, {2, -3, 4}), {100, 100}, 1, {50, -150, 200, 200}},
        {"a zero-sized source", transform({0, 0, 100, 50}, {0, 0}), {0, 0}, 0, {50, 25, 0, 0}},
        {"a zero-sized tile", transform({10, 10, 0, 0}, {100, 50}), {100, 50}, 0, {10, 10, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.t.rotatedSize(), c.rotated) << c.name;
        EXPECT_EQ(c.t.baseScale(), c.scale) << c.name;
        EXPECT_EQ(c.t.contentRect(), c.content) << c.name;
    }
}

TEST(TileContentTransform, CanvasPointsToSourcePoints) {
    // Drawn at scale 1 from x = -350, so canvas x 0 shows source x 350 and the source columns
    // before it are cut off.
    const auto fill = transform({0, 0, 900, 900}, {1600, 900}, 0, WorkspaceFit::fill);
    // Turned clockwise by 90: source x runs down the canvas and source y runs from right to left,
    // so canvas (800, 300) is source (300, 900 - 800).
    const auto turned = transform({0, 0, 900, 1600}, {1600, 900}, 90);
    const auto empty = transform({0, 0, 100, 100}, {0, 0});
    const auto diamond = transform({0, 0, 100, 100}, {100, 100}, 45);  // the turned picture's corners touch the tile's
    struct Case {
        const char* name;
        TileContentTransform t;
        WorkspacePoint canvas;
        // The pull goes to what is visible, not to the whole picture: canvas x -20 under fill
        // would be source 330, which exists but is hidden, so 350 is expected. On the diamond, (1,
        // 1) turns back to about (-48, 50) in the source and is then held at x = 0.
        std::optional<WorkspacePoint> visible, pulled;
    } cases[] = {
        {"the tile's left edge under fill", fill, {0, 450}, WorkspacePoint{350, 450}, WorkspacePoint{350, 450}},
        {"left of the tile", fill, {-20, 450}, std::nullopt, WorkspacePoint{350, 450}},
        {"a quarter turn", turned, {900 - 100, 300}, WorkspacePoint{300, 100}, WorkspacePoint{300, 100}},
        {"the maximum edge", fill, {900, 0}, std::nullopt, WorkspacePoint{350 + 900 - 1e-9, 0}},
        {"nothing visible", empty, {50, 50}, std::nullopt, std::nullopt},
        {"a corner outside the turned picture", diamond, {1, 1}, std::nullopt, WorkspacePoint{0, 50}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.t.visibleSourcePoint(c.canvas), c.visible) << c.name;
        const auto pulled = c.t.sourcePoint(c.canvas);
        // Must stop the test on a mismatch, because the lines below read through both optionals.
        ASSERT_EQ(pulled.has_value(), c.pulled.has_value()) << c.name;
        if (pulled) {
            EXPECT_NEAR(pulled->x, c.pulled->x, 1e-6) << c.name;
            EXPECT_NEAR(pulled->y, c.pulled->y, 1e-6) << c.name;
        }
    }
}

TEST(TileContentTransform, RotationRoundTrip) {
    // The last point lies outside the picture and must survive as well, so neither rotation may
    // hold points to the picture's bounds.
    const WorkspacePoint points[] = {{0, 0}, {1600, 900}, {123.25, 456.5}, {-7, 1000}};
    // Quarter turns are compared exactly. The other angles below go through rounded sines and
    // cosines and get a tolerance.
    for (int64_t rotation : {0, 90, 180, 270}) {
        const auto t = transform({0, 0, 500, 500}, {1600, 900}, rotation);
        for (const auto& p : points) EXPECT_EQ(t.unrotatedPoint(t.rotatedPoint(p)), p) << rotation;
    }
    for (int64_t rotation : {1, 45, 137, 359}) {
        const auto t = transform({0, 0, 500, 500}, {1600, 900}, rotation);
        for (const auto& p : points) {
            const auto back = t.unrotatedPoint(t.rotatedPoint(p));
            EXPECT_NEAR(back.x, p.x, 1e-9) << rotation;
            EXPECT_NEAR(back.y, p.y, 1e-9) << rotation;
        }
    }
    // A square turned by 45 degrees: its bounding box is √2 times as large.
    const auto diamond = transform({0, 0, 100, 100}, {100, 100}, 45).rotatedSize();
    EXPECT_NEAR(diamond.width, 100 * std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(diamond.height, 100 * std::sqrt(2.0), 1e-9);
}

TEST(TileContentTransform, DrawnPointMapsBack) {
    // Where a source point is drawn, the canvas point maps back to it.
    const TileContentTransform cases[] = {
        transform({0, 0, 900, 1600}, {1600, 900}, 90),
        transform({100, 50, 400, 300}, {1280, 720}, 270, WorkspaceFit::fill, {2.5, 0.2, 0.9}),
        transform({0, 0, 640, 480}, {800, 600}, 180, WorkspaceFit::fit, {1.5, 0.5, 0.5}),
    };
    for (const auto& t : cases) {
        const auto content = t.contentRect();
        const WorkspacePoint centre{t.tile.x + t.tile.width / 2, t.tile.y + t.tile.height / 2};
        ASSERT_TRUE(content.contains(centre));
        const auto source = t.visibleSourcePoint(centre);
        ASSERT_TRUE(source);
        const auto drawn = t.canvasPoint(*source);
        EXPECT_NEAR(drawn.x, centre.x, 1e-9);
        EXPECT_NEAR(drawn.y, centre.y, 1e-9);
    }
}

// In the first row the point (300, 160) shows source (400, 220) at scale 0.5. At 0.75 the picture
// must start at 300 - 400 * 0.75 = 0 to keep it there, and as the tile's centre is x = 500 and the
// picture is 1200 wide, the new horizontal centre is 500 / 1200, about 0.417.
TEST(TileContentTransform, ZoomingAboutAPointKeepsThePictureUnderIt) {
    struct Case {
        const char* name;
        TileContentTransform t;
        WorkspacePoint at;
        double factor;
    } cases[] = {
        {"into the top left quarter", transform({100, 50, 800, 450}, {1600, 900}), {300, 160}, 1.5},
        {"out again, turned and zoomed", transform({0, 0, 600, 800}, {1600, 900}, 90, WorkspaceFit::fit, {2, 0.4, 0.6}),
         {250, 500}, 0.8},
        {"filling a narrow pane", transform({0, 0, 300, 800}, {1600, 900}, 0, WorkspaceFit::fill), {150, 200}, 1.21},
    };
    for (const auto& c : cases) {
        const auto before = c.t.visibleSourcePoint(c.at);
        ASSERT_TRUE(before) << c.name;
        const auto zoom = c.t.zoomedAbout(c.at, c.factor);
        ASSERT_TRUE(zoom) << c.name;
        EXPECT_NEAR(zoom->scale, c.t.zoom.scale * c.factor, 1e-9) << c.name;
        // The call returns a zoom and not a transform, so it is put into a copy that keeps the
        // tile, source, rotation and fit.
        TileContentTransform after = c.t;
        after.zoom = *zoom;
        const auto drawn = after.canvasPoint(*before);
        EXPECT_NEAR(drawn.x, c.at.x, 1e-6) << c.name;
        EXPECT_NEAR(drawn.y, c.at.y, 1e-6) << c.name;
    }
    // The scale stops at its bounds, and nothing drawn gives nothing.
    EXPECT_DOUBLE_EQ(transform({0, 0, 800, 450}, {1600, 900}, 0, WorkspaceFit::fit, {7, 0.5, 0.5})
                         .zoomedAbout({400, 225}, 2)
                         ->scale,
                     8);
    EXPECT_FALSE(transform({0, 0, 800, 450}, {0, 0}).zoomedAbout({400, 225}, 2));
    // A factor of 0 is refused outright rather than held at the smallest scale.
    EXPECT_FALSE(transform({0, 0, 800, 450}, {1600, 900}).zoomedAbout({400, 225}, 0));
}

// Converts a movement, not a position, so the tile's origin and the zoom centre play no part. The
// scale is 2 here, so 10 across becomes 5, and a quarter turn sends it to -y in the source. A tile
// without width has scale 0 and yields no movement instead of a division by zero.
TEST(TileContentTransform, SourceDelta) {
    struct Case {
        TileContentTransform t;
        double a, b;
        WorkspacePoint expected;
    } cases[] = {
        {transform({0, 0, 200, 200}, {100, 100}, 90), 10, 0, {0, -5}},
        {transform({0, 0, 200, 200}, {100, 100}, 0), 10, 4, {5, 2}},
        {transform({0, 0, 200, 200}, {100, 100}, 180), 10, 4, {-5, -2}},
        {transform({0, 0, 0, 200}, {100, 100}, 0), 10, 4, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.t.sourceDelta(c.a, c.b), c.expected) << c.t.rotation.rawValue;
}

}  // namespace
}  // namespace velkora
