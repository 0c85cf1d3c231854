// Where a drag lands on a layout: the slot and edge zone under the pointer, and the layout edits a drop
// makes (tabs, moved panes, floats torn off and landed), each family in a table of named cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/layout/WorkspaceDrop.h"
#include "workspace/layout/WorkspaceLayout.h"

namespace velkora {
namespace {

using Drop = WorkspaceWindowDrop;
using Slot = WorkspaceSlotDrop;

// Sources built here differ in the window number alone, so two calls with the same id give equal
// sources and the tests can identify content by windowID.
WorkspaceSource window(uint32_t id) { return {"A", id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt}; }

// The same window as `window(id)`, named with its app: the same content, not an equal source.
WorkspaceSource relabelled(uint32_t id) {
    WorkspaceSource source = window(id);
    source.bundleID = "org.example.app";
    return source;
}

// `shown` is an index into `windows`, not a window number, and must lie below its size unless the
// list is empty. `tile("w1", {1, 2, 3}, 1)` shows window 2. With no windows the tile has neither a
// source nor tabs.
WorkspaceTile tile(const std::string& id, std::vector<uint32_t> windows, size_t shown = 0) {
    WorkspaceTile t;
    t.id = id;
    if (windows.empty()) return t;
    t.source = window(windows[shown]);
    // A single window is held as the plain source with an empty tab list, the same form the layout
    // edits are expected to leave when a tab row shrinks to one. Filling `tabs` here for one
    // window would describe a different state.
    if (windows.size() > 1)
        for (uint32_t w : windows) t.tabs.push_back(window(w));
    return t;
}

// Panes side by side, in the order given.
WorkspaceLayout row(const std::vector<WorkspaceTile>& tiles) {
    WorkspaceLayout layout;
    // `adding` returns the changed layout, so the result has to be assigned back for the next tile
    // to build on it. The ratio check further down relies on three tiles added this way sharing
    // the width equally.
    for (const auto& t : tiles) layout = layout.adding(t, true);
    return layout;
}

// The list is empty for a pane with plain content, even though that pane does show a window. `at`
// throws for an unknown id, so a caller must know that the tile is there.
std::vector<uint32_t> tabWindows(const WorkspaceLayout& layout, const std::string& id) {
    std::vector<uint32_t> out;
    for (const auto& tab : layout.tiles.at(id).tabs) out.push_back(tab.windowID);
    return out;
}

// Points and slots are fractions of the canvas, while width and height are in points. The pointer
// is judged relative to its slot: (0.75, 0.9) in the right half is (0.5, 0.9) of that slot, past
// 0.78 downwards, so the bottom zone wins and the preview is the slot's lower half.
TEST(WorkspaceDrop, TheSlotUnderThePointerAndItsEdgeZones) {
    const std::vector<WorkspaceRect> whole{{0, 0, 1, 1}};
    const std::vector<WorkspaceRect> halves{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}};
    // The strip covers x from 0.49 to 0.51 and overlaps both halves. The point at 0.5 therefore
    // also lies within a slot, and the expected nullopt requires the hinge to be considered ahead
    // of the slots.
    const WorkspaceHinge hinge{{0.49, 0, 0.02, 1}, WorkspaceAxis::vertical};
    // Corners are settled by the pane's shape, not by the nearer edge: at 1000 by 600 the point
    // (0.1, 0.1) is 100 points from the left and 60 from the top, yet left is expected. Where
    // halving leaves too little, as with 200 points giving 100 a side, the drop falls back to the
    // whole pane instead of being refused.
    struct Case {
        const char* name;
        std::vector<WorkspaceRect> slots;
        std::optional<WorkspaceHinge> hinge;
        bool splitAllowed;
        WorkspacePoint point;
        double width, height;
        std::optional<Slot> expected;
    } cases[] = {
        {"left zone", whole, {}, true, {0.1, 0.5}, 1000, 600, Slot{Drop::Split{0, WorkspaceEdge::left, {0, 0, 0.5, 1}}}},
        {"middle", whole, {}, true, {0.5, 0.5}, 1000, 600, Slot{Slot::Pane{0, {0, 0, 1, 1}}}},
        {"corner of a wide pane", whole, {}, true, {0.1, 0.1}, 1000, 600,
         Slot{Drop::Split{0, WorkspaceEdge::left, {0, 0, 0.5, 1}}}},
        {"corner of a tall pane", whole, {}, true, {0.1, 0.1}, 600, 1000,
         Slot{Drop::Split{0, WorkspaceEdge::top, {0, 0, 1, 0.5}}}},
        {"0.22 belongs to the middle", whole, {}, true, {0.22, 0.5}, 1000, 600, Slot{Slot::Pane{0, {0, 0, 1, 1}}}},
        {"0.78 belongs to the middle", whole, {}, true, {0.78, 0.5}, 1000, 600, Slot{Slot::Pane{0, {0, 0, 1, 1}}}},
        {"bottom of the second slot", halves, {}, true, {0.75, 0.9}, 1000, 600,
         Slot{Drop::Split{1, WorkspaceEdge::bottom, {0.5, 0.5, 0.5, 0.5}}}},
        {"200 wide: no side split", whole, {}, true, {0.1, 0.5}, 200, 300, Slot{Slot::Pane{0, {0, 0, 1, 1}}}},
        {"200 wide: a top split", whole, {}, true, {0.5, 0.1}, 200, 300,
         Slot{Drop::Split{0, WorkspaceEdge::top, {0, 0, 1, 0.5}}}},
        {"150 high: no top split", whole, {}, true, {0.5, 0.1}, 300, 150, Slot{Slot::Pane{0, {0, 0, 1, 1}}}},
        {"splitting not allowed", whole, {}, false, {0.1, 0.5}, 1000, 600, Slot{Slot::Pane{0, {0, 0, 1, 1}}}},
        {"on the hinge", halves, hinge, true, {0.5, 0.5}, 1000, 600, std::nullopt},
        {"the right edge is outside", whole, {}, true, {1.0, 0.5}, 1000, 600, std::nullopt},
        {"no slots", {}, {}, true, {0.5, 0.5}, 1000, 600, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dropTarget(c.slots, c.hinge, c.splitAllowed, c.point, c.width, c.height), c.expected) << c.name;
}

TEST(WorkspaceDrop, DifferentCasesNeverCompareEqual) {
    // Both pairs below share their rectangle and their slot or tile id, so the kind of drop is all
    // that can tell them apart. A comparison of the fields alone would call them equal.
    const WorkspaceRect r{0, 0, 0.5, 1};
    const Drop split{Drop::Split{0, WorkspaceEdge::left, r}}, empty{Drop::EmptySlot{0, r}};
    const Drop replace{Drop::Replace{"w1", r}}, tab{Drop::Tab{"w1", r}};
    EXPECT_NE(split, empty);
    EXPECT_NE(replace, tab);
    EXPECT_NE(replace.description(), tab.description());
}

TEST(WorkspaceDrop, TabEdits) {
    // Pane w1 holds windows 1, 2 and 3 and shows 2; pane w2 holds window 4 with no tab row. The
    // edits return changed copies, so every case starts from this same layout, whatever its place
    // in the table.
    const WorkspaceLayout layout = row({tile("w1", {1, 2, 3}, 1), tile("w2", {4})});
    // Removing index 1 takes window 2 away, and window 3, now at that index, is shown. Removing
    // index 0 after that leaves window 3 alone, so the tabs become empty and it stays as the
    // source. Moving index 0 to 9 puts window 1 last, while window 2 remains the one shown.
    struct Case {
        const char* name;
        WorkspaceLayout result;
        std::string id;
        std::vector<uint32_t> tabs;
        std::optional<uint32_t> shown;
    } cases[] = {
        {"a tab joins a plain pane", layout.addingTab("w2", window(5)), "w2", {4, 5}, 5},
        {"a tab already held is shown", layout.addingTab("w1", window(3)), "w1", {1, 2, 3}, 3},
        {"a tab of the same content leaves and the new one comes last", layout.addingTab("w1", relabelled(1)), "w1",
         {2, 3, 1}, 1},
        {"removing the shown tab shows its neighbour", layout.removingTab("w1", 1), "w1", {1, 3}, 3},
        {"two tabs left: one is no tab row", layout.removingTab("w1", 1).removingTab("w1", 0), "w1", {}, 3},
        {"moving past the end clamps", layout.movingTab("w1", 0, 9), "w1", {2, 3, 1}, 2},
        {"an index outside the tabs", layout.removingTab("w1", 3), "w1", {1, 2, 3}, 2},
        {"the window leaves the pane that holds it", layout.removingWindow(window(2)), "w1", {1, 3}, 3},
    };
    for (const auto& c : cases) {
        // This has to be an ASSERT: the `at` lookups that follow would throw if the edit had
        // dropped the pane.
        ASSERT_TRUE(c.result.tiles.count(c.id)) << c.name;
        EXPECT_EQ(tabWindows(c.result, c.id), c.tabs) << c.name;
        // What a pane shows is its `source`, not a position in `tabs`, so the shown window is read
        // from there. The conversion to an optional lets a pane without a source compare as
        // nullopt.
        const auto& source = c.result.tiles.at(c.id).source;
        EXPECT_EQ(source ? std::optional(source->windowID) : std::nullopt, c.shown) << c.name;
    }
    // A pane that shows nothing takes the window as its plain source.
    const WorkspaceLayout blank = row({tile("w1", {})}).addingTab("w1", window(8));
    // With no earlier source there is nothing to form a row with, unlike w2 above, whose plain
    // window 4 becomes the first tab when window 5 joins it.
    EXPECT_EQ(blank.tiles.at("w1").source, window(8));
    EXPECT_TRUE(blank.tiles.at("w1").tabs.empty());
    // A window that is a pane's only content takes the pane with it.
    EXPECT_EQ(layout.removingWindow(window(4)).root.tileIDs(), std::vector<std::string>{"w1"});
}

TEST(WorkspaceDrop, PanesMoveToASplitOrAnEmptySlot) {
    const WorkspaceLayout layout = row({tile("w1", {1}), tile("w2", {2}), tile("w3", {3})});
    using Ids = std::vector<std::string>;
    // Slot numbers in a drop count the slots as they are before the move. The rectangles are left
    // empty because the expected order follows from the slot and the edge alone.
    struct Case {
        const char* name;
        WorkspaceLayout result;
        Ids order;
    } cases[] = {
        {"split left of the first", layout.movingTile("w3", Drop{Drop::Split{0, WorkspaceEdge::left, {}}}), {"w3", "w1", "w2"}},
        {"split right of the first", layout.movingTile("w3", Drop{Drop::Split{0, WorkspaceEdge::right, {}}}),
         {"w1", "w3", "w2"}},
        {"a missing slot", layout.movingTile("w3", Drop{Drop::Split{7, WorkspaceEdge::left, {}}}), {"w1", "w2", "w3"}},
        {"a pane drop is no move", layout.movingTile("w3", Drop{Drop::Replace{"w1", {}}}), {"w1", "w2", "w3"}},
        {"swapped", layout.swappingTiles("w1", "w3"), {"w3", "w2", "w1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result.root.tileIDs(), c.order) << c.name;
    // The moved pane's old slot closes: three panes stay three slots.
    EXPECT_EQ(layout.movingTile("w3", Drop{Drop::Split{0, WorkspaceEdge::left, {}}}).root.slotCount(), 3);
    WorkspaceLayout holed = layout;
    // The slot is emptied in place, which keeps the three-slot shape, and the tile's table entry
    // is erased with it so that the tree and the table still agree. `tileIDs` skips empty slots,
    // so the orders expected below do not show where a hole remains.
    holed.root = holed.root.settingSlot(1, std::nullopt);
    holed.tiles.erase("w2");
    EXPECT_EQ(holed.movingTile("w3", Drop{Drop::EmptySlot{1, {}}}).root.tileIDs(), (Ids{"w1", "w3"}));
    EXPECT_EQ(holed.fillingEmptySlot(1, tile("w9", {9})).root.tileIDs(), (Ids{"w1", "w9", "w3"}));
}

// The slots of a tree in order, each its tile or "-" when empty.
std::vector<std::string> slotsOf(const WorkspaceLayout& layout) {
    std::vector<std::string> out;
    // There are two levels here: the outer result is dereferenced unchecked, which is fine because
    // `i` stays below `slotCount`, and the inner one is empty when the slot holds no tile.
    for (int i = 0; i < layout.root.slotCount(); ++i) out.push_back(layout.root.slotTile(i)->value_or("-"));
    return out;
}

TEST(WorkspaceDrop, AMovedPaneLeavesAnEmptySlotInPlaceAndAnEdgeOfItsOwnSlotChangesNothing) {
    using Ids = std::vector<std::string>;
    WorkspaceLayout threeAndHole = row({tile("w1", {1}), tile("w2", {2}), tile("w3", {3})});
    // Splitting the last slot with no tile adds a fourth, empty slot to its right. The assertion
    // after `normalize` confirms that normalizing keeps that hole, since the indexes in the cases
    // depend on it.
    threeAndHole.root = threeAndHole.root.splittingSlot(2, WorkspaceEdge::right, std::nullopt);
    threeAndHole.normalize();
    ASSERT_EQ(slotsOf(threeAndHole), (Ids{"w1", "w2", "w3", "-"}));
    // Set once the tree has its final shape, because reshaping edits are expected to clear it. In
    // the cases below it thus tells a tree that was reshaped (nullopt) from one whose slots merely
    // changed content or stayed as they were ("w2").
    threeAndHole.maximized = "w2";
    // Take w1 dropped on the left edge of empty slot 3: that slot becomes w1 and an empty half,
    // then w1's old slot 0 closes, giving w2, w3, w1, "-". The count stays at four because one
    // slot is gained and one lost.
    struct Case {
        const char* name;
        WorkspaceLayout result;
        Ids slots;
        std::optional<std::string> maximized;
    } cases[] = {
        // Slot indexes after the move are those before it: the moved pane's slot stays, empty.
        {"into the empty slot", threeAndHole.movingTile("w1", Drop{Drop::EmptySlot{3, {}}}), {"-", "w2", "w3", "w1"}, "w2"},
        {"onto a filled slot without an edge swaps", threeAndHole.movingTile("w1", Drop{Drop::EmptySlot{2, {}}}),
         {"w3", "w2", "w1", "-"}, "w2"},
        {"onto its own slot without an edge", threeAndHole.movingTile("w3", Drop{Drop::EmptySlot{2, {}}}),
         {"w1", "w2", "w3", "-"}, "w2"},
        // Its own slot's edge: nothing is split again and the pane shown alone stays so.
        {"its own slot's right edge", threeAndHole.movingTile("w2", Drop{Drop::Split{1, WorkspaceEdge::right, {}}}),
         {"w1", "w2", "w3", "-"}, "w2"},
        {"its own slot's top edge", threeAndHole.movingTile("w2", Drop{Drop::Split{1, WorkspaceEdge::top, {}}}),
         {"w1", "w2", "w3", "-"}, "w2"},
        {"another slot's edge", threeAndHole.movingTile("w1", Drop{Drop::Split{2, WorkspaceEdge::right, {}}}),
         {"w2", "w3", "w1", "-"}, std::nullopt},
        // An empty slot split keeps its empty half, even once the moved pane's slot before it has gone.
        {"an empty slot's left edge", threeAndHole.movingTile("w1", Drop{Drop::Split{3, WorkspaceEdge::left, {}}}),
         {"w2", "w3", "w1", "-"}, std::nullopt},
        {"a slot that does not exist", threeAndHole.movingTile("w1", Drop{Drop::Split{4, WorkspaceEdge::left, {}}}),
         {"w1", "w2", "w3", "-"}, "w2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(slotsOf(c.result), c.slots) << c.name;
        EXPECT_EQ(c.result.maximized, c.maximized) << c.name;
    }
    // Comparing whole layouts catches what the slot list cannot: splitting the slot and closing
    // the old one could restore the same order with different ratios.
    EXPECT_EQ(threeAndHole.movingTile("w2", Drop{Drop::Split{1, WorkspaceEdge::right, {}}}), threeAndHole)
        << "an edge of the pane's own slot";

    // A's share leaves with it and B's is halved: [A, B, C] at a third each gives [B, A, C] at 1/4, 1/4, 1/2.
    const WorkspaceLayout thirds = row({tile("A", {1}), tile("B", {2}), tile("C", {3})});
    // Slot 1 means B as counted before A leaves; read afterwards, the same index would name C.
    // Halving B gives 1/6 for B and 1/6 for A beside C's 1/3, and scaling that remaining 2/3 up to
    // 1 yields 1/4, 1/4 and 1/2.
    const WorkspaceLayout moved = thirds.movingTile("A", Drop{Drop::Split{1, WorkspaceEdge::right, {}}});
    EXPECT_EQ(moved.root.tileIDs(), (Ids{"B", "A", "C"}));
    ASSERT_EQ(moved.root.ratios.size(), 3u);
    EXPECT_NEAR(moved.root.ratios[0], 0.25, 1e-12);
    EXPECT_NEAR(moved.root.ratios[1], 0.25, 1e-12);
    EXPECT_NEAR(moved.root.ratios[2], 0.5, 1e-12);
}

TEST(WorkspaceDrop, AMovedFloatKeepsItsTuckAndItsPlaceInTheStack) {
    const WorkspaceRect first{0.1, 0.1, 0.3, 0.3}, second{0.4, 0.4, 0.3, 0.3}, to{0.5, 0.2, 0.3, 0.3};
    WorkspaceLayout layout = row({tile("w1", {1})}).floatingTile(tile("w2", {2}), first).floatingTile(tile("w3", {3}), second);
    // `front()` is the first list element, which is the float lowest in the stack, because later
    // entries lie in front of earlier ones. So w2 is both tucked and underneath, and moving it
    // must preserve both.
    layout.floats.front().tuck = WorkspaceFloatTuck{WorkspaceEdge::left, 0.25};
    ASSERT_EQ(floatTileIDs(layout.floats), (std::vector<std::string>{"w2", "w3"}));
    // A frame that reaches too far is shifted, not shrunk: x 0.9 with width 0.3 would end at 1.2,
    // so x becomes 0.7 and the size is kept. An id that is not a float leaves the list unchanged.
    struct Case {
        const char* name;
        std::string id;
        WorkspaceRect frame;
        std::vector<WorkspaceFloat> floats;
    } cases[] = {
        {"the float under another", "w2", to,
         {{"w2", to, WorkspaceFloatTuck{WorkspaceEdge::left, 0.25}}, {"w3", second, std::nullopt}}},
        {"the float in front", "w3", to, {layout.floats[0], {"w3", to, std::nullopt}}},
        // The frame is brought into range as any float's is.
        {"a frame reaching past the canvas", "w3", {0.9, 0.2, 0.3, 0.3}, {layout.floats[0], {"w3", {0.7, 0.2, 0.3, 0.3}, std::nullopt}}},
        {"its own frame", "w2", first, layout.floats},
        {"a pane of the tree", "w1", to, layout.floats},
        {"no such tile", "w9", to, layout.floats},
    };
    for (const auto& c : cases) {
        const WorkspaceLayout moved = layout.movingFloat(c.id, c.frame);
        EXPECT_EQ(moved.floats, c.floats) << c.name;
        EXPECT_EQ(moved.root, layout.root) << c.name;
        EXPECT_EQ(moved.tiles, layout.tiles) << c.name;
    }
}

TEST(WorkspaceDrop, OnlyEditsThatReshapeTheTreeEndAMaximizedPane) {
    WorkspaceLayout layout = row({tile("w1", {1}), tile("w2", {2}), tile("w3", {3})});
    layout.maximized = "w2";
    // Nine tiles and an empty slot: filling a slot that exists adds no pane, so the count does not stop it.
    WorkspaceLayout nine = layout;
    // Three panes in the tree and the six floats w4 to w9 make the nine tiles. Both loops are
    // needed, as a float refers to its tile by id and the tile itself lives in the table.
    for (int i = 4; i <= 9; ++i) nine.floats.push_back({"w" + std::to_string(i), {0.1, 0.1, 0.3, 0.3}, std::nullopt});
    for (int i = 4; i <= 9; ++i) nine.tiles["w" + std::to_string(i)] = tile("w" + std::to_string(i), {uint32_t(i)});
    nine.root = nine.root.splittingSlot(2, WorkspaceEdge::right, std::nullopt);
    nine.normalize();
    // Confirms that `normalize` dropped none of the floats or tiles set by hand; with fewer than
    // nine, the last case would not exercise a full layout.
    ASSERT_EQ(nine.tiles.size(), 9u);
    struct Case {
        const char* name;
        WorkspaceLayout result;
        std::optional<std::string> maximized;
        std::optional<std::string> addedTile;
    } cases[] = {
        {"a split", layout.splitting(0, WorkspaceEdge::left, tile("w9", {9})), std::nullopt, "w9"},
        {"a pane moved to an edge", layout.movingTile("w3", Drop{Drop::Split{0, WorkspaceEdge::left, {}}}),
         std::nullopt, std::nullopt},
        {"panes swapped", layout.swappingTiles("w1", "w3"), "w2", std::nullopt},
        {"an empty slot filled at nine tiles", nine.fillingEmptySlot(3, tile("w10", {10})), "w2", "w10"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.result.maximized, c.maximized) << c.name;
        // A refused edit would also leave "w2" maximized, so for the filled slot the check above
        // passes either way. Finding the added tile is what proves that the edit took place.
        if (c.addedTile) EXPECT_TRUE(c.result.tiles.count(*c.addedTile)) << c.name;
    }
}

TEST(WorkspaceDrop, FloatsLeaveAndReturnToTheTree) {
    const WorkspaceRect frame{0.2, 0.2, 0.4, 0.4};
    WorkspaceLayout maximized = row({tile("w1", {1, 2}, 0), tile("w2", {3})});
    maximized.maximized = "w1";

    // The shown tab floats under the pane's ID; the pane left behind takes the new ID and stays maximized.
    const WorkspaceLayout torn = maximized.tearingOffTab("w1", 0, "w7", frame);
    ASSERT_TRUE(isFloatingTile("w1", torn.floats));
    EXPECT_EQ(torn.tiles.at("w1").source->windowID, 1u);
    EXPECT_TRUE(torn.tiles.at("w1").tabs.empty());
    EXPECT_EQ(torn.tiles.at("w7").source->windowID, 2u);
    EXPECT_EQ(torn.root.tileIDs(), (std::vector<std::string>{"w7", "w2"}));
    EXPECT_EQ(torn.maximized, "w7");

    // Another tab floats under the new ID and the pane keeps its own.
    const WorkspaceLayout other = maximized.tearingOffTab("w1", 1, "w7", frame);
    EXPECT_EQ(other.tiles.at("w7").source->windowID, 2u);
    EXPECT_EQ(other.tiles.at("w1").source->windowID, 1u);
    EXPECT_TRUE(other.tiles.at("w1").tabs.empty());

    const WorkspaceLayout floated = maximized.floatingPane("w2", frame);
    EXPECT_EQ(floated.root.tileIDs(), std::vector<std::string>{"w1"});
    ASSERT_EQ(floated.floats.size(), 1u);
    EXPECT_EQ(floated.floats.back().frame, frame);

    // Landing on a pane is always a tab, never a replacement.
    const Drop onPane{Drop::Replace{"w1", {}}};
    EXPECT_EQ(floated.landingFloat("w2", onPane), floated.landingFloat("w2", Drop{Drop::Tab{"w1", {}}}));
    // The joined pane goes by the float's id, w2, not by the id of the pane it landed on. The
    // pane's own tabs 1 and 2 come first and the float's window 3 follows.
    EXPECT_EQ(tabWindows(floated.landingFloat("w2", onPane), "w2"), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(floated.landingFloat("w2", Drop{Drop::Split{0, WorkspaceEdge::left, {}}}).root.tileIDs(),
              (std::vector<std::string>{"w2", "w1"}));

    // Placing brings a float to the front untucked.
    WorkspaceLayout two = floated.floatingTile(tile("w5", {5}), frame);
    two.floats.front().tuck = WorkspaceFloatTuck{};
    // No frame is passed here. The list goes from w2, w5 to w5, w2, and the tuck set just above is
    // cleared, whereas raising keeps it.
    const WorkspaceLayout front = two.placingFloat("w2", std::nullopt);
    EXPECT_EQ(front.floats.back().tile, "w2");
    EXPECT_FALSE(front.floats.back().tuck);

    // Raising changes only the stacking order.
    const WorkspaceLayout raised = two.raisingFloat(two.floats.front().tile);
    EXPECT_EQ(raised.floats.back().tile, two.floats.front().tile);
    EXPECT_EQ(raised.floats.back().tuck, two.floats.front().tuck);
    EXPECT_EQ(raised.raisingFloat(raised.floats.back().tile), raised) << "already in front";

    // Merging floats replaces the list: a given float whose tile the tree holds, or the table lacks, stays out.
    std::map<std::string, WorkspaceTile> table{{"w8", tile("w8", {8})}, {"w1", tile("w1", {1})}};
    // Of these three, w8 alone qualifies: w1 is a pane of the tree although the table lists it
    // too, and w6 has no table entry.
    const std::vector<WorkspaceFloat> given{{"w8", frame, std::nullopt}, {"w1", frame, std::nullopt},
                                            {"w6", frame, std::nullopt}};
    const WorkspaceLayout merged = two.mergingFloats(table, given);
    EXPECT_EQ(floatTileIDs(merged.floats), std::vector<std::string>{"w8"});
    // The earlier float w5 is not in the given list, so its tile leaves the table together with
    // the float.
    EXPECT_FALSE(merged.tiles.count("w5"));
    // An empty list means no change, not the removal of the existing floats.
    EXPECT_EQ(two.mergingFloats(table, {}), two);

    // A dragged float goes back to its frame and its place in the list, or last when that place is gone.
    const WorkspaceRect before{0.1, 0.2, 0.3, 0.3};
    // The starting order is w5, w2. Index 0 puts w2 back ahead of w5, index 1 leaves it last, and
    // index 7 lies past the end of the list, so w2 goes last there as well.
    struct Restore {
        int64_t index;
        std::vector<std::string> order;
    } restores[] = {{0, {"w2", "w5"}}, {1, {"w5", "w2"}}, {7, {"w5", "w2"}}};
    for (const auto& r : restores) {
        const WorkspaceLayout back = front.restoringFloatMove(WorkspaceFloatMove{"w2", before, r.index, true, {}});
        EXPECT_EQ(floatTileIDs(back.floats), r.order) << r.index;
        EXPECT_EQ(floatForTile("w2", back.floats)->frame, before) << r.index;
    }
    EXPECT_EQ(front.restoringFloatMove(WorkspaceFloatMove{"w9", before, 0, false, {}}), front) << "no such float";
}

}  // namespace
}  // namespace velkora
