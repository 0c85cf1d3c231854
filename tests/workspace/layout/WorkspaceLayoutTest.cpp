/*
 * Checks the workspace layout from its tree of panes up to its stored text: edits to tiles and
 * floats, arranging and fitting on a canvas, undo history, and the JSON record. Layout edits
 * return a new value and leave the receiver alone, so the tests chain them and compare whole
 * layouts to show that nothing else changed. A layout keeps its tiles in a map by ID, while the
 * tree and the floats refer to them by that ID, so many tests check both places. The record tests
 * separate input that is refused outright from input that is repaired.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceHistory.h"
#include "workspace/layout/WorkspaceLayout.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace layout_test {

using Node = WorkspaceNode;
using Ids = std::vector<std::string>;
// As the axis of a split, horizontal sets the children side by side. A hinge names the direction
// of its band instead, so a hinge with V also has its panes left and right of it.
constexpr auto H = WorkspaceAxis::horizontal;
constexpr auto V = WorkspaceAxis::vertical;

// The tile ID and the window ID are independent: the tree refers to the first, and the second
// names the window shown. The optional parts of the source stay empty, so a test that needs an app
// ID sets it afterwards.
WorkspaceTile window(const std::string& id, uint32_t windowID) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"mac", windowID, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// Builds tiles w1, w2 and so on, with window IDs 1, 2 and so on, by adding them one at a time. The
// tree is therefore whatever adding makes of it, and a count of 0 gives the empty layout. Adding
// stops at nine tiles, so a larger count would give no more than nine.
WorkspaceLayout withTiles(int count, bool landscape = true) {
    WorkspaceLayout layout;
    for (int i = 1; i <= count; ++i) layout = layout.adding(window("w" + std::to_string(i), uint32_t(i)), landscape);
    return layout;
}

// The first tile takes the empty slot of a new layout; later ones halve the last slot, side by
// side in landscape and stacked otherwise.
TEST(WorkspaceLayout, AddingFillsTheEmptySlotThenSplitsTheLastOne) {
    WorkspaceLayout layout = withTiles(1);
    EXPECT_EQ(layout.root, Node::slot("w1"));
    EXPECT_EQ(layout.adding(window("w2", 2), true).root,
              Node::split(H, {Node::slot("w1"), Node::slot("w2")}, {0.5, 0.5}));
    EXPECT_EQ(layout.adding(window("w2", 2), false).root.axis, V);
    // Three side by side split on the right: one flat split after compaction.
    WorkspaceLayout three;
    // The tiles and the tree are set by hand to start from exact thirds. The IDs must match in
    // both, since the tree holds only IDs.
    three.tiles = {{"a", window("a", 1)}, {"b", window("b", 2)}, {"c", window("c", 3)}};
    three.root = Node::split(H, {Node::slot("a"), Node::slot("b"), Node::slot("c")}, {1.0 / 3, 1.0 / 3, 1.0 / 3});
    const auto four = three.adding(window("d", 4), true).root;
    // The last slot's third is halved into 1/6 and 1/6. That split has its parent's axis, so
    // compaction merges it and the root has four children, not three with a nested pair. The check
    // comes before the ratios are indexed.
    ASSERT_EQ(four.children.size(), 4u);
    EXPECT_NEAR(four.ratios[2], 1.0 / 6, 1e-12);
    EXPECT_NEAR(four.ratios[3], 1.0 / 6, 1e-12);
    // Nine tiles, or an ID already present: unchanged.
    const WorkspaceLayout nine = withTiles(9);
    EXPECT_EQ(nine.adding(window("w10", 10), true), nine);
    // The new tile carries window 99, so equality also shows that adding a known ID does not
    // replace the source of the tile already there.
    EXPECT_EQ(layout.adding(window("w1", 99), true), layout);
}

// A tile without a source is dropped from both the tree and the map, unless it is marked as
// emptied, in which case its pane is kept. Here w2 and w3 both lose their source and only the mark
// on w3 saves it.
TEST(WorkspaceLayout, DroppingEmptyTilesKeepsEmptiedPanesOnly) {
    WorkspaceLayout layout = withTiles(3);
    layout.tiles["w2"].source.reset();
    layout.tiles["w3"].source.reset();
    layout.tiles["w3"].emptied = true;
    const auto cleaned = layout.droppingEmptyTiles();
    EXPECT_EQ(cleaned.root.tileIDs(), (Ids{"w1", "w3"}));
    EXPECT_FALSE(cleaned.tiles.count("w2"));
    WorkspaceLayout nothing = withTiles(2);
    for (auto& [id, tile] : nothing.tiles) tile.source.reset();
    // When no tile is left the result equals a fresh layout, with no leftover splits or empty
    // slots from the old tree.
    EXPECT_EQ(nothing.droppingEmptyTiles(), WorkspaceLayout{});
}

// A float leaves the float list either by docking, which adds it to the tree as a pane, or by
// tabbing, which merges it with a pane. Each call starts from the same layout, as the edits do not
// change it.
TEST(WorkspaceLayout, FloatsDockAsPanesOrMergeAsTabs) {
    WorkspaceLayout layout = withTiles(1).floatingTile(window("f", 7), {0.1, 0.2, 0.3, 0.3});
    ASSERT_TRUE(isFloatingTile("f", layout.floats));
    const auto docked = layout.dockingFloat("f", true);
    EXPECT_EQ(docked.root.tileIDs(), (Ids{"w1", "f"}));
    EXPECT_TRUE(docked.floats.empty());
    const auto tabbed = layout.tabbingFloat("f", "w1");
    // The merged tile takes the float's ID, so the slot of w1 now holds f. The pane's window comes
    // first among the tabs, and the float's window 7 is the one shown.
    EXPECT_EQ(tabbed.root, Node::slot("f"));
    ASSERT_EQ(tabbed.tiles.at("f").tabs.size(), 2u);
    EXPECT_EQ(tabbed.tiles.at("f").tabs[0].windowID, 1u);
    EXPECT_EQ(tabbed.tiles.at("f").source->windowID, 7u);
    EXPECT_TRUE(tabbed.floats.empty());
    // With the arguments swapped, w1 is not a float, and the layout comes back unchanged.
    EXPECT_EQ(layout.tabbingFloat("w1", "f"), layout);
}

// Shares that do not add up to one (a stored layout may hold any) are made to once; a compacted tree then
// compacts to itself, to the last bit, however its shares were rounded.
TEST(WorkspaceLayout, AZoomThatChangesNothingIsStoredAsNone) {
    const WorkspaceLayout layout = withTiles(1);
    struct Case {
        const char* name;
        std::optional<WorkspacePaneZoom> zoom;
        std::optional<WorkspacePaneZoom> stored;
    } cases[] = {
        {"identity", WorkspacePaneZoom{1, 0.5, 0.5}, std::nullopt},
        {"within the tolerance", WorkspacePaneZoom{1.00005, 0.5, 0.49995}, std::nullopt},
        {"none", std::nullopt, std::nullopt},
        {"a real zoom", WorkspacePaneZoom{2, 0.25, 0.25}, WorkspacePaneZoom{2, 0.25, 0.25}},
    };
    for (const auto& c : cases) {
        // Scale 1 centred at 0.5 shows the whole pane, so it is stored as no zoom. A scale of
        // 1.00005 is only 0.00005 away and counts as the same. Otherwise two layouts that look
        // alike would compare unequal.
        const WorkspaceLayout zoomed = layout.settingZoom("w1", c.zoom);
        EXPECT_EQ(zoomed.tiles.at("w1").zoom, c.stored) << c.name;
        if (!c.stored) EXPECT_EQ(zoomed, layout) << c.name;
    }
    const WorkspaceLayout zoomed = layout.settingZoom("w1", WorkspacePaneZoom{2, 0.25, 0.25});
    EXPECT_EQ(zoomed.settingZoom("w1", WorkspacePaneZoom{2, 0.25, 0.25}), zoomed);
    // Setting the identity on a zoomed tile clears the stored zoom, so this is also the way back
    // to none.
    EXPECT_FALSE(zoomed.settingZoom("w1", WorkspacePaneZoom{1, 0.5, 0.5}).tiles.at("w1").zoom);
    EXPECT_EQ(layout.settingZoom("w9", WorkspacePaneZoom{2, 0.5, 0.5}), layout) << "no such tile";
}

// The tiles are taken in tree order: a preset of two panes keeps w1 and w2 and reports w3 and w4
// as removed, which the caller needs in order to deal with them. Floats are not counted against
// the panes.
TEST(WorkspaceLayout, ReshapingKeepsTheFirstTreeTilesAndTheFloats) {
    WorkspaceLayout layout = withTiles(4);
    layout.maximized = "w2";
    layout = layout.floatingTile(window("f1", 50), {0.1, 0.1, 0.3, 0.3});
    const auto reshaped = workspaceLayoutReshaping(layout, WorkspacePreset::sideBySide);
    EXPECT_EQ(reshaped.layout.root, Node::split(H, {Node::slot("w1"), Node::slot("w2")}, {0.5, 0.5}));
    EXPECT_EQ(reshaped.removed, (Ids{"w3", "w4"}));
    EXPECT_FALSE(reshaped.layout.tiles.count("w3"));
    EXPECT_EQ(floatTileIDs(reshaped.layout.floats), Ids{"f1"});
    // The maximized state is cleared even though w2 itself stays in the new tree; otherwise the
    // chosen preset would not be visible.
    EXPECT_FALSE(reshaped.layout.maximized);
    // Fewer tiles than panes: the rest of the preset's panes stay empty and nothing leaves.
    const auto wider = workspaceLayoutReshaping(withTiles(2), WorkspacePreset::grid2x2);
    EXPECT_TRUE(wider.removed.empty());
    // Two tiles in a preset of four panes still give four slots, so empty slots are counted too.
    EXPECT_EQ(wider.layout.root.slotCount(), 4);
}

// Windows are matched by app. Windows 10 and 11 are no longer listed, so t1 takes 30 and t2 takes
// 31. A new window is handed out once for each missing one; without that rule both panes would end
// up showing window 30.
TEST(WorkspaceLayout, RebindingMapsEachMissingWindowOnceToAWindowOfItsApp) {
    // The app ID is set here because a source without one has nothing to be matched by.
    auto appWindow = [](const std::string& id, uint32_t windowID, const std::string& bundle) {
        WorkspaceTile tile = window(id, windowID);
        tile.source->bundleID = bundle;
        return tile;
    };
    WorkspaceLayout layout;
    layout = layout.adding(appWindow("t1", 10, "term"), true);
    layout = layout.adding(appWindow("t2", 11, "term"), true);
    layout = layout.adding(appWindow("e1", 12, "editor"), true);
    // A float naming the same vanished window as a pane follows it to the same new window.
    layout = layout.floatingTile(appWindow("f1", 10, "term"), {0.1, 0.1, 0.3, 0.3});
    using W = WorkspaceLayout::WindowOfApp;
    const std::vector<W> listed{{12, "editor"}, {30, "term"}, {31, "term"}};
    const WorkspaceLayout rebound = layout.rebindingWindows(listed);
    EXPECT_EQ(rebound.tiles.at("t1").source->windowID, 30u);
    // The float named window 10 like t1, so it shares the replacement and does not use up a second
    // window.
    EXPECT_EQ(rebound.tiles.at("f1").source->windowID, 30u);
    EXPECT_EQ(rebound.tiles.at("t2").source->windowID, 31u);
    EXPECT_EQ(rebound.tiles.at("e1").source->windowID, 12u) << "a listed window stays";
    // No window of the app left: the source stays as it was; an empty list changes nothing.
    const WorkspaceLayout short1 = layout.rebindingWindows({{12, "editor"}, {30, "term"}});
    // Window 30 goes to t1, and no other window of the app is left for t2. It keeps 11 rather than
    // losing its source, so a later list may still match it.
    EXPECT_EQ(short1.tiles.at("t2").source->windowID, 11u);
    EXPECT_EQ(layout.rebindingWindows({}), layout);
}

TEST(WorkspaceNode, ACompactedTreeCompactsToItself) {
    // Only the third pair is even and only the last already adds up to one. The shares 2.3 and 0.7
    // add up to 3 and become about 0.767 and 0.233; two equal thirds become halves.
    const std::vector<std::vector<double>> shares = {{2.3, 0.7}, {0.1, 0.2}, {1.0 / 3, 1.0 / 3}, {0.7, 0.3}};
    for (const auto& inner : shares) {
        // The inner split runs across the outer one, so compaction cannot merge the two and the
        // tree keeps two children.
        const WorkspaceNode tree = WorkspaceNode::split(
            WorkspaceAxis::horizontal,
            {WorkspaceNode::slot("a"), WorkspaceNode::split(WorkspaceAxis::vertical, {WorkspaceNode::slot("b"), WorkspaceNode::slot("c")}, inner)},
            {0.5, 0.5});
        const WorkspaceNode once = tree.compacted();
        // Uses the tree's own equality, not a tolerance. Dividing by the sum can leave shares
        // whose sum is off by a last bit, and dividing again would then move them, so that each
        // pass would yield a layout that counts as changed.
        EXPECT_TRUE(once == once.compacted()) << inner[0] << " " << inner[1];
        ASSERT_EQ(once.children.size(), 2u);
        EXPECT_NEAR(once.children[1].ratios[0] + once.children[1].ratios[1], 1.0, 1e-12);
    }
}

// Frames are fractions of the canvas, while the touch area of a divider is sized in points and so
// depends on the canvas size passed in.
TEST(WorkspaceArrangement, LaysOutSlotsDividersAndHinge) {
    WorkspaceLayout two = withTiles(2);
    const auto plain = arrangeWorkspace(two, std::nullopt, 1000, 600);
    EXPECT_EQ(plain.slotFrames, (std::vector<WorkspaceRect>{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}));
    ASSERT_EQ(plain.dividers.size(), 1u);
    // The divider lies at x 0.5 and its hit area is 24 points wide: 12 / 1000 = 0.012 on either
    // side, hence from 0.488 to 0.512.
    EXPECT_NEAR(plain.dividers[0].hitRect.x, 0.488, 1e-12);
    EXPECT_NEAR(plain.dividers[0].hitRect.width, 0.024, 1e-12);
    // A single slot on a hinged canvas becomes two slots either side of the band.
    const WorkspaceHinge hinge{{0.48, 0, 0.04, 1}, V};
    const auto hinged = arrangeWorkspace(withTiles(1), hinge, 1000, 600);
    ASSERT_EQ(hinged.slotFrames.size(), 2u);
    // The band runs from 0.48 to 0.48 + 0.04 = 0.52. The first slot ends where it begins and the
    // second starts where it ends, so no pane lies under the hinge.
    EXPECT_NEAR(hinged.slotFrames[0].width, 0.48, 1e-12);
    EXPECT_NEAR(hinged.slotFrames[1].x, 0.52, 1e-12);
    // Maximized on the hinged canvas: the larger side only.
    const auto maximized =
        arrangeWorkspace(two.maximizing("w2"), WorkspaceHinge{{0.3, 0, 0.04, 1}, V}, 1000, 600);
    // This band runs from 0.3 to 0.34 and leaves sides of 0.3 and 0.66, so w2 takes the right one.
    // The other tile gets no frame at all, and with one pane there is nothing to divide.
    EXPECT_EQ(maximized.frames.size(), 1u);
    EXPECT_NEAR(maximized.frames.at("w2").x, 0.34, 1e-12);
    EXPECT_TRUE(maximized.dividers.empty());
}

TEST(WorkspaceArrangement, TileAtPrefersTheTopFloatAndExcludesMaximumEdges) {
    WorkspaceLayout layout = withTiles(2)
                                 .floatingTile(window("f1", 11), {0.1, 0.1, 0.5, 0.5})
                                 .floatingTile(window("f2", 12), {0.3, 0.3, 0.5, 0.5});
    const auto arrangement = arrangeWorkspace(layout, std::nullopt, 1000, 600);
    // The floats cover 0.1 to 0.6 and 0.3 to 0.8 on both axes, so this point is in both and the
    // float added last wins. At 0.15 only f1 is hit.
    EXPECT_EQ(arrangement.tileAt({0.4, 0.4}), "f2");
    EXPECT_EQ(arrangement.tileAt({0.15, 0.15}), "f1");
    // This point is below both floats and exactly on the border of the panes. Since a frame
    // excludes its right edge, the border belongs to w2 alone. By the same rule x 1.0 lies outside
    // every pane.
    EXPECT_EQ(arrangement.tileAt({0.5, 0.9}), "w2");
    EXPECT_EQ(arrangement.tileAt({1.0, 0.9}), std::nullopt);
}

// The count depends on the shape as well as the area: 300 x 200 holds four tiles, but 200 x 300
// only three. It never goes past nine in these cases, however large the canvas, and stays at one
// on the smallest.
TEST(WorkspaceArrangement, CapacityOfTheCanvas) {
    struct Case {
        double width, height;
        int count;
    } cases[] = {{1920, 1080, 9}, {300, 200, 4}, {200, 400, 3}, {100, 80, 1}, {400, 800, 9}, {200, 300, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(workspaceMaxTileCount(std::nullopt, c.width, c.height), c.count) << c.width << "x" << c.height;
}

TEST(WorkspaceArrangement, FittingKeepsTheActiveTileAndReturnsTheRest) {
    const WorkspaceLayout five = withTiles(5);
    // 200 x 400 holds three rows.
    const auto fitted = fitWorkspaceLayout(five, std::nullopt, std::string("w5"), true, 200, 400);
    // There is room for three. The active w5 must stay although it comes last, so only the first
    // two of the others keep a pane, and w3 and w4 are returned as left out. The kept tiles stay
    // in tree order.
    EXPECT_EQ(fitted.layout.root.tileIDs(), (Ids{"w1", "w2", "w5"}));
    EXPECT_EQ(fitted.leftOut, (Ids{"w3", "w4"}));
    Ids none;
    // The expected tree is the three-row preset with no tiles, whose slots are then filled in
    // visiting order. The lambda is mutable because it counts the slots in n.
    EXPECT_EQ(fitted.layout.root, workspacePresetTree(none, WorkspacePreset::threeRows).mapSlots(
                                      [n = 0](const std::optional<std::string>&) mutable -> std::optional<std::string> {
                                          // Holds exactly one ID for each of the preset's three
                                          // slots. A preset with more slots would read past the
                                          // end of this array.
                                          const char* ids[] = {"w1", "w2", "w5"};
                                          return std::string(ids[n++]);
                                      }));
    // Room enough: the layout stays as it is.
    const auto roomy = fitWorkspaceLayout(withTiles(2), std::nullopt, std::nullopt, true, 1000, 600);
    // With enough room the tree is not rebuilt as a preset, so the ratios and everything else in
    // the layout are kept.
    EXPECT_EQ(roomy.layout, withTiles(2));
    EXPECT_TRUE(roomy.leftOut.empty());
    // Without free floats, an untucked float is tucked on the right.
    const auto floating = withTiles(1).floatingTile(window("f", 9), {0.2, 0.2, 0.4, 0.4});
    // The flag before the size tells whether floats may stay free. The single pane fits easily
    // here, so the tuck comes from that flag and not from a lack of space.
    const auto tucked = fitWorkspaceLayout(floating, std::nullopt, std::nullopt, false, 1000, 600);
    ASSERT_EQ(tucked.layout.floats.size(), 1u);
    // Stops the test before the optional tuck is dereferenced.
    ASSERT_TRUE(tucked.layout.floats[0].tuck);
    EXPECT_EQ(tucked.layout.floats[0].tuck->edge, WorkspaceEdge::right);
}

TEST(WorkspaceHistory, KeepsTwentyStepsAndOneStepPerGroup) {
    WorkspaceHistory history;
    // Recording the same layout twice in a row adds nothing, so each of the 25 must differ from
    // the one before. The pane count changes with every step, and the history is then full at 20.
    for (int i = 1; i <= 25; ++i) history.record(withTiles(i % 9 + 1).maximizing("w1").adding(window("x" + std::to_string(i), 100), true));
    EXPECT_EQ(history.past.size(), 20u);
    const WorkspaceLayout a = withTiles(1), b = withTiles(2), c = withTiles(3);
    WorkspaceHistory fresh;
    fresh.record(a);
    fresh.record(a);
    EXPECT_EQ(fresh.past.size(), 1u);
    // Undo takes the current layout, keeps it for redo and returns the last recorded one. Passing
    // b here is what makes the redo below return b; that redo in turn puts a back into the past.
    auto undone = fresh.undo(b);
    EXPECT_EQ(undone, a);
    EXPECT_EQ(fresh.future, (std::vector<WorkspaceLayout>{b}));
    EXPECT_EQ(fresh.redo(a), b);
    // While grouping is on, the first record adds a step and later ones are folded into it. A long
    // gesture can then be undone at once: recording b gives a, b, and recording c adds nothing.
    fresh.grouping = true;
    fresh.record(b);
    // Put in by hand, as recording b has already cleared the redo list. It shows that a record
    // which adds no step still clears it.
    fresh.future.push_back(c);
    fresh.record(c);
    EXPECT_EQ(fresh.past, (std::vector<WorkspaceLayout>{a, b}));
    EXPECT_TRUE(fresh.future.empty());
    EXPECT_EQ(WorkspaceHistory{}.undo(a), std::nullopt);
}

// The first half fixes the exact text, so a change of key order, spacing or defaults is noticed.
// Keys are sorted, unset parts such as zoom, tabs and floats are left out, and rotation is written
// even when it is 0.
TEST(WorkspaceLayoutRecord, WritesSortedMinimalKeysAndReadsThemBack) {
    WorkspaceLayout layout = withTiles(1);
    layout.tiles["w1"].source->windowID = 7;
    layout.tiles["w1"].fit = WorkspaceFit::fill;
    const auto text = WorkspaceLayoutRecord::encoded(layout);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text,
              R"({"root":{"tile":"w1"},"schema":3,"tiles":[{"fit":"fill","follow":"window","host":"mac","id":"w1","rotation":0,"window":7}]})");
    EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(*text), layout);
    // Tabs, a float with a tuck and a maximized tile survive the round trip.
    WorkspaceLayout rich = withTiles(2).floatingTile(window("f", 9), {0.2, 0.2, 0.4, 0.4}).maximizing("w2");
    rich.floats[0].tuck = WorkspaceFloatTuck{WorkspaceEdge::left, 0.25};
    // A copy of the first source with another window ID gives a second tab from the same host. It
    // has to be changed before tabKey is called, so that the view is stored under the key of this
    // tab and not of the first one.
    WorkspaceSource other = *rich.tiles["w1"].source;
    other.windowID = 40;
    rich = rich.adding(window("w3", 3), true);
    rich.tiles["w1"].tabs = {*rich.tiles["w1"].source, other};
    rich.tiles["w1"].tabViews[other.tabKey()] = WorkspaceTabView{{90}, WorkspaceFit::fill, std::nullopt};
    const auto richText = WorkspaceLayoutRecord::encoded(rich);
    ASSERT_TRUE(richText);
    // This layout is written as schema 4, while the plain one above stays at 3. Only the number is
    // searched for; the content is checked by reading it back.
    EXPECT_NE(richText->find("\"schema\":4"), std::string::npos);
    EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(*richText), rich);
}

// A value of the wrong type, or a structure that makes no sense, refuses the whole record. A value
// of the right type but outside the known range is repaired instead, so a newer schema number or
// an unknown follow mode still opens.
TEST(WorkspaceLayoutRecord, RefusesWrongTypesAndRepairsOddValues) {
    struct Case {
        const char* name;
        const char* text;
        bool readable;
    } cases[] = {
        {"not JSON", "layout", false},
        {"schema 0", R"({"schema":0,"root":{},"tiles":[]})", false},
        {"no root", R"({"schema":3,"tiles":[]})", false},
        {"unknown axis", R"({"schema":3,"root":{"axis":"diagonal","children":[{}]},"tiles":[]})", false},
        {"window as text", R"({"schema":3,"root":{"tile":"a"},"tiles":[{"id":"a","host":"h","window":"7"}]})", false},
        {"negative window", R"({"schema":3,"root":{"tile":"a"},"tiles":[{"id":"a","host":"h","window":-1}]})", false},
        {"number for emptied", R"({"schema":3,"root":{"tile":"a"},"tiles":[{"id":"a","emptied":1}]})", false},
        {"schema 99", R"({"schema":99,"root":{"tile":"a"},"tiles":[{"id":"a","host":"h","window":7}]})", true},
        {"odd follow", R"({"schema":3,"root":{"tile":"a"},"tiles":[{"id":"a","host":"h","window":7,"follow":"x"}]})",
         true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(c.text).has_value(), c.readable) << c.name;

    // One record with many odd values, each put right by itself: "Fill" does not match in case and
    // becomes the default fit, a zoom of 12 is limited to 8, an identity zoom becomes none, and a
    // float of no width is dropped.
    const auto repaired = WorkspaceLayoutRecord::decodeLayout(
        R"({"schema":3,"root":{"axis":"horizontal","children":[{"tile":"a"},{"tile":"b"},{"tile":"c"}],"ratios":[0.5,0.5]},)"
        R"("tiles":[{"id":"a","host":"h","window":7,"rotation":-90,"fit":"Fill","zoom":[12,0.5,0.5]},)"
        R"({"id":"b","host":"","window":5,"emptied":true},{"id":"c","host":"h","window":8,"fit":"auto","zoom":[1,0.5,0.5]}],)"
        R"("floats":[{"tile":"f","x":0.1,"y":0.1,"w":0,"h":0.3}]})");
    ASSERT_TRUE(repaired);
    const auto& a = repaired->tiles.at("a");
    // A rotation of -90 is brought into the range of a full turn: -90 + 360 = 270.
    EXPECT_EQ(a.rotation.rawValue, 270);
    EXPECT_EQ(a.fit, WorkspaceFit::fit);
    ASSERT_TRUE(a.zoom);
    EXPECT_EQ(a.zoom->scale, 8);
    EXPECT_FALSE(repaired->tiles.at("b").source);
    // Tile b has no source left, but its emptied mark is kept, so its pane still appears in the
    // tree below.
    EXPECT_TRUE(repaired->tiles.at("b").emptied);
    EXPECT_EQ(repaired->tiles.at("c").fit, WorkspaceFit::automatic);
    EXPECT_FALSE(repaired->tiles.at("c").zoom);
    EXPECT_TRUE(repaired->floats.empty());
    // Three children and two ratios: the split is kept and compaction shares the width evenly.
    EXPECT_EQ(repaired->root.tileIDs(), (Ids{"a", "b", "c"}));
}

// Every text the record keeps has a bound, at which it is still kept and past which it reads as absent: a
// source whose host or display is too long is none, an app ID too long is left out, and a reference to a
// tile by an ID longer than any tile's refers to none.
TEST(WorkspaceLayoutRecord, EachTextPastItsBoundReadsAsAbsent) {
    // Builds a record around one tile. The text in more is placed straight after the tile list, so
    // it must begin with a comma.
    const auto record = [](const std::string& tile, const std::string& root, const std::string& more = "") {
        return R"({"schema":4,"root":)" + root + R"(,"tiles":[)" + tile + "]" + more + "}";
    };
    const auto quoted = [](size_t length, char c = 'x') { return "\"" + std::string(length, c) + "\""; };
    const std::string plainRoot = R"({"tile":"a"})";
    struct Case {
        const char* name;
        std::string text;
        bool hasSource;
        // Empty where the source has no app ID and also where there is no source; the length is
        // compared only when a source exists.
        std::optional<size_t> bundleLength;  // of the shown source's app ID
    };
    // The host and the app are tried at the last length kept and at one more, 128 and 129, then
    // 256 and 257, so a bound that is off by one fails. An app ID that is too long costs only
    // itself, whereas a host or display that is too long costs the whole source.
    const Case cases[] = {
        {"a host at its bound", record(R"({"id":"a","window":7,"host":)" + quoted(128) + "}", plainRoot), true, std::nullopt},
        {"a host past it", record(R"({"id":"a","window":7,"host":)" + quoted(129) + "}", plainRoot), false, std::nullopt},
        {"a display at its bound",
         record(R"({"id":"a","window":2147483649,"host":"h","displayUUID":)" + quoted(128) + "}", plainRoot), true, std::nullopt},
        {"a display of 100,000 bytes",
         record(R"({"id":"a","window":2147483649,"host":"h","displayUUID":)" + quoted(100'000) + "}", plainRoot), false,
         std::nullopt},
        {"an app at its bound", record(R"({"id":"a","window":7,"host":"h","bundle":)" + quoted(256) + "}", plainRoot), true, 256},
        {"an app past it", record(R"({"id":"a","window":7,"host":"h","bundle":)" + quoted(257) + "}", plainRoot), true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto layout = WorkspaceLayoutRecord::decodeLayout(c.text);
        // The record as a whole stays readable in every case, and the tile is kept even when its
        // source is not.
        ASSERT_TRUE(layout) << c.name;
        ASSERT_TRUE(layout->tiles.contains("a")) << c.name;
        const auto& source = layout->tiles.at("a").source;
        EXPECT_EQ(source.has_value(), c.hasSource) << c.name;
        if (source) EXPECT_EQ(source->bundleID ? std::optional(source->bundleID->size()) : std::nullopt, c.bundleLength) << c.name;
    }

    // A tab of a too long host is left out; references to a tile by too long an ID refer to none.
    const std::string longID = std::string(65, 't');
    // Two tabs differ only in their window and both stay; the third has a host one past its bound.
    // Dropping it must not take the others along.
    const auto tabs = WorkspaceLayoutRecord::decodeLayout(record(
        R"({"id":"a","window":7,"host":"h","tabs":[{"host":"h","window":7},{"host":"h","window":8},{"host":)" + quoted(129) +
            R"(,"window":9}]})",
        plainRoot));
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->tiles.at("a").tabs.size(), 2u);
    // The same long ID is used in the tree, as the maximized tile and as a float. Each reference
    // disappears without refusing the record, and tile a keeps its pane.
    const auto references = WorkspaceLayoutRecord::decodeLayout(record(
        R"({"id":"a","window":7,"host":"h"})", R"({"axis":"horizontal","children":[{"tile":"a"},{"tile":")" + longID + R"("}]})",
        R"(,"maximized":")" + longID + R"(","floats":[{"tile":")" + longID + R"(","x":0.1,"y":0.1,"w":0.3,"h":0.3}])"));
    ASSERT_TRUE(references);
    EXPECT_EQ(references->root.tileIDs(), (Ids{"a"}));
    EXPECT_FALSE(references->maximized);
    EXPECT_TRUE(references->floats.empty());
}

// A stored record nested deeper than a chain of the tree nodes the reader takes (31 nodes: 30 splits and
// the tile) is refused as it is read, whatever nests there and whether its brackets close or not.
TEST(WorkspaceLayoutRecord, RefusesARecordNestedPastItsBound) {
    const std::string tile = R"("tiles":[{"id":"a","host":"h","window":7}])";
    // Nests splits of a single child around one tile, so n splits make a chain of n + 1 nodes: 30
    // splits are the 31 that are still read. In the text every split adds two levels, an object
    // and its array of children.
    auto chain = [&](int splits) {
        std::string root;
        for (int i = 0; i < splits; ++i) root += R"({"axis":"horizontal","children":[)";
        root += R"({"tile":"a"})";
        for (int i = 0; i < splits; ++i) root += "]}";
        return R"({"schema":3,"root":)" + root + "," + tile + "}";
    };
    // Puts the nesting under a key the layout does not use, after a root and tiles that are valid
    // by themselves, so only the depth can be the reason to refuse it. When not closed, the
    // record's own last brace is missing too.
    auto unknownKey = [&](int arrays, bool closed) {
        return R"({"schema":3,"root":{"tile":"a"},)" + tile + R"(,"x":)" + std::string(size_t(arrays), '[') +
               (closed ? std::string(size_t(arrays), ']') + "}" : "");
    };
    struct Case {
        const char* name;
        std::string text;
        bool readable;
    };
    const std::vector<Case> cases = {
        {"a chain of 30 splits", chain(30), true},
        {"a chain of 32 splits", chain(32), false},
        {"a million arrays under an unknown key", unknownKey(1'000'000, true), false},
        {"a million arrays never closed", unknownKey(1'000'000, false), false},
    };
    for (const auto& c : cases) {
        const auto layout = WorkspaceLayoutRecord::decodeLayout(c.text);
        EXPECT_EQ(layout.has_value(), c.readable) << c.name;
        // Splits with one child say nothing about the arrangement, so the deep chain still comes
        // down to the one tile.
        if (layout) EXPECT_EQ(layout->root.tileIDs(), (Ids{"a"})) << c.name;
    }
}

}  // namespace layout_test
}  // namespace velkora
