#include <gtest/gtest.h>

#include "workspace/engine/input/WorkspaceInputTargeting.h"

namespace velkora {
namespace {

using Phase = WorkspacePointerPhase;
using Target = WorkspaceInputTargeting::Target;

WorkspaceTileAssignment tileOf(std::string id, uint32_t window, WorkspaceRect rect, uint64_t generation = 1) {
    WorkspaceTileAssignment tile;
    tile.tileID = std::move(id);
    tile.windowID = window;
    tile.pid = int32_t(window * 10);
    tile.rect = rect;
    tile.assignmentGeneration = generation;
    return tile;
}

WorkspaceTileAssignment floatOf(std::string id, uint32_t window, WorkspaceRect rect, int64_t z, bool lifted = false) {
    auto tile = tileOf(std::move(id), window, rect);
    tile.isFloat = true;
    tile.z = z;
    tile.isLifted = lifted;
    return tile;
}

// A 1000 x 500 canvas; window 7 (400 x 400 at 100, 50) fills the left half, window 8 (400 x 200 at
// 600, 300) the right.
WorkspaceInputTargeting twoPanes() {
    WorkspaceInputTargeting t;
    t.canvas = {1000, 500};
    t.windowFrames = {{7, {100, 50, 400, 400}}, {8, {600, 300, 400, 200}}};
    t.setAssignments({tileOf("w1", 7, {0, 0, 0.5, 1}), tileOf("w2", 8, {0.5, 0, 0.5, 1})});
    return t;
}

void expectNear(WorkspacePoint got, WorkspacePoint want) {
    EXPECT_NEAR(got.x, want.x, 1e-6);
    EXPECT_NEAR(got.y, want.y, 1e-6);
}

TEST(WorkspaceInputTargeting, APressLandsOnTheWindowThroughTheTilesRotationAndFit) {
    struct Case {
        const char* name;
        int64_t rotation;
        WorkspaceFit fit;
        WorkspacePoint canvas;  // fractions
        std::optional<WorkspacePoint> screen;
    };
    // Window 8 is 400 x 200; its tile is 500 x 500 canvas units at (500, 0).
    const Case cases[] = {
        // Fit: scale 1.25, the picture 500 x 250 from y 125.
        {"upright, middle", 0, WorkspaceFit::fit, {0.75, 0.5}, WorkspacePoint{800, 400}},
        {"upright, empty border above", 0, WorkspaceFit::fit, {0.75, 0.1}, std::nullopt},
        // A quarter turn: the picture 250 x 500 from x 625; canvas (650, 100) is rotated (20, 80) -> source (80, 180).
        {"quarter turn", 90, WorkspaceFit::fit, {0.65, 0.2}, WorkspacePoint{680, 480}},
        {"quarter turn, empty border left", 90, WorkspaceFit::fit, {0.55, 0.5}, std::nullopt},
        // Fill: scale 2.5, the picture 1000 x 500 centred on the tile; the tile's left edge is source x 100.
        {"fill", 0, WorkspaceFit::fill, {0.5, 0.5}, WorkspacePoint{700, 400}},
        {"half turn", 180, WorkspaceFit::fit, {0.75, 0.3}, WorkspacePoint{800, 480}},
    };
    for (const auto& c : cases) {
        auto t = twoPanes();
        auto tiles = t.assignments;
        tiles[1].rotation = WorkspaceRotation{c.rotation};
        tiles[1].fit = c.fit;
        t.setAssignments(tiles);
        const auto hit = t.pointerEvent(Phase::down, c.canvas.x, c.canvas.y);
        ASSERT_EQ(hit.has_value(), c.screen.has_value()) << c.name;
        if (!hit) {
            EXPECT_EQ(t.activeTile, std::nullopt) << c.name << ": a press off the picture changes no tile";
            EXPECT_EQ(t.hoveredTile, std::nullopt) << c.name;
            EXPECT_EQ(t.boundTile, std::nullopt) << c.name;
            continue;
        }
        expectNear(hit->point, *c.screen);
        EXPECT_EQ(hit->tileID, "w2") << c.name;
        EXPECT_EQ(hit->windowID, 8u) << c.name;
        EXPECT_EQ(hit->pid, 80) << c.name;
    }
}

TEST(WorkspaceInputTargeting, TheFirstPressOnATileActivatesItAndPointsAreClampedFirst) {
    auto t = twoPanes();
    EXPECT_EQ(t.activeTile, std::nullopt);
    auto first = t.pointerEvent(Phase::down, 0.25, 0.5);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->activates);
    EXPECT_EQ(t.activeTile, "w1");
    EXPECT_EQ(t.hoveredTile, "w1");
    EXPECT_EQ(t.boundTile, "w1");
    expectNear(first->point, {300, 250});
    ASSERT_TRUE(t.pointerEvent(Phase::up, 0.25, 0.5));
    auto second = t.pointerEvent(Phase::down, 0.25, 0.5);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->activates);
    t.pointerEvent(Phase::up, 0.25, 0.5);

    // Outside 0...1 the pointer sits on the canvas's edge: x 1 is past every tile, y -3 the top row.
    EXPECT_EQ(t.pointerEvent(Phase::down, 7, -3), std::nullopt);
    EXPECT_EQ(t.pointer, (WorkspacePoint{1, 0}));
    auto left = t.pointerEvent(Phase::down, -2, 0.5);
    ASSERT_TRUE(left);
    expectNear(left->point, {100, 250});
}

TEST(WorkspaceInputTargeting, ADragStaysOnItsTileUntilTheRelease) {
    auto t = twoPanes();
    ASSERT_TRUE(t.pointerEvent(Phase::down, 0.25, 0.5));
    // Over the other tile, and far off to the right: the nearest point of w1's picture.
    for (const double x : {0.75, 1.0}) {
        auto moved = t.pointerEvent(Phase::move, x, 0.2);
        ASSERT_TRUE(moved) << x;
        EXPECT_EQ(moved->tileID, "w1");
        EXPECT_NEAR(moved->point.x, 500, 1e-3);
        EXPECT_NEAR(moved->point.y, 50 + 0.2 * 500 * 0.8, 1e-6);
    }
    EXPECT_EQ(t.hoveredTile, "w1") << "moves while bound hover nothing else";
    auto up = t.pointerEvent(Phase::up, 0.75, 0.2);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->tileID, "w1");
    EXPECT_EQ(t.boundTile, std::nullopt);
    EXPECT_EQ(t.pointerEvent(Phase::up, 0.75, 0.2), std::nullopt) << "a release without a press";

    // Unbound, a move over the other tile only hovers it; over the active one it aims at the window.
    EXPECT_EQ(t.pointerEvent(Phase::move, 0.75, 0.5), std::nullopt);
    EXPECT_EQ(t.hoveredTile, "w2");
    EXPECT_EQ(t.activeTile, "w1");
    EXPECT_TRUE(t.pointerEvent(Phase::move, 0.25, 0.5));
    auto scroll = t.pointerEvent(Phase::scroll, 0.75, 0.5);
    ASSERT_TRUE(scroll) << "a scroll goes to the tile under the pointer";
    EXPECT_EQ(scroll->tileID, "w2");
    EXPECT_EQ(t.activeTile, "w1");
}

TEST(WorkspaceInputTargeting, FloatsInFrontTakeTheInputUnlessLifted) {
    struct Case {
        const char* name;
        std::vector<WorkspaceTileAssignment> floats;
        const char* under;
    };
    const Case cases[] = {
        {"one float", {floatOf("f1", 9, {0.1, 0.1, 0.3, 0.5}, 0)}, "f1"},
        {"the later of two overlapping", {floatOf("f1", 9, {0.1, 0.1, 0.3, 0.5}, 0), floatOf("f2", 10, {0.2, 0.2, 0.3, 0.5}, 1)}, "f2"},
        {"a lifted float is not there", {floatOf("f1", 9, {0.1, 0.1, 0.3, 0.5}, 0, true)}, "w1"},
        {"the one behind a lifted one", {floatOf("f1", 9, {0.1, 0.1, 0.3, 0.5}, 0), floatOf("f2", 10, {0.2, 0.2, 0.3, 0.5}, 1, true)}, "f1"},
    };
    for (const auto& c : cases) {
        auto t = twoPanes();
        t.windowFrames[9] = {0, 0, 300, 250};
        t.windowFrames[10] = {0, 0, 300, 250};
        auto tiles = t.assignments;
        tiles.insert(tiles.end(), c.floats.begin(), c.floats.end());
        t.setAssignments(tiles);
        const auto* under = t.assignmentAt({0.3, 0.4});
        ASSERT_NE(under, nullptr) << c.name;
        EXPECT_EQ(under->tileID, c.under) << c.name;
        auto hit = t.pointerEvent(Phase::down, 0.3, 0.4);
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->tileID, c.under) << c.name;
    }
}

TEST(WorkspaceInputTargeting, NewTilesKeepOrDropTheBindingAndTheActiveTile) {
    auto t = twoPanes();
    ASSERT_TRUE(t.pointerEvent(Phase::down, 0.25, 0.5));
    auto same = t.assignments;
    EXPECT_FALSE(t.setAssignments(same)) << "the same tiles keep the press";
    EXPECT_EQ(t.boundTile, "w1");
    same[0].assignmentGeneration = 2;
    EXPECT_TRUE(t.setAssignments(same)) << "a new generation of the held tile lets go";
    EXPECT_EQ(t.boundTile, std::nullopt);
    EXPECT_EQ(t.activeTile, "w1") << "the tile is still there";

    t.hoveredTile = "w1";
    EXPECT_FALSE(t.setAssignments({tileOf("w2", 8, {0, 0, 1, 1})}));
    EXPECT_EQ(t.activeTile, "w2") << "the only tile left is the active one";
    EXPECT_EQ(t.hoveredTile, std::nullopt);
    for (const auto& [key, at] : t.paneCursors) EXPECT_EQ(key.rfind("w2|", 0), 0u) << key;
    EXPECT_FALSE(t.setAssignments({}));
    EXPECT_EQ(t.activeTile, std::nullopt);
}

TEST(WorkspaceInputTargeting, EachPaneGetsItsPointerBackWhenItBecomesActive) {
    auto t = twoPanes();
    t.movePointer(0.3, 0.6);
    t.movePointer(0.8, 0.4);
    t.setActiveTile("w1");
    EXPECT_NEAR(t.pointer.x, 0.3, 1e-6);
    EXPECT_NEAR(t.pointer.y, 0.6, 1e-6);
    t.setActiveTile("w2");
    EXPECT_NEAR(t.pointer.x, 0.8, 1e-6);
    EXPECT_NEAR(t.pointer.y, 0.4, 1e-6);
    t.setActiveTile("w9");
    EXPECT_EQ(t.activeTile, std::nullopt);

    // At capacity a new pane's key takes another's place, never the current one's (first in the map here).
    t.paneCursors.clear();
    for (uint32_t i = 1; i < WorkspaceInputTargeting::kPaneCursorCapacity; ++i) t.paneCursors["w1|" + std::to_string(9000 + i)] = {0.5, 0.5};
    t.movePointer(0.3, 0.6);
    ASSERT_EQ(t.pointerKey, "w1|7");
    ASSERT_EQ(t.paneCursors.size(), WorkspaceInputTargeting::kPaneCursorCapacity);
    t.movePointer(0.8, 0.4);
    EXPECT_EQ(t.paneCursors.size(), WorkspaceInputTargeting::kPaneCursorCapacity);
    EXPECT_TRUE(t.paneCursors.contains("w2|8"));
    EXPECT_TRUE(t.paneCursors.contains("w1|7")) << "the pane the pointer came from";
}

TEST(WorkspaceInputTargeting, RelativeMotionStaysInsideTheTilesPicture) {
    auto t = twoPanes();
    t.canvas = {0, 0};
    EXPECT_EQ(t.moveRelative(10, 10), std::nullopt);
    t = twoPanes();
    ASSERT_TRUE(t.pointerEvent(Phase::down, 0.25, 0.5));
    t.pointerEvent(Phase::up, 0.25, 0.5);
    auto moved = t.moveRelative(5000, 5000);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->tileID, "w1");
    EXPECT_NEAR(moved->point.x, 500, 1e-3) << "the picture's far edge";
    EXPECT_NEAR(moved->point.y, 450, 1e-3);
    EXPECT_LT(t.pointer.x, 0.5);
}

TEST(WorkspaceInputTargeting, AZoomedPaneFollowsRelativeMotionWhenPanesPan) {
    auto t = twoPanes();
    t.autoPan.panes = true;
    auto tiles = t.assignments;
    tiles[0].zoom = {2, 0.5, 0.5};
    t.setAssignments(tiles);
    t.setActiveTile("w1");
    const auto before = t.assignments[0].zoom;
    // Towards the tile's right edge, where more of the picture lies.
    for (int i = 0; i < 20; ++i) t.moveRelative(20, 0);
    const auto followed = t.takeFollowedTiles();
    ASSERT_TRUE(followed.contains("w1"));
    EXPECT_EQ(followed.at("w1").requested, before) << "the zoom the device asked for";
    EXPECT_GT(followed.at("w1").applied.centerX, before.centerX) << "the picture moved along";
    EXPECT_EQ(t.assignments[0].requestedZoom, before);
    EXPECT_TRUE(t.takeFollowedTiles().empty());

    t.autoPan.panes = false;
    tiles = t.assignments;
    tiles[0].zoom = {2, 0.5, 0.5};
    t.setAssignments(tiles);
    for (int i = 0; i < 20; ++i) t.moveRelative(20, 0);
    EXPECT_TRUE(t.takeFollowedTiles().empty()) << "panes do not pan";
    EXPECT_EQ(t.assignments[0].zoom, (WorkspacePaneZoom{2, 0.5, 0.5}));
}

TEST(WorkspaceInputTargeting, ADisplayTilesPointStaysInsideTheDisplay) {
    WorkspaceInputTargeting t;
    t.canvas = {1600, 900};
    const uint32_t display = WorkspaceTileAssignment::kPseudoWindowBit | 3;
    t.windowFrames = {{display, {1920, 0, 1600, 900}}};
    t.setAssignments({tileOf("d", display, {0, 0, 1, 1})});
    ASSERT_TRUE(t.pointerEvent(Phase::down, 0.5, 0.5));
    auto hit = t.pointerEvent(Phase::move, 1, 1);
    ASSERT_TRUE(hit);
    EXPECT_LE(hit->point.x, 1920 + 1600 - 0.001);
    EXPECT_LE(hit->point.y, 900 - 0.001);
    EXPECT_GT(hit->point.x, 1920 + 1600 - 0.01);
}

TEST(WorkspaceInputTargeting, OnlyTheHeldOrActiveOverviewBindsAndUnbinds) {
    auto t = twoPanes();
    auto tiles = t.assignments;
    tiles[1].isOverview = true;
    t.setAssignments(tiles);
    using Action = WorkspaceInputTargeting::OverviewAction;
    EXPECT_FALSE(t.bindOverview(Action::press, "w2")) << "not active";
    t.setActiveTile("w2");
    EXPECT_FALSE(t.bindOverview(Action::release, "w2")) << "not held";
    EXPECT_TRUE(t.bindOverview(Action::press, "w2"));
    EXPECT_EQ(t.boundTile, "w2");
    EXPECT_FALSE(t.bindOverview(Action::other, "w2"));
    EXPECT_FALSE(t.bindOverview(Action::press, "w1")) << "not an overview";
    EXPECT_TRUE(t.bindOverview(Action::release, "w2"));
    EXPECT_EQ(t.boundTile, std::nullopt);
}

TEST(WorkspaceInputTargeting, ThePointerAndCaretArePlacedThroughTheTileShowingThem) {
    auto t = twoPanes();
    // Window 8 (400 x 200 at 600, 300) turned a quarter: its top-left corner is the drawn picture's
    // top-right one, (875, 0) of the canvas; a point 1 in from it is 1.25 in from that.
    auto tiles = t.assignments;
    tiles[1].rotation = WorkspaceRotation{90};
    t.setAssignments(tiles);
    const auto corner = t.cursorPlacement(std::nullopt, {601, 301});
    ASSERT_TRUE(corner);
    expectNear(corner->point, {873.75 / 1000, 1.25 / 500});
    EXPECT_NEAR(corner->scale.width, 1.25 / 1000, 1e-12);
    EXPECT_NEAR(corner->scale.height, 1.25 / 500, 1e-12);
    EXPECT_EQ(corner->rotation, WorkspaceRotation{90});
    EXPECT_EQ(t.cursorPlacement("w1", {601, 301}), std::nullopt) << "only the tile asked for";
    EXPECT_EQ(t.cursorPlacement(std::nullopt, {50, 20}), std::nullopt) << "in no tile's window";

    // A float showing window 7 again, in front of its pane: the float has it, until it is lifted.
    t.windowFrames[7] = {100, 50, 400, 400};
    tiles.push_back(floatOf("f1", 7, {0, 0, 0.25, 0.5}, 0));
    t.setAssignments(tiles);
    EXPECT_EQ(t.assignmentAt(t.cursorPlacement(std::nullopt, {150, 100})->point)->tileID, "f1");
    tiles.back().isLifted = true;
    t.setAssignments(tiles);
    EXPECT_EQ(t.assignmentAt(t.cursorPlacement(std::nullopt, {150, 100})->point)->tileID, "w1");

    // The caret through the active tile: window 7's middle at the pane's middle, 1.25 canvas units a point.
    t.setActiveTile("w1");
    const auto caret = t.caretRect({298, 240, 4, 20});
    ASSERT_TRUE(caret);
    EXPECT_NEAR(caret->x, 247.5 / 1000, 1e-9);
    EXPECT_NEAR(caret->y, 237.5 / 500, 1e-9);
    EXPECT_NEAR(caret->width, 5 / 1000.0, 1e-9);
    EXPECT_NEAR(caret->height, 25 / 500.0, 1e-9);
    EXPECT_EQ(t.caretRect({700, 400, 4, 20}), std::nullopt) << "another tile's window while w1 is active";

    t.canvas = {0, 0};
    EXPECT_EQ(t.cursorPlacement(std::nullopt, {600, 300}), std::nullopt);
    EXPECT_EQ(t.pointerCursorPlacement(), std::nullopt);
    EXPECT_EQ(t.offPaneCursor({600, 300}), std::nullopt);
    EXPECT_EQ(t.caretRect({298, 240, 4, 20}), std::nullopt);
}

TEST(WorkspaceInputTargeting, APointerOutsideAZoomedPanesViewIsPlacedOffThePane) {
    auto t = twoPanes();
    auto tiles = t.assignments;
    tiles[0].zoom = {2, 0.5, 0.5};  // window 7's middle half shows, (200, 150) to (400, 350) of the screen
    t.setAssignments(tiles);
    t.setActiveTile("w1");
    EXPECT_EQ(t.cursorPlacement(std::nullopt, {120, 70}), std::nullopt);
    const auto off = t.offPaneCursor({120, 70});
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->visible.contains(off->point));
    expectNear(off->point, {-0.2, -0.4});
    EXPECT_EQ(t.offPaneCursor({300, 250}), std::nullopt) << "shown in the pane";
    ASSERT_TRUE(t.cursorPlacement(std::nullopt, {300, 250}));
    const auto atPointer = t.pointerCursorPlacement();
    ASSERT_TRUE(atPointer);
    EXPECT_EQ(atPointer->point, t.pointer);
}

}  // namespace
}  // namespace velkora
