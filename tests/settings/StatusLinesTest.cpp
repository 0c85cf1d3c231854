// Every line that says how a session stands, in both roles, read from one state: the sender's Overview,
// the device's page, the tray's view and the settings header agree on each device's session; while this
// computer is a display, the Overview's role section, the role's page, both settings headers and the tray
// say what the receiver's status line says, from its first moment on.
#include <gtest/gtest.h>

#include <filesystem>

#include "PageReading.h"
#include "devices/controller/MenuBarQuickViewModel.h"
#include "foundation/Paths.h"
#include "pairing/identity/KeychainStore.h"
#include "pairing/trust/TrustStore.h"
#include "receiver/role/ReceiverStatusLine.h"
#include "receiver/session/ReceiverPublished.h"
#include "settings/receiver/DisplayRolePage.h"
#include "settings/receiver/ReceiverSettingsWindowModel.h"
#include "settings/sender/DeviceDetailPage.h"
#include "settings/sender/OverviewPage.h"
#include "settings/window/ToolbarStatus.h"
#include "support/RecordedSenderController.h"

namespace velkora::testing {
namespace {

using Capture = CaptureLifecyclePhase;

// Derives from the recorded sender controller, so a test reaches the controller, the receiver, the
// stored defaults and the call log as its own members. The two members added here are what the
// display role's page needs besides those.
class StatusLines : public ::testing::Test, protected RecordedSenderController {
protected:
    // Stands before the trust store on purpose: members are initialised in the order they are
    // declared, and the trust store below is built with this keychain.
    FileKeychain keychain{home.path() / "keychain"};
    TrustStore trust{TrustStore::Namespace::receiver(), keychain, defaults};
};

TEST_F(StatusLines, EachSenderSessionStateReadsTheSameEverywhere) {
    struct Case {
        const char* name;
        CaptureMode mode;
        Capture capture;
        bool failed;
        bool admitted;
        std::string expected;
    };
    // One state changes the words in an order of rank: a failed session reads as lost although its
    // capture runs and it was admitted, and a session not admitted waits for approval although its
    // capture runs. Resuming reads like running, while paused and recovering replace the words for
    // the mode.
    const Case cases[] = {
        {"mirroring", CaptureMode::mirror, Capture::running, false, true, "Mirroring \u00b7 LAN"},
        {"extending", CaptureMode::extend, Capture::running, false, true, "Extending \u00b7 LAN"},
        {"showing windows", CaptureMode::window, Capture::running, false, true, "Showing windows on Tablet b \u00b7 LAN"},
        {"windows resuming", CaptureMode::window, Capture::resuming, false, true, "Showing windows on Tablet b \u00b7 LAN"},
        {"windows paused", CaptureMode::window, Capture::paused, false, true, "Paused \u00b7 LAN"},
        {"windows recovering", CaptureMode::window, Capture::recovering, false, true, "Reconnecting\u2026"},
        {"windows awaiting approval", CaptureMode::window, Capture::running, false, false, "Waiting for approval\u2026"},
        {"windows lost", CaptureMode::window, Capture::running, true, true, "Connection Lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = recordedSession("b", c.capture, calls, c.failed);
        // The device page below is asked for by this ID, while the Overview's section is found by
        // the shown name, so the session has to answer to both.
        session->deviceID = "peer-b";
        session->invitationAdmitted = c.admitted;
        session->route = ConnectionRoute::lan;
        session->displayAssignment.mode = c.mode;
        controller.addSession(session);

        const SettingsPage overview = overviewPage(controller, {});
        const SettingsSection* device = pageSection(overview, "Tablet b");
        ASSERT_TRUE(device);
        ASSERT_FALSE(device->rows.empty());
        const std::string caption = device->rows.front().title;
        // The first row's title may hold more lines under the status, so the text up to the first
        // line break is compared. Without a break, find gives npos and substr keeps the whole
        // title.
        EXPECT_EQ(caption.substr(0, caption.find('\n')), c.expected);
        const SettingsPage page = deviceDetailPage(controller, "peer-b", "Tablet b", nullptr);
        ASSERT_TRUE(pageRow(page, "Status"));
        EXPECT_EQ(pageRow(page, "Status")->value, c.expected);
        const auto rows = quickViewDisplayRows(controller);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows.front().status, c.expected);
        EXPECT_EQ(toolbarStatus(controller, &receiver).text, c.expected) << "the role is off: the header speaks of the sessions";
        // Takes the session away before the next case adds its own; otherwise the tray would list
        // two displays and the check for exactly one row would stop the test.
        SenderController::removeSession(controller.weakSelf(), session);
    }
}

TEST_F(StatusLines, EachReceiverSessionStateReadsTheSameEverywhere) {
    std::filesystem::create_directories(paths::dataHome());
    DisplayRolePage role({controller, receiver, defaults, trust, false, std::string("den-box"), [] {}, [](std::string_view) {}});
    // The role has to be on and started without a problem before a line is read. The two asserts
    // end the test here if it is not, since the cases below describe a working receiver.
    controller.setReceiverModeEnabled(true);
    ASSERT_TRUE(controller.receiverModeEnabled());
    ASSERT_FALSE(receiver.hasStartProblem());
    // Each place that tells how the receiver's session stands.
    const auto lines = [&] {
        // Reads the six places afresh at each call and pairs the text with the place's name, which
        // a failed comparison prints. The two sections add an entry per row titled Status, so a
        // missing row shows as a short list and not as a wrong text.
        std::vector<std::pair<std::string, std::string>> read;
        const SettingsSection overview = role.overviewSection({});
        for (const auto& row : overview.rows)
            if (row.title == "Status") read.emplace_back("the Overview's role section", row.value);
        const SettingsSection page = displayRoleSection(controller, receiver, {}, {});
        for (const auto& row : page.rows)
            if (row.title == "Status") read.emplace_back("the role's page", row.value);
        read.emplace_back("the settings header", toolbarStatus(controller, &receiver).text);
        read.emplace_back("the receiver window's header", receiverToolbarStatus(receiver).title);
        read.emplace_back("the receiver window's Overview", receiverShownStatus(receiver).text);
        // A tray entry without a status becomes the word "none", which matches no expected text,
        // so its absence fails the comparison instead of reading an empty optional.
        read.emplace_back("the tray", displayRoleMenuToggle(controller, receiver).status.value_or("none"));
        return read;
    };
    struct Case {
        const char* name;
        std::optional<ReceiverSessionPhase> phase;  // none: no status line yet
        std::string status;
        std::string expected;
    };
    // The cases share one receiver and each published status replaces the one before. The case
    // without a phase must therefore stay first: it publishes nothing and reads what the places
    // say before a status line exists.
    const Case cases[] = {
        {"just started", std::nullopt, "", "Waiting for a computer\u2026"},
        {"listening", ReceiverSessionPhase::disconnected, kReceiverWaitingStatus, kReceiverWaitingStatus},
        {"a computer connects", ReceiverSessionPhase::connecting, "Connecting\u2026", "Connecting\u2026"},
        {"receiving windows", ReceiverSessionPhase::connected, "Receiving 1600\u00d71000", "Receiving 1600\u00d71000"},
        {"paused", ReceiverSessionPhase::paused, "Paused", "Paused"},
        {"reconnecting", ReceiverSessionPhase::reconnecting, "Reconnecting\u2026", "Reconnecting\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.phase) {
            // The phase and the raw status go through the status line's own evaluation, and its
            // title and its flag for unavailable ports are then published together. The places are
            // thus compared with a line made by the real rules.
            const auto line = ReceiverStatusLine::evaluate(*c.phase, c.status, {});
            receiver.setSessionStatus(line.title, line.portsUnavailable);
        }
        const auto read = lines();
        // Four entries are added without a condition and one comes from each of the two sections,
        // which makes six. Stopping here keeps a lost Status row from passing unseen through the
        // loop below.
        ASSERT_EQ(read.size(), 6u);
        for (const auto& [where, text] : read) EXPECT_EQ(text, c.expected) << where;
    }
}

}  // namespace
}  // namespace velkora::testing
