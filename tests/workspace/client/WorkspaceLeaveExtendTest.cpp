// Leaving Extend for Window view only once the user agreed, and the status banners' buttons: cancelling a
// waiting show request and putting an outcome away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {
namespace {

using testing::ManualScheduler;

// Drives a WorkspaceModel through leaving Extend for Window view and through the banner buttons,
// with callbacks that count what the model asks for. Each test builds a fresh one, already
// connected to sender-1 with the window feature and extending. An action is then parked as a
// leaveExtendRequest until it is confirmed, declined or withdrawn by a sender event.
struct ExtendingModel {
    ManualScheduler main;
    // The model is built on `main`, so `main` has to be declared first: members are constructed in
    // this order and destroyed in reverse, which keeps the scheduler alive longer than the model.
    WorkspaceModel model{main};
    bool extending = true;
    int windowModeAsked = 0;
    int withdrawn = 0;
    ExtendingModel() {
        model.send = [](const nlohmann::ordered_json&) { return true; };
        // The callback reads the member at each call, so a test can change `extending` after
        // construction. It captures `this`, so the fixture must stay at the address where it was
        // built.
        model.extending = [this] { return extending; };
        model.inputAllowed = [] { return true; };
        model.requestWindowMode = [this] {
            // Returning true accepts the request, but no Mode event follows by itself. The model
            // therefore stays outside Window view after a confirmation, and a later pick is parked
            // again.
            ++windowModeAsked;
            return true;
        };
        model.withdrawControlForWindowShow = [this] { ++withdrawn; };
        model.handleWorkspaceEvent({WorkspaceEvent::Features{{"window"}}});
        model.handleWorkspaceEvent({WorkspaceEvent::Connected{"sender-1"}});
    }
};

TEST(WorkspaceLeaveExtend, OnlyAnExtendingSessionOutsideWindowViewParksTheAction) {
    struct Case {
        const char* name;
        bool extending;
        bool windowMode;
        bool parked;
    };
    for (const Case& c : {Case{"extending", true, false, true}, Case{"mirroring", false, false, false},
                          Case{"already in Window view", true, true, false}}) {
        SCOPED_TRACE(c.name);
        ExtendingModel f;
        f.extending = c.extending;
        if (c.windowMode) f.model.handleWorkspaceEvent({WorkspaceEvent::Mode{true}});
        int ran = 0;
        // True means the action is parked and the caller must stop; false means the caller goes on
        // by itself. Parking needs both conditions, extending and not yet in Window view.
        EXPECT_EQ(f.model.askToLeaveExtend([&] { ++ran; }), c.parked);
        EXPECT_EQ(f.model.leaveExtendRequest().has_value(), c.parked);
        EXPECT_EQ(ran, 0) << "asking never runs the action itself";
    }
}

TEST(WorkspaceLeaveExtend, AWindowDroppedWhileExtendingWaitsForTheUserToLeaveExtend) {
    ExtendingModel f;
    WorkspaceCatalogMessage catalog;
    CatalogWindowItem window;
    window.id = 5;
    window.generation = 1;
    window.bundleID = "app.one";
    catalog.windows = {window};
    f.model.handleWorkspaceEvent({WorkspaceEvent::Catalog{catalog}});
    const WorkspaceWindowDrop target{WorkspaceWindowDrop::Split{0, WorkspaceEdge::right, {0.5, 0, 0.5, 1}}};
    // The false return does not mean the drop is lost: the placement is parked with its target,
    // and the confirmation below puts window 5 into the saved layout.
    EXPECT_FALSE(f.model.placeWindowAtTarget(window, target));
    ASSERT_TRUE(f.model.leaveExtendRequest());
    EXPECT_EQ(f.windowModeAsked, 0);
    EXPECT_FALSE(f.model.saved().tileShowing("sender-1", 5));
    f.model.confirmLeaveExtend();
    EXPECT_EQ(f.windowModeAsked, 1);
    EXPECT_TRUE(f.model.saved().tileShowing("sender-1", 5));
}

TEST(WorkspaceLeaveExtend, ConfirmingRunsTheNewestActionOnceWithoutParkingItAgain) {
    ExtendingModel f;
    std::vector<std::string> ran;
    ASSERT_TRUE(f.model.askToLeaveExtend([&] { ran.push_back("older"); }));
    // The ID is copied out because the next ask replaces this request.
    const std::string olderID = f.model.leaveExtendRequest()->id;
    // The action asks again on its way, as the callers do, and goes on when it is not parked.
    std::function<void()> act = [&] {
        // During the confirmed run this ask returns false and the action goes on to its work. If
        // it returned true, the action would park itself again and never finish.
        if (f.model.askToLeaveExtend(act)) return;
        ran.push_back("newer");
    };
    ASSERT_TRUE(f.model.askToLeaveExtend(act));
    EXPECT_NE(f.model.leaveExtendRequest()->id, olderID) << "each request is a new one";

    f.model.confirmLeaveExtend();
    EXPECT_EQ(ran, std::vector<std::string>{"newer"});
    EXPECT_FALSE(f.model.leaveExtendRequest());
    // The confirmation lasts only as long as the action runs. If it stayed set, the "declined"
    // action further down would not be parked.
    EXPECT_FALSE(f.model.leavingExtendConfirmed());
    f.model.confirmLeaveExtend();
    EXPECT_EQ(ran.size(), 1u) << "nothing pending, nothing run";

    // Declined: dropped, and never run.
    ASSERT_TRUE(f.model.askToLeaveExtend([&] { ran.push_back("declined"); }));
    f.model.declineLeaveExtend();
    f.model.confirmLeaveExtend();
    EXPECT_EQ(ran.size(), 1u);
}

TEST(WorkspaceLeaveExtend, APickWhileExtendingWaitsForTheAnswerAndTheSendersModeWithdrawsIt) {
    ExtendingModel f;
    CatalogWindowItem item;
    item.id = 17;
    item.bundleID = "org.example.editor";
    // The open overview serves as a probe: a pick closes it, so it stays open for as long as the
    // pick is only parked.
    f.model.setOverviewOpen(true);
    f.model.pickWindow(item, true);
    ASSERT_TRUE(f.model.leaveExtendRequest());
    EXPECT_EQ(f.windowModeAsked, 0) << "Window view is not asked for before the user agrees";
    EXPECT_TRUE(f.model.overviewOpen()) << "the pick has not happened yet";
    f.model.confirmLeaveExtend();
    EXPECT_EQ(f.windowModeAsked, 1);
    EXPECT_FALSE(f.model.overviewOpen());

    // The sender's mode report and the end of the session withdraw a pending question.
    for (const WorkspaceEvent& event : {WorkspaceEvent{WorkspaceEvent::Mode{false}}, WorkspaceEvent{WorkspaceEvent::Disconnected{}}}) {
        f.model.pickWindow(item, true);
        ASSERT_TRUE(f.model.leaveExtendRequest());
        f.model.handleWorkspaceEvent(event);
        EXPECT_FALSE(f.model.leaveExtendRequest());
        f.model.handleWorkspaceEvent({WorkspaceEvent::Connected{"sender-1"}});
    }
}

TEST(WorkspaceStatusButtons, CancellingAShowWithdrawsItsControlRequestAndLeavesANotice) {
    ExtendingModel f;
    // The time passed in is 30 s ahead of the scheduler's clock, which this test does not advance,
    // so the cancel meets a show that is still waiting.
    f.model.beginWindowShow({"sender-1", 42, std::string("w1"), f.main.uptimeSeconds() + 30, false});
    f.model.cancelWindowShow();
    EXPECT_FALSE(f.model.windowShowPending());
    EXPECT_EQ(f.model.windowShowNotice(), "Showing the window was cancelled.");
    EXPECT_EQ(f.withdrawn, 1);
    f.model.dismissWindowShowNotice();
    EXPECT_EQ(f.model.windowShowNotice(), std::nullopt);
    // With no show waiting, a second cancel must not bring back the notice that was just
    // dismissed.
    f.model.cancelWindowShow();
    EXPECT_EQ(f.model.windowShowNotice(), std::nullopt) << "nothing waiting, nothing to cancel";
}

TEST(WorkspaceStatusButtons, ADismissedFrameResultNoLongerClearsALaterOneEarly) {
    ExtendingModel f;
    // Plays the sender's reply for window 7; the two requests of this test are answered as numbers
    // 1 and 2, in the order they were made.
    auto answer = [&](int64_t req) {
        f.model.handleWorkspaceEvent(
            {WorkspaceEvent::FrameResult{WindowFrameReply{WindowFrameOp::restore, 7, req, WindowFrameResult::restored, false}}});
    };
    f.model.requestWindowFrame("w1", 7, WindowFrameOp::restore);
    answer(1);
    ASSERT_TRUE(f.model.windowFrameNotice());
    f.main.advance(std::chrono::seconds(5));
    f.model.dismissWindowFrameNotice();
    EXPECT_FALSE(f.model.windowFrameNotice());

    // A later result of the same pane, equal to the dismissed one, stays its own 8 s.
    f.model.requestWindowFrame("w1", 7, WindowFrameOp::restore);
    answer(2);
    // The clock now stands at 9 s. The first result would have been cleared at 8 s, while the
    // second arrived at 5 s and is due at 13 s, so a leftover clearing would show here.
    f.main.advance(std::chrono::seconds(4));
    EXPECT_TRUE(f.model.windowFrameNotice()) << "the dismissed result's clearing was cancelled";
    // At 14 s the second result is past its own 13 s, so its notice has to be gone.
    f.main.advance(std::chrono::seconds(5));
    EXPECT_FALSE(f.model.windowFrameNotice());
}

}  // namespace
}  // namespace velkora
