// The compositor's drawing on small canvases whose pixels the test reads back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "../ShrunkStrokes.h"
#include "workspace/engine/compose/WorkspaceCompositor.h"

namespace velkora {
namespace {

using Item = WorkspaceCompositor::Item;

constexpr uint32_t kBackground = 0x121214;   // red, green, blue
constexpr uint32_t kPlaceholder = 0x212126;

uint32_t at(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.base + size_t(y) * size_t(buffer.bytesPerRow) + size_t(x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// A picture whose every pixel is `colour(x, y)` (0xRRGGBB).
PixelBuffer picture(int width, int height, const std::function<uint32_t(int, int)>& colour) {
    uint8_t* bytes = nullptr;
    auto buffer = PixelBuffer::allocate(width, height, &bytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t* p = bytes + (size_t(y) * width + x) * 4;
            p[0] = c & 0xff, p[1] = (c >> 8) & 0xff, p[2] = (c >> 16) & 0xff, p[3] = 0xff;
        }
    return buffer;
}

TileContentTransform placement(WorkspaceRect tile, WorkspaceSize source, int64_t degrees = 0) {
    TileContentTransform t;
    t.tile = tile;
    t.source = source;
    t.rotation = WorkspaceRotation{degrees};
    t.fit = WorkspaceFit::fit;
    return t;
}

struct Canvas {
    WorkspaceCompositor compositor;
    explicit Canvas(int width, int height) { compositor.preparePool(width, height); }
    PixelBuffer render(const std::vector<Item>& items) {
        auto buffer = compositor.renderComposite(items);
        EXPECT_TRUE(buffer);
        return buffer ? *buffer : PixelBuffer{};
    }
};

TEST(WorkspaceCompositor, NothingIsDrawnBeforeAPoolAndSmallOrSameSizesChangeNothing) {
    WorkspaceCompositor compositor;
    EXPECT_FALSE(compositor.renderComposite({}));
    compositor.preparePool(1, 1000);
    EXPECT_FALSE(compositor.renderComposite({}));
    compositor.preparePool(40, 30);
    auto first = compositor.renderComposite({});
    ASSERT_TRUE(first);
    compositor.preparePool(40, 30);
    EXPECT_EQ(compositor.size(), (WorkspaceSize{40, 30}));
}

TEST(WorkspaceCompositor, NoItemsPaintTheBackgroundEverywhere) {
    Canvas canvas(33, 17);
    auto frame = canvas.render({});
    ASSERT_EQ(frame.width, 33);
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 33; ++x) ASSERT_EQ(at(frame, x, y), kBackground) << x << "," << y;
}

TEST(WorkspaceCompositor, AFrameWithoutPlacementShowsThePlaceholderEvenDimmed) {
    Canvas canvas(40, 20);
    Item item;
    item.rect = {0, 0, 0.5, 1};
    item.frame = picture(4, 4, [](int, int) { return 0xff0000; });
    item.dimmed = true;
    auto frame = canvas.render({item});
    EXPECT_EQ(at(frame, 0, 0), kPlaceholder);
    EXPECT_EQ(at(frame, 19, 19), kPlaceholder);
    EXPECT_EQ(at(frame, 20, 0), kBackground);
}

TEST(WorkspaceCompositor, TileEdgesRoundHalvesAwayFromZero) {
    Canvas canvas(1001, 2);
    Item a;
    a.rect = {0.25, 0, 0.1, 1};
    Item b;
    b.rect = {0.2505, 0, 0.1, 1};
    auto first = canvas.render({a});
    EXPECT_EQ(at(first, 249, 0), kBackground);
    EXPECT_EQ(at(first, 250, 0), kPlaceholder);
    auto second = canvas.render({b});
    EXPECT_EQ(at(second, 250, 0), kBackground);
    EXPECT_EQ(at(second, 251, 0), kPlaceholder);
}

TEST(WorkspaceCompositor, AWindowFillsItsTileThroughItsPlacementOverTheBackground) {
    Canvas canvas(200, 100);
    Item item;
    item.rect = {0, 0, 1, 1};
    // 100 × 100 source into a 200 × 100 tile with fit: drawn at x 50...150.
    item.transform = placement({0, 0, 200, 100}, {100, 100});
    item.frame = picture(110, 100, [](int x, int) { return x < 100 ? 0xff0000u : 0x00ff00u; });
    item.content = WorkspaceRect{0, 0, 100, 100};  // the green strip lies outside the content
    auto frame = canvas.render({item});
    EXPECT_EQ(at(frame, 49, 50), kBackground);
    EXPECT_EQ(at(frame, 50, 50), 0xff0000u);
    EXPECT_EQ(at(frame, 100, 0), 0xff0000u);
    EXPECT_EQ(at(frame, 149, 99), 0xff0000u);
    EXPECT_EQ(at(frame, 150, 50), kBackground);

    item.dimmed = true;
    auto dimmed = canvas.render({item});
    EXPECT_EQ(at(dimmed, 100, 50), 0x8c0000u);  // 0.55 of full red
    EXPECT_LT(at(dimmed, 10, 50) & 0xff, kBackground & 0xff) << "the background of a dimmed tile darkens too";
}

// A window of fine strokes shrunk into a smaller pane keeps them: below one half it is halved by an exact
// 2:1 box before the bilinear, which alone would drop or double its one-pixel lines.
TEST(WorkspaceCompositor, AShrunkWindowKeepsItsFineStrokes) {
    constexpr int kWidth = testing::kStrokesWidth, kHeight = testing::kStrokesHeight;
    const PixelBuffer strokes = picture(kWidth, kHeight, [](int x, int y) { return uint32_t(testing::strokeShade(x, y)) * 0x010101u; });
    for (const auto& c : testing::kShrinkCases) {
        Canvas canvas(c.paneWidth, c.paneHeight);
        Item item;
        item.rect = {0, 0, 1, 1};
        item.transform = placement({0, 0, double(c.paneWidth), double(c.paneHeight)}, {kWidth, kHeight});
        item.frame = strokes;
        const auto frame = canvas.render({item});
        EXPECT_GE(testing::shrunkStrokesPsnr(frame, *item.transform, kWidth, kHeight), c.least) << c.name;
    }
}

TEST(WorkspaceCompositor, AQuarterTurnRunsTheSourceTopEdgeDownTheRightSide) {
    Canvas canvas(100, 100);
    Item item;
    item.rect = {0, 0, 1, 1};
    item.transform = placement({0, 0, 100, 100}, {100, 50}, 90);
    // Red top half, blue bottom half of a 100 × 50 source; turned it stands 50 wide, 100 high at x 25...75.
    item.frame = picture(100, 50, [](int, int y) { return y < 25 ? 0xff0000u : 0x0000ffu; });
    auto frame = canvas.render({item});
    EXPECT_EQ(at(frame, 70, 50), 0xff0000u) << "the top edge runs down the right side";
    EXPECT_EQ(at(frame, 30, 50), 0x0000ffu);
    EXPECT_EQ(at(frame, 20, 50), kBackground);
    EXPECT_EQ(at(frame, 80, 50), kBackground);
    // The source's left edge (x 0) lands at the top of the turned picture.
    Item marked = item;
    marked.frame = picture(100, 50, [](int x, int) { return x < 10 ? 0x00ff00u : 0x000000u; });
    auto turned = canvas.render({marked});
    EXPECT_EQ(at(turned, 50, 2), 0x00ff00u);
    EXPECT_EQ(at(turned, 50, 97), 0x000000u);
}

TEST(WorkspaceCompositor, ASheetOverlayIsDrawnThroughTheWindowsPlacement) {
    Canvas canvas(100, 100);
    Item item;
    item.rect = {0, 0, 1, 1};
    item.transform = placement({0, 0, 100, 100}, {200, 200});  // drawn at half size
    item.frame = picture(200, 200, [](int, int) { return 0xff0000u; });
    item.overlay = WorkspaceCompositor::Overlay{picture(10, 10, [](int, int) { return 0x00ff00u; }),
                                                WorkspaceRect{100, 0, 100, 40}, std::nullopt};
    auto frame = canvas.render({item});
    EXPECT_EQ(at(frame, 75, 10), 0x00ff00u);
    EXPECT_EQ(at(frame, 25, 10), 0xff0000u);
    EXPECT_EQ(at(frame, 75, 30), 0xff0000u);
}

TEST(WorkspaceCompositor, PartsAreStretchedIntoTheirRectanglesAndClippedToTheTile) {
    Canvas canvas(100, 100);
    Item item;
    item.rect = {0, 0, 0.5, 1};
    item.transform = placement({0, 0, 50, 100}, {10, 10});
    item.frame = picture(4, 4, [](int, int) { return 0xffffffu; });  // ignored with parts
    std::vector<WorkspaceCompositor::Part> parts;
    parts.push_back({WorkspaceRect{0, 0, 50, 50}, picture(2, 1, [](int x, int) { return x ? 0x0000ffu : 0xff0000u; }),
                     std::nullopt});
    parts.push_back({WorkspaceRect{25, 60, 50, 20}, std::nullopt, std::nullopt});  // half outside the tile
    parts.push_back({WorkspaceRect{60, 0, 30, 30}, std::nullopt, std::nullopt});    // wholly outside
    item.parts = parts;
    auto frame = canvas.render({item});
    EXPECT_EQ(at(frame, 5, 25), 0xff0000u);
    EXPECT_EQ(at(frame, 45, 25), 0x0000ffu);
    EXPECT_EQ(at(frame, 30, 70), kPlaceholder);
    EXPECT_EQ(at(frame, 55, 70), kBackground) << "clipped to the tile";
    EXPECT_EQ(at(frame, 70, 10), kBackground);
    EXPECT_EQ(at(frame, 10, 90), kBackground);
}

TEST(WorkspaceCompositor, AtMostTenBuffersAreHeldAndReturnedOnesAreReused) {
    Canvas canvas(16, 16);
    std::vector<PixelBuffer> held;
    for (int i = 0; i < 10; ++i) held.push_back(canvas.render({}));
    EXPECT_FALSE(canvas.compositor.renderComposite({}));
    const uint8_t* reused = held.back().base;
    held.pop_back();
    auto again = canvas.compositor.renderComposite({});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->base, reused);
}

// A tile its picture fills whole is not painted under first; every other pixel still gets its ground,
// also in a pooled buffer that held such a picture the pass before.
TEST(WorkspaceCompositor, GroundIsPaintedWherePicturesLeaveItEvenUnderAFloatOverAFilledTile) {
    Canvas canvas(40, 20);
    constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff;
    Item filled;  // 20x20 pixels into a 20x20 tile
    filled.rect = {0, 0, 0.5, 1};
    filled.frame = picture(20, 20, [](int, int) { return red; });
    filled.transform = placement({0, 0, 20, 20}, {20, 20});
    Item boxed;  // 10 wide in a 20 wide tile: ground either side
    boxed.rect = {0.5, 0, 0.5, 1};
    boxed.frame = picture(10, 20, [](int x, int) { return green | uint32_t(x); });
    boxed.transform = placement({20, 0, 20, 20}, {10, 20});
    Item floating;  // 20x5 in a 20x10 float over both: ground above and below
    floating.rect = {0.25, 0.25, 0.5, 0.5};
    floating.frame = picture(20, 5, [](int, int) { return blue; });
    floating.transform = placement({10, 5, 20, 10}, {20, 5});
    const auto frame = canvas.render({filled, boxed, floating});
    const struct {
        int x, y;
        uint32_t colour;
        const char* where;
    } expected[] = {
        {2, 2, red, "the filled tile"},       {19, 19, red, "its corner"},
        {22, 2, kBackground, "left of the boxed picture"}, {37, 2, kBackground, "right of it"},
        {30, 2, green | 5, "the boxed picture"},  {15, 6, kBackground, "the float's ground over the filled tile"},
        {15, 10, blue, "the float's picture"}, {25, 13, kBackground, "the float's ground over the boxed tile"},
    };
    for (const auto& e : expected) EXPECT_EQ(at(frame, e.x, e.y), e.colour) << e.where;
    for (int x = 0; x < 10; ++x) EXPECT_EQ(at(frame, 25 + x, 18), green | uint32_t(x)) << "pixel for pixel, column " << x;

    Item whole = filled;
    whole.rect = {0, 0, 1, 1};
    whole.frame = picture(40, 20, [](int, int) { return red; });
    whole.transform = placement({0, 0, 40, 20}, {40, 20});
    EXPECT_EQ(at(canvas.render({whole}), 30, 10), red);
    const auto next = canvas.render({boxed});
    EXPECT_EQ(at(next, 5, 5), kBackground) << "the pooled buffer's old picture does not show through";
    EXPECT_EQ(at(next, 30, 5), green | 5);
}

// A pooled buffer that already shows a tile's picture (same version, same place) is not drawn there
// again; where a tile changed, everything in its rectangle is drawn again in order, a float over it too.
TEST(WorkspaceCompositor, OnlyTheTilesThatChangedAreDrawnAgainIntoABufferThatShowsTheRest) {
    Canvas canvas(40, 20);
    constexpr uint32_t red = 0xff0000, green = 0x00ff00, blue = 0x0000ff, yellow = 0xffff00, white = 0xffffff;
    auto tile = [](WorkspaceRect rect, WorkspaceRect placed, uint32_t colour, uint64_t version) {
        Item item;
        item.rect = rect;
        item.frame = picture(int(placed.width), int(placed.height), [colour](int, int) { return colour; });
        item.transform = placement(placed, placed.size());
        item.version = version;
        return item;
    };
    const Item left = tile({0, 0, 0.5, 1}, {0, 0, 20, 20}, red, 1);
    const Item right = tile({0.5, 0, 0.5, 1}, {20, 0, 20, 20}, green, 2);
    const Item floating = tile({0.25, 0.25, 0.5, 0.5}, {10, 5, 20, 10}, white, 3);
    EXPECT_EQ(at(canvas.render({left, right, floating}), 25, 10), white);  // the buffer goes back to the pool

    // Version 1 again, though these pixels are blue: the buffer shows version 1 there already.
    Item sameLeft = tile({0, 0, 0.5, 1}, {0, 0, 20, 20}, blue, 1);
    const Item newRight = tile({0.5, 0, 0.5, 1}, {20, 0, 20, 20}, yellow, 4);
    auto next = canvas.render({sameLeft, newRight, floating});
    EXPECT_EQ(at(next, 5, 10), red) << "the unchanged tile is not drawn again and still shows";
    EXPECT_EQ(at(next, 35, 10), yellow) << "the changed tile";
    EXPECT_EQ(at(next, 25, 10), white) << "the float over the changed tile is drawn over it again";
    EXPECT_EQ(at(next, 15, 10), white);

    // A second buffer, while this one is held, shows nothing yet: everything is drawn into it.
    const auto second = canvas.render({sameLeft, newRight, floating});
    EXPECT_EQ(at(second, 5, 10), blue);
    next = {};

    // Dimming, or a picture of no known version, is drawn again every time.
    sameLeft.dimmed = true;
    EXPECT_EQ(at(canvas.render({sameLeft, newRight, floating}), 5, 10), 0x00008c) << "blue, dimmed";
    sameLeft.dimmed = false;
    sameLeft.version = 0;
    EXPECT_EQ(at(canvas.render({sameLeft, newRight, floating}), 5, 10), blue);
}

}  // namespace
}  // namespace velkora
