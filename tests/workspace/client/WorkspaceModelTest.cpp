/*
 * Feeds a WorkspaceModel with events and direct calls and checks what comes back: its flags, its
 * notices and the messages it sends. Most tests go through one fixture, whose callbacks record the
 * type of each message and count withdrawals and announcements, so a test clears the recorded
 * types before a step it wants to judge alone. Time passes only when a test advances the manual
 * scheduler, which makes deadlines and repeat intervals exact. The pacing of app catalog requests
 * is also checked on its own, with the times passed in as numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ManualScheduler.h"
#include "workspace/client/WorkspaceModel.h"

namespace velkora {
namespace {

using testing::ManualScheduler;

// A model whose sends are recorded, whose input is allowed and whose clock is the scheduler's.
struct ModelFixture {
    // Declared before the model, which is built on it and so must be destroyed first.
    ManualScheduler main;
    WorkspaceModel model{main};
    std::vector<std::string> sent;  // the "type" of each message
    int withdrawn = 0;
    int announced = 0;

    ModelFixture() {
        model.send = [this](const nlohmann::ordered_json& message) {
            sent.push_back(message.value("type", ""));
            return true;
        };
        model.inputAllowed = [] { return true; };
        model.withdrawControlForWindowShow = [this] { ++withdrawn; };
        model.observe([this] { ++announced; });
    }
    void post(WorkspaceEvent::Features features) { model.handleWorkspaceEvent({std::move(features)}); }
    void post(WorkspaceEvent event) { model.handleWorkspaceEvent(event); }
    void beginShow(double secondsLeft) {
        // The deadline is a point on the scheduler's clock, not a length of time: 10 means ten
        // seconds from now.
        model.beginWindowShow({"sender-1", 42, std::string("w1"), main.uptimeSeconds() + secondsLeft, false, {}});
    }
};

TEST(WorkspaceModel, FeaturesSetEveryFlagAndAnEndClearsAllButDisplayActions) {
    ModelFixture f;
    f.post(WorkspaceEvent::Features{{"window", "windowClose", "displayArrange", "windowFrame", "overviewPane",
                                     "restoreOffscreenWindow", "lockMac", "trackpadPeekText", "workspaceTrackpad",
                                     "workspaceExtendedDisplay", "windowFloat", "floatLift"}});
    EXPECT_TRUE(f.model.available());
    EXPECT_TRUE(f.model.canCloseWindows());
    EXPECT_TRUE(f.model.canUseDisplayActions());
    EXPECT_TRUE(f.model.canArrangeDisplays());
    EXPECT_TRUE(f.model.canResizeWindows());
    EXPECT_TRUE(f.model.canShowOverviewPane());
    EXPECT_TRUE(f.model.supportsOffscreenRestore());
    EXPECT_TRUE(f.model.canLockSender());
    EXPECT_TRUE(f.model.trackpadPeekSupported());
    EXPECT_TRUE(f.model.workspaceTrackpadSupported());
    EXPECT_TRUE(f.model.extendedDisplaySupported());
    EXPECT_GT(f.announced, 0);

    // Features without "window": nothing is offered as a workspace, the other flags follow their names.
    f.post(WorkspaceEvent::Features{{"windowClose"}});
    // A new list replaces the earlier one instead of adding to it, so flags it does not support go
    // off although nothing disconnected.
    EXPECT_FALSE(f.model.available());
    EXPECT_TRUE(f.model.canCloseWindows());
    EXPECT_FALSE(f.model.canUseDisplayActions());

    f.post(WorkspaceEvent::Features{{"window", "displayArrange", "lockMac"}});
    f.post(WorkspaceEvent{WorkspaceEvent::Connected{"sender-1"}});
    // Mode, arranging and the lock are switched on first; otherwise the checks after the
    // disconnect would hold without anything being cleared.
    f.post(WorkspaceEvent{WorkspaceEvent::Mode{true}});
    f.model.setArranging(true);
    f.post(WorkspaceEvent{WorkspaceEvent::SenderLock{true}});
    f.post(WorkspaceEvent{WorkspaceEvent::Disconnected{}});
    EXPECT_FALSE(f.model.available());
    EXPECT_FALSE(f.model.windowMode());
    EXPECT_FALSE(f.model.arranging());
    EXPECT_FALSE(f.model.senderLocked());
    EXPECT_FALSE(f.model.canLockSender());
    EXPECT_FALSE(f.model.canArrangeDisplays());
    EXPECT_TRUE(f.model.canUseDisplayActions()) << "kept until the next features";
    EXPECT_EQ(f.model.host(), "sender-1") << "a reconnection to the same sender is the same workspace";
}

TEST(WorkspaceModel, WindowModeAsksForTheCatalogAndAChangeEndsAPendingShow) {
    ModelFixture f;
    f.beginShow(10);
    f.post(WorkspaceEvent{WorkspaceEvent::Mode{false}});  // the same mode: the request stays
    EXPECT_TRUE(f.model.windowShowPending());
    EXPECT_TRUE(f.sent.empty());

    // This is a real change of mode, so it asks for the catalog and also ends the show, calling
    // the withdraw callback once.
    f.post(WorkspaceEvent{WorkspaceEvent::Mode{true}});
    EXPECT_TRUE(f.model.windowMode());
    EXPECT_TRUE(f.model.awaitingCatalogToSend());
    EXPECT_EQ(f.sent, std::vector<std::string>{"windowCatalogRequest"});
    EXPECT_FALSE(f.model.windowShowPending());
    EXPECT_EQ(f.model.windowShowNotice(), "The display mode changed.");
    EXPECT_EQ(f.withdrawn, 1);

    f.post(WorkspaceEvent{WorkspaceEvent::Mode{true}});  // a repeat still asks again
    EXPECT_EQ(f.sent.size(), 2u);
}

TEST(WorkspaceModel, ALockedSenderClosesThePickerAndUnlockingInWindowModeAsksForTheCatalog) {
    ModelFixture f;
    f.post(WorkspaceEvent{WorkspaceEvent::Mode{true}});
    // The picker, its target pane and a pending show are set up so that the lock has something to
    // end. The catalog request sent on entering Window view is then cleared from the record.
    f.model.setReplacingTile("w3");
    f.model.setOverviewOpen(true);
    f.beginShow(10);
    f.sent.clear();

    f.post(WorkspaceEvent{WorkspaceEvent::SenderLock{true}});
    EXPECT_TRUE(f.model.senderLocked());
    EXPECT_FALSE(f.model.overviewOpen());
    EXPECT_EQ(f.model.replacingTile(), std::nullopt);
    EXPECT_EQ(f.model.windowShowNotice(), "The other computer locked.");
    // The lock ends the show without the withdraw callback, where a change of mode calls it once.
    EXPECT_EQ(f.withdrawn, 0);
    EXPECT_TRUE(f.sent.empty());

    f.post(WorkspaceEvent{WorkspaceEvent::SenderLock{false}});
    EXPECT_FALSE(f.model.senderLocked());
    EXPECT_EQ(f.sent, std::vector<std::string>{"windowCatalogRequest"});
}

// Counted from the first notice, the second comes at 3 s. The check at 6.9 s is already past the
// first one's four seconds, and the notice goes at 7 s, four seconds after the second.
TEST(WorkspaceModel, ThePrivacyNoticeClearsFourSecondsAfterTheLastOne) {
    ModelFixture f;
    f.post(WorkspaceEvent{WorkspaceEvent::PrivacyShield{true}});
    f.main.advance(std::chrono::milliseconds(3000));
    f.post(WorkspaceEvent{WorkspaceEvent::PrivacyShield{false}});
    EXPECT_EQ(f.model.privacyShieldNotice(), false);
    f.main.advance(std::chrono::milliseconds(3900));
    EXPECT_EQ(f.model.privacyShieldNotice(), false) << "the second notice restarted the time";
    f.main.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(f.model.privacyShieldNotice(), std::nullopt);
}

// Despite its name, failWindowShow also takes states that are not failures and can complete the
// show. Requesting keeps it pending until the deadline, while allowed, declined and off each
// settle it. Of these outcomes only the expired one calls the withdraw callback.
TEST(WorkspaceModel, AnInputControlChangeSettlesAPendingShow) {
    struct Case {
        const char* name;
        std::vector<SessionInputWireState> states;
        double secondsLeft;
        bool offscreenRestore;
        bool stillPending;
        std::optional<std::string> notice;
        int shownOnSender;
        int withdrawn;
    };
    using S = SessionInputWireState;
    // The window action goes out only if requesting came before allowed and the sender can restore
    // offscreen windows; if either is missing, a notice tells the user to choose Show there. With
    // 0 seconds left the deadline equals the current time, which already counts as expired.
    const std::vector<Case> cases{
        {"asking waits", {S::requesting}, 10, true, true, std::nullopt, 0, 0},
        {"allowed after the prompt shows it", {S::requesting, S::allowed}, 10, true, false, std::nullopt, 1, 0},
        {"allowed without a prompt seen", {S::allowed}, 10, true, false,
         "Choose Show on the other computer to restore the window.", 0, 0},
        {"allowed, but the sender cannot restore", {S::requesting, S::allowed}, 10, false, false,
         "Choose Show on the other computer to restore the window.", 0, 0},
        {"declined", {S::notAllowed}, 10, true, false, "The window stayed minimized. Control was not approved.", 0, 0},
        {"off", {S::off}, 10, true, false, "The window stayed minimized. Control was not approved.", 0, 0},
        {"past its deadline", {S::requesting}, 0, true, false, "The request to show the window expired.", 0, 1},
    };
    for (const auto& c : cases) {
        ModelFixture f;
        // The sender lists window 42 as minimized; the show is for no pane.
        f.post(WorkspaceEvent{WorkspaceEvent::Connected{"sender-1"}});
        if (c.offscreenRestore) f.post(WorkspaceEvent::Features{{"window", "restoreOffscreenWindow"}});
        else f.post(WorkspaceEvent::Features{{"window"}});
        CatalogWindowItem minimized;
        minimized.id = 42;
        minimized.generation = 5;
        minimized.bundleID = "org.example.notes";
        minimized.minimized = true;
        WorkspaceCatalogMessage catalog;
        catalog.windows = {minimized};
        f.post(WorkspaceEvent{WorkspaceEvent::Catalog{catalog}});
        f.model.beginWindowShow({"sender-1", 42, std::nullopt, f.main.uptimeSeconds() + c.secondsLeft, false, minimized});
        f.sent.clear();
        for (auto state : c.states) f.model.failWindowShow(state);
        const int shown = int(std::count(f.sent.begin(), f.sent.end(), "windowAction"));
        EXPECT_EQ(f.model.windowShowPending(), c.stillPending) << c.name;
        EXPECT_EQ(f.model.pendingWindowShow().has_value(), c.stillPending) << c.name;
        EXPECT_EQ(f.model.windowShowNotice(), c.notice) << c.name;
        EXPECT_EQ(shown, c.shownOnSender) << c.name;
        EXPECT_EQ(f.withdrawn, c.withdrawn) << c.name;
    }
    ModelFixture none;
    none.model.failWindowShow(SessionInputWireState::off);
    EXPECT_EQ(none.model.windowShowNotice(), std::nullopt) << "nothing pending, nothing said";
}

// Two paces run together. The window catalog is asked for at 0, 3 and 6 s. The app catalog, never
// answered here, is asked for at 0 s, held back at 3 s because an unanswered request blocks
// another for 5 s, and asked for again at 6 s.
TEST(WorkspaceModel, TheOpenPickerAsksForTheCatalogsEveryThreeSecondsUntilItCloses) {
    ModelFixture f;
    f.model.setReplacingTile("w2");
    f.model.openWindowOverview();
    EXPECT_TRUE(f.model.overviewOpen());
    EXPECT_EQ(f.model.replacingTile(), std::nullopt);
    EXPECT_EQ(f.sent, (std::vector<std::string>{"windowCatalogRequest", "appCatalogRequest"}));

    f.sent.clear();
    f.main.advance(std::chrono::milliseconds(2999));
    EXPECT_TRUE(f.sent.empty());
    f.main.advance(std::chrono::milliseconds(1));
    // The unanswered app catalog request is only 3 s old: not asked again yet.
    EXPECT_EQ(f.sent, std::vector<std::string>{"windowCatalogRequest"});
    f.main.advance(std::chrono::seconds(3));
    EXPECT_EQ(f.sent, (std::vector<std::string>{"windowCatalogRequest", "windowCatalogRequest", "appCatalogRequest"}));

    f.model.setOverviewOpen(false);
    f.sent.clear();
    // Ten seconds would cover three more repeats, so an empty record shows that closing stopped
    // them.
    f.main.advance(std::chrono::seconds(10));
    EXPECT_TRUE(f.sent.empty());
}

// The planner's three values are the time of the unanswered request, the time of the last answer
// and the number of re-sends. A forced ask waits 5 s after an unanswered request or 10 s after an
// answer. A repeat ask needs an unanswered request at least 5 s old and fewer than three re-sends:
// asked at 100, it is refused at 104.9 and sent at 105.
TEST(AppInventoryRequestPlanner, PacesAsksForTheAppCatalog) {
    struct Case {
        const char* name;
        AppInventoryRequestPlanner planner;
        bool forced;
        double now;
        bool sends;
    };
    const std::vector<Case> cases{
        {"forced, never asked", {}, true, 100, true},
        {"forced, pending 4.9 s", {100.0, std::nullopt, 2}, true, 104.9, false},
        {"forced, pending 5 s", {100.0, std::nullopt, 2}, true, 105, true},
        {"forced, answered 9.9 s ago", {std::nullopt, 100.0, 0}, true, 109.9, false},
        {"forced, answered 10 s ago", {std::nullopt, 100.0, 0}, true, 110, true},
        {"again, nothing pending", {std::nullopt, 100.0, 0}, false, 200, false},
        {"again, pending 4.9 s", {100.0, std::nullopt, 0}, false, 104.9, false},
        {"again, pending 5 s", {100.0, std::nullopt, 2}, false, 105, true},
        {"again, after three re-sends", {100.0, std::nullopt, 3}, false, 500, false},
    };
    // Taken by copy because an ask that goes through changes the planner, while the table is
    // const.
    for (auto c : cases) {
        const int retriesBefore = c.planner.retries;
        const bool sends = c.forced ? c.planner.askForced(c.now) : c.planner.askAgain(c.now);
        EXPECT_EQ(sends, c.sends) << c.name;
        if (!sends) continue;
        EXPECT_EQ(c.planner.askedAt, c.now) << c.name;
        // A forced ask starts the count over, so 2 becomes 0. A repeat ask adds one, so 2 becomes
        // 3, the count at which the last case is refused.
        EXPECT_EQ(c.planner.retries, c.forced ? 0 : retriesBefore + 1) << c.name;
    }
}

TEST(WorkspaceModel, AnotherSenderStartsAfreshAndTheSameSenderKeepsItsState) {
    ModelFixture f;
    f.post(WorkspaceEvent{WorkspaceEvent::Connected{"sender-1"}});
    f.model.openWindowOverview();  // asks for the app catalog: one request pending
    f.model.setOverviewOpen(false);
    EXPECT_TRUE(f.model.inventory().askedAt);

    f.post(WorkspaceEvent{WorkspaceEvent::Connected{"sender-1"}});
    EXPECT_TRUE(f.model.inventory().askedAt) << "same sender";
    f.beginShow(10);
    f.post(WorkspaceEvent{WorkspaceEvent::Connected{"sender-2"}});
    EXPECT_EQ(f.model.host(), "sender-2");
    // The planner is back to its default, so the first ask to the new sender is not held back by a
    // request that sender-1 never answered.
    EXPECT_EQ(f.model.inventory(), AppInventoryRequestPlanner{});
    EXPECT_EQ(f.model.windowShowNotice(), "The session with the other computer changed.");
    EXPECT_EQ(f.withdrawn, 0);
}

}  // namespace
}  // namespace velkora
