// Arranging the receiver's layout in the workspace model: presets filled from the sender's catalog,
// divider moves, undo and redo, layouts saved for each sender under a name, and swaps, on a manual
// clock with defaults in memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "foundation/text/UUIDText.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// Runs the model's layout editing from a listed catalog to the stored result. The helpers build
// catalogs, panes and rows with predictable IDs, and ArrangingFixture connects the model to a host
// and commits whole layouts as single edits. The tests then apply presets, divider moves, swaps or
// saved layouts and read the outcome from the saved layout, the undo history, the messages sent or
// the defaults. A connection has to come before most of this, since the window list and the saved
// layouts belong to the connected sender.
struct Listed {
    uint32_t id;
    std::string bundle;
    bool minimized = false;
};

WorkspaceCatalogMessage catalogOf(const std::vector<Listed>& windows) {
    WorkspaceCatalogMessage catalog;
    for (const auto& w : windows) {
        CatalogWindowItem item;
        item.id = w.id;
        // Offset from the ID so the two cannot be mixed up unnoticed: window 2 has generation 102,
        // which a preset test checks later.
        item.generation = 100 + w.id;
        item.bundleID = w.bundle;
        item.app = w.bundle;
        item.minimized = w.minimized;
        catalog.windows.push_back(item);
    }
    return catalog;
}

// The default bundle "app" differs from the "a" and "b" in the catalogs, so a pane and a listed
// window that are matched in spite of it were matched by host and ID.
WorkspaceTile paneOf(const std::string& id, const std::string& host, uint32_t window, std::string bundle = "app") {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{host, window, std::move(bundle), WorkspaceSource::Follow::window, std::nullopt};
    return tile;
}

// Side by side, tile k showing window `windows[k]`, IDs p1...pN.
WorkspaceLayout row(const std::string& host, const std::vector<uint32_t>& windows) {
    WorkspaceLayout layout;
    for (size_t k = 0; k < windows.size(); ++k)
        layout = layout.adding(paneOf("p" + std::to_string(k + 1), host, windows[k]), true);
    return layout;
}

// Lists windows by slot from first to last, with nullopt for a slot that has no pane. A pane
// without a source would break the inner lookup, so layouts passed here need one on every pane in
// the tree.
std::vector<std::optional<uint32_t>> shownWindows(const WorkspaceLayout& layout) {
    std::vector<std::optional<uint32_t>> out;
    for (int slot = 0; slot < layout.root.slotCount(); ++slot) {
        // The outer optional is about the slot number, which the loop keeps in range, and the
        // inner one about whether the slot holds a pane.
        auto id = *layout.root.slotTile(slot);
        if (!id) out.push_back(std::nullopt);
        else out.push_back(layout.tiles.at(*id).source->windowID);
    }
    return out;
}

struct ArrangingFixture : testing::RecordingWorkspaceModel {
    // Connected to `host` in Window view on a 1200 x 800 canvas, the catalog listing `windows`.
    void connect(const std::string& host, const std::vector<Listed>& windows) {
        // Settings come before the Connected event, because connecting reads the sender's stored
        // layouts from them.
        model.useSettings(defaults);
        model.updateScreenGeometry(1200, 800, std::nullopt);
        post({WorkspaceEvent::Connected{host}});
        post({WorkspaceEvent::Mode{true}});
        post({WorkspaceEvent::Catalog{catalogOf(windows)}});
        // Lets the work scheduled by connecting run first, so that its messages are cleared below
        // and not counted by a test.
        main.advance(100ms);
        sent.clear();
    }
    // Ignores the current layout and puts the given one in its place, which makes one undo step
    // when it differs.
    void commit(const WorkspaceLayout& layout) {
        model.editLayout([&](const WorkspaceLayout&) { return layout; });
    }
    std::vector<std::string> savedNames() const {
        std::vector<std::string> names;
        for (const auto& entry : model.savedLayouts()) names.push_back(entry.name);
        return names;
    }
};

TEST(WorkspaceArrangingModel, APresetKeepsTheTreePanesAndFillsTheRestFromTheCatalog) {
    using W = std::vector<std::optional<uint32_t>>;
    struct Case {
        const char* name;
        std::vector<uint32_t> panes;
        std::vector<Listed> catalog;
        WorkspacePreset preset;
        // The expected window in each slot, where nullopt is a slot the preset could not fill.
        W shown;
    } cases[] = {
        {"three unshown windows fill a grid", {1}, {{1, "a"}, {2, "a"}, {3, "b"}, {4, "b"}}, WorkspacePreset::grid2x2, {1, 2, 3, 4}},
        {"minimized and shown windows are skipped", {1}, {{1, "a"}, {2, "a", true}, {3, "b"}}, WorkspacePreset::grid2x2,
         {1, 3, std::nullopt, std::nullopt}},
        {"catalog order decides", {}, {{9, "a"}, {4, "b"}}, WorkspacePreset::sideBySide, {9, 4}},
        {"more panes than the preset keep the first", {5, 6, 7}, {{5, "a"}, {6, "a"}, {7, "a"}}, WorkspacePreset::single, {5}},
    };
    for (const auto& c : cases) {
        ArrangingFixture f;
        f.connect("A", c.catalog);
        // The row is passed in and not committed, so this looks at the computed layout without
        // touching the saved one.
        const WorkspaceLayout result = f.model.presetLayout(row("A", c.panes), c.preset);
        EXPECT_EQ(shownWindows(result), c.shown) << c.name;
        // The number of slots comes from the preset alone. With one pane and one usable window,
        // grid2x2 still has four slots and two stay empty.
        EXPECT_EQ(result.root.slotCount(), workspacePresetPaneCount(c.preset)) << c.name;
    }
}

TEST(WorkspaceArrangingModel, APresetNamesNewPanesFromTheCounterAndLetsFloatsStay) {
    ArrangingFixture f;
    f.connect("A", {{1, "a"}, {2, "a"}, {3, "b"}});
    WorkspaceLayout layout = row("A", {1});
    layout = layout.floatingTile(paneOf("f1", "A", 3), {0.1, 0.1, 0.3, 0.3});
    // Read before the call because presetLayout takes numbers from the model's counter even though
    // the layout itself is just returned.
    const int64_t first = f.model.nextTile();
    const WorkspaceLayout result = f.model.presetLayout(layout, WorkspacePreset::sideBySide);
    const std::string added = "w" + std::to_string(first);
    EXPECT_EQ(result.root.tileIDs(), (Ids{"p1", added})) << "window 3 floats already, so only window 2 is added";
    EXPECT_EQ(result.tiles.at(added).source->bundleID, "a");
    EXPECT_EQ(f.model.nextTile(), first + 1);
    ASSERT_EQ(result.floats.size(), 1u);
    EXPECT_EQ(result.floats[0].tile, "f1");
    EXPECT_EQ(f.model.windowGeneration(*result.tiles.at(added).source), 102u);

    // "single" over three panes keeps the first and removes the others; the float stays.
    const WorkspaceLayout three = row("A", {1, 2, 3}).floatingTile(paneOf("f2", "A", 8), {0.2, 0.2, 0.3, 0.3});
    const WorkspaceLayout one = f.model.presetLayout(three, WorkspacePreset::single);
    EXPECT_EQ(one.root.tileIDs(), Ids{"p1"});
    // Panes that the preset drops must leave the tile table as well as the tree, or they would
    // linger without a place.
    EXPECT_FALSE(one.tiles.count("p2") || one.tiles.count("p3"));
    EXPECT_TRUE(one.tiles.count("f2"));
}

TEST(WorkspaceArrangingModel, WithoutAKnownSenderAPresetAddsNoWindow) {
    ArrangingFixture f;
    // connect was not called, so there is neither a host nor a catalog to fill the free slots
    // from.
    const WorkspaceLayout result = f.model.presetLayout(row("A", {1}), WorkspacePreset::grid2x2);
    EXPECT_EQ(result.root.tileIDs(), Ids{"p1"});
}

TEST(WorkspaceArrangingModel, AnAppliedPresetIsStoredSentAndUndone) {
    ArrangingFixture f;
    f.connect("A", {{1, "a"}, {2, "a"}, {3, "b"}});
    f.commit(row("A", {1}));
    // Lets the request caused by the commit go out first, so the one counted below belongs to the
    // preset.
    f.main.advance(100ms);
    f.sent.clear();
    f.model.applyPreset(WorkspacePreset::grid2x2);
    // Three windows go into four slots, and tileIDs leaves the empty slot out.
    EXPECT_EQ(f.model.saved().root.tileIDs().size(), 3u);
    EXPECT_TRUE(f.model.canUndo());
    f.main.advance(100ms);
    ASSERT_EQ(f.count("workspaceRequest"), 1u);
    const auto stored = WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.A"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, f.model.saved());
    f.model.undoLayout();
    EXPECT_EQ(f.model.saved().root.tileIDs(), Ids{"p1"});
    EXPECT_TRUE(f.model.canRedo());
}

TEST(WorkspaceArrangingModel, UndoAndRedoWalkTheHistory) {
    ArrangingFixture f;
    f.connect("A", {{1, "a"}, {2, "a"}, {3, "a"}});
    f.model.undoLayout();
    EXPECT_EQ(f.model.saved(), WorkspaceLayout{}) << "nothing to undo";
    f.commit(row("A", {1}));
    f.commit(row("A", {1, 2}));
    const WorkspaceLayout two = f.model.saved();
    f.model.undoLayout();
    EXPECT_EQ(f.model.saved().root.tileIDs(), Ids{"p1"});
    f.model.redoLayout();
    EXPECT_EQ(f.model.saved(), two);
    EXPECT_FALSE(f.model.canRedo());
    f.model.redoLayout();
    EXPECT_EQ(f.model.saved(), two) << "nothing to redo";

    // After 25 edits only the 20 newest layouts come back.
    ArrangingFixture g;
    g.connect("A", {});
    // Each commit shows another window, so none is skipped as unchanged and the layouts can be
    // told apart later.
    for (uint32_t k = 1; k <= 25; ++k) g.commit(row("A", {k}));
    int undone = 0;
    while (g.model.canUndo()) {
        g.model.undoLayout();
        ++undone;
    }
    EXPECT_EQ(undone, 20);
    // 25 edits less 20 undone leaves the layout of the fifth, which shows window 5.
    EXPECT_EQ(shownWindows(g.model.saved()), (std::vector<std::optional<uint32_t>>{5}));
}

TEST(WorkspaceArrangingModel, ADividerGestureMovesWithinTheMinimumsAndLeavesOneUndoStep) {
    ArrangingFixture f;
    f.connect("A", {{1, "a"}, {2, "a"}});
    // At 1000 points wide a ratio reads directly as points, so the minimum of 120 is 0.12.
    f.model.updateScreenGeometry(1000, 600, std::nullopt);
    f.commit(row("A", {1, 2}));
    const size_t before = f.model.history().past.size();
    const auto dividers = arrangeWorkspace(f.model.layout(), std::nullopt, 1000, 600).dividers;
    ASSERT_EQ(dividers.size(), 1u);
    f.model.beginLayoutGesture();
    // Shifts add up within a gesture: 0.5 goes to 0.3 here, and the next would take it to 0.05.
    f.model.moveDivider(dividers[0], -0.2);
    f.model.moveDivider(dividers[0], -0.25);
    f.model.endLayoutGesture();
    // 0.5 - 0.45 would leave the left pane 50 points wide: it stops at its 120.
    ASSERT_TRUE(f.model.saved().root.isSplit);
    EXPECT_NEAR(f.model.saved().root.ratios[0], 0.12, 1e-9);
    EXPECT_NEAR(f.model.saved().root.ratios[1], 0.88, 1e-9);
    // The two moves share one history entry because they lie between begin and end, so a single
    // undo returns to 0.5.
    EXPECT_EQ(f.model.history().past.size(), before + 1);
    f.model.undoLayout();
    EXPECT_NEAR(f.model.saved().root.ratios[0], 0.5, 1e-9);

    // A divider that is not the tree's, or a shift that is not finite, moves nothing.
    WorkspaceDivider wrongAxis = dividers[0];
    // The panes sit side by side, so a divider with the vertical axis matches nothing in this
    // tree.
    wrongAxis.axis = WorkspaceAxis::vertical;
    const WorkspaceLayout kept = f.model.saved();
    f.model.moveDivider(wrongAxis, 0.1);
    f.model.moveDivider(dividers[0], std::nan(""));
    EXPECT_EQ(f.model.saved(), kept);
}

TEST(WorkspaceSavedLayoutNames, TrimCutAndDefault) {
    auto listNamed = [](std::vector<std::string> names) {
        std::vector<WorkspaceSavedLayout> list;
        for (auto& name : names) list.push_back({"id-" + name, name, {}});
        return list;
    };
    // Spaces and line breaks around a typed name go, and an empty result becomes a numbered
    // default. With Layout 3 and Layout 1 present the next is Layout 4; the gap at 2 is not
    // filled. The cut is at 40 characters, not bytes: the two-byte letter counts once, so 39 more
    // follow it.
    struct Case {
        std::string typed;
        std::vector<std::string> existing;
        std::string saved;
    } cases[] = {
        {"  Desk\n", {}, "Desk"},
        {"   ", {"Layout 1", "Layout 2"}, "Layout 3"},
        {"", {"Layout 3", "Layout 1"}, "Layout 4"},
        {std::string(41, 'x'), {}, std::string(40, 'x')},
        {"\xc3\xa9" + std::string(40, 'e'), {}, "\xc3\xa9" + std::string(39, 'e')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WorkspaceSavedLayout::nameFor(c.typed, listNamed(c.existing)), c.saved) << "typed '" << c.typed << "'";
}

TEST(WorkspaceArrangingModel, SavedLayoutsAreKeptPerSenderNewestFirst) {
    ArrangingFixture f;
    f.connect("A", {{1, "a"}, {2, "a"}});
    f.commit(row("A", {1}));
    f.model.saveLayoutAs("Desk");
    f.commit(row("A", {1, 2}));
    f.model.saveLayoutAs("Other");
    f.model.saveLayoutAs("Desk");
    EXPECT_EQ(f.savedNames(), (std::vector<std::string>{"Desk", "Other"})) << "the same name replaces and moves to the front";
    // The replaced entry holds the two-pane layout of the second save, not the single pane first
    // stored under Desk.
    EXPECT_EQ(f.model.savedLayouts()[0].layout, f.model.saved());
    EXPECT_EQ(canonicalUUIDString(f.model.savedLayouts()[0].id), f.model.savedLayouts()[0].id);
    // With Desk and Other this makes ten saves, and the limit of eight leaves n7 down to n0.
    for (int k = 0; k < 8; ++k) f.model.saveLayoutAs("n" + std::to_string(k));
    ASSERT_EQ(f.model.savedLayouts().size(), 8u);
    EXPECT_EQ(f.model.savedLayouts().back().name, "n0") << "the oldest fell off";

    // Stored under the sender's key; another sender has its own list, and coming back reads it again.
    auto stored = f.defaults.value("workspace.saved.A");
    ASSERT_TRUE(stored && stored->is_array());
    EXPECT_EQ((*stored)[0].value("name", ""), "n7");
    EXPECT_TRUE((*stored)[0]["record"].is_object());
    f.post({WorkspaceEvent::Disconnected{}});
    f.post({WorkspaceEvent::Connected{"B"}});
    EXPECT_TRUE(f.model.savedLayouts().empty());
    f.post({WorkspaceEvent::Disconnected{}});
    f.post({WorkspaceEvent::Connected{"A"}});
    EXPECT_EQ(f.model.savedLayouts().size(), 8u);

    f.model.deleteSavedLayout(f.model.savedLayouts()[0].id);
    EXPECT_EQ(f.model.savedLayouts().size(), 7u);
    // Deleting writes the shorter list to the defaults straight away, so it does not come back at
    // the next connection.
    EXPECT_EQ((*f.defaults.value("workspace.saved.A")).size(), 7u);
}

TEST(WorkspaceArrangingModel, ADamagedStoreGivesNoSavedLayouts) {
    // Three kinds of damage: a value that is no list, an entry whose id is a number, and an entry
    // whose layout record cannot be decoded. None may stop the connection.
    for (const nlohmann::json& stored : {nlohmann::json("text"), nlohmann::json::array({{{"id", 1}}}),
                                         nlohmann::json::array({{{"id", "x"}, {"name", "n"}, {"record", {{"root", 3}}}}})}) {
        ArrangingFixture f;
        f.defaults.set("workspace.saved.A", stored);
        f.connect("A", {});
        EXPECT_TRUE(f.model.savedLayouts().empty()) << stored.dump();
    }
}

TEST(WorkspaceArrangingModel, WithoutASenderNothingIsSaved) {
    ArrangingFixture f;
    // Settings are present, so the missing sender is the one reason that nothing is saved.
    f.model.useSettings(f.defaults);
    f.model.saveLayoutAs("Desk");
    EXPECT_TRUE(f.model.savedLayouts().empty());
    EXPECT_TRUE(f.defaults.keys().empty());
}

TEST(WorkspaceArrangingModel, ApplyingASavedLayoutRebindsItsWindowsAndRecordsOnlyAChange) {
    ArrangingFixture f;
    f.connect("A", {{5, "mail"}, {6, "notes"}});
    WorkspaceLayout layout;
    layout = layout.adding(paneOf("w3", "A", 5, "mail"), true).adding(paneOf("w12", "A", 6, "notes"), true);
    f.commit(layout);
    f.model.saveLayoutAs("Two");
    // Copied, since the ID is needed again after the catalog and the layout have changed.
    const std::string id = f.model.savedLayouts()[0].id;
    const size_t before = f.model.history().past.size();
    f.model.applySavedLayout(id);
    EXPECT_EQ(f.model.history().past.size(), before) << "the layout shown already";

    // The mail window went and another of its app came; the notes window is still listed.
    f.post({WorkspaceEvent::Catalog{catalogOf({{6, "notes"}, {9, "mail"}})}});
    f.commit(row("A", {6}));
    f.model.applySavedLayout(id);
    // Window 5 is gone, so its pane takes window 9, the listed one with the same bundle "mail".
    // Window 6 still exists and keeps its pane.
    EXPECT_EQ(shownWindows(f.model.saved()), (std::vector<std::optional<uint32_t>>{9, 6}));
    // The layout brings in a pane named w12, so the counter has to move past it or a new pane
    // could get the same ID.
    EXPECT_GE(f.model.nextTile(), 13);
    f.model.undoLayout();
    EXPECT_EQ(f.model.saved().root.tileIDs(), Ids{"p1"});
}

TEST(WorkspaceArrangingModel, AStoredTileNumberTooLargeForTheCounterIsIgnored) {
    ArrangingFixture f;
    // The digits after the w exceed the largest 64-bit signed number, so they cannot be turned
    // into a counter value.
    const nlohmann::json record{{"schema", 3},
                                {"root", {{"tile", "w99999999999999999999"}}},
                                {"tiles", nlohmann::json::array({{{"id", "w99999999999999999999"}, {"host", "A"}, {"window", 5},
                                                                  {"follow", "window"}, {"rotation", 0}, {"fit", "fit"}}})}};
    f.defaults.set("workspace.saved.A", nlohmann::json::array({{{"id", "S"}, {"name", "Big"}, {"record", record}}}));
    f.connect("A", {{5, ""}});
    ASSERT_EQ(f.model.savedLayouts().size(), 1u);
    const int64_t before = f.model.nextTile();
    f.model.applySavedLayout("S");
    // The ID stays usable as plain text; it is just not taken into account for the counter.
    EXPECT_EQ(f.model.saved().root.tileIDs(), Ids{"w99999999999999999999"});
    EXPECT_EQ(f.model.nextTile(), before);
}

TEST(WorkspaceArrangingModel, ASwapTradesPlacesWithTheLastPaneWithoutAFocus) {
    ArrangingFixture f;
    f.connect("A", {{1, "a"}, {2, "a"}, {3, "a"}});
    f.commit(row("A", {1, 2, 3}));
    // With no focused pane the partner is the last one in the tree, so p1 and p3 trade places and
    // p2 stays.
    f.model.swapTiles("p1");
    EXPECT_EQ(f.model.saved().root.tileIDs(), (Ids{"p3", "p2", "p1"}));
    // An unknown ID changes nothing and leaves no history entry: the single undo below goes
    // straight back to the first order.
    f.model.swapTiles("gone");
    EXPECT_EQ(f.model.saved().root.tileIDs(), (Ids{"p3", "p2", "p1"}));
    f.model.undoLayout();
    EXPECT_EQ(f.model.saved().root.tileIDs(), (Ids{"p1", "p2", "p3"}));
}

}  // namespace
}  // namespace velkora
