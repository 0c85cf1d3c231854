/*
 * Checks how the sender controller reacts to changes of role, presentation and sessions by
 * comparing one shared event log with the exact sequence expected. The fixture's fakes append to
 * that log, so a test typically launches the application objects, clears what launching logged,
 * acts and then compares. Time and queued work move by hand through the manual main scheduler,
 * which lets a test look at the state between a request and its completion. Captured standard
 * output shows the order of the printed status lines as well.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ShellFixture.h"

namespace velkora::testing {
namespace {

class SenderControllerTest : public ShellFixture {
protected:
    // Call this after launch(), since `controller` is null until the application objects first ask
    // for it. The name doubles as the id, so controller->session(name) finds the session again.
    // The returned fake lets a test complete a disconnect when it chooses.
    std::shared_ptr<FakeSender> addSession(const std::string& name, bool authenticated = true) {
        auto sender = std::make_shared<FakeSender>(name, events);
        auto session = std::make_shared<DeviceSession>();
        session->id = name;
        session->name = name;
        session->authenticated = authenticated;
        session->invitationAdmitted = true;
        session->capturePhase = CaptureLifecyclePhase::running;
        session->sender = sender;
        controller->addSession(session);
        return sender;
    }
};

TEST_F(SenderControllerTest, TurningTheReceiverRoleOnEndsSessionsThenWithdrawsThenStarts) {
    launch();
    auto a = addSession("A"), b = addSession("B"), c = addSession("C");
    events.clear();
    ::testing::internal::CaptureStdout();
    controller->setReceiverModeEnabled(true);
    std::string out = ::testing::internal::GetCapturedStdout();

    // Sessions are told to disconnect in the order they were added. The receiver starts although
    // no disconnect has completed yet: the completions are only run further down.
    EXPECT_EQ(events, (EventLog{"disconnect A", "disconnect B", "disconnect C", "pairing listener cancelled", "receiver session started"}));
    auto ending = out.find("roleDebug: ending 3 sender session(s) \u2014 this computer becomes a display");
    auto withdrawn = out.find("roleDebug: sender advertisement withdrawn \u2014 this computer is a display");
    auto started = out.find("roleDebug: receiver started");
    // These must pass before the offsets are compared: npos is the largest size_t, so a missing
    // "started" line would otherwise satisfy withdrawn < started.
    ASSERT_NE(ending, std::string::npos);
    ASSERT_NE(withdrawn, std::string::npos);
    ASSERT_NE(started, std::string::npos);
    EXPECT_LT(ending, withdrawn);
    EXPECT_LT(withdrawn, started);
    EXPECT_TRUE(controller->receiverModeEnabled());
    EXPECT_EQ(defaults.value("receiverModeEnabled"), nlohmann::json(true));
    EXPECT_EQ(controller->pairingListener(), nullptr);

    // Sessions leave the list as their "closing" goes out; a completion after the session is gone is harmless.
    a->pending();
    main.drain();
    // Only A has completed, so two of the three sessions remain.
    EXPECT_EQ(controller->sessions().size(), 2u);
    b->pending();
    c->pending();
    main.drain();
    EXPECT_TRUE(controller->sessions().empty());

    events.clear();
    controller->setReceiverModeEnabled(true);
    main.drain();
    EXPECT_TRUE(events.empty()) << "switching to the same role does nothing";
}

TEST_F(SenderControllerTest, TurningTheReceiverRoleOffStopsItThenAdvertisesThenReconnects) {
    // Stored before launch() so that the objects come up in the receiver role and there is a
    // receiver session to stop.
    defaults.setBool("receiverModeEnabled", true);
    launch();
    events.clear();
    ::testing::internal::CaptureStdout();
    controller->setReceiverModeEnabled(false);
    // Moves the manual clock by exactly the debounce delay, so the auto-connect falls due without
    // real waiting.
    main.advance(SenderController::kAutoConnectDebounce);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(events, (EventLog{"receiver session stop", "pairing listener started", "auto-connect"}));
    EXPECT_NE(out.find("roleDebug: receiver stopped"), std::string::npos);
    EXPECT_FALSE(receiver->roleRunning());
    EXPECT_TRUE(receiver->ownershipLock().held()) << "held until the retiring receiver has finished";
    // The fake session finishes stopping only when told to, which separates the request to stop
    // from the release of the lock.
    receiverSession->finishStop();
    main.drain();
    EXPECT_FALSE(receiver->ownershipLock().held());
}

TEST_F(SenderControllerTest, AutoConnectIsRescheduledNotDoubled) {
    launch();
    events.clear();
    controller->scheduleAutoConnect();
    // Falls inside the debounce period of the first call, so a single "auto-connect" must come
    // out.
    controller->scheduleAutoConnect();
    main.advance(SenderController::kAutoConnectDebounce);
    EXPECT_EQ(events, EventLog{"auto-connect"});
}

TEST_F(SenderControllerTest, PresentationChangesWriteAndApplyOnlyWhenDifferent) {
    defaults.setString("presentation", "menuBar");
    launch();
    events.clear();
    controller->setPresentation(AppPresentation::menuBar);
    EXPECT_TRUE(events.empty());
    controller->setPresentation(AppPresentation::dock);
    // Entering the dock also brings up two windows, while the way back below logs just the policy
    // and menu bar changes.
    EXPECT_EQ(events, (EventLog{"policy regular", "menuBar dock", "settings window", "whats new"}));
    EXPECT_EQ(defaults.value("presentation"), nlohmann::json("dock"));
    events.clear();
    controller->setPresentation(AppPresentation::menuBar);
    EXPECT_EQ(events, (EventLog{"policy accessory", "menuBar menuBar"}));
}

TEST_F(SenderControllerTest, ReceiverCallbacksDriveThePolicyAndTheSettingsWindow) {
    defaults.setString("presentation", "menuBar");
    defaults.setBool("receiverModeEnabled", true);
    launch();
    events.clear();
    // With the menu bar presentation stored, a visible video window raises the policy to regular
    // and hiding it returns the policy to accessory.
    receiver->onVideoWindowVisibilityChanged(true);
    receiver->onVideoWindowVisibilityChanged(false);
    receiver->onNeedsAttention();
    EXPECT_EQ(events, (EventLog{"policy regular", "policy accessory", "settings window"}));
    EXPECT_EQ(receiver->otherReceiverMessage,
              "Velkora Receiver is already using this computer as a display. Quit it, and this computer becomes a display here by itself.");
}

TEST_F(SenderControllerTest, ActiveDisplaysListAuthenticatedSessionsAndTheirToolbarStatus) {
    launch();
    EXPECT_EQ(controller->toolbarStatus(), "Idle");
    addSession("A");
    // An unauthenticated session can be looked up by id but is not an active display, so the count
    // below is 1.
    addSession("pending", false);
    auto mirror = controller->session("A");
    mirror->mode = CaptureMode::mirror;
    mirror->route = ConnectionRoute::usb;
    ASSERT_EQ(controller->activeDisplays().size(), 1u);
    EXPECT_EQ(controller->toolbarStatus(), "Mirroring \u00b7 USB");
    controller->session("pending")->authenticated = true;
    // One display is described by its mode and route; with the second authenticated, the text
    // becomes a count.
    EXPECT_EQ(controller->toolbarStatus(), "2 devices connected");
    mirror->capturePhase = CaptureLifecyclePhase::paused;
    controller->session("pending")->capturePhase = CaptureLifecyclePhase::pausing;
    // Pausing counts like paused: one session in each phase gives 2.
    EXPECT_EQ(controller->toolbarStatus(), "2 devices paused");
    EXPECT_EQ(controller->session("missing"), nullptr);
}

}  // namespace
}  // namespace velkora::testing
