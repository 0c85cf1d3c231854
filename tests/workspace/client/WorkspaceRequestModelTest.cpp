// What the workspace model asks of the sender as its layout, its panels and the sender's reports change:
// the watch list and view epochs of its requests, the pace and revision of its app list asks, the panes
// it empties when the sender refuses a window shown twice, the windows it asks for again when the sender
// lists them anew, and nothing at all once the model is gone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;

WorkspaceSource windowOf(uint32_t id, WorkspaceSource::Follow follow = WorkspaceSource::Follow::window) {
    return {"A", id, std::nullopt, follow, std::nullopt};
}

WorkspaceTile tabbed(const std::string& id, std::vector<WorkspaceSource> tabs) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = tabs.front();
    if (tabs.size() > 1) tile.tabs = std::move(tabs);
    return tile;
}

// The catalog of `windows` (window ID, generation), as the sender lists them.
WorkspaceCatalogMessage listing(const std::vector<std::pair<uint32_t, uint64_t>>& windows) {
    WorkspaceCatalogMessage catalog;
    for (const auto& [id, generation] : windows) {
        CatalogWindowItem item;
        item.id = id;
        item.generation = generation;
        catalog.windows.push_back(item);
    }
    return catalog;
}

struct RequestFixture : testing::RecordingWorkspaceModel {
    // Connected to "A" in Window view with `layout` stored for it and a catalog of `windows` (window ID,
    // generation); nothing sent so far.
    void inWindowView(const WorkspaceLayout& layout, const std::vector<std::pair<uint32_t, uint64_t>>& windows) {
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(layout));
        model.useSettings(defaults);
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Mode{true}});
        // Wide enough for three panes side by side.
        model.updateScreenGeometry(1800, 600, std::nullopt);
        post({WorkspaceEvent::Catalog{listing(windows)}});
        main.advance(1s);
        sent.clear();
    }
    nlohmann::ordered_json lastRequest() const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it)
            if (it->value("type", "") == "workspaceRequest") return *it;
        return nullptr;
    }
    nlohmann::ordered_json sendNow() {
        model.scheduleSend(true);
        main.advance(0ms);
        return lastRequest();
    }
    std::map<std::string, int64_t> viewsSent(const nlohmann::ordered_json& request) const {
        std::map<std::string, int64_t> views;
        for (const auto& tile : request["tiles"]) views[tile["id"]] = tile["view"];
        return views;
    }
};

TEST(WorkspaceRequestModel, WatchesEachListedWindowOfTheSavedLayoutOnce) {
    RequestFixture f;
    WorkspaceLayout layout;
    // Window 2 is a tab of both panes; window 9 was never listed; window 4 follows its app.
    layout = layout.adding(tabbed("w1", {windowOf(1), windowOf(2)}), true);
    layout = layout.adding(tabbed("w2", {windowOf(3), windowOf(2), windowOf(9)}), true);
    layout = layout.adding(tabbed("w3", {windowOf(4, WorkspaceSource::Follow::app)}), true);
    f.inWindowView(layout, {{1, 10}, {2, 20}, {3, 30}, {4, 40}});
    const auto request = f.sendNow();
    EXPECT_EQ(request["watch"].dump(),
              R"([{"window":1,"gen":10},{"window":2,"gen":20},{"window":3,"gen":30}])");
}

TEST(WorkspaceRequestModel, ATilesViewEpochChangesOnlyWithHowItIsDrawn) {
    RequestFixture f;
    WorkspaceLayout layout;
    layout = layout.adding(tabbed("w1", {windowOf(1)}), true).adding(tabbed("w2", {windowOf(2)}), true);
    f.inWindowView(layout, {{1, 1}, {2, 1}});
    const auto first = f.viewsSent(f.sendNow());
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first.at("w1"), first.at("w2"));
    EXPECT_EQ(f.viewsSent(f.sendNow()), first) << "the same layout keeps its epochs";
    f.model.editLayout([](const WorkspaceLayout& shown) {
        WorkspaceLayout zoomed = shown;
        zoomed.tiles.at("w2").zoom = WorkspacePaneZoom{2, 0.25, 0.75};
        return zoomed;
    });
    f.main.advance(100ms);
    const auto after = f.viewsSent(f.lastRequest());
    EXPECT_EQ(after.at("w1"), first.at("w1"));
    EXPECT_NE(after.at("w2"), first.at("w2"));
}

TEST(WorkspaceRequestModel, ReleasingTheModelWithASendPendingSendsNothing) {
    testing::ManualScheduler main;
    testing::MemoryDefaults defaults;
    std::vector<std::string> sent;
    auto model = std::make_unique<WorkspaceModel>(main);
    model->send = [&sent](const nlohmann::ordered_json& message) {
        sent.push_back(message.value("type", ""));
        return true;
    };
    defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(WorkspaceLayout{}.adding(tabbed("w1", {windowOf(1)}), true)));
    model->useSettings(defaults);
    model->handleWorkspaceEvent({WorkspaceEvent::Connected{"A"}});
    model->handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
    model->handleWorkspaceEvent({WorkspaceEvent::Catalog{testing::catalogListing({{1, "Notes"}})}});
    main.advance(1s);
    model->openWindowOverview();
    model->editLayout([](const WorkspaceLayout& shown) { return shown.settingSource("w1", windowOf(2)); });
    sent.clear();
    model.reset();
    main.advance(10s);
    EXPECT_TRUE(sent.empty());
}

TEST(WorkspaceRequestModel, TheAppListAnswersTheAskAndNamesItsRevisionNextTime) {
    RequestFixture f;
    f.inWindowView(WorkspaceLayout{}, {});
    auto appCatalogAsks = [&f] {
        std::vector<std::string> asks;
        for (const auto& message : f.sent)
            if (message.value("type", "") == "appCatalogRequest") asks.push_back(message.dump());
        f.sent.clear();
        return asks;
    };
    f.model.openWindowOverview();
    EXPECT_EQ(appCatalogAsks(), std::vector<std::string>{R"({"type":"appCatalogRequest"})"});
    auto app = [](const std::string& bundle, const std::string& name, bool running, bool fileManager = false) {
        SenderAppItem item;
        item.bundleID = bundle;
        item.name = name;
        item.running = running;
        item.fileManager = fileManager;
        return item;
    };
    f.post({WorkspaceEvent::AppCatalog{7, std::vector<SenderAppItem>{app("b", "beta", false), app("c", "Gamma", true),
                                                                       app("org.example.Files", "Files", false, true),
                                                                       app("a", "Alpha", false)}}});
    std::vector<std::string> names;
    for (const auto& listed : f.model.apps()) names.push_back(listed.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Files", "Gamma", "Alpha", "beta"}));
    // Answered: the polling does not ask again, nor does a panel opened within 10 s of the answer.
    f.main.advance(8s);
    f.model.setOverviewOpen(false);
    f.model.openWindowOverview();
    EXPECT_TRUE(appCatalogAsks().empty());
    // "Unchanged" keeps the list and takes the revision.
    f.post({WorkspaceEvent::AppCatalog{8, std::nullopt}});
    EXPECT_EQ(f.model.apps().size(), 4u);
    f.main.advance(10s);
    f.model.setOverviewOpen(false);
    f.model.openWindowOverview();
    EXPECT_EQ(appCatalogAsks(), std::vector<std::string>{R"({"type":"appCatalogRequest","rev":8})"});
}

TEST(WorkspaceRequestModel, ThePickerOpenedToReplaceAPaneAsksForTheCatalogsUntilItCloses) {
    RequestFixture f;
    f.inWindowView(WorkspaceLayout{}, {});
    std::vector<long> asked;  // milliseconds after the picker opened
    const double start = f.main.uptimeSeconds();
    f.model.send = [&](const nlohmann::ordered_json& message) {
        if (message.value("type", "") == "windowCatalogRequest") asked.push_back(std::lround((f.main.uptimeSeconds() - start) * 1000));
        return true;
    };
    f.model.setReplacingTile("w1");
    f.model.setOverviewOpen(true);
    f.main.advance(7s);
    f.model.setOverviewOpen(false);
    f.main.advance(10s);
    EXPECT_EQ(asked, (std::vector<long>{0, 3000, 6000}));
}

TEST(WorkspaceRequestModel, ATileRefusedForShowingAWindowTwiceIsEmptiedInOneEdit) {
    RequestFixture f;
    WorkspaceLayout layout;
    layout = layout.adding(tabbed("w1", {windowOf(1)}), true);
    layout = layout.adding(tabbed("w2", {windowOf(1)}), true);
    layout = layout.adding(tabbed("w3", {windowOf(1), windowOf(3)}), true);
    f.inWindowView(layout, {{1, 1}, {3, 1}});
    const size_t steps = f.model.history().past.size();
    WorkspaceStateMessage state;
    state.rejected = {{"w1", "duplicate"}, {"w2", "duplicateWindow"}, {"w3", "duplicateWindow"}, {"w9", "duplicateWindow"}};
    f.post({WorkspaceEvent::State{state}});
    const auto& tiles = f.model.saved().tiles;
    EXPECT_EQ(tiles.at("w1").source, windowOf(1));
    EXPECT_EQ(tiles.at("w2").source, std::nullopt);
    EXPECT_TRUE(tiles.at("w2").emptied);
    EXPECT_EQ(tiles.at("w3").source, windowOf(3)) << "a pane with another tab shows it";
    EXPECT_TRUE(tiles.at("w3").tabs.empty());
    EXPECT_EQ(f.model.history().past.size(), steps + 1);
    // The sender repeats its refusals until it reads the next request: w3 keeps the tab it shows now.
    f.post({WorkspaceEvent::State{state}});
    EXPECT_EQ(f.model.saved().tiles.at("w3").source, windowOf(3));
    EXPECT_EQ(f.model.history().past.size(), steps + 1);
    // Once the sender has dropped a refusal, a new one for that tile counts again.
    f.model.editLayout([](const WorkspaceLayout& shown) { return shown.settingSource("w2", windowOf(3)); });
    f.post({WorkspaceEvent::State{WorkspaceStateMessage{}}});
    state.rejected = {{"w2", "duplicateWindow"}};
    f.post({WorkspaceEvent::State{state}});
    EXPECT_EQ(f.model.saved().tiles.at("w2").source, std::nullopt);
}

// The window and generation each tile of `request` names.
std::map<std::string, std::pair<int64_t, int64_t>> windowsAsked(const nlohmann::ordered_json& request) {
    std::map<std::string, std::pair<int64_t, int64_t>> asked;
    if (request.is_null()) return asked;
    for (const auto& tile : request["tiles"]) asked[tile["id"]] = {tile.value("window", int64_t(-1)), tile.value("gen", int64_t(-1))};
    return asked;
}

// A sender that lists the layout's windows anew (a new program, or a new session of it, numbers them
// afresh) is asked for them again under the new numbers at once, as is a window of the layout that shows
// up in the listing only now; a listing that only adds other windows, or drops one of the layout's (the
// sender sees that itself), asks for nothing.
TEST(WorkspaceRequestModel, AListingThatRenamesOrBringsBackTheLayoutsWindowsAsksForThemAgain) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint64_t>> first, next;
        std::map<std::string, std::pair<int64_t, int64_t>> asked;  // empty: nothing is sent
    };
    const Case cases[] = {
        {"a new generation", {{7, 3}, {8, 4}}, {{7, 5}, {8, 4}}, {{"w1", {7, 5}}, {"w2", {8, 4}}}},
        {"listed only now", {{8, 4}}, {{7, 2}, {8, 4}}, {{"w1", {7, 2}}, {"w2", {8, 4}}}},
        {"another window came", {{7, 3}, {8, 4}}, {{7, 3}, {8, 4}, {9, 1}}, {}},
        {"a window of the layout left the listing", {{7, 3}, {8, 4}}, {{8, 4}}, {}},
        {"the same listing", {{7, 3}, {8, 4}}, {{7, 3}, {8, 4}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFixture f;
        f.inWindowView(testing::panesShowing({7, 8}), c.first);
        f.post({WorkspaceEvent::Catalog{listing(c.next)}});
        f.main.advance(1s);
        EXPECT_EQ(windowsAsked(f.lastRequest()), c.asked);
    }
}

// A pane the sender refused shows its window again when the person chooses that same window for it.
TEST(WorkspaceRequestModel, ChoosingTheWindowARefusedPaneHoldsAsksForItAgain) {
    RequestFixture f;
    f.inWindowView(testing::panesShowing({7}), {{7, 3}});
    WorkspaceStateMessage state;
    state.rejected = {{"w1", "unavailable"}};
    f.post({WorkspaceEvent::State{state}});
    f.sent.clear();
    CatalogWindowItem item;
    item.id = 7;
    item.generation = 3;
    f.model.setReplacingTile("w1");
    f.model.pickWindow(item, false);
    f.main.advance(1s);
    EXPECT_EQ(windowsAsked(f.lastRequest()), (std::map<std::string, std::pair<int64_t, int64_t>>{{"w1", {7, 3}}}));
    EXPECT_EQ(f.model.saved().tiles.at("w1").source, windowOf(7));
}

TEST(WorkspaceRequestModel, ComposedViewEpochsNeverGoBackAndAreKeptOnlyForTilesOfTheLayout) {
    RequestFixture f;
    WorkspaceLayout layout;
    layout = layout.adding(tabbed("w1", {windowOf(1)}), true).adding(tabbed("w2", {windowOf(2)}), true);
    f.inWindowView(layout, {{1, 1}, {2, 1}});
    f.post({WorkspaceEvent::View{{{"w1", 5}, {"w2", 9}}}});
    f.post({WorkspaceEvent::View{{{"w1", 7}, {"w2", 3}, {"w3", 1}, {"w999", 4}}}});
    EXPECT_EQ(f.model.composedViewEpochs(), (std::map<std::string, int64_t>{{"w1", 7}, {"w2", 9}}))
        << "a peer naming tiles the layout does not have fills no memory";
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_TRUE(f.model.composedViewEpochs().empty());
}

}  // namespace
}  // namespace velkora
