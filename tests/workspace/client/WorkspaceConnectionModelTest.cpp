// The workspace model following the sender: its features and mode, a change of sender, its lock, the
// replies to window requests, and the gestures a lock ends. Events are handed over as the session posts
// them, on a manual clock, with defaults in memory and every message and log line recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingWorkspaceModel.h"
#include "workspace/layout/WorkspaceLayoutRecord.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::catalogListing;

// Windows are numbered by position, not by tile id: panes("A", {"w1", "w4"}) gives w1 window 1 and
// w4 window 2. Every call starts again at 1, so two layouts for one host show the same windows.
WorkspaceLayout panes(const std::string& host, std::vector<std::string> ids) {
    WorkspaceLayout layout;
    uint32_t window = 1;
    for (const auto& id : ids) {
        WorkspaceTile tile;
        tile.id = id;
        tile.source = WorkspaceSource{host, window++, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
        // adding() hands back a new layout, so its result has to be assigned or the tile is lost.
        layout = layout.adding(tile, true);
    }
    return layout;
}

// A layout has to be stored before the Connected event of its host, because that event makes the
// model take up what the defaults hold for the sender.
struct Fixture : testing::RecordingWorkspaceModel {
    Fixture() { model.useSettings(defaults); }
    void store(const std::string& host, const WorkspaceLayout& layout) {
        defaults.setString("workspace.layout." + host, *WorkspaceLayoutRecord::encoded(layout));
    }
    // Brings the model to a connected sender in Window view with a catalog. The clock then moves
    // 100 ms so that delayed sends go out before the records are cleared; the counts in a test
    // therefore start at zero.
    void windowViewOf(const std::string& host, WorkspaceCatalogMessage catalog) {
        post({WorkspaceEvent::Connected{host}});
        post({WorkspaceEvent::Features{{"window", "files", "windowClose", "windowFrame", "lockMac"}}});
        post({WorkspaceEvent::Mode{true}});
        post({WorkspaceEvent::Catalog{std::move(catalog)}});
        main.advance(100ms);
        sent.clear();
        logged.clear();
    }
};

TEST(WorkspaceConnectionModel, ARepeatedModeAsksForTheCatalogAgainWithoutANotice) {
    Fixture f;
    f.windowViewOf("A", catalogListing({{1, "One"}}));
    // The time lies 30 s ahead of the manual clock, which this test does not move again, so the
    // pending show can only end through the modes posted below.
    f.model.beginWindowShow({"A", 1, std::string("w1"), f.main.uptimeSeconds() + 30, false, {}});
    f.post({WorkspaceEvent::Mode{true}});
    EXPECT_TRUE(f.model.windowShowPending()) << "the mode did not change";
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
    f.post({WorkspaceEvent::Mode{false}});
    EXPECT_FALSE(f.model.windowShowPending());
    EXPECT_EQ(f.model.windowShowNotice(), "The display mode changed.");
    // Still the one request of the repeated mode: leaving Window view asks for no catalog.
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
}

TEST(WorkspaceConnectionModel, EachSenderGetsItsOwnLayoutAndNoneOfTheOthersCatalog) {
    Fixture f;
    f.store("A", panes("A", {"w1", "w4"}));
    f.store("B", panes("B", {"w1"}));
    // A damaged number past what the model hands out does not count.
    WorkspaceLayout damaged = panes("C", {"w2"});
    // The number is the largest a signed 64-bit integer holds, so counting on from it would
    // overflow. The tile itself stays in the layout; only its number is passed over, which makes 3
    // the next one after w2.
    damaged = damaged.adding(panes("C", {"w9223372036854775807"}).tiles.begin()->second, true);
    f.store("C", damaged);

    f.windowViewOf("A", catalogListing({{1, "One"}, {2, "Two"}}));
    // Gives A an undo step and a changed layout, which the checks below follow through a reconnect
    // and through a change of sender.
    f.model.editLayout([](const WorkspaceLayout& shown) { return shown.removing("w4"); });
    ASSERT_TRUE(f.model.canUndo());
    f.post({WorkspaceEvent::Disconnected{}});
    // The same sender again: the same workspace, history and all.
    f.post({WorkspaceEvent::Connected{"A"}});
    EXPECT_TRUE(f.model.canUndo());
    ASSERT_TRUE(f.model.catalog());

    f.post({WorkspaceEvent::Connected{"B"}});
    EXPECT_EQ(f.model.saved(), panes("B", {"w1"}));
    EXPECT_FALSE(f.model.catalog()) << "A's windows are not B's";
    EXPECT_TRUE(f.model.missing().empty());
    f.post({WorkspaceEvent::Connected{"A"}});
    // The edit was stored under A's own key, so A comes back without w4. Its history ended with
    // the change of sender, and the next number is 2 because only w1 is left, not 5 from the
    // removed w4.
    EXPECT_EQ(f.model.saved(), panes("A", {"w1"}));
    EXPECT_FALSE(f.model.canUndo());
    EXPECT_EQ(f.model.nextTile(), 2);

    f.post({WorkspaceEvent::Connected{"C"}});
    EXPECT_EQ(f.model.saved().tiles.size(), 2u);
    EXPECT_EQ(f.model.nextTile(), 3);
}

TEST(WorkspaceConnectionModel, ALockDropsTheCatalogAndAnUnlockAsksAgainInWindowViewOnly) {
    Fixture f;
    f.windowViewOf("A", catalogListing({{1, "One"}}));
    f.post({WorkspaceEvent::SenderLock{true}});
    EXPECT_TRUE(f.model.senderLocked());
    EXPECT_FALSE(f.model.catalog());
    f.post({WorkspaceEvent::SenderLock{false}});
    // The count covers the lock and the unlock together, so the pair makes exactly one request.
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);

    f.post({WorkspaceEvent::Mode{false}});
    f.post({WorkspaceEvent::SenderLock{true}});
    // Cleared after the lock, so that whatever is found below could only come from the unlock.
    f.sent.clear();
    f.post({WorkspaceEvent::SenderLock{false}});
    EXPECT_TRUE(f.sent.empty());
}

TEST(WorkspaceConnectionModel, CloseResultsNameTheWindowAndGoneOnesLeaveTheCatalog) {
    struct Case {
        WindowCloseResult result;
        bool stillListed;
    } cases[] = {{WindowCloseResult::closed, false},
                 {WindowCloseResult::stale, false},
                 {WindowCloseResult::stillOpen, true},
                 {WindowCloseResult::saveDialog, true}};
    for (const auto& c : cases) {
        // Each result needs its own model, because a closed or stale window 7 is gone from the
        // catalog afterwards.
        Fixture f;
        f.windowViewOf("A", catalogListing({{7, "Notes"}, {8, ""}}));
        f.post({WorkspaceEvent::CloseResult{7, c.result}});
        ASSERT_TRUE(f.model.closeNotice());
        EXPECT_EQ(f.model.closeNotice()->name, "Notes");
        EXPECT_EQ(f.model.closeNotice()->result, c.result);
        const auto& windows = f.model.catalog()->windows;
        const bool listed = std::any_of(windows.begin(), windows.end(), [](const auto& w) { return w.id == 7; });
        EXPECT_EQ(listed, c.stillListed) << int(c.result);
        // Without a title the app's name is used.
        f.post({WorkspaceEvent::CloseResult{8, WindowCloseResult::stillOpen}});
        EXPECT_EQ(f.model.closeNotice()->name, "App");
    }
}

TEST(WorkspaceConnectionModel, AFrameReplyAnswersOneRequest) {
    Fixture f;
    f.windowViewOf("A", catalogListing({{7, "Notes"}}));
    // Both panes ask the same of the same window, so only the request numbers, 1 and 2, tell the
    // two apart.
    f.model.requestWindowFrame("w1", 7, WindowFrameOp::fill);
    f.model.requestWindowFrame("w2", 7, WindowFrameOp::fill);
    ASSERT_EQ(f.count("windowFrame"), 2u);
    EXPECT_EQ(f.sent[1]["req"], 2);
    // Without a number the reply fits both requests but may settle only one. It takes request 1:
    // had it taken 2, the reply numbered 2 below would find nothing and one request would stay
    // pending.
    WindowFrameReply reply{WindowFrameOp::fill, 7, std::nullopt, WindowFrameResult::filled, false};
    f.post({WorkspaceEvent::FrameResult{reply}});
    EXPECT_EQ(f.model.windowFramePending().size(), 1u);
    ASSERT_TRUE(f.model.windowFrameNotice());
    EXPECT_EQ(f.model.windowFrameNotice()->result, WindowFrameResult::filled);
    // A number that names the other window's request takes it, releases its pane and shows nothing.
    reply.windowID = 9;
    reply.req = 2;
    const auto notice = f.model.windowFrameNotice();
    f.post({WorkspaceEvent::FrameResult{reply}});
    EXPECT_EQ(f.model.windowFrameNotice(), notice);
    EXPECT_TRUE(f.model.windowFramePending().empty());
    // The notice has to run out first, or the last check could not tell an unmatched reply that
    // shows nothing from one that leaves the old notice standing.
    f.main.advance(8s);
    EXPECT_FALSE(f.model.windowFrameNotice());
    // A reply that matches nothing is dropped.
    f.post({WorkspaceEvent::FrameResult{WindowFrameReply{WindowFrameOp::restore, 7, 99, WindowFrameResult::restored, false}}});
    EXPECT_FALSE(f.model.windowFrameNotice());
}

TEST(WorkspaceConnectionModel, ALockEndsAFloatMoveOnce) {
    Fixture f;
    WorkspaceLayout layout = panes("A", {"w1"});
    // Built by hand because panes() only docks its tiles, and the move needs one that floats.
    WorkspaceTile floating;
    floating.id = "w3";
    floating.source = WorkspaceSource{"A", 3, std::nullopt, WorkspaceSource::Follow::window, std::nullopt};
    f.store("A", layout.floatingTile(floating, {0.2, 0.2, 0.4, 0.4}));
    f.windowViewOf("A", catalogListing({{1, "One"}, {3, "Three"}}));
    f.model.abandonDrag("macLocked");
    EXPECT_TRUE(f.logged.empty()) << "nothing under way";
    f.model.beginFloatMove("w3");
    ASSERT_EQ(f.model.floatGesture(), "w3");
    // With the stored layout removed, finding the key again below proves a write at the end of the
    // move and not the one made by store().
    f.defaults.remove("workspace.layout.A");
    f.post({WorkspaceEvent::SenderLock{true}});
    EXPECT_EQ(f.logged, std::vector<std::string>{"drag: abandoned (macLocked) item=- docking=- float=w3"});
    EXPECT_FALSE(f.model.floatGesture());
    EXPECT_TRUE(f.defaults.contains("workspace.layout.A")) << "the move ended with the layout stored";
    // The first call cleared the gesture, so a second one finds nothing to end and adds no line.
    f.model.abandonDrag("macLocked");
    EXPECT_EQ(f.logged.size(), 1u);
    // Locked, the catalog is gone, so the layout that goes out is a catalog request.
    f.main.advance(100ms);
    EXPECT_EQ(f.count("windowCatalogRequest"), 1u);
}

TEST(WorkspaceConnectionModel, AnEndedSessionEndsTheLockFlowThatWaitedForControl) {
    Fixture f;
    f.windowViewOf("A", catalogListing({{1, "One"}}));
    // The phase is set directly, without the messages that would lead there, so the test covers
    // just what the end of the session does to it.
    f.model.lockFlow().phase = LockSenderFlow::AwaitingControl{SessionInputWireState::off, false};
    f.post({WorkspaceEvent::Disconnected{}});
    // Has to stop the test on failure, since std::get below throws when the phase holds another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<LockSenderFlow::Notice>(f.model.lockFlow().phase));
    EXPECT_EQ(std::get<LockSenderFlow::Notice>(f.model.lockFlow().phase).kind, LockSenderFlow::NoticeKind::disconnected);
    EXPECT_FALSE(f.model.canArrangeDisplays());
}

}  // namespace
}  // namespace velkora
