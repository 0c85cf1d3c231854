// The receiver's requests about the sender's windows and the sender itself: window actions, showing a
// minimized window through an input-control request, frame requests and their notices, locking the
// sender, the display overview's pointer watch and one pane shown alone on this computer. A manual clock,
// a recording send and scripted control states.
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
using S = SessionInputWireState;

// The app and title texts are derived from the ID, so two listed windows differ in more than their
// number. The generation is what requests about the window must carry as "gen".
CatalogWindowItem window(uint32_t id, uint64_t generation, bool minimized = false) {
    CatalogWindowItem item;
    item.id = id;
    item.generation = generation;
    item.bundleID = "org.example.app" + std::to_string(id);
    item.app = "App";
    item.title = "Window " + std::to_string(id);
    item.minimized = minimized;
    return item;
}

// The sender "A" in Window view; its panes w1, w2, ... show the given window IDs in order.
struct Fixture : testing::RecordingWorkspaceModel {
    // These start out permissive, and a test tightens them after construction. The callbacks below
    // capture this and read the members when called, so a change counts from the model's next
    // question; for the same reason a Fixture must stay where it was built.
    S control = S::allowed;
    bool input = true;
    bool controlAsked = true;  // what asking for control for a show returns
    int controlRequests = 0;
    int withdrawn = 0;

    // Brings the model to a settled Window view. The layout is stored under the key of host "A"
    // before Connected names that host, and the catalog comes last, giving the panes' windows
    // their generations.
    explicit Fixture(std::vector<uint32_t> paneWindows, std::vector<CatalogWindowItem> listed,
                     std::set<std::string> features = {"window", "windowClose", "windowFrame", "lockMac",
                                                       "restoreOffscreenWindow", "displayArrange"}) {
        model.useSettings(defaults);
        model.inputAllowed = [this] { return input; };
        model.controlState = [this] { return control; };
        model.requestControlForWindowShow = [this] {
            ++controlRequests;
            return controlAsked;
        };
        model.withdrawControlForWindowShow = [this] { ++withdrawn; };
        defaults.setString("workspace.layout.A", *WorkspaceLayoutRecord::encoded(testing::panesShowing(paneWindows)));
        post({WorkspaceEvent::Connected{"A"}});
        post({WorkspaceEvent::Features{std::move(features)}});
        post({WorkspaceEvent::Mode{true}});
        WorkspaceCatalogMessage catalog;
        catalog.windows = std::move(listed);
        post({WorkspaceEvent::Catalog{std::move(catalog)}});
        // Lets whatever the set-up scheduled go out before the record is cleared, so the tests
        // count only messages they caused themselves.
        main.advance(100ms);
        sent.clear();
    }
    // Returns copies in sending order, so a list taken earlier does not grow when the model sends
    // more. A message without a type is read as an empty one and does not break the search.
    std::vector<nlohmann::ordered_json> of(const std::string& type) const {
        std::vector<nlohmann::ordered_json> found;
        for (const auto& message : sent)
            if (message.value("type", "") == type) found.push_back(message);
        return found;
    }
    // Sets control first, so that the model's own controlState question agrees with the state it
    // is told. Despite its name, failWindowShow takes more than refusals: requesting leaves a show
    // waiting, and allowed sends it.
    void controlBecomes(S state) {
        control = state;
        model.failWindowShow(state);
    }
};

// Closing and adding to the stage go out even without input, while minimizing needs it. A pane
// whose window has no known generation sends nothing, because the request could not say which
// generation it means.
TEST(WorkspaceWindowActions, PaneActionsNameTheWindowInItsKnownGeneration) {
    using Action = void (WorkspaceModel::*)(const std::string&);
    struct Case {
        const char* name;
        Action action;
        std::string tile;
        bool input;
        // No value means that no windowAction may be sent at all.
        std::optional<std::string> sent;
    };
    // The display of w3 is listed with generation 4, so its refusal rests on being a display and
    // not on a missing generation.
    const std::vector<Case> cases{
        {"close", &WorkspaceModel::closeWindow, "w1", true,
         R"({"type":"windowAction","action":"close","window":42,"gen":7})"},
        {"close without input still goes", &WorkspaceModel::closeWindow, "w1", false,
         R"({"type":"windowAction","action":"close","window":42,"gen":7})"},
        {"minimize", &WorkspaceModel::minimizeWindow, "w1", true,
         R"({"type":"windowAction","action":"minimize","window":42,"gen":7})"},
        {"minimize without input", &WorkspaceModel::minimizeWindow, "w1", false, std::nullopt},
        {"onto the stage", &WorkspaceModel::addToStage, "w1", false,
         R"({"type":"windowAction","action":"addToStage","window":42,"gen":7})"},
        {"never-seen generation", &WorkspaceModel::closeWindow, "w2", true, std::nullopt},
        {"a display pane is not put on the stage", &WorkspaceModel::addToStage, "w3", true, std::nullopt},
        {"no such pane", &WorkspaceModel::minimizeWindow, "w9", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // w2's window 43 is not listed; w3 shows a display that is.
        Fixture f({42, 43, WorkspaceSource::displayWindowID(2)}, {window(42, 7), window(WorkspaceSource::displayWindowID(2), 4)});
        f.input = c.input;
        (f.model.*c.action)(c.tile);
        if (!c.sent) {
            EXPECT_TRUE(f.of("windowAction").empty()) << c.name;
            continue;
        }
        // ASSERT leaves the test when the count is wrong, which keeps the [0] below from reading
        // an empty vector.
        ASSERT_EQ(f.of("windowAction").size(), 1u) << c.name;
        EXPECT_EQ(f.of("windowAction")[0], nlohmann::ordered_json::parse(*c.sent)) << c.name;
    }
}

// The reply names a window, not a pane, so it is matched against the window w1 shows: a failure
// for 41 says nothing about a pane showing 42. A result word without a text of its own still gets
// the general message, so a sender with newer words is not met with silence.
TEST(WorkspaceWindowActions, AStageAddTheSenderRefusedIsExplainedOnlyForItsWindow) {
    struct Case {
        uint32_t window;
        const char* result;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {42, "added", std::nullopt},
        {41, "failed", std::nullopt},
        {42, "notInStrip", "That window isn't in the side strip any more."},
        {42, "somethingNew", "The other computer didn't add it to the stage. Try again, or add it on the other computer."},
    };
    for (const auto& c : cases) {
        Fixture f({42}, {window(42, 7)});
        WorkspaceStateMessage state;
        state.stageAdd = StageAddReply{c.window, c.result};
        f.post({WorkspaceEvent::State{state}});
        EXPECT_EQ(f.model.stageAddFailureMessage("w1"), c.text) << c.result;
    }
}

// Follows one show from the request for control to the message. Nothing goes to the sender while
// control is off; the show is kept and sent when the state turns to allowed.
TEST(WorkspaceWindowActions, AMinimizedWindowIsShownOnceControlIsApproved) {
    Fixture f({42}, {window(42, 7, true)});
    f.control = S::off;
    EXPECT_EQ(f.model.showOnSenderTitle("w1"), "Request Control & Show");
    f.model.showTileWindowOnSender("w1");
    EXPECT_TRUE(f.model.windowShowPending());
    EXPECT_EQ(f.controlRequests, 1);
    EXPECT_TRUE(f.of("windowAction").empty());
    EXPECT_EQ(f.model.showOnSenderTitle("w1"), std::nullopt) << "no second show while one waits for control";

    // A state of requesting is only a step on the way and must not end the waiting show.
    f.controlBecomes(S::requesting);
    f.controlBecomes(S::allowed);
    EXPECT_FALSE(f.model.windowShowPending());
    EXPECT_EQ(f.model.windowShowNotice(), std::nullopt);
    ASSERT_EQ(f.of("windowAction").size(), 1u);
    // The message carries the generation from the catalog and "ifOffscreen".
    EXPECT_EQ(f.of("windowAction")[0], nlohmann::ordered_json::parse(
                                             R"({"type":"windowAction","action":"activate","window":42,"gen":7,"ifOffscreen":true})"));
    // Control that was granted and used is kept; only a show that ends without it gives the
    // request back.
    EXPECT_EQ(f.withdrawn, 0);

    // With control held the title says so and the show goes at once.
    EXPECT_EQ(f.model.showOnSenderTitle("w1"), "Show on the Other Computer");
    // No new catalog has come, so the window still counts as minimized and can be shown again. The
    // count of two is the earlier message plus this one.
    f.model.showTileWindowOnSender("w1");
    EXPECT_EQ(f.of("windowAction").size(), 2u);
    EXPECT_FALSE(f.model.windowShowPending());
}

// Covers three ends of a waiting show that send no windowAction. Each leaves its own notice, and
// only the expired one withdraws the control request, since that one is still open: in the other
// two it was already answered or could not be made.
TEST(WorkspaceWindowActions, AShowWaitingForControlEndsWithItsReason) {
    struct Case {
        const char* name;
        // False makes requestControlForWindowShow report that it could not ask, so the show ends
        // in the same call.
        bool controlAsked;
        std::vector<S> states;
        // How long the clock runs after the last state; 60 s is enough to reach the time limit.
        std::chrono::seconds waited;
        std::string notice;
        int withdrawn;
    };
    const std::vector<Case> cases{
        {"declined", true, {S::requesting, S::notAllowed}, 0s, "The window stayed minimized. Control was not approved.", 0},
        {"no answer within a minute", true, {S::requesting}, 60s, "The request to show the window expired.", 1},
        {"control cannot be asked for", false, {}, 0s, "Can’t request control right now. Try again shortly.", 0},
    };
    for (const auto& c : cases) {
        Fixture f({42}, {window(42, 7, true)});
        f.control = S::off;
        f.controlAsked = c.controlAsked;
        f.model.showTileWindowOnSender("w1");
        // Plays the states in order, as the session would report them. The row that could not ask
        // has none.
        for (auto state : c.states) f.controlBecomes(state);
        // The session allows input throughout, so the expired show gives its control request back.
        f.main.advance(c.waited);
        EXPECT_FALSE(f.model.windowShowPending()) << c.name;
        EXPECT_EQ(f.model.windowShowNotice(), c.notice) << c.name;
        EXPECT_EQ(f.withdrawn, c.withdrawn) << c.name;
        EXPECT_TRUE(f.of("windowAction").empty()) << c.name;
    }
}

// A waiting show is tied to its pane still holding the minimized window. Window 50 is listed but
// not minimized, so putting it in w1 takes away what the show was for.
TEST(WorkspaceWindowActions, AWaitingShowEndsWhenAnEditLeavesItsWindowNoLongerMinimizedInItsPane) {
    Fixture f({42, 50}, {window(42, 7, true), window(50, 1)});
    f.control = S::off;
    f.model.showTileWindowOnSender("w1");
    ASSERT_TRUE(f.model.windowShowPending());
    // The pane now shows another window.
    f.model.editLayout([](const WorkspaceLayout& layout) {
        WorkspaceLayout edited = layout;
        edited.tiles["w1"].source->windowID = 50;
        return edited;
    });
    // The clock has not moved since the edit, so the show must end within editLayout itself and
    // not at a later check.
    EXPECT_FALSE(f.model.windowShowPending());
    EXPECT_EQ(f.model.windowShowNotice(), "The window is no longer available to show.");
    // The control request was made only for this show, so it is given back when the show ends.
    EXPECT_EQ(f.withdrawn, 1);
    // The minute passing later finds nothing to end.
    f.main.advance(60s);
    // Had the time limit still been active, the notice would now speak of an expired request.
    EXPECT_EQ(f.model.windowShowNotice(), "The window is no longer available to show.");
}

// In these rows the "window" feature decides. Losing restoreOffscreenWindow leaves the show
// waiting, while losing "window" ends it even though restoreOffscreenWindow is still offered.
TEST(WorkspaceWindowActions, NewFeaturesEndAWaitingShowTheSenderCanNoLongerMakeAtOnce) {
    const std::set<std::string> all{"window", "windowClose", "windowFrame", "lockMac", "restoreOffscreenWindow", "displayArrange"};
    struct Case {
        const char* name;
        std::set<std::string> features;
        bool stillWaiting;
    } cases[] = {
        {"the same features again", all, true},
        {"without offscreen restore, in Window view", {"window", "windowClose"}, true},
        {"no longer offering Window mode", {"windowClose", "restoreOffscreenWindow"}, false},
        {"nothing at all", {}, false},
    };
    for (const auto& c : cases) {
        Fixture f({42}, {window(42, 7, true)}, all);
        f.control = S::off;
        f.model.showTileWindowOnSender("w1");
        ASSERT_TRUE(f.model.windowShowPending()) << c.name;
        f.post({WorkspaceEvent::Features{c.features}});
        // Checked without moving the clock, so the new features alone must have ended the show.
        EXPECT_EQ(f.model.windowShowPending(), c.stillWaiting) << c.name;
        // The explicit optional gives both branches a common type; std::nullopt and a plain string
        // literal have none.
        EXPECT_EQ(f.model.windowShowNotice(),
                  c.stillWaiting ? std::nullopt : std::optional<std::string>("The window is no longer available to show."))
            << c.name;
        // Control asked for the show is given back with it.
        EXPECT_EQ(f.withdrawn, c.stillWaiting ? 0 : 1) << c.name;
        // Ended at once: its time limit later finds nothing to end or say.
        f.main.advance(60s);
        // Limited to the ended rows, because a show still waiting has its time limit ahead of it.
        if (!c.stillWaiting) EXPECT_EQ(f.model.windowShowNotice(), "The window is no longer available to show.") << c.name;
    }
}

// One request may be open per pane, and panes do not block each other. A pane is freed by an
// answer or after 8 s without one, and either way the notice names the pane and the outcome.
TEST(WorkspaceWindowActions, FrameRequestsGoOnePerPaneAndEachEndsInANotice) {
    Fixture f({42, 43}, {window(42, 7), window(43, 8)});
    f.model.requestWindowFrame(WindowFrameOp::fill, "w1");
    f.model.requestWindowFrame(WindowFrameOp::fill, "w2");
    f.model.requestWindowFrame(WindowFrameOp::fill, "w1");
    const auto asked = f.of("windowFrame");
    ASSERT_EQ(asked.size(), 2u) << "the second Fill of w1 waits for the first";
    EXPECT_EQ(asked[0], nlohmann::ordered_json::parse(R"({"type":"windowFrame","op":"fill","window":42,"gen":7,"req":1})"));
    // Numbers run across panes, not per pane: w1 took 1 and w2 takes 2.
    EXPECT_EQ(asked[1]["req"], 2);
    EXPECT_EQ(f.model.windowFramePending(), (std::set<std::string>{"w1", "w2"}));

    // An answer without a number is matched by window and operation.
    f.post({WorkspaceEvent::FrameResult{WindowFrameReply{WindowFrameOp::fill, 43, std::nullopt, WindowFrameResult::limited, false}}});
    // The reply names window 43, which w2 shows, so only w2 is released and w1 keeps waiting.
    EXPECT_EQ(f.model.windowFramePending(), std::set<std::string>{"w1"});
    ASSERT_TRUE(f.model.windowFrameNotice());
    EXPECT_EQ(f.model.windowFrameNotice()->tile, "w2");
    // The reply's result is passed on as it came; limited still counts as an answer and frees the
    // pane.
    EXPECT_EQ(f.model.windowFrameNotice()->result, WindowFrameResult::limited);

    // w1 is never answered: 8 s after it was asked, its pane is free and says so.
    f.main.advance(8s);
    EXPECT_TRUE(f.model.windowFramePending().empty());
    ASSERT_TRUE(f.model.windowFrameNotice());
    // There is one notice at a time, so that of w1 replaces that of w2.
    EXPECT_EQ(f.model.windowFrameNotice()->tile, "w1");
    // A notice without a result means that no confirmation came, which the text below puts into
    // words.
    EXPECT_EQ(f.model.windowFrameNotice()->result, std::nullopt);
    EXPECT_EQ(WorkspaceModel::windowActionResultText(WindowFrameOp::fill, std::nullopt),
              "The other computer didn’t confirm resizing the window.");
    // The late answer finds nothing.
    f.post({WorkspaceEvent::FrameResult{WindowFrameReply{WindowFrameOp::fill, 42, 1, WindowFrameResult::filled, false}}});
    // Request 1 is no longer open, so its "filled" must not overwrite the notice already shown.
    EXPECT_EQ(f.model.windowFrameNotice()->result, std::nullopt);
}

// Two requests that fail at once and one that does not apply. A failed request must leave no
// pending entry, or the pane would refuse the next one until the time limit.
TEST(WorkspaceWindowActions, FrameRequestsThatCannotGoOutSayWhy) {
    {
        Fixture f({42}, {window(42, 7)});
        f.control = S::notAllowed;
        f.model.requestWindowFrame(WindowFrameOp::restore, "w1");
        EXPECT_TRUE(f.of("windowFrame").empty());
        ASSERT_TRUE(f.model.windowFrameNotice());
        // Lack of control is reported as a result of its own, unlike the missing result of a
        // request that was not sent.
        EXPECT_EQ(f.model.windowFrameNotice()->result, WindowFrameResult::control);
        EXPECT_TRUE(f.model.windowFramePending().empty());
    }
    {
        Fixture f({42}, {window(42, 7)});
        // Replaces the recording send with one that reports failure, so the check has to use the
        // notice and not the list of sent messages.
        f.model.send = [](const nlohmann::ordered_json&) { return false; };
        f.model.requestWindowFrame(WindowFrameOp::fill, "w1");
        ASSERT_TRUE(f.model.windowFrameNotice());
        EXPECT_EQ(f.model.windowFrameNotice()->result, std::nullopt);
        EXPECT_TRUE(f.model.windowFramePending().empty()) << "an unsent request leaves the pane free";
    }
    {
        // Restoring applies only while the sender reports the pane's own window restorable.
        Fixture f({42}, {window(42, 7)});
        // Resizing and restoring are separate questions: the first is already possible here, the
        // second waits for a report from the sender.
        EXPECT_TRUE(f.model.canResizeWindow("w1"));
        EXPECT_FALSE(f.model.canRestoreWindow("w1"));
        WorkspaceStateMessage state;
        RemoteTileItem tile;
        tile.id = "w1";
        tile.windowID = 42;
        tile.restorable = true;
        state.tiles = {tile};
        f.post({WorkspaceEvent::State{state}});
        EXPECT_TRUE(f.model.canRestoreWindow("w1"));
        // The report still says restorable, but for window 41 while the pane shows 42. Such a
        // report about another window must not enable restoring.
        state.tiles[0].windowID = 41;
        f.post({WorkspaceEvent::State{state}});
        EXPECT_FALSE(f.model.canRestoreWindow("w1"));
    }
}

// At most one lock request is open at a time, and each has a number. The number decides which
// answer counts, and a request without an answer ends as failed after 8 s.
TEST(WorkspaceWindowActions, LockingAsksOnceAndTakesOnlyTheAnswerToTheLastRequest) {
    Fixture f({42}, {window(42, 7)});
    f.control = S::off;
    f.model.requestLockSender();
    // Refused before anything is sent, with the reason as the result. The first message below
    // still has number 1, so the refused try used none up.
    EXPECT_EQ(f.model.lockResult(), LockHostResult::control);
    EXPECT_TRUE(f.of("lockMac").empty());

    f.control = S::allowed;
    f.model.requestLockSender();
    // The second call comes while the first is unanswered and adds no message.
    f.model.requestLockSender();
    ASSERT_EQ(f.of("lockMac").size(), 1u);
    EXPECT_EQ(f.of("lockMac")[0], nlohmann::ordered_json::parse(R"({"type":"lockMac","req":1})"));
    EXPECT_TRUE(f.model.lockingSender());

    // No answer within 8 s: failed; the next request goes out.
    f.main.advance(8s);
    EXPECT_FALSE(f.model.lockingSender());
    EXPECT_EQ(f.model.lockResult(), LockHostResult::failed);
    f.model.requestLockSender();
    ASSERT_EQ(f.of("lockMac").size(), 2u);
    EXPECT_EQ(f.of("lockMac")[1]["req"], 2);
    // The first request's late answer does not end the second.
    f.post({WorkspaceEvent::LockResult{LockHostResult::locked, 1}});
    // Request 1 has timed out and request 2 is open, so an answer numbered 1 is ignored even
    // though it says locked.
    EXPECT_TRUE(f.model.lockingSender());
    // Request 1's 8 s check has run; request 2's own still counts from its sending.
    f.post({WorkspaceEvent::LockResult{LockHostResult::locked, 2}});
    EXPECT_FALSE(f.model.lockingSender());
    EXPECT_EQ(f.model.lockResult(), LockHostResult::locked);
    f.main.advance(8s);
    // The time limit of request 2 passes after its answer and must not turn locked into failed.
    EXPECT_EQ(f.model.lockResult(), LockHostResult::locked);
}

// The phase is written directly to start midway, with the fixture already holding control.
// updateLockFlow then sends the same numbered message as requestLockSender and sets the same
// lockingSender state.
TEST(WorkspaceWindowActions, TheLockFlowLocksThroughTheSameRequest) {
    Fixture f({42}, {window(42, 7)});
    // Control was asked for by the flow and has come.
    f.model.lockFlow().phase = LockSenderFlow::AwaitingControl{S::off, true};
    f.model.updateLockFlow();
    ASSERT_EQ(f.of("lockMac").size(), 1u);
    EXPECT_TRUE(f.model.lockingSender());
}

// The control state when the flow begins picks its path: lock at once, ask and then lock, or wait
// for a request already made. Confirming asks for control only on the middle path, so a pending
// request is not doubled.
TEST(WorkspaceWindowActions, ConfirmingALockWithoutControlAsksForItFirstAndCancellingAsksNothing) {
    using Kind = LockSenderFlow::PathKind;
    struct Case {
        const char* name;
        S control;
        Kind path;
        size_t controlAsks;
        // How many lockMac messages confirming sends by itself, before control changes.
        size_t locksAtOnce;
    } cases[] = {
        {"control held", S::allowed, Kind::lockNow, 0, 1},
        {"no control", S::off, Kind::requestThenLock, 1, 0},
        {"a request pending", S::requesting, Kind::waitForRequest, 0, 0},
    };
    for (const auto& c : cases) {
        Fixture f({42}, {window(42, 7)});
        int asks = 0;
        f.model.requestControl = [&] { ++asks; };
        f.control = c.control;
        f.model.beginLockFlow();
        // Nothing may happen before the person confirms. The ASSERT also guards std::get below,
        // which throws when the variant holds another phase.
        ASSERT_TRUE(std::holds_alternative<LockSenderFlow::Confirming>(f.model.lockFlow().phase)) << c.name;
        EXPECT_EQ(std::get<LockSenderFlow::Confirming>(f.model.lockFlow().phase).path.kind, c.path) << c.name;
        f.model.confirmLockFlow();
        EXPECT_EQ(size_t(asks), c.controlAsks) << c.name;
        EXPECT_EQ(f.of("lockMac").size(), c.locksAtOnce) << c.name;
        // The row that held control has sent its lock and has nothing left to wait for.
        if (c.locksAtOnce) continue;
        // The owner allows control: the lock goes out once.
        f.control = S::allowed;
        // The flow does not see the changed control by itself in this test; this call makes it
        // look again and send the lock.
        f.model.updateLockFlow();
        EXPECT_EQ(f.of("lockMac").size(), 1u) << c.name;
    }
    // The flow is begun without control and then ended unconfirmed; it returns to Idle with
    // neither a control request nor a lock sent.
    Fixture f({42}, {window(42, 7)});
    f.control = S::off;
    int asks = 0;
    f.model.requestControl = [&] { ++asks; };
    f.model.beginLockFlow();
    f.model.endLockFlow();
    EXPECT_TRUE(std::holds_alternative<LockSenderFlow::Idle>(f.model.lockFlow().phase));
    EXPECT_EQ(asks, 0);
    EXPECT_TRUE(f.of("lockMac").empty());
}

// Steps the clock second by second to catch when each message goes out, not just how many there
// are.
TEST(WorkspaceWindowActions, TheOpenDisplayOverviewRenewsThePointerWatchEveryMinute) {
    Fixture f({42}, {window(42, 7)});
    f.model.setDisplayOverviewOpen(true);
    std::vector<int> renewedAt;
    for (int second = 0; second <= 180; ++second) {
        const size_t before = f.of("overviewCursorWatch").size();
        if (second > 0) f.main.advance(1s);
        // At second 0 the message has already gone out on opening, before the count was taken, so
        // it is recognised by before being 1. Later ones show as growth during their own second.
        if (f.of("overviewCursorWatch").size() > before || (second == 0 && before == 1)) renewedAt.push_back(second);
    }
    EXPECT_EQ(renewedAt, (std::vector<int>{0, 60, 120, 180}));
    for (const auto& watch : f.of("overviewCursorWatch")) EXPECT_EQ(watch["on"], true);
    f.model.setDisplayOverviewOpen(false);
    // Closing tells the sender to stop at once instead of letting the watch run out.
    EXPECT_EQ(f.of("overviewCursorWatch").back()["on"], false);
    const size_t closed = f.of("overviewCursorWatch").size();
    f.main.advance(120s);
    // Two more minutes would have held two renewals, so an unchanged count shows that the
    // repeating has stopped.
    EXPECT_EQ(f.of("overviewCursorWatch").size(), closed);
}

// The steps share one model and build on each other, so their order matters: each pointer is
// compared with the one kept from the step before. Display and position both count, and having no
// display is a value like any other.
TEST(WorkspaceWindowActions, TheOverviewsPointerIsToldOnlyWhenItMoves) {
    Fixture f({42}, {window(42, 7)});
    int told = 0;
    const auto observer = f.model.observe([&] { ++told; });
    const OverviewCursor at{0.25, 0.5, 3};
    struct Step {
        const char* name;
        // No value leaves the overview as the step before had it.
        std::optional<bool> overviewOpen;  // set before the pointer comes
        OverviewCursor cursor;
        std::optional<OverviewCursor> shown;
        // The first row's pointer is dropped while the overview is closed, so the same point in
        // the second row still counts as new.
        bool toldNow;
    } steps[] = {
        {"the overview closed", std::nullopt, at, std::nullopt, false},
        {"the first while open", true, at, at, true},
        {"the same point on the same display", std::nullopt, at, at, false},
        {"the same point on another display", std::nullopt, {0.25, 0.5, 4}, OverviewCursor{0.25, 0.5, 4}, true},
        {"the same point on no display", std::nullopt, {0.25, 0.5, std::nullopt}, OverviewCursor{0.25, 0.5, std::nullopt}, true},
        {"again on no display", std::nullopt, {0.25, 0.5, std::nullopt}, OverviewCursor{0.25, 0.5, std::nullopt}, false},
        {"another point", std::nullopt, {0.75, 0.5, std::nullopt}, OverviewCursor{0.75, 0.5, std::nullopt}, true},
    };
    for (const auto& step : steps) {
        if (step.overviewOpen) f.model.setDisplayOverviewOpen(*step.overviewOpen);
        // Taken after the overview is opened, so that notices from opening it are not counted as
        // notices about the pointer.
        const int before = told;
        f.post({WorkspaceEvent::CursorMoved{step.cursor}});
        EXPECT_EQ(f.model.overviewCursor(), step.shown) << step.name;
        EXPECT_EQ(told > before, step.toldNow) << step.name;
    }
    // The observer refers to told, which is destroyed before the model, so it is removed first.
    f.model.unobserve(observer);
}

// Filling this computer with one pane is a temporary view laid over the user's layout. Entering it
// sends a focus message at once and a workspace request on the next turn; leaving it sends another
// request.
TEST(WorkspaceWindowActions, OnePaneFillsThisComputerUntilItIsLeft) {
    Fixture f({42, 43}, {window(42, 7), window(43, 8)});
    f.model.enterLocalFullscreen("w9");
    EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
    // Gives a request scheduled by mistake time to go out before the check.
    f.main.advance(1s);
    EXPECT_TRUE(f.sent.empty()) << "a pane not in the layout changes nothing";

    f.model.enterLocalFullscreen("w2");
    EXPECT_EQ(f.model.localFullscreen(), "w2");
    ASSERT_EQ(f.of("workspaceFocus").size(), 1u);
    // "raise" is false, so the pane gets the focus without asking the sender to raise its window.
    EXPECT_EQ(f.of("workspaceFocus")[0], nlohmann::ordered_json::parse(R"({"type":"workspaceFocus","tile":"w2","raise":false})"));
    // layout() is what is shown now and arranged() is the user's arrangement. Only the first is
    // maximized, which is why leaving can simply bring the two back together.
    EXPECT_EQ(f.model.layout().maximized, "w2");
    EXPECT_EQ(f.model.arranged().maximized, std::nullopt) << "the user's own layout is unchanged";
    f.main.advance(0s);
    ASSERT_EQ(f.of("workspaceRequest").size(), 1u) << "the sender hears of it on the next turn";

    f.model.exitLocalFullscreen();
    EXPECT_EQ(f.model.localFullscreen(), std::nullopt);
    EXPECT_EQ(f.model.layout(), f.model.arranged());
    f.main.advance(0s);
    // Leaving changes what is shown too, so the sender gets a second request.
    EXPECT_EQ(f.of("workspaceRequest").size(), 2u);
}

}  // namespace
}  // namespace velkora
