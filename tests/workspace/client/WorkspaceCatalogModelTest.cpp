// The workspace model and the sender's window catalog: the panels that keep it asked for, each catalog
// reconciled with the receiver's layout, windows the sender reports closed, and windows picked into
// panes. Catalogs and states come in as the session posts them, on a manual clock, with defaults in
// memory and every message and log line recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::catalogListing;

WorkspaceSource senderWindow(const std::string& host, uint32_t id, std::optional<std::string> bundle = std::nullopt) {
    return {host, id, std::move(bundle), WorkspaceSource::Follow::window, std::nullopt};
}

WorkspaceTile paneShowing(const std::string& id, WorkspaceSource source) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = std::move(source);
    return tile;
}

// Panes w1...wN side by side, pane k showing window k of "A".
WorkspaceLayout sidePanes(int count) {
    WorkspaceLayout layout;
    for (int k = 1; k <= count; ++k)
        layout = layout.adding(paneShowing("w" + std::to_string(k), senderWindow("A", uint32_t(k))), true);
    return layout;
}

// Windows with their generation and bundle.
WorkspaceCatalogMessage catalogOf(const std::vector<std::tuple<uint32_t, uint64_t, std::string>>& windows) {
    WorkspaceCatalogMessage catalog;
    for (const auto& [id, generation, bundle] : windows) {
        CatalogWindowItem item;
        item.id = id;
        item.generation = generation;
        item.bundleID = bundle;
        item.app = "App";
        item.title = "Window " + std::to_string(id);
        catalog.windows.push_back(item);
    }
    return catalog;
}

WorkspaceStateMessage stateWithGone(std::vector<WorkspaceHeldWindow> gone) {
    WorkspaceStateMessage state;
    state.gone = std::move(gone);
    return state;
}

struct CatalogFixture : testing::RecordingWorkspaceModel {
    int writes = 0;
    std::shared_ptr<void> counting = defaults.listenForChanges([this](const std::string&) { ++writes; });

    CatalogFixture() { model.useSettings(defaults); }
    void store(const WorkspaceLayout& layout) {
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
    }
    // Connected to "A" in Window view with `layout` stored, `catalog` applied and nothing recorded since.
    void windowView(const WorkspaceLayout& layout, WorkspaceCatalogMessage catalog,
                    std::set<std::string> features = {"window"}) {
        store(layout);
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Features{std::move(features)}});
        post({WorkspaceEvent::Mode{true}});
        post({WorkspaceEvent::Catalog{std::move(catalog)}});
        main.advance(100ms);
        clear();
    }
    void clear() {
        sent.clear();
        logged.clear();
        writes = 0;
    }
    std::optional<WorkspaceSource> shown(const std::string& tile) const {
        auto found = model.saved().tiles.find(tile);
        if (found == model.saved().tiles.end()) return std::nullopt;
        return found->second.source;
    }
};

TEST(WorkspaceCatalogModel, PanelsAskForTheCatalogOnlyWhenTheyOpenAndTheRailOnEveryExpansion) {
    CatalogFixture f;
    f.model.setStagePeekOpen(true);
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
    f.model.setStagePeekOpen(true);
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u) << "an open panel opened again asks nothing";
    f.model.setStagePeekOpen(false);
    f.model.setLaunchpadOpen(true);
    EXPECT_EQ(f.count("windowCatalogRequest"), 2u);
    f.model.setLaunchpadOpen(false);
    f.clear();

    // The rail asks on every expansion, and each ask starts the period afresh.
    f.model.setRailExpanded(true);
    f.main.advance(4s);
    f.model.setRailExpanded(true);
    EXPECT_EQ(f.count("windowCatalogRequest"), 2u);
    f.main.advance(4999ms);
    EXPECT_EQ(f.count("windowCatalogRequest"), 2u);
    f.main.advance(1ms);
    EXPECT_EQ(f.count("windowCatalogRequest"), 3u) << "the rail alone is asked for every 5 s";

    // Another panel makes the next period 3 s.
    f.model.setLaunchpadOpen(true);
    f.main.advance(2999ms);
    EXPECT_EQ(f.count("windowCatalogRequest"), 4u);
    f.main.advance(1ms);
    EXPECT_EQ(f.count("windowCatalogRequest"), 5u);

    // Closing the last panel while the refresh sleeps ends it without another ask.
    f.main.advance(1s);
    f.model.setLaunchpadOpen(false);
    f.model.setRailExpanded(false);
    f.main.advance(20s);
    EXPECT_EQ(f.count("windowCatalogRequest"), 5u);
}

TEST(WorkspaceCatalogModel, TheDisplayOverviewWatchesThePointerOnlyWithDisplayActions) {
    for (bool actions : {true, false}) {
        CatalogFixture f;
        f.windowView(sidePanes(1), catalogOf({{1, 1, "app"}}),
                     actions ? std::set<std::string>{"window", "displayArrange"} : std::set<std::string>{"window"});
        f.model.setDisplayOverviewOpen(true);
        EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
        EXPECT_EQ(f.count("overviewCursorWatch"), actions ? 1u : 0u);
        OverviewCursor cursor;
        cursor.x = 0.5;
        f.post({WorkspaceEvent::CursorMoved{cursor}});
        EXPECT_EQ(f.model.overviewCursor(), cursor);
        // The watch is renewed each minute while the overview stays open.
        f.main.advance(60s);
        EXPECT_EQ(f.count("overviewCursorWatch"), actions ? 2u : 0u);
        f.clear();

        f.model.setDisplayOverviewOpen(false);
        EXPECT_FALSE(f.model.overviewCursor());
        if (actions) {
            ASSERT_EQ(f.sent.size(), 1u);
            EXPECT_EQ(f.sent[0], (nlohmann::ordered_json{{"type", "overviewCursorWatch"}, {"on", false}}));
        } else {
            EXPECT_TRUE(f.sent.empty());
        }
        f.model.setDisplayOverviewOpen(false);
        f.main.advance(120s);
        EXPECT_EQ(f.count("overviewCursorWatch"), actions ? 1u : 0u) << "closed: no renewal, no second off";
    }
}

TEST(WorkspaceCatalogModel, TheDisplayOverviewsWatchFollowsTheSendersFeaturesAndEndsWithTheSession) {
    CatalogFixture f;
    f.windowView(sidePanes(1), catalogOf({{1, 1, "app"}}));
    f.model.setDisplayOverviewOpen(true);
    EXPECT_EQ(f.count("overviewCursorWatch"), 0u);
    // Display actions offered after the overview opened: the watch starts then, once.
    f.post({WorkspaceEvent::Features{{"window", "displayArrange"}}});
    f.post({WorkspaceEvent::Features{{"window", "displayArrange"}}});
    EXPECT_EQ(f.count("overviewCursorWatch"), 1u);
    f.clear();
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_FALSE(f.model.displayOverviewOpen());
    EXPECT_FALSE(f.model.overviewCursor());
    f.main.advance(180s);
    for (const auto& message : f.sent)
        EXPECT_FALSE(message.value("type", "") == "overviewCursorWatch" && message.value("on", false)) << message.dump();
}

TEST(WorkspaceCatalogModel, ACatalogIsLoggedAndOneStillStartingChangesNothing) {
    CatalogFixture f;
    f.windowView(sidePanes(2), catalogOf({{1, 10, "app.one"}, {2, 20, "app.two"}}));
    const WorkspaceLayout savedBefore = f.model.saved();
    const auto missingBefore = f.model.missing();

    WorkspaceCatalogMessage starting = catalogOf({{5, 50, "app.five"}});
    starting.starting = true;
    f.post({WorkspaceEvent::Catalog{starting}});
    EXPECT_EQ(f.logged, std::vector<std::string>{"workspace: catalog received decoded=1 apps=0 unavailable=false starting=true"});
    ASSERT_TRUE(f.model.catalog());
    EXPECT_EQ(f.model.catalog()->windows.size(), 2u);
    EXPECT_EQ(f.model.saved(), savedBefore);
    EXPECT_EQ(f.model.missing(), missingBefore);
    EXPECT_EQ(f.model.windowGeneration(senderWindow("A", 5)), std::nullopt);
    EXPECT_EQ(f.model.windowGeneration(senderWindow("A", 1)), 10u);
    f.main.advance(1s);
    EXPECT_TRUE(f.sent.empty());

    f.clear();
    WorkspaceCatalogMessage two = catalogOf({{1, 11, "app.one"}, {2, 20, "app.two"}});
    two.apps.push_back({});
    f.post({WorkspaceEvent::Catalog{two}});
    EXPECT_EQ(f.logged, std::vector<std::string>{"workspace: catalog received decoded=2 apps=1 unavailable=false starting=false"});
    EXPECT_EQ(f.model.windowGeneration(senderWindow("A", 1)), 11u);
}

TEST(WorkspaceCatalogModel, TilesTakeTheCatalogsBundleAndAreMissingByWhatItLists) {
    // w1 shows window 1 without a bundle, w2 window 2 naming another app, w3 the overview.
    WorkspaceLayout layout = sidePanes(2).settingSource("w2", senderWindow("A", 2, "other.app"));
    WorkspaceSource overview = senderWindow("A", WorkspaceSource::kOverviewID);
    layout = layout.adding(paneShowing("w3", overview), true);
    CatalogFixture f;
    f.windowView(layout, catalogOf({{1, 10, "app.one"}, {1, 99, "app.copy"}, {2, 20, "app.two"}}));
    EXPECT_EQ(f.shown("w1"), senderWindow("A", 1, "app.one")) << "the first entry of an ID wins";
    EXPECT_EQ(f.model.windowGeneration(senderWindow("A", 1)), 10u);
    EXPECT_EQ(f.model.missing(), (std::set<std::string>{"w2", "w3"})) << "no displays listed: the overview is missing";
    auto stored = WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.A"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tiles.at("w1").source, senderWindow("A", 1, "app.one"));

    // The same catalog again stores nothing; one listing a display finds the overview.
    f.post({WorkspaceEvent::Catalog{catalogOf({{1, 10, "app.one"}, {2, 20, "app.two"}})}});
    EXPECT_EQ(f.writes, 0);
    WorkspaceCatalogMessage withDisplay = catalogOf({{1, 10, "app.one"}, {2, 20, "app.two"}});
    withDisplay.displays.push_back({});
    f.post({WorkspaceEvent::Catalog{withDisplay}});
    EXPECT_EQ(f.model.missing(), std::set<std::string>{"w2"});
}

// The windows each tile of the last workspace request asks for, by tile.
std::map<std::string, std::pair<uint32_t, uint64_t>> requestedWindows(const std::vector<nlohmann::ordered_json>& sent) {
    std::map<std::string, std::pair<uint32_t, uint64_t>> out;
    for (auto message = sent.rbegin(); message != sent.rend(); ++message) {
        if (message->value("type", "") != "workspaceRequest") continue;
        for (const auto& tile : (*message)["tiles"])
            if (tile.contains("window")) out[tile["id"]] = {tile["window"], tile.value("gen", uint64_t(0))};
        break;
    }
    return out;
}

TEST(WorkspaceCatalogModel, WindowsNoListingOfTheConnectionHeldAreTakenUpByNewWindowsOfTheirApp) {
    // The stored layout: two terminals and a clock, whose programs all started anew since, under new
    // window numbers; the clock's window kept its number.
    WorkspaceLayout layout = sidePanes(3)
                                 .settingSource("w1", senderWindow("A", 1, "term"))
                                 .settingSource("w2", senderWindow("A", 2, "clock"))
                                 .settingSource("w3", senderWindow("A", 3, "term"));
    CatalogFixture f;
    f.store(layout);
    f.post({WorkspaceEvent::Connected{"A"}});
    f.post({WorkspaceEvent::Features{{"window"}}});
    f.post({WorkspaceEvent::Mode{true}});
    f.post({WorkspaceEvent::Catalog{catalogOf({{5, 50, "term"}, {2, 20, "clock"}, {6, 60, "term"}, {9, 90, "editor"}})}});
    f.main.advance(100ms);
    EXPECT_EQ(f.shown("w1"), senderWindow("A", 5, "term"));
    EXPECT_EQ(f.shown("w2"), senderWindow("A", 2, "clock"));
    EXPECT_EQ(f.shown("w3"), senderWindow("A", 6, "term"));
    EXPECT_TRUE(f.model.missing().empty());
    // The sender is asked for the new windows in the generations it lists them under, and the store
    // keeps them.
    const auto asked = requestedWindows(f.sent);
    EXPECT_EQ(asked, (std::map<std::string, std::pair<uint32_t, uint64_t>>{{"w1", {5, 50}}, {"w2", {2, 20}}, {"w3", {6, 60}}}))
        << (f.sent.empty() ? std::string() : f.sent.back().dump());
    auto stored = WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.A"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->tiles.at("w1").source, senderWindow("A", 5, "term"));
    EXPECT_EQ(f.logged.back(), "workspace: layout windows taken up by new windows of their apps w1:1->5,w3:3->6");

    // A window this connection listed that goes is not replaced by another of its app: its pane is missing.
    f.clear();
    f.post({WorkspaceEvent::Catalog{catalogOf({{2, 20, "clock"}, {6, 60, "term"}, {7, 70, "term"}})}});
    EXPECT_EQ(f.shown("w1"), senderWindow("A", 5, "term"));
    EXPECT_EQ(f.model.missing(), std::set<std::string>{"w1"});

    // The next connection's first listing takes it up again.
    f.post({WorkspaceEvent::Disconnected{}});
    f.post({WorkspaceEvent::Connected{"A"}});
    f.post({WorkspaceEvent::Mode{true}});
    f.post({WorkspaceEvent::Catalog{catalogOf({{2, 20, "clock"}, {6, 60, "term"}, {7, 70, "term"}})}});
    EXPECT_EQ(f.shown("w1"), senderWindow("A", 7, "term"));
    EXPECT_TRUE(f.model.missing().empty());
}

TEST(WorkspaceCatalogModel, AWindowChosenForAMissingPaneOrAddedBesideItIsAskedFor) {
    // The terminal's pane names a window no listing has and no window of its app can take it.
    const WorkspaceLayout layout =
        sidePanes(2).settingSource("w1", senderWindow("A", 1, "term")).settingSource("w2", senderWindow("A", 2, "clock"));
    const auto listing = catalogOf({{2, 20, "clock"}, {9, 90, "editor"}, {11, 110, "viewer"}});
    CatalogFixture f;
    f.windowView(layout, listing);
    ASSERT_EQ(f.model.missing(), std::set<std::string>{"w1"});
    f.model.setReplacingTile("w1");
    f.model.pickWindow(listing.windows[1], false);
    f.main.advance(1s);
    EXPECT_EQ(f.shown("w1"), senderWindow("A", 9, "editor"));
    EXPECT_TRUE(f.model.missing().empty());
    EXPECT_EQ(requestedWindows(f.sent), (std::map<std::string, std::pair<uint32_t, uint64_t>>{{"w1", {9, 90}}, {"w2", {2, 20}}}));

    // "Add" on another card makes a new pane of it, asked for with the others.
    f.clear();
    f.model.pickWindow(listing.windows[2], true);
    f.main.advance(1s);
    const auto asked = requestedWindows(f.sent);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [](const auto& entry) { return entry.second == std::pair<uint32_t, uint64_t>{11, 110}; }))
        << (f.sent.empty() ? std::string() : f.sent.back().dump());
}

TEST(WorkspaceCatalogModel, BackgroundTabsKeepTheirGenerationsWithoutMakingTheTileMissing) {
    WorkspaceLayout layout = sidePanes(1);
    layout.tiles["w1"].tabs = {senderWindow("A", 1), senderWindow("A", 7)};
    CatalogFixture f;
    f.windowView(layout, catalogOf({{7, 70, "app"}}));
    EXPECT_EQ(f.model.windowGeneration(senderWindow("A", 7)), 70u);
    EXPECT_EQ(f.model.missing(), std::set<std::string>{"w1"}) << "only the shown window makes it missing";
}

TEST(WorkspaceCatalogModel, GoneWindowsCountOnlyWhenListedInTheirGeneration) {
    struct Case {
        const char* name;
        WorkspaceHeldWindow gone;
    } cases[] = {
        {"never listed", {9, 90}},
        {"another generation", {2, 21}},
    };
    for (const auto& c : cases) {
        CatalogFixture f;
        f.windowView(sidePanes(2), catalogOf({{1, 10, "a"}, {2, 20, "a"}}));
        const WorkspaceLayout before = f.model.saved();
        f.post({WorkspaceEvent::State{stateWithGone({c.gone})}});
        f.main.advance(1s);
        EXPECT_TRUE(f.model.closedOnSender().empty()) << c.name;
        EXPECT_EQ(f.model.saved(), before) << c.name;
        EXPECT_EQ(f.count("workspaceRequest"), 0u) << c.name;
    }

    // A closed window no tile shows any longer is noted, and nothing else happens.
    CatalogFixture f;
    f.windowView(sidePanes(2), catalogOf({{1, 10, "a"}, {2, 20, "a"}}));
    f.model.editLayout([](const WorkspaceLayout& layout) { return layout.removing("w2"); });
    f.main.advance(1s);
    f.clear();
    f.post({WorkspaceEvent::State{stateWithGone({{2, 20}})}});
    f.main.advance(1s);
    EXPECT_EQ(f.model.closedOnSender(), (std::map<std::string, uint64_t>{{"A#2", 20}}));
    EXPECT_TRUE(f.logged.empty());
    EXPECT_EQ(f.writes, 0);
    EXPECT_EQ(f.count("workspaceRequest"), 0u);
}

TEST(WorkspaceCatalogModel, AClosedWindowEmptiesItsPaneRemovesItsFloatAndDropsItsTab) {
    WorkspaceLayout layout = sidePanes(2);
    layout.tiles["w1"].tabs = {senderWindow("A", 1), senderWindow("A", 5)};
    layout = layout.floatingTile(paneShowing("w10", senderWindow("A", 4)), {0.1, 0.1, 0.3, 0.3});
    CatalogFixture f;
    f.windowView(layout, catalogOf({{1, 10, "a"}, {2, 20, "a"}, {4, 40, "a"}, {5, 50, "a"}}));
    ASSERT_TRUE(f.model.saved().tiles.count("w10"));

    f.post({WorkspaceEvent::State{stateWithGone({{2, 20}, {4, 40}, {5, 50}})}});
    EXPECT_EQ(f.logged,
              std::vector<std::string>{"workspace: windows closed on the other computer: floats removed=[\"w10\"] panes emptied=[\"w2\"]"});
    EXPECT_FALSE(f.model.saved().tiles.count("w10"));
    ASSERT_TRUE(f.model.saved().tiles.count("w2"));
    EXPECT_FALSE(f.shown("w2")) << "the pane stays, empty";
    EXPECT_TRUE(f.model.saved().tiles.at("w1").tabs.empty());
    EXPECT_EQ(f.shown("w1"), senderWindow("A", 1, "a"));
    EXPECT_GT(f.writes, 0);
    f.main.advance(1ms);
    EXPECT_EQ(f.count("workspaceRequest"), 1u);

    // The same report again changes nothing.
    f.clear();
    f.post({WorkspaceEvent::State{stateWithGone({{2, 20}})}});
    f.main.advance(1s);
    EXPECT_TRUE(f.logged.empty());
    EXPECT_EQ(f.count("workspaceRequest"), 0u);
}

TEST(WorkspaceCatalogModel, AClosedShownTabGivesWayToTheTabInItsPlaceAndAnEmptiedPaneLosesItsView) {
    WorkspaceLayout layout = sidePanes(2);
    layout.tiles["w1"].tabs = {senderWindow("A", 1), senderWindow("A", 6), senderWindow("A", 7)};
    layout.tiles["w1"].source = senderWindow("A", 6);
    layout.tiles["w2"].rotation = WorkspaceRotation{90};
    layout.tiles["w2"].fit = WorkspaceFit::fill;
    CatalogFixture f;
    f.windowView(layout, catalogOf({{1, 10, "a"}, {2, 20, "a"}, {6, 60, "a"}, {7, 70, "a"}}));
    f.post({WorkspaceEvent::State{stateWithGone({{6, 60}, {2, 20}})}});
    ASSERT_TRUE(f.model.saved().tiles.count("w1"));
    ASSERT_TRUE(f.shown("w1"));
    EXPECT_EQ(f.shown("w1")->windowID, 7u) << "the tab that took the closed one's place";
    EXPECT_EQ(f.model.saved().tiles.at("w1").tabs.size(), 2u);
    const WorkspaceTile& emptied = f.model.saved().tiles.at("w2");
    EXPECT_TRUE(emptied.emptied);
    EXPECT_EQ(emptied.rotation.rawValue, 0);
    EXPECT_EQ(emptied.fit, WorkspaceFit::fit);
}

TEST(WorkspaceCatalogModel, PickingFocusesSwapsShowsATabOrFillsTheLastPane) {
    const auto item = [](uint32_t id) {
        CatalogWindowItem window;
        window.id = id;
        window.generation = id * 10;
        window.bundleID = "a";
        return window;
    };
    const auto focusOf = [](const CatalogFixture& f) -> std::optional<std::string> {
        for (const auto& message : f.sent)
            if (message.value("type", "") == "workspaceFocus") return message.value("tile", "");
        return std::nullopt;
    };
    // The sender's state with the focus on `tile`.
    const auto activeOn = [](const std::string& tile) {
        WorkspaceStateMessage state;
        state.active = tile;
        return state;
    };
    const auto catalog = catalogOf({{1, 10, "a"}, {2, 20, "a"}, {3, 30, "a"}, {5, 50, "a"}, {9, 90, "a"}});
    {
        // The window the focused pane shows: focused again, nothing committed.
        CatalogFixture f;
        f.windowView(sidePanes(2), catalog);
        f.post({WorkspaceEvent::State{activeOn("w2")}});
        const auto before = f.model.saved();
        f.model.pickWindow(item(2), false);
        EXPECT_EQ(f.model.saved(), before);
        EXPECT_FALSE(f.model.canUndo());
        EXPECT_EQ(focusOf(f), "w2");
    }
    {
        // Back from the mirror, a window the saved layout shows in w2 while w1 had the focus: each window
        // stays in its own pane, and w2 is focused.
        CatalogFixture f;
        f.windowView(sidePanes(2), catalog);
        f.post({WorkspaceEvent::State{activeOn("w1")}});
        f.post({WorkspaceEvent::Mode{false}});
        f.clear();
        const auto before = f.model.saved();
        f.model.pickWindow(item(2), false);
        f.post({WorkspaceEvent::Mode{true}});
        EXPECT_EQ(f.model.saved(), before);
        EXPECT_EQ(f.shown("w1")->windowID, 1u);
        EXPECT_EQ(f.shown("w2")->windowID, 2u);
        EXPECT_EQ(focusOf(f), "w2");
    }
    {
        // For the replaced pane w1, a window shown in w3: the two swap and w1 is focused.
        CatalogFixture f;
        f.windowView(sidePanes(3), catalog);
        f.model.setReplacingTile("w1");
        f.model.setOverviewOpen(true);
        f.model.pickWindow(item(3), false);
        EXPECT_FALSE(f.model.overviewOpen());
        EXPECT_EQ(f.shown("w1")->windowID, 3u);
        EXPECT_EQ(f.shown("w3")->windowID, 1u);
        EXPECT_TRUE(f.model.canUndo());
        EXPECT_EQ(focusOf(f), "w1");
    }
    {
        // A window in a background tab of w1: w1 shows it.
        WorkspaceLayout layout = sidePanes(2);
        layout.tiles["w1"].tabs = {senderWindow("A", 1), senderWindow("A", 5)};
        CatalogFixture f;
        f.windowView(layout, catalog);
        f.model.pickWindow(item(5), true);
        EXPECT_EQ(f.shown("w1")->windowID, 5u);
        EXPECT_EQ(f.model.saved().tiles.size(), 2u);
        EXPECT_EQ(focusOf(f), "w1");
    }
    {
        // A full tree: a new window goes into its last pane.
        CatalogFixture f;
        f.model.updateScreenGeometry(3000, 2000, std::nullopt);
        f.windowView(sidePanes(9), catalog);
        ASSERT_EQ(f.model.saved().root.tileIDs().size(), 9u);
        const std::string last = f.model.saved().root.tileIDs().back();
        f.model.pickWindow(item(20), true);
        EXPECT_EQ(f.model.saved().tiles.size(), 9u);
        EXPECT_EQ(f.shown(last)->windowID, 20u);
        EXPECT_EQ(f.model.windowGeneration(senderWindow("A", 20)), 200u);
    }
    {
        // Room left: a new pane, numbered after the stored ones.
        CatalogFixture f;
        f.model.updateScreenGeometry(3000, 2000, std::nullopt);
        f.windowView(sidePanes(2), catalog);
        f.model.pickWindow(item(9), true);
        EXPECT_EQ(f.shown("w3"), senderWindow("A", 9, "a"));
        EXPECT_EQ(f.model.saved().root.tileIDs(), (std::vector<std::string>{"w1", "w2", "w3"}));
    }
    {
        // A window added beside a lone pane gets a pane of its own; picked plainly, the lone pane takes it.
        for (const bool newPane : {true, false}) {
            CatalogFixture f;
            f.model.updateScreenGeometry(3000, 2000, std::nullopt);
            f.windowView(sidePanes(1), catalog);
            f.model.pickWindow(item(9), newPane);
            const auto tiles = f.model.saved().root.tileIDs();
            if (newPane) {
                EXPECT_EQ(tiles, (std::vector<std::string>{"w1", "w2"}));
                EXPECT_EQ(f.shown("w1")->windowID, 1u);
                EXPECT_EQ(f.shown("w2"), senderWindow("A", 9, "a"));
            } else {
                EXPECT_EQ(tiles, (std::vector<std::string>{"w1"}));
                EXPECT_EQ(f.shown("w1")->windowID, 9u);
            }
        }
    }
}

}  // namespace
}  // namespace velkora
