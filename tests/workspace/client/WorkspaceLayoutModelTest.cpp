// The receiver's own layout in the workspace model: committed edits with undo, one stored layout per
// sender, the canvas it is fitted to and the workspace request that carries it, on a manual clock with
// defaults in memory and every message the model sends recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceArrangement.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::catalogListing;
using Ids = std::vector<std::string>;

// Building sources in one place lets tests compare them whole: the source read back from storage
// for sender B must equal `windowOf("B", 9)` in each field.
WorkspaceSource windowOf(const std::string& host, uint32_t id) {
    return {host, id, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
}

WorkspaceTile tileShowing(const std::string& id, WorkspaceSource source) {
    WorkspaceTile tile;
    tile.id = id;
    tile.source = std::move(source);
    return tile;
}

// Panes w1...wN side by side, pane k showing window k of `host`.
WorkspaceLayout panes(const std::string& host, int count) {
    WorkspaceLayout layout;
    // k starts at 1 so that a pane's id and its window number agree: `panes("A", 2)` is w1 on
    // window 1 and w2 on window 2, which makes 3 the next free tile number.
    for (int k = 1; k <= count; ++k)
        layout = layout.adding(tileShowing("w" + std::to_string(k), windowOf(host, uint32_t(k))), true);
    return layout;
}

// The empty titles keep the tests to window numbers: a pane counts as present or missing by
// whether its id is in this list.
WorkspaceCatalogMessage untitled(const std::vector<uint32_t>& windows) {
    std::vector<std::pair<uint32_t, std::string>> listed;
    for (uint32_t id : windows) listed.emplace_back(id, "");
    return catalogListing(listed);
}

// Adds counters for announcements and stored values to the recording model. The derived members go
// before the base at destruction, so the listener token is released while the inherited `defaults`
// still exists.
struct LayoutFixture : testing::RecordingWorkspaceModel {
    int announced = 0;
    int writes = 0;
    // The key is ignored, so a changed setting counts just like a stored layout. Tests therefore
    // zero `writes`, or note its value, right before the step they measure.
    std::shared_ptr<void> counting = defaults.listenForChanges([this](const std::string&) { ++writes; });

    // Observing starts in the constructor, so setup is counted too; a test that checks `announced`
    // sets it to 0 first.
    LayoutFixture() { model.observe([this] { ++announced; }); }
    // Writes straight into the defaults, past the model. Call it before the sender connects, since
    // connecting is when the model takes up that host's layout. The encoded record is dereferenced
    // unchecked, so the layout must be one that can be encoded.
    void store(const std::string& host, const WorkspaceLayout& layout) {
        defaults.setString("workspace.layout." + host, *WorkspaceLayoutRecord::encoded(layout));
    }
    // Connected to `host` in Window view, its catalog listing `windows`, and nothing sent so far.
    void inWindowView(const std::string& host, std::vector<uint32_t> windows) {
        // The order matters: the model needs the settings before the host connects, or it has no
        // stored layout to load, and a layout request needs host, Window view and catalog
        // together.
        model.useSettings(defaults);
        post({WorkspaceEvent::Connected{host}});
        post({WorkspaceEvent::Mode{true}});
        post({WorkspaceEvent::Catalog{untitled(windows)}});
        // 100 ms is longer than the 60 ms an edit waits before it is sent, so requests caused by
        // the setup go out here and are cleared below, not counted in the test.
        main.advance(100ms);
        sent.clear();
        writes = 0;
    }
    // Leaves out other messages, such as the catalog request, so that counts cover layouts sent.
    // The result is a copy and stays valid after `sent` is cleared.
    std::vector<nlohmann::ordered_json> requests() const {
        std::vector<nlohmann::ordered_json> found;
        for (const auto& message : sent)
            if (message.value("type", "") == "workspaceRequest") found.push_back(message);
        return found;
    }
    // Ids keep the order of the request, so comparing them also checks the panes' order. The
    // request must hold `tiles`: reading an absent key of a const json is undefined.
    static Ids tileIDs(const nlohmann::ordered_json& request) {
        Ids ids;
        for (const auto& tile : request["tiles"]) ids.push_back(tile.value("id", ""));
        return ids;
    }
};

TEST(WorkspaceLayoutModel, ANewModelHoldsNothingAndOffersNothing) {
    LayoutFixture f;
    EXPECT_EQ(f.model.host(), std::nullopt);
    EXPECT_EQ(f.model.saved(), WorkspaceLayout{});
    EXPECT_EQ(f.model.arranged(), WorkspaceLayout{});
    EXPECT_EQ(f.model.layout(), WorkspaceLayout{});
    EXPECT_EQ(f.model.capacity(), 1);
    EXPECT_EQ(f.model.size(), (WorkspaceSize{400, 800}));
    EXPECT_EQ(f.model.hinge(), std::nullopt);
    EXPECT_EQ(f.model.nextTile(), 1);
    EXPECT_EQ(f.model.nextViewEpoch(), 1);
    // Joined with "or", so a single offer that is true fails the check.
    EXPECT_FALSE(f.model.canUndo() || f.model.canRedo() || f.model.canFloat() || f.model.available() ||
                 f.model.canCloseWindows() || f.model.canUseDisplayActions() || f.model.canLockSender());
    // Being allowed to float is a matter of the setting, which counts as on until read otherwise;
    // `canFloat` above is still false because it asks for more than that.
    EXPECT_TRUE(f.model.floatsAllowedHere());
}

TEST(WorkspaceLayoutModel, FollowsTheFloatingWindowsSettingAndNoOtherKey) {
    struct Case {
        const char* name;
        std::optional<nlohmann::json> stored;
        // Just a stored boolean turns floats off: the text "no" is not one, so the default of true
        // stands.
        bool allowed;
    } cases[] = {{"absent", std::nullopt, true}, {"text", nlohmann::json("no"), true}, {"false", nlohmann::json(false), false}};
    for (const auto& c : cases) {
        LayoutFixture f;
        // Stored before `useSettings`, so these cases test the first read; the part after the loop
        // tests a change while the model is running.
        if (c.stored) f.defaults.set("workspace.floatingWindowsEnabled", *c.stored);
        f.model.useSettings(f.defaults);
        EXPECT_EQ(f.model.floatsAllowedHere(), c.allowed) << c.name;
    }
    LayoutFixture f;
    f.inWindowView("A", {1});
    f.announced = 0;
    f.defaults.setBool("another.setting", true);
    // A whole second passes, well beyond the 60 ms wait, so an empty `sent` means nothing was
    // scheduled rather than not sent yet.
    f.main.advance(1s);
    EXPECT_EQ(f.announced, 0);
    EXPECT_TRUE(f.sent.empty());
    f.defaults.setBool("workspace.floatingWindowsEnabled", false);
    f.main.advance(1s);
    EXPECT_FALSE(f.model.floatsAllowedHere());
    EXPECT_GT(f.announced, 0);
    EXPECT_EQ(f.requests().size(), 1u) << "the setting's change refreshes and sends the layout";
}

TEST(WorkspaceLayoutModel, ASettingChangedOnAnotherThreadIsAppliedOnTheMainQueue) {
    LayoutFixture f;
    f.inWindowView("A", {1});
    std::thread writer([&f] { f.defaults.setBool("workspace.floatingWindowsEnabled", false); });
    // Joining first makes sure the write has happened. The old value seen next is then due to the
    // main queue not having run, not to a slow thread.
    writer.join();
    EXPECT_TRUE(f.model.floatsAllowedHere()) << "not before the main queue runs";
    f.main.advance(1s);
    EXPECT_FALSE(f.model.floatsAllowedHere());
}

TEST(WorkspaceLayoutModel, AnEditThatChangesNothingIsDropped) {
    LayoutFixture f;
    // Five panes on a canvas with room for three: the canvas shows fewer than the user keeps.
    f.store("A", panes("A", 5));
    f.inWindowView("A", {1, 2, 3, 4, 5});
    f.model.updateScreenGeometry(200, 400, std::nullopt);
    f.main.advance(1s);
    f.sent.clear();
    f.writes = 0;
    // Both conditions give the test its point: the edit is handed the three panes shown, and
    // returning them unchanged must not cut the user's five down to three.
    ASSERT_EQ(f.model.arranged().root.tileIDs().size(), 3u);
    ASSERT_NE(f.model.saved(), f.model.arranged());
    const WorkspaceLayout before = f.model.saved();
    f.model.editLayout([](const WorkspaceLayout& shown) { return shown; });
    // A tile without a source that is not marked emptied is cleaned away again: still nothing.
    f.model.editLayout([](const WorkspaceLayout& shown) {
        WorkspaceTile blank;
        blank.id = "w99";
        return shown.adding(blank, true);
    });
    f.main.advance(1s);
    EXPECT_EQ(f.model.saved(), before);
    EXPECT_TRUE(f.model.history().past.empty());
    EXPECT_EQ(f.writes, 0);
    EXPECT_TRUE(f.sent.empty());
}

TEST(WorkspaceLayoutModel, AnEditIsKeptForUndoStoredAndSentOnce) {
    LayoutFixture f;
    f.store("A", panes("A", 5));
    f.inWindowView("A", {1, 2, 3, 4, 5, 6});
    f.model.updateScreenGeometry(200, 400, std::nullopt);
    f.main.advance(1s);
    f.sent.clear();
    const WorkspaceLayout before = f.model.saved();
    // The first visible pane now shows window 6; the two panes the canvas leaves out stay the user's.
    f.model.editLayout([](const WorkspaceLayout& shown) { return shown.settingSource("w1", windowOf("A", 6)); });
    // The undo step holds the full layout of five panes, not the three the canvas showed to the
    // edit.
    EXPECT_EQ(f.model.history().past, std::vector<WorkspaceLayout>{before});
    EXPECT_TRUE(f.model.canUndo());
    EXPECT_EQ(f.model.saved().tiles.size(), 5u);
    EXPECT_EQ(f.model.saved().tiles.at("w1").source->windowID, 6u);
    const auto stored = WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.A"));
    EXPECT_EQ(stored, f.model.saved());
    // 59 ms and then 1 ms pin the wait at exactly 60 ms after the edit.
    f.main.advance(59ms);
    EXPECT_TRUE(f.requests().empty());
    f.main.advance(1ms);
    ASSERT_EQ(f.requests().size(), 1u);

    // Ten edits 10 ms apart: one request, 60 ms after the last.
    f.sent.clear();
    for (uint32_t k = 0; k < 10; ++k) {
        // `1 + k % 2` alternates windows 1 and 2, starting with 1 while w2 shows 2, so each of the
        // ten edits is a real change and restarts the wait.
        f.model.editLayout([k](const WorkspaceLayout& shown) { return shown.settingSource("w2", windowOf("A", 1 + k % 2)); });
        f.main.advance(10ms);
    }
    EXPECT_TRUE(f.requests().empty());
    // The loop ended 10 ms after the last edit; 50 more make the 60. A wait counted from the first
    // edit would have sent a request inside the loop.
    f.main.advance(50ms);
    EXPECT_EQ(f.requests().size(), 1u);

    // A divider drag of many commits is one undo step, stored once when it ends.
    const size_t steps = f.model.history().past.size();
    f.model.beginLayoutGesture();
    const int writesBefore = f.writes;
    for (double ratio : {0.3, 0.35, 0.4, 0.45}) {
        f.model.editLayout([ratio](const WorkspaceLayout& shown) {
            WorkspaceLayout moved = shown;
            // Three panes are shown, so three ratios that add up to 1: 0.3 gives 0.3, 0.5, 0.2,
            // and the last commit gives 0.45, 0.35, 0.2.
            moved.root.ratios = {ratio, 1 - ratio - 0.2, 0.2};
            return moved;
        });
    }
    // While the gesture is open, commits change the model but not the defaults; ending it writes
    // the final state once.
    EXPECT_EQ(f.writes, writesBefore);
    f.model.endLayoutGesture();
    EXPECT_EQ(f.writes, writesBefore + 1);
    EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(f.defaults.string("workspace.layout.A", ""))->root.ratios[0], 0.45);
    EXPECT_EQ(f.model.history().past.size(), steps + 1);
}

TEST(WorkspaceLayoutModel, SendsOnlyInWindowViewWithAHostAndACatalog) {
    {
        LayoutFixture f;  // no sender at all
        f.post({WorkspaceEvent::Mode{true}});
        f.sent.clear();
        f.model.scheduleSend(true);
        f.main.advance(1s);
        EXPECT_TRUE(f.sent.empty());
    }
    {
        LayoutFixture f;  // a sender, not in Window view
        f.model.useSettings(f.defaults);
        f.post({WorkspaceEvent::Connected{"A"}});
        f.model.scheduleSend(true);
        f.main.advance(1s);
        EXPECT_TRUE(f.sent.empty());
    }
    LayoutFixture f;  // Window view before the catalog came
    f.store("A", panes("A", 2));
    f.model.useSettings(f.defaults);
    f.post({WorkspaceEvent::Connected{"A"}});
    f.post({WorkspaceEvent::Mode{true}});
    f.sent.clear();
    // Without a catalog the model can't tell which windows exist, so this asks for the catalog and
    // remembers that a layout is owed.
    f.model.scheduleSend(false);
    f.main.advance(1s);
    ASSERT_EQ(f.sent.size(), 1u);
    EXPECT_EQ(f.sent[0].dump(), R"({"type":"windowCatalogRequest"})");
    EXPECT_TRUE(f.model.awaitingCatalogToSend());
    // The catalog lists window 1 only: pane w2 goes out without its window, which the user keeps.
    f.post({WorkspaceEvent::Catalog{untitled({1})}});
    // The owed layout goes out on the next run of the main queue, without the 60 ms wait.
    f.main.advance(0ms);
    const auto requests = f.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(LayoutFixture::tileIDs(requests[0]), (Ids{"w1"}));
    const auto& tile = requests[0]["tiles"][0];
    EXPECT_EQ(tile["window"], 1);
    EXPECT_EQ(tile["host"], "A");
    // Half the canvas, less the pane's outline on either side.
    EXPECT_DOUBLE_EQ(tile["w"].get<double>(), 0.5 - 2 * kPaneEdgeWidth / f.model.size().width);
    EXPECT_EQ(requests[0]["autoPan"].dump(), R"({"panes":true,"overview":true,"floats":true})");
    // w2 counts as missing but keeps its place, which is why w1 was sent at half the width and not
    // the whole.
    EXPECT_EQ(f.model.missing(), (std::set<std::string>{"w2"}));
    EXPECT_EQ(f.model.saved().tiles.at("w2").source->windowID, 2u);
}

TEST(WorkspaceLayoutModel, EachSenderHasItsOwnStoredLayout) {
    LayoutFixture f;
    f.store("A", panes("A", 2));
    f.store("B", panes("B", 1));
    // JSON cut off in the middle, so decoding it must fail.
    f.defaults.setString("workspace.layout.C", "{\"schema\":3,\"root\":");
    f.inWindowView("A", {1, 2});
    EXPECT_EQ(f.model.saved().root.tileIDs(), (Ids{"w1", "w2"}));
    EXPECT_EQ(f.model.nextTile(), 3);
    f.model.editLayout([](const WorkspaceLayout& shown) { return shown.removing("w2"); });
    f.post({WorkspaceEvent::Connected{"B"}});
    EXPECT_EQ(f.model.saved(), panes("B", 1));
    // Undo steps belong to the sender being left; kept, they would let an undo put A's panes into
    // B's layout.
    EXPECT_TRUE(f.model.history().past.empty());
    f.model.editLayout([](const WorkspaceLayout& shown) { return shown.settingSource("w1", windowOf("B", 9)); });
    // A's record still holds its own edit, w1 alone after w2 was removed, untouched by the edit
    // made for B.
    EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.A")), panes("A", 1));
    EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.B"))->tiles.at("w1").source,
              windowOf("B", 9));
    // A stored value that is not a record: one empty pane.
    f.post({WorkspaceEvent::Connected{"C"}});
    EXPECT_EQ(f.model.saved(), WorkspaceLayout{});
    EXPECT_EQ(f.model.nextTile(), 1);
}

TEST(WorkspaceLayoutModel, FocusFallsToTheTrackpadPaneWithTheSmallestID) {
    LayoutFixture f;
    WorkspaceLayout layout;
    layout = layout.adding(tileShowing("w10", windowOf("A", WorkspaceSource::kTrackpadID)), true);
    layout = layout.adding(tileShowing("w9", windowOf("A", WorkspaceSource::kTrackpadID)), true);
    layout = layout.adding(tileShowing("w2", windowOf("A", 2)), true);
    f.store("A", layout);
    f.inWindowView("A", {2});
    // Ids compare as text, so "w10" comes before "w9"; compared as numbers, w9 would win.
    EXPECT_EQ(f.model.focusTileID(), "w10");
    // A trackpad pane is never sent, and neither is its focus.
    f.model.scheduleSend(true);
    f.main.advance(0ms);
    ASSERT_EQ(f.requests().size(), 1u);
    EXPECT_EQ(LayoutFixture::tileIDs(f.requests()[0]), (Ids{"w2"}));
    EXPECT_FALSE(f.requests()[0].contains("focus"));
}

TEST(WorkspaceLayoutModel, TheHoveredTileIsThePaneUnderThePointer) {
    LayoutFixture f;
    f.store("A", panes("A", 2));
    f.inWindowView("A", {1, 2});
    f.model.updateHoveredTile(WorkspacePoint{0.75, 0.5});
    EXPECT_EQ(f.model.hovered(), "w2");
    f.announced = 0;
    f.model.updateHoveredTile(WorkspacePoint{0.9, 0.1});
    EXPECT_EQ(f.announced, 0) << "still the same pane";
    f.model.updateHoveredTile(WorkspacePoint{0.5, 0.5});
    EXPECT_EQ(f.model.hovered(), "w2") << "a pane's left edge belongs to it";
    f.model.updateHoveredTile(std::nullopt);
    EXPECT_EQ(f.model.hovered(), std::nullopt);
}

TEST(WorkspaceLayoutModel, TheCanvasSizeRefitsFloatsAndSendsOnlyOnAChange) {
    LayoutFixture f;
    // The frame agrees with the tuck set below: 0.6 + 0.4 reaches the right edge at 1, and the
    // middle of its height is 0.4 + 0.1 = 0.5.
    WorkspaceLayout layout = panes("A", 1).floatingTile(tileShowing("w2", windowOf("A", 2)), {0.6, 0.4, 0.4, 0.2});
    layout.floats[0].tuck = WorkspaceFloatTuck{WorkspaceEdge::right, 0.5};
    f.store("A", layout);
    f.inWindowView("A", {1, 2});
    f.model.updateScreenGeometry(800, 600, std::nullopt);
    f.main.advance(1s);
    f.sent.clear();
    f.model.updateScreenGeometry(800, 600, std::nullopt);
    f.main.advance(1s);
    EXPECT_TRUE(f.sent.empty());
    f.model.updateScreenGeometry(1600, 900, std::nullopt);
    f.main.advance(1s);
    EXPECT_EQ(f.requests().size(), 1u);
    ASSERT_EQ(f.model.saved().floats.size(), 1u);
    const WorkspaceFloat& tucked = f.model.saved().floats[0];
    // Refitting to the new canvas may change the float's width and height, so the check is on what
    // the tuck fixes, the right edge and the vertical middle, not on x and y.
    EXPECT_NEAR(tucked.frame.x + tucked.frame.width, 1.0, 1e-9) << "still against the right edge";
    EXPECT_NEAR(tucked.frame.y + tucked.frame.height / 2, 0.5, 1e-9);
    EXPECT_EQ(tucked.tuck->edge, WorkspaceEdge::right);
}

TEST(WorkspaceLayoutModel, WithoutFloatsAllowedFloatsBecomePanesThenTabs) {
    LayoutFixture f;
    // One pane on a canvas with room for three: two floats dock as panes, the third joins the pane that
    // was last on the canvas before (w1) as its shown tab, in w1's place.
    WorkspaceLayout layout = panes("A", 1);
    for (int k = 2; k <= 4; ++k)
        layout = layout.floatingTile(tileShowing("w" + std::to_string(k), windowOf("A", uint32_t(k))), {0.1, 0.1, 0.3, 0.3});
    f.store("A", layout);
    // The size is set before connecting, so the room for three panes is already known when the
    // layout loads.
    f.model.updateScreenGeometry(200, 400, std::nullopt);
    ASSERT_EQ(f.model.capacity(), 3);
    f.inWindowView("A", {1, 2, 3, 4});
    ASSERT_EQ(f.model.saved().floats.size(), 3u);
    f.defaults.setBool("workspace.floatingWindowsEnabled", false);
    f.main.advance(1s);
    const WorkspaceLayout& saved = f.model.saved();
    EXPECT_TRUE(saved.floats.empty());
    // w1 leaves room for two more, taken by w2 and w3. w4 then stands first because it took over
    // w1's place, and window 1 lives on as its first tab, so no window is lost.
    EXPECT_EQ(saved.root.tileIDs(), (Ids{"w4", "w2", "w3"}));
    ASSERT_EQ(saved.tiles.at("w4").tabs.size(), 2u);
    EXPECT_EQ(saved.tiles.at("w4").tabs[0].windowID, 1u);
    EXPECT_EQ(saved.tiles.at("w4").source->windowID, 4u);
    // The change is made to the user's own layout and stored, not just to what the canvas shows.
    EXPECT_EQ(WorkspaceLayoutRecord::decodeLayout(*f.defaults.optionalString("workspace.layout.A")), saved);
}

}  // namespace
}  // namespace velkora
