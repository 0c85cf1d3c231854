// The sender's displays and the overview as pane contents: which display the receiver starts from and looks
// at, which the overview offers, which may go beside the mirrored desktop, and (layout, action) -> layout
// tables for putting a display or the overview into a pane, over the real model with settings in memory and
// a catalog of two monitors and some windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DragWorkspace.h"
#include "support/CatalogMonitor.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
// Named, since the tests of this folder are compiled together.
namespace pane_displays_test {

using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;
using Ids = std::vector<std::string>;
using Tabs = std::vector<uint32_t>;

// The overview is addressed by a window ID, so it can stand beside ordinary windows in a Tabs list
// or be the source of a pane.
constexpr uint32_t kOverview = WorkspaceSource::kOverviewID;

// A monitor as the sender lists it, with a display UUID of its own.
CatalogDisplayItem monitor(uint32_t id, std::string name, double x, bool main = false, bool isVirtual = false) {
    // Position and flags come from the shared helper; the UUID is overwritten here because several
    // tests compare it along with the ID. It ends in the ID's last digit, so displays 1 and 2
    // differ, while 2 and 12 would share one. Keep the last digits distinct within a catalog.
    CatalogDisplayItem display = testing::catalogMonitor(id, name, x, main, isVirtual);
    display.displayUUID = "00000000-0000-0000-0000-00000000000" + std::to_string(id % 10);
    return display;
}

// The tables below rest on this order and these IDs: index 0 is display 1, the main one, and index
// 1 is display 2.
const std::vector<CatalogDisplayItem> kTwoMonitors{monitor(1, "DP-1", 0, true), monitor(2, "HDMI-1", 1920)};

// Builds a tile by hand rather than through paneOf, since it has to carry a display UUID. The
// source names sender "A", which must stay the sender that Fixture::open connects.
WorkspaceTile paneShowing(const std::string& id, uint32_t windowID, std::optional<std::string> uuid = std::nullopt) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = WorkspaceSource{"A", windowID, std::nullopt, WorkspaceSource::Follow::window, std::move(uuid)};
    return tile;
}

// Carries the UUID along with the mapped window ID, as a real pick does; the tests check both
// after a display is put into a pane.
WorkspaceTile displayPane(const std::string& id, const CatalogDisplayItem& display) {
    return paneShowing(id, WorkspaceSource::displayWindowID(display.id), display.displayUUID);
}

// Adds to the shared workspace fixture a start from a stored layout and a way to read that layout
// back. A test calls open first, then acts on the model, then compares the model with stored().
struct Fixture : DragWorkspace {
    struct Options {
        // Cases set these options with designated initializers, which have to follow the
        // declaration order; moving a member here means reordering the cases too.
        bool windowMode = true;
        std::set<std::string> features{"window", "overviewPane"};
        // False posts no catalog event at all, which differs from a catalog with an empty display
        // list; `displays` is then ignored.
        bool catalog = true;
        std::vector<CatalogDisplayItem> displays = kTwoMonitors;
        // The screen decides whether another pane fits: 200 by 150 leaves room for one, 1200 by
        // 800 for three.
        double width = kWidth, height = kHeight;
    };
    // The receiver meets sender "A" with `layout` stored for it.
    void open(const WorkspaceLayout& layout, const Options& options) {
        // Written before the settings are handed over and the sender connects, so the layout is
        // there to be found on connecting. The key ends in the same sender ID that Connected
        // carries. The encoded result is dereferenced unchecked, so `layout` must be one that can
        // be encoded.
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model.useSettings(defaults);
        post({WorkspaceEvent::Features{options.features}});
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Mode{options.windowMode}});
        if (options.catalog) {
            WorkspaceCatalogMessage catalog;
            catalog.windows = {listedWindow(10), listedWindow(11), listedWindow(12)};
            catalog.displays = options.displays;
            post({WorkspaceEvent::Catalog{catalog}});
        }
        model.updateScreenGeometry(options.width, options.height, std::nullopt);
        // Lets work delayed by up to 100 ms run before the list is cleared, so messages caused by
        // connecting are not counted as results of the action under test.
        main.advance(std::chrono::milliseconds(100));
        sent.clear();
    }
    void open(const WorkspaceLayout& layout) { open(layout, Options{}); }
    // The layout stored for the sender.
    WorkspaceLayout stored() const {
        // Reads the settings instead of the model, so comparing the result with model.saved()
        // proves an edit was written out. Both optionals are dereferenced unchecked; call it after
        // open.
        return *WorkspaceLayoutRecord::decodeLayout(*defaults.optionalString("workspace.layout.A"));
    }
};

// Reduces a display to its ID, so a failed comparison prints a number and a missing display stays
// distinct from any ID.
std::optional<uint32_t> idOf(const std::optional<CatalogDisplayItem>& display) {
    return display ? std::optional(display->id) : std::nullopt;
}

// Keeps the order of the list, so the expectations check the order of the offered displays as well
// as their selection.
std::vector<uint32_t> idsOf(const std::vector<CatalogDisplayItem>& displays) {
    std::vector<uint32_t> ids;
    for (const auto& display : displays) ids.push_back(display.id);
    return ids;
}

// The UUID "U" equals none that monitor() makes, so a match has to come from the display ID or,
// without one, from the name, size and main flag.
MirrorDisplayEntry mirrorOf(std::optional<uint32_t> id, std::string name = "", bool main = false) {
    MirrorDisplayEntry entry;
    entry.uuid = "U";
    entry.name = std::move(name);
    entry.isMain = main;
    entry.logicalWidth = 1920;
    entry.logicalHeight = 1080;
    entry.displayID = id;
    return entry;
}

// Each row gives what the sender lists and what is mirrored, then the expected answers of four
// queries. The row is also run through singleDisplayLayout, which has to agree with the current
// display.
TEST(WorkspacePaneDisplays, TheDisplaysStartedFromLookedAtAndOfferedFollowTheCatalog) {
    CatalogDisplayItem own = monitor(9, "Velkora", 3840, false, true);
    own.overview->isOwn = true;
    // Placed at x 0 like display 1, which it is marked as mirroring; the row that lists it expects
    // 1 and 2 to be offered without 3.
    CatalogDisplayItem mirror = monitor(3, "DP-2", 0);
    mirror.overview->mirrorOf = 1;
    // Shares its name with display 2 but is the main one. Mirroring "HDMI-1" with the main flag
    // off must therefore find 2, while the default display is 4.
    CatalogDisplayItem twin = monitor(4, "HDMI-1", 5000, true);
    struct Case {
        const char* name;
        bool catalog;
        std::vector<CatalogDisplayItem> displays;
        std::set<std::string> features;
        std::optional<MirrorDisplayEntry> mirrored;  // none: not mirroring
        // The default is the main display, unless that is virtual and a real one is listed:
        // virtual main 5 beside monitor 2 gives 2, but virtual 5 and 6 give 5. The current display
        // is the mirrored one if the catalog has it, else the default, so mirroring the unlisted 7
        // gives 1.
        std::optional<uint32_t> defaultID, currentID;
        // In catalog order, not sorted by ID: displays listed as 5, 2 are offered as {5, 2}.
        // Virtual displays are included although the default passes over them.
        std::vector<uint32_t> offered;
        // True in the rows that offer at least two displays and have the "overviewPane" feature;
        // lacking either one makes it false.
        bool choices;
    } cases[] = {
        {"two monitors", true, kTwoMonitors, {"window", "overviewPane"}, std::nullopt, 1, 1, {1, 2}, true},
        {"mirroring the second by its ID", true, kTwoMonitors, {"window", "overviewPane"}, mirrorOf(2), 1, 2, {1, 2}, true},
        {"mirroring a display the catalog lacks", true, kTwoMonitors, {"window", "overviewPane"}, mirrorOf(7), 1, 1, {1, 2}, true},
        {"mirroring by name and size", true, kTwoMonitors, {"window", "overviewPane"}, mirrorOf(std::nullopt, "HDMI-1"), 1, 2,
         {1, 2}, true},
        {"two of that name told apart by the main flag", true, {monitor(2, "HDMI-1", 0), twin},
         {"window", "overviewPane"}, mirrorOf(std::nullopt, "HDMI-1", false), 4, 2, {2, 4}, true},
        {"only virtual displays", true, {monitor(5, "V1", 0, true, true), monitor(6, "V2", 1920, false, true)},
         {"window", "overviewPane"}, std::nullopt, 5, 5, {5, 6}, true},
        {"a virtual main display", true, {monitor(5, "V1", 0, true, true), monitor(2, "HDMI-1", 1920)},
         {"window", "overviewPane"}, std::nullopt, 2, 2, {5, 2}, true},
        {"a mirror and the session's own display are not offered", true, {kTwoMonitors[0], mirror, own, kTwoMonitors[1]},
         {"window", "overviewPane"}, std::nullopt, 1, 1, {1, 2}, true},
        {"one monitor", true, {kTwoMonitors[0]}, {"window", "overviewPane"}, std::nullopt, 1, 1, {1}, false},
        {"no overview pane from the sender", true, kTwoMonitors, {"window"}, std::nullopt, 1, 1, {1, 2}, false},
        {"no catalog", false, kTwoMonitors, {"window", "overviewPane"}, mirrorOf(2), std::nullopt, std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        // Both callbacks are set before open, so events handled while connecting already see the
        // mirroring state. They capture the row by reference, which outlives this iteration's
        // fixture.
        f.model.mirroring = [&] { return c.mirrored.has_value(); };
        f.model.mirrorChoice = [&] { return c.mirrored; };
        f.open(paneRow({paneOf("w1", {10})}), {.features = c.features, .catalog = c.catalog, .displays = c.displays});
        EXPECT_EQ(idOf(f.model.defaultDisplayItem()), c.defaultID) << c.name;
        EXPECT_EQ(idOf(f.model.currentDisplayItem()), c.currentID) << c.name;
        EXPECT_EQ(idsOf(f.model.tileDisplays()), c.offered) << c.name;
        EXPECT_EQ(f.model.showsOverviewDisplayChoices(), c.choices) << c.name;

        // The one-pane layout shows the current display under the next tile number, which stays free.
        const auto single = f.model.singleDisplayLayout();
        // Without a current display there must be no layout either. A failed ASSERT leaves the
        // whole test, so later rows are then not run, unlike with the EXPECT checks above.
        ASSERT_EQ(single.has_value(), c.currentID.has_value()) << c.name;
        if (!single) continue;
        // Read after the layout was built: had building it used up a tile number, this one would
        // have moved on and the comparison of IDs would fail.
        const std::string next = "w" + std::to_string(f.model.nextTile());
        ASSERT_EQ(single->root.tileIDs(), Ids{next}) << c.name;
        const WorkspaceSource& shown = *single->tiles.at(next).source;
        EXPECT_EQ(shown.windowID, WorkspaceSource::displayWindowID(*c.currentID)) << c.name;
        EXPECT_EQ(shown.displayUUID, f.model.currentDisplayItem()->displayUUID) << c.name;
        EXPECT_FALSE(shown.bundleID) << c.name;
        EXPECT_EQ(f.model.singleDisplayLayout(), single) << c.name << ": asked again";
    }
}

// The first row meets every condition and is allowed; each later row changes a single condition,
// so a failure points at the one that is no longer checked.
TEST(WorkspacePaneDisplays, OnlyAnotherRealListedDisplayMayBeDroppedBesideTheMirroredDesktop) {
    const CatalogDisplayItem virtualOne = monitor(7, "Virtual", 3840, false, true);
    CatalogDisplayItem renamed = kTwoMonitors[1];
    // Keeps ID 2 and the name but not the UUID, so a check that compared the ID alone would
    // wrongly accept it.
    renamed.displayUUID = "FFFFFFFF-0000-0000-0000-000000000002";
    const CatalogDisplayItem unlisted = monitor(8, "DP-3", 5760);
    struct Case {
        const char* name;
        CatalogDisplayItem display;
        bool windowMode, mirroring, locked;
        bool allowed;
    } cases[] = {
        {"the second monitor", kTwoMonitors[1], false, true, false, true},
        {"the mirrored display", kTwoMonitors[0], false, true, false, false},
        {"a virtual display", virtualOne, false, true, false, false},
        {"a display of another UUID", renamed, false, true, false, false},
        {"a display the catalog lacks", unlisted, false, true, false, false},
        {"in Window view", kTwoMonitors[1], true, true, false, false},
        {"not mirroring", kTwoMonitors[1], false, false, false, false},
        {"the sender locked", kTwoMonitors[1], false, true, true, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.model.mirroring = [&] { return c.mirroring; };
        // Names display 1 even in the row that is not mirroring, so there the refusal has to come
        // from the mirroring flag and not from a missing choice.
        f.model.mirrorChoice = [] { return std::optional(mirrorOf(1)); };
        f.open(paneRow({paneOf("w1", {10})}),
               {.windowMode = c.windowMode, .displays = {kTwoMonitors[0], kTwoMonitors[1], virtualOne}});
        // Posted after the catalog and mode are in place, so the lock alone separates this row
        // from the allowed one.
        if (c.locked) f.post({WorkspaceEvent::SenderLock{true}});
        EXPECT_EQ(f.model.canDropDisplayOnMirror(c.display), c.allowed) << c.name;
    }
}

// Covers the outcomes of pickDisplay in turn: a pane already showing the display is focused, a
// hidden tab is brought forward and focused, a new pane is added where one fits, and otherwise the
// given pane's content is replaced.
TEST(WorkspacePaneDisplays, APickedDisplayFocusesItsPaneFillsANewOneOrReplacesWhenFull) {
    const CatalogDisplayItem& first = kTwoMonitors[0];
    const CatalogDisplayItem& second = kTwoMonitors[1];
    struct Case {
        const char* name;
        WorkspaceLayout start;
        CatalogDisplayItem display;
        // The pane the pick is made from. It is replaced in the row with the small screen; in the
        // others it keeps its place in the tree.
        std::optional<std::string> tile;
        double width, height;  // the screen
        Ids tree;
        std::string checked;  // the pane that shows the display afterwards
        // Bringing a hidden tab forward counts as a change to the layout, while focusing a pane
        // that already shows the display does not need one.
        bool changed;
        bool focused;  // the pane that showed it already takes the focus
    } cases[] = {
        {"shown by another pane", paneRow({paneOf("w1", {10}), displayPane("w2", second)}), second, "w1", 1200, 800,
         {"w1", "w2"}, "w2", false, true},
        {"shown as a tab of another pane", paneRow({paneOf("w1", {10}), paneOf("w2", {11})}).addingTab("w2", *displayPane("x", second).source),
         second, "w1", 1200, 800, {"w1", "w2"}, "w2", true, true},
        {"room for a pane", paneRow({paneOf("w1", {10}), paneOf("w2", {11})}), first, "w1", 1200, 800, {"w1", "w2", "w3"},
         "w3", true, false},
        {"a screen with room for one pane", paneRow({paneOf("w1", {10})}), second, "w1", 200, 150, {"w1"}, "w1", true, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        WorkspaceLayout start = c.start;
        f.open(start, {.width = c.width, .height = c.height});
        // The tab case leaves the second window shown.
        if (start.tiles.count("w2") && start.tiles.at("w2").tabs.size() > 1) f.model.editLayout([](const WorkspaceLayout& l) { return l.showingTab("w2", 0); });
        // Counted after the tab was switched, since that edit is a step of its own; the check
        // below then measures the pick alone. The sent messages are cleared for the same reason.
        const size_t steps = f.model.history().past.size();
        f.sent.clear();
        f.model.pickDisplay(c.display, c.tile);
        EXPECT_EQ(f.tree(), c.tree) << c.name;
        EXPECT_EQ(f.shown(c.checked), WorkspaceSource::displayWindowID(c.display.id)) << c.name;
        EXPECT_EQ(f.model.layout().tiles.at(c.checked).source->displayUUID, c.display.displayUUID) << c.name;
        if (c.focused) {
            ASSERT_FALSE(f.focusSent().empty()) << c.name;
            // The second value asks for the window to be raised as well as focused, in contrast to
            // the overview's test, which expects false.
            EXPECT_EQ(f.focusSent().back(), std::make_pair(c.checked, true)) << c.name;
        }
        // Counts the tile records rather than the places in the tree, so a record left behind by a
        // replaced or moved pane would be noticed.
        const size_t tiles = f.model.layout().tiles.size();
        EXPECT_EQ(tiles, c.tree.size()) << c.name << ": no second pane of the display";
        if (c.changed) {
            EXPECT_EQ(f.model.history().past.size(), steps + 1) << c.name;
            EXPECT_EQ(f.stored(), f.model.saved()) << c.name << ": stored";
        }
    }
}

TEST(WorkspacePaneDisplays, TheOverviewComesHereOrJoinsAsATabAndLeavesThePaneThatShowedItAlone) {
    const WorkspaceTile overviewPane = paneShowing("w2", kOverview);
    // An empty pane flagged as emptied; asking for the overview as a tab there must change
    // nothing, as there is no content to add a tab to.
    WorkspaceTile emptied = paneOf("w2", {});
    emptied.emptied = true;
    // The last argument selects tab 0, window 11, so the overview is in the pane but hidden behind
    // it.
    WorkspaceTile overviewTab = paneOf("w2", {11, kOverview}, 0);
    struct Case {
        const char* name;
        WorkspaceLayout start;
        Fixture::Options options;
        std::string tile;
        Ids tree;
        std::string checked;
        // Empty for a pane with a single content, as the list comes into being with the second
        // tab: w1 with window 10 has {}, and {10, kOverview} once the overview joins.
        Tabs tabs;
        std::optional<uint32_t> shown;
        // The pane that takes the focus need not be the one asked: when w2 already holds the
        // overview as a tab, asking for it in w1 brings it forward in w2. When w2 shows nothing
        // else, the overview moves to w1 and w2 goes.
        std::optional<std::string> focused;  // none: nothing changed and nothing was focused
    } cases[] = {
        {"no pane shows it", paneRow({paneOf("w1", {10}), paneOf("w2", {11})}), {}, "w1", {"w1", "w2"}, "w1",
         {10, kOverview}, kOverview, "w1"},
        {"another pane shows it alone", paneRow({paneOf("w1", {10}), overviewPane}), {}, "w1", {"w1"}, "w1",
         {10, kOverview}, kOverview, "w1"},
        {"a tab of another pane", paneRow({paneOf("w1", {10}), overviewTab}), {}, "w1", {"w1", "w2"}, "w2",
         {11, kOverview}, kOverview, "w2"},
        {"a tab of this pane", paneRow({overviewTab, paneOf("w1", {10})}), {}, "w2", {"w2", "w1"}, "w2",
         {11, kOverview}, kOverview, "w2"},
        {"the pane shows only the overview", paneRow({paneOf("w1", {10}), overviewPane}), {}, "w2", {"w1", "w2"}, "w2",
         {}, kOverview, std::nullopt},
        {"the pane shows nothing", paneRow({paneOf("w1", {10}), emptied}), {}, "w2", {"w1", "w2"}, "w1",
         {}, 10, std::nullopt},
        {"outside Window view", paneRow({paneOf("w1", {10})}), {.windowMode = false}, "w1", {"w1"}, "w1", {}, 10,
         std::nullopt},
        {"one display", paneRow({paneOf("w1", {10})}), {.displays = {kTwoMonitors[0]}}, "w1", {"w1"}, "w1", {}, 10,
         std::nullopt},
        {"no catalog", paneRow({paneOf("w1", {10})}), {.catalog = false}, "w1", {"w1"}, "w1", {}, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.open(c.start, c.options);
        const size_t steps = f.model.history().past.size();
        // A copy taken before the action, used both to show that a refused request left the layout
        // alone and to check the undo.
        const WorkspaceLayout before = f.model.saved();
        f.model.addOverviewAsTab(c.tile);
        EXPECT_EQ(f.tree(), c.tree) << c.name;
        EXPECT_EQ(f.tabs(c.checked), c.tabs) << c.name;
        EXPECT_EQ(f.shown(c.checked), c.shown) << c.name;
        if (!c.focused) {
            EXPECT_EQ(f.model.saved(), before) << c.name;
            EXPECT_EQ(f.model.history().past.size(), steps) << c.name;
            EXPECT_TRUE(f.focusSent().empty()) << c.name;
            continue;
        }
        EXPECT_EQ(f.model.history().past.size(), steps + 1) << c.name << ": one undo step";
        EXPECT_EQ(f.stored(), f.model.saved()) << c.name << ": stored";
        ASSERT_FALSE(f.focusSent().empty()) << c.name;
        EXPECT_EQ(f.focusSent().back(), std::make_pair(*c.focused, false)) << c.name << ": focused without raising";
        // Comes last because it alters the layout the checks above look at. A single undo has to
        // bring back everything, including a pane that closed when its overview moved away.
        f.model.undoLayout();
        EXPECT_EQ(f.model.saved(), before) << c.name << ": undone";
    }
}

TEST(WorkspacePaneDisplays, ShowOverviewHereReplacesThePanesWindowAndAPickedDisplayOfTheOverviewAddsAPane) {
    Fixture f;
    f.open(paneRow({paneOf("w1", {10}), paneOf("w2", {11})}));
    // Replaces window 11 in place: the tree stays as it was, no bundle ID of the old window
    // remains, and no replacement is left pending.
    f.model.showOverviewHere("w2");
    EXPECT_EQ(f.tree(), (Ids{"w1", "w2"}));
    EXPECT_EQ(f.shown("w2"), kOverview);
    EXPECT_FALSE(f.model.layout().tiles.at("w2").source->bundleID);
    EXPECT_FALSE(f.model.replacingTile());
    // From the overview's menu: the second monitor gets a pane of its own, and picked again it is focused.
    f.model.pickDisplay(kTwoMonitors[1], "w2");
    // An ASSERT, because the next line takes the last pane of the tree as the new one.
    ASSERT_EQ(f.tree().size(), 3u);
    const std::string added = f.tree().back();
    EXPECT_EQ(f.shown(added), WorkspaceSource::displayWindowID(2));
    EXPECT_EQ(f.shown("w2"), kOverview);
    // The second pick must find the pane just added, so neither the number of panes nor the undo
    // history grows; the focus request is its whole effect.
    const size_t steps = f.model.history().past.size();
    f.model.pickDisplay(kTwoMonitors[1], "w2");
    EXPECT_EQ(f.tree().size(), 3u);
    EXPECT_EQ(f.model.history().past.size(), steps);
    EXPECT_EQ(f.focusSent().back(), std::make_pair(added, true));
}

TEST(WorkspacePaneDisplays, ADisplayIsOfferedLikeAWindowTitledByItsNameUnlessItIsTheMainOne) {
    // Pair deduction turns both titles into plain character pointers, so the two pairs have one
    // type despite the different string lengths, as the braced list requires.
    for (const auto& [display, title] : {std::pair{kTwoMonitors[0], "Full Desktop"}, std::pair{kTwoMonitors[1], "HDMI-1"}}) {
        const CatalogWindowItem item = CatalogWindowItem::forDisplay(display);
        // The top bit marks a display among window IDs: display 2 becomes 0x80000002 and cannot be
        // confused with window 2.
        EXPECT_EQ(item.id, 0x80000000u | display.id) << title;
        EXPECT_EQ(item.title, title);
        EXPECT_EQ(item.app, "Desktop") << title;
        EXPECT_TRUE(item.bundleID.empty()) << title;
        EXPECT_EQ(item.displayUUID, display.displayUUID) << title;
        EXPECT_EQ(std::make_pair(item.width, item.height), std::make_pair(display.width, display.height)) << title;
    }
}

}  // namespace pane_displays_test
}  // namespace velkora
