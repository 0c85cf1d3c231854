// Windows picked and dropped into the receiver's layout, panes and tabs moved, windows, panes and tabs
// floated, and the focus a closed float hands on: tables of (layout, catalog, target) to (layout, focus
// sent) over the real model on a manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DragWorkspace.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {
namespace {

using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;
using Ids = std::vector<std::string>;
using Drop = WorkspaceWindowDrop;
using Tabs = std::vector<uint32_t>;

TEST(WorkspacePlacement, AWindowDroppedWhereItIsShownMovesOrStays) {
    const WorkspaceLayout start = paneRow({paneOf("w1", {1}), paneOf("w2", {2, 3})});
    const std::vector<CatalogWindowItem> listed{listedWindow(1), listedWindow(2), listedWindow(3)};
    struct Case {
        const char* name;
        uint32_t window;
        Drop target;
        // Whether the layout must equal the one before the drop. The call succeeds and sends the
        // focus in both cases.
        bool unchanged;
        Ids tree;
        std::string focused;
    } cases[] = {
        {"on its own pane as replace", 1, Drop{Drop::Replace{"w1", {}}}, true, {"w1", "w2"}, "w1"},
        {"on its own pane as tab", 1, Drop{Drop::Tab{"w1", {}}}, true, {"w1", "w2"}, "w1"},
        {"its only pane goes", 1, Drop{Drop::Tab{"w2", {}}}, false, {"w2"}, "w2"},
        {"its tab moves", 3, Drop{Drop::Tab{"w1", {}}}, false, {"w1", "w2"}, "w1"},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(start, listed);
        // Taken by value before the drop, so that the comparison below has the old layout and not
        // the changed one.
        const WorkspaceLayout before = f.model.layout();
        EXPECT_TRUE(f.model.placeWindowAtTarget(listedWindow(c.window), c.target)) << c.name;
        EXPECT_EQ(f.model.layout() == before, c.unchanged) << c.name;
        EXPECT_EQ(f.tree(), c.tree) << c.name;
        // Stops the test before back() would be called on an empty list.
        ASSERT_FALSE(f.focusSent().empty()) << c.name;
        EXPECT_EQ(f.focusSent().back(), std::make_pair(c.focused, true)) << c.name;
    }
    // The table checks only the panes and the focus. This second run of its last case looks inside
    // them: the moved window joins the end of w1's tabs and becomes the one shown.
    DragWorkspace f;
    f.start(start, listed);
    f.model.placeWindowAtTarget(listedWindow(3), Drop{Drop::Tab{"w1", {}}});
    EXPECT_EQ(f.tabs("w1"), (Tabs{1, 3}));
    EXPECT_EQ(f.shown("w1"), 3u);
    EXPECT_EQ(f.tabs("w2"), Tabs{}) << "one tab left is no tab row";
    EXPECT_EQ(f.shown("w2"), 2u);
}

// A window a pane shows already, dropped on another pane's edge, leaves its old place and lands beside
// the pane the drop named, however its old pane's going renumbers the slots after it.
TEST(WorkspacePlacement, AShownWindowDroppedOnAPanesEdgeMovesBesideThatPane) {
    const WorkspaceLayout three = paneRow({paneOf("w1", {1}), paneOf("w2", {2}), paneOf("w3", {3})});
    const WorkspaceLayout two = paneRow({paneOf("w1", {1}), paneOf("w2", {2})});
    struct Case {
        const char* name;
        WorkspaceLayout start;
        uint32_t window;
        // A split names its pane by slot number, counted before the window has left its old place.
        Drop target;
        Ids tree;            // "new" for the pane made for the window
        std::string holder;  // the pane showing the window after the drop
    } cases[] = {
        {"the first pane's window onto the last pane's edge", three, 1, Drop{Drop::Split{2, WorkspaceEdge::right, {}}}, {"w2", "w3", "new"}, "new"},
        {"the middle pane's window onto the last pane's edge", three, 2, Drop{Drop::Split{2, WorkspaceEdge::right, {}}}, {"w1", "w3", "new"}, "new"},
        {"the last pane's window onto the first pane's edge", three, 3, Drop{Drop::Split{0, WorkspaceEdge::right, {}}}, {"w1", "new", "w2"}, "new"},
        {"a tab onto a later pane's edge", paneRow({paneOf("w1", {1, 2}), paneOf("w2", {3})}), 2, Drop{Drop::Split{1, WorkspaceEdge::right, {}}},
         {"w1", "w2", "new"}, "new"},
        {"a pane's only window onto its own edge", two, 1, Drop{Drop::Split{0, WorkspaceEdge::right, {}}},
         {"w1", "w2"}, "w1"},
    };
    // In the first case slot 2 is w3. Once w1 has gone, w3 sits in slot 1, and the window must
    // still land right of it: w2, w3, new. Using the old number on the new row would miss the
    // pane.
    for (const auto& c : cases) {
        DragWorkspace f;
        std::vector<CatalogWindowItem> listed;
        // The catalog is built from the starting layout, so each window in it is listed. A pane
        // with one window has no tabs and names its window in source, which must then be set.
        for (const auto& [id, tile] : c.start.tiles) {
            for (const auto& tab : tile.tabs) listed.push_back(listedWindow(tab.windowID));
            if (tile.tabs.empty()) listed.push_back(listedWindow(tile.source->windowID));
        }
        f.start(c.start, listed);
        EXPECT_TRUE(f.model.placeWindowAtTarget(listedWindow(c.window), c.target)) << c.name;
        const Ids tree = f.tree();
        // A wrong pane count is reported and the case left, because the loop below indexes both
        // lists with the same i.
        if (tree.size() != c.tree.size()) {
            ADD_FAILURE() << c.name << ": " << tree.size() << " panes, not " << c.tree.size();
            continue;
        }
        std::string made;
        for (size_t i = 0; i < tree.size(); ++i) {
            // The ID of a pane made by the drop is not known beforehand, so the table says "new"
            // and the real ID is remembered for the holder check.
            if (c.tree[i] != "new") {
                EXPECT_EQ(tree[i], c.tree[i]) << c.name;
                continue;
            }
            made = tree[i];
            // The new pane must not take an ID from the starting layout, not even that of the pane
            // which has just gone.
            EXPECT_FALSE(c.start.tiles.count(made)) << c.name << ": " << made << " is not a new pane";
        }
        const std::string holder = c.holder == "new" ? made : c.holder;
        // Checks both directions: the holder shows the window and no other pane does, so a window
        // left behind in its old pane fails too.
        for (const auto& id : tree) EXPECT_EQ(f.shown(id) == c.window, id == holder) << c.name << ": " << id;
    }
}

TEST(WorkspacePlacement, ASplitBeyondThePaneLimitBecomesATab) {
    std::vector<WorkspaceTile> nine;
    std::vector<CatalogWindowItem> listed;
    for (uint32_t k = 1; k <= 9; ++k) {
        nine.push_back(paneOf("w" + std::to_string(k), {k}));
        listed.push_back(listedWindow(k));
    }
    listed.push_back(listedWindow(10));
    DragWorkspace f;
    f.start(workspaceLayoutApplyingPreset(WorkspacePreset::grid3x3, nine), listed);
    // Confirms that nine panes fill the layout; with room to spare the drop would split and the
    // test would prove nothing.
    ASSERT_EQ(f.model.capacity(), 9);
    f.model.placeWindowAtTarget(listedWindow(10), Drop{Drop::Split{0, WorkspaceEdge::left, {}}});
    EXPECT_EQ(f.tree().size(), 9u);
    // The window joins the pane the split had named, slot 0, as its last tab.
    EXPECT_EQ(f.tabs(f.tree().front()), (Tabs{1, 10}));
}

TEST(WorkspacePlacement, APickedWindowReplacesThePaneThatLostItsWindow) {
    DragWorkspace f;
    // Window 2 is not listed: its pane lost its window.
    f.start(paneRow({paneOf("w1", {1}), paneOf("w2", {2}), paneOf("w3", {3})}),
            {listedWindow(1), listedWindow(3), listedWindow(4)});
    // The pick has no focused pane to go by here, which leaves the pane without a window as the
    // one to replace.
    ASSERT_FALSE(f.model.focusTileID());
    EXPECT_EQ(f.model.replaceableTile(), "w2");
    f.model.placePickedWindow(listedWindow(4));
    // The pane keeps its ID and place; only its window changes from 2 to 4.
    EXPECT_EQ(f.tree(), (Ids{"w1", "w2", "w3"}));
    EXPECT_EQ(f.shown("w2"), 4u);
}

TEST(WorkspacePlacement, WithFloatAsTheDefaultAPickedWindowFloats) {
    DragWorkspace f;
    f.defaults.setString("workspace.defaultPlacement", "float");
    f.start(paneRow({paneOf("w1", {1})}), {listedWindow(1), listedWindow(2), listedWindow(3)});
    f.model.placePickedWindow(listedWindow(2));
    f.model.placePickedWindow(listedWindow(3));
    // Floats are listed from back to front, so the latest is last and on top. New ones take the
    // next free pane IDs, w2 and w3 after w1.
    ASSERT_EQ(floatTileIDs(f.model.layout().floats), (Ids{"w2", "w3"}));
    EXPECT_EQ(f.focusSent().back(), std::make_pair(std::string("w3"), false));
    // A window that floats already comes to the front and takes the focus.
    f.model.placePickedWindow(listedWindow(2));
    EXPECT_EQ(floatTileIDs(f.model.layout().floats), (Ids{"w3", "w2"}));
    EXPECT_EQ(f.focusSent().back(), std::make_pair(std::string("w2"), false));
    // One a pane shows stays a pane.
    f.model.placePickedWindow(listedWindow(1));
    EXPECT_EQ(f.tree(), Ids{"w1"});
    EXPECT_EQ(floatTileIDs(f.model.layout().floats).size(), 2u);
}

TEST(WorkspacePlacement, PanesAndTabsMoveToTheirTarget) {
    struct Case {
        const char* name;
        WorkspaceLayout start;
        std::string tile;
        // Counted from 0, so 1 in a pane of windows 1, 2, 3 means window 2. Without a value the
        // whole pane moves.
        std::optional<int> tab;
        Drop target;
        Ids tree;
        std::string checked;
        // Empty for a pane that shows a single window, which keeps no tab row.
        Tabs tabs;
        std::optional<uint32_t> shown;
    } cases[] = {
        {"three tabs onto a tab row move in order", paneRow({paneOf("w1", {1, 2, 3}), paneOf("w2", {4})}), "w1",
         std::nullopt, Drop{Drop::Tab{"w2", {}}}, {"w2"}, "w2", {4, 1, 2, 3}, 3},
        {"a pane on a pane's centre swaps", paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), "w1", std::nullopt,
         Drop{Drop::Replace{"w2", {}}}, {"w2", "w1"}, "w1", {}, 1},
        {"a tab on a pane's centre joins it", paneRow({paneOf("w1", {1, 2, 3}), paneOf("w2", {4})}), "w1", 1,
         Drop{Drop::Replace{"w2", {}}}, {"w1", "w2"}, "w1", {1, 3}, 1},
        {"a tab on a split edge makes a pane", paneRow({paneOf("w1", {1, 2}), paneOf("w2", {4})}), "w1", 1,
         Drop{Drop::Split{1, WorkspaceEdge::right, {}}}, {"w1", "w2", "w3"}, "w3", {}, 2},
        {"a tab index outside the tabs", paneRow({paneOf("w1", {1, 2}), paneOf("w2", {4})}), "w1", 5,
         Drop{Drop::Tab{"w2", {}}}, {"w1", "w2"}, "w2", {}, 4},
        {"a pane on its own centre", paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), "w1", std::nullopt,
         Drop{Drop::Replace{"w1", {}}}, {"w1", "w2"}, "w1", {}, 1},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(c.start, {listedWindow(1), listedWindow(2), listedWindow(3), listedWindow(4)});
        const size_t steps = f.model.history().past.size();
        const WorkspaceLayout before = f.model.layout();
        // The third argument is true exactly when no tab is named, that is when the whole pane
        // moves. When three tabs join w2, the row becomes 4, 1, 2, 3 and the last one moved, 3, is
        // shown.
        f.model.movePaneContent(c.tile, c.tab, !c.tab, c.target);
        EXPECT_EQ(f.tree(), c.tree) << c.name;
        EXPECT_EQ(f.tabs(c.checked), c.tabs) << c.name;
        EXPECT_EQ(f.shown(c.checked), c.shown) << c.name;
        // A move that changes the layout adds exactly one step to the history and one that changes
        // nothing adds none, so an undo always has something to take back.
        EXPECT_EQ(f.model.history().past.size(), steps + (f.model.layout() == before ? 0 : 1)) << c.name;
    }
}

TEST(WorkspacePlacement, WhatMayFloat) {
    std::vector<WorkspaceTile> nine{paneOf("w1", {1, 2})};
    // Eight more panes, windows 3 to 10, bring the total to nine. Window 2 is skipped because it
    // is already a tab of w1.
    for (uint32_t k = 3; k <= 10; ++k) nine.push_back(paneOf("w" + std::to_string(k), {k}));
    struct Case {
        const char* name;
        WorkspaceLayout layout;
        std::string tile;
        std::optional<int> tab;
        bool mayFloat;
    } cases[] = {
        {"the only pane with one window", paneRow({paneOf("w1", {1})}), "w1", std::nullopt, false},
        {"the only pane with two tabs", paneRow({paneOf("w1", {1, 2})}), "w1", std::nullopt, true},
        {"one of two panes", paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), "w1", std::nullopt, true},
        {"a tab", paneRow({paneOf("w1", {1, 2})}), "w1", 1, true},
        {"a tab outside the tabs", paneRow({paneOf("w1", {1, 2})}), "w1", 2, false},
        {"a tab with nine tiles", workspaceLayoutApplyingPreset(WorkspacePreset::grid3x3, nine), "w1", 1, false},
        {"a pane with nine tiles", workspaceLayoutApplyingPreset(WorkspacePreset::grid3x3, nine), "w1", std::nullopt, true},
        {"a pane not in the layout", paneRow({paneOf("w1", {1, 2})}), "w9", std::nullopt, false},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(c.layout, {listedWindow(1), listedWindow(2)});
        // Floating must leave at least one pane and at most nine tiles. A tab lifted out of nine
        // tiles would make a tenth and is refused, while a whole pane only changes its place and
        // the count stays nine. A lone pane with two tabs may float, one with a single window may
        // not.
        EXPECT_EQ(f.model.canFloatPane(c.tile, c.tab), c.mayFloat) << c.name;
    }
    // Floats need the sender to offer them.
    DragWorkspace off;
    off.start(paneRow({paneOf("w1", {1}), paneOf("w2", {2})}), {listedWindow(1)});
    // A new feature list without floats replaces the one from the start. The same layout could
    // float w1 in the table above, so only the features make the difference.
    off.post({WorkspaceEvent::Features{{"window"}}});
    EXPECT_FALSE(off.model.canFloatPane("w1", std::nullopt));
}

TEST(WorkspacePlacement, FloatingLiftsATabOrTheWholePane) {
    DragWorkspace f;
    f.start(paneRow({paneOf("w1", {1, 2}), paneOf("w2", {3})}), {listedWindow(1), listedWindow(2), listedWindow(3)});
    // The second tab, not shown: only it floats, under a new ID that takes the focus.
    f.model.floatWindow(listedWindow(2), WorkspacePoint{0.5, 0.5});
    ASSERT_EQ(floatTileIDs(f.model.layout().floats), Ids{"w3"});
    EXPECT_EQ(f.shown("w3"), 2u);
    EXPECT_EQ(f.shown("w1"), 1u);
    // One window is left in w1, so its tab row is gone.
    EXPECT_EQ(f.tabs("w1"), Tabs{});
    EXPECT_EQ(f.focusSent().back(), std::make_pair(std::string("w3"), false));
    // Centred on the point with the window's shape.
    const WorkspaceRect frame = f.model.layout().floats.back().frame;
    EXPECT_NEAR(frame.x + frame.width / 2, 0.5, 1e-9);
    // Frames are fractions of a 1200 x 800 area, so they are scaled to pixels before the shape is
    // compared. For example, 0.4 wide and 0.45 high gives 480 x 360, the 4 to 3 of an 800 x 600
    // window.
    EXPECT_NEAR(frame.width * 1200 / (frame.height * 800), 800.0 / 600.0, 1e-9);
    // A pane's only window: the whole pane floats under its own ID.
    f.model.floatWindow(listedWindow(3), std::nullopt);
    EXPECT_EQ(floatTileIDs(f.model.layout().floats), (Ids{"w3", "w2"}));
    EXPECT_EQ(f.tree(), Ids{"w1"});
    // Two floats placed without a point do not share a cascade place.
    EXPECT_NE(f.model.layout().floats.back().frame.origin(), f.model.newFloatFrame(std::nullopt, std::nullopt, std::nullopt).origin());
}

TEST(WorkspacePlacement, ClosingTheFocusedFloatFocusesTheTopmostOtherUntuckedOne) {
    WorkspaceLayout layout = paneRow({paneOf("w1", {1})});
    // floatingTile returns a new layout, hence the reassignment. Each call puts its float on top,
    // so the order from the back is w2, w3, w4 and floats[1] below is w3.
    layout = layout.floatingTile(paneOf("w2", {2}), {0.1, 0.3, 0.3, 0.3});
    layout = layout.floatingTile(paneOf("w3", {3}), {0.5, 0.3, 0.3, 0.3});
    layout = layout.floatingTile(paneOf("w4", {4}), {0.3, 0.5, 0.3, 0.3});
    layout.floats[1].tuck = WorkspaceFloatTuck{WorkspaceEdge::right, 0.5};
    DragWorkspace f;
    f.start(layout, {listedWindow(1), listedWindow(2), listedWindow(3), listedWindow(4)});
    // Makes sure the tuck survived the start. Otherwise w3 would be the topmost candidate and the
    // expectation below would fail for the wrong reason.
    ASSERT_TRUE(floatForTile("w3", f.model.layout().floats)->tuck);
    f.model.focusTile("w4", false);
    // Drops the focus message for w4, so that only what the closing sends is compared.
    f.sent.clear();
    f.model.removeFloat("w4");
    EXPECT_FALSE(f.model.layout().tiles.count("w4"));
    // w3 lies above w2 but is tucked, so it is passed over. The whole list is compared, so a
    // second focus message would fail as well.
    EXPECT_EQ(f.focusSent(), (std::vector<std::pair<std::string, bool>>{{"w2", false}}));
    // A float without the focus hands nothing on.
    f.sent.clear();
    f.model.removeFloat("w3");
    EXPECT_TRUE(f.focusSent().empty());
}

}  // namespace
}  // namespace velkora
