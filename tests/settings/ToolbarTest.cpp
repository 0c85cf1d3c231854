/*
 * Checks what the settings toolbar shows: the list of item identifiers it holds, and the status
 * dot, text and quick actions worked out from a controller's sessions. The item test passes lists
 * in and compares the lists that come back. The status tests add recorded sessions to a shared
 * controller, build a ToolbarStatus from it, press its actions and then look at the outcome. That
 * outcome lands in two logs: calls holds what a session's sender was asked to do, and reconnected
 * holds the peers the controller was asked to connect again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "settings/window/SettingsToolbarItems.h"
#include "settings/window/ToolbarStatus.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/RecordedSenderController.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using Items = std::vector<std::string>;

// The pill and the fixed space before it come and go as a pair, so taking and then releasing the
// block gives back the list the toolbar started with.
TEST(SettingsToolbarItems, ThePillFollowsTheKeepAvailableBlock) {
    const Items base{"TrackingSeparator", "DetailLeading", "FixedSpace", "DetailTitle", "FlexibleSpace", "DetailStatus"};
    Items held = base;
    // Six base items become eight, with the space ahead of the pill; the order counts because
    // vectors compare element by element.
    held.insert(held.end(), {"FixedSpace", "DetailKeepAvailable"});
    EXPECT_EQ(toolbar::defaultItems(false), base);
    EXPECT_EQ(toolbar::defaultItems(true), held);
    // The allowed list names FixedSpace once, although the held layout uses it twice: it says
    // which identifiers may appear, not how often.
    EXPECT_EQ(toolbar::allowedItems(), (Items{"TrackingSeparator", "DetailLeading", "FixedSpace", "DetailTitle",
                                              "FlexibleSpace", "DetailStatus", "DetailKeepAvailable"}));
    struct PillCase {
        const char* name;
        Items before;
        bool active;
        Items after;
    };
    // Both directions must be idempotent: taking with a pill present adds no second one, and
    // releasing without one removes nothing. On release the item before the pill goes only if it
    // is a space, so {DetailStatus, DetailKeepAvailable} leaves {DetailStatus}, and a pill at
    // index 0 has no item before it to look at.
    const PillCase cases[] = {
        {"taken: appended with its space", base, true, held},
        {"held again: no second pill", held, true, held},
        {"released: the pill and its space go", held, false, base},
        {"released with nothing shown: unchanged", base, false, base},
        {"an item before the pill that is not a space stays", {"DetailStatus", "DetailKeepAvailable"}, false, {"DetailStatus"}},
        {"the pill first", {"DetailKeepAvailable", "DetailStatus"}, false, {"DetailStatus"}},
    };
    for (const auto& c : cases) EXPECT_EQ(toolbar::itemsForKeepAvailable(c.before, c.active), c.after) << c.name;
}

class ToolbarStatusTest : public ::testing::Test, protected RecordedSenderController {
protected:
    // Puts a session with the given state into the controller. The defaults describe a healthy,
    // admitted session, so a test names only what differs. The session writes to the fixture's
    // calls log, and its peer is known as "peer-" plus the id, as in "peer-one".
    std::shared_ptr<DeviceSession> add(const std::string& id, CaptureLifecyclePhase phase, bool failed = false,
                                       bool admitted = true) {
        auto s = recordedSession(id, phase, calls, failed);
        s->invitationAdmitted = admitted;
        controller.addSession(s);
        return s;
    }
    static std::vector<std::string> names(const ToolbarStatus& status) {
        std::vector<std::string> out;
        for (const auto& action : status.quickActions) out.push_back(action.accessibleName);
        return out;
    }
    // The pointer returned points into status.quickActions, so the status has to outlive it;
    // callers therefore keep the status in a local. Null means no action has that name, which lets
    // a test assert on presence before it presses.
    const ToolbarQuickAction* action(const ToolbarStatus& status, const std::string& name) {
        for (const auto& a : status.quickActions)
            if (a.accessibleName == name) return &a;
        return nullptr;
    }

};

// Failure and missing admission outrank the capture phase: three rows share P::running, yet give
// green, red and orange. Pausing and resuming offer only Disconnect, since a change is already
// under way, while their dots already match the phase they lead to.
TEST_F(ToolbarStatusTest, OneSessionGetsTheQuickActionsOfItsPhase) {
    using P = CaptureLifecyclePhase;
    struct PhaseCase {
        const char* name;
        P capture;
        bool failed;
        bool admitted;
        StatusDotColor dot;
        std::vector<std::string> actions;
    };
    const PhaseCase cases[] = {
        {"streaming", P::running, false, true, StatusDotColor::green, {"Pause", "Disconnect"}},
        {"paused", P::paused, false, true, StatusDotColor::secondary, {"Resume", "Disconnect"}},
        {"pausing", P::pausing, false, true, StatusDotColor::secondary, {"Disconnect"}},
        {"resuming", P::resuming, false, true, StatusDotColor::green, {"Disconnect"}},
        {"recovering", P::recovering, false, true, StatusDotColor::yellow, {"Reconnect", "Disconnect"}},
        {"failed", P::running, true, true, StatusDotColor::red, {"Reconnect", "Disconnect"}},
        {"not yet admitted", P::running, false, false, StatusDotColor::orange, {"Disconnect"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = add("one", c.capture, c.failed, c.admitted);
        const ToolbarStatus status = toolbarStatus(controller);
        EXPECT_EQ(status.dot, c.dot);
        EXPECT_EQ(names(status), c.actions);
        EXPECT_EQ(status.accessibleName, "Status: " + status.text);
        // The fixture lives for the whole loop, so the session is taken out before the next row
        // adds another "one". Left in, it would make two sessions, and those get no quick actions.
        SenderController::removeSession(controller.weakSelf(), session);
    }
}

// The status is built once, while the capture runs, and its button is pressed twice. The press
// must look at the session's current phase and not at the one seen when the button was made, or
// the log would read pause, pause.
TEST_F(ToolbarStatusTest, PauseResumeReadsThePhaseAtThePress) {
    auto session = add("one", CaptureLifecyclePhase::running);
    const ToolbarStatus status = toolbarStatus(controller);
    const ToolbarQuickAction* pause = action(status, "Pause");
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->symbol, "pause.fill");
    EXPECT_EQ(pause->toolTip, "Pause streaming");
    pause->press();
    // Set by hand, because the test moves the phase on itself instead of waiting for a capture to
    // pause.
    session->capturePhase = CaptureLifecyclePhase::paused;
    pause->press();  // the same button, pressed once the capture paused, resumes
    EXPECT_EQ(calls, (std::vector<std::string>{"pause", "resume"}));
    const ToolbarStatus paused = toolbarStatus(controller);
    ASSERT_NE(action(paused, "Resume"), nullptr);
    EXPECT_EQ(action(paused, "Resume")->symbol, "play.fill");
    EXPECT_EQ(action(paused, "Resume")->toolTip, "Resume streaming");
}

TEST_F(ToolbarStatusTest, ReconnectOfAFailedSessionGoesThroughTheController) {
    // The phase stays at running; the failed flag alone is what brings up Reconnect here.
    add("one", CaptureLifecyclePhase::running, true);
    const ToolbarStatus status = toolbarStatus(controller);
    ASSERT_NE(action(status, "Reconnect"), nullptr);
    action(status, "Reconnect")->press();
    EXPECT_EQ(reconnected, std::vector<std::string>{"peer-one"});
    EXPECT_EQ(controller.session("one"), nullptr) << "the failed session makes way for the new one";
    // Searches the log instead of comparing it whole, so other calls made while the old session is
    // dropped do not matter.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "reconnectManually"), calls.end()) << "the old sender is not asked";
}

TEST_F(ToolbarStatusTest, ReconnectOfARecoveringSessionAsksItsSender) {
    add("one", CaptureLifecyclePhase::recovering);
    // Reconnect comes first for a recovering session, with Disconnect after it, so front() is the
    // one pressed. The temporary status lives until the end of this statement, which covers the
    // press.
    toolbarStatus(controller).quickActions.front().press();
    EXPECT_EQ(calls, std::vector<std::string>{"reconnectManually"});
    // A recovering session still has a working sender to ask, so the controller starts no new
    // connection, unlike in the failed case above.
    EXPECT_TRUE(reconnected.empty());
}

TEST_F(ToolbarStatusTest, DisconnectEndsTheSessionExplicitly) {
    add("one", CaptureLifecyclePhase::running);
    const ToolbarStatus status = toolbarStatus(controller);
    // The null check comes first in the condition, so a missing action fails the assertion instead
    // of being dereferenced.
    ASSERT_TRUE(action(status, "Disconnect") && action(status, "Disconnect")->destructive);
    action(status, "Disconnect")->press();
    // Suppression is looked up by peer, not by session id, so it can still be asked about once the
    // session has ended.
    EXPECT_TRUE(controller.autoReconnectSuppressed("peer-one"));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "disconnect"), calls.end());
}

TEST_F(ToolbarStatusTest, IdleOrSeveralDevicesShowNoQuickActions) {
    const ToolbarStatus idle = toolbarStatus(controller);
    EXPECT_EQ(idle.accessibleName, "Status: Idle");
    EXPECT_EQ(idle.dot, StatusDotColor::dimmedSecondary);
    EXPECT_TRUE(idle.quickActions.empty());
    // From the second session on, the text turns into a count and the actions disappear, as a
    // single Pause or Disconnect would not say which device it meant.
    add("one", CaptureLifecyclePhase::running);
    add("two", CaptureLifecyclePhase::running);
    const ToolbarStatus two = toolbarStatus(controller);
    EXPECT_EQ(two.text, "2 devices connected");
    EXPECT_EQ(two.dot, StatusDotColor::green);
    EXPECT_TRUE(two.quickActions.empty());
}

}  // namespace
}  // namespace velkora::testing
