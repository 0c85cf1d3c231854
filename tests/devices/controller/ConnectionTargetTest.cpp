/*
 * Checks the value types beneath the controller without building one: the string key of a
 * connection target, the status line and continuation that a session record derives from its
 * fields, and the attempts kept per device. The tests change one object step by step, so later
 * expectations depend on the earlier assignments and their order matters.
 */
#include <gtest/gtest.h>

#include "devices/sessions/DeviceSession.h"

namespace velkora::testing {
namespace {

// Absent parts get a fixed word: a cable target without a udid becomes "first" and a Wi-Fi result
// without a service "unknown". A callback target drops its address and port from the key, so it
// shares the slot of the plain remote target.
TEST(ConnectionTarget, SessionKeysNameTheSlot) {
    BrowseResult named{ServiceInstance{"Kitchen Tablet", "_brindlemoss._tcp", "local.", std::nullopt}, TxtRecord{{"id", "P"}}};
    struct Case {
        ConnectionTarget target;
        std::string key;
    } cases[] = {
        {UsbTarget{"00008101"}, "usb:00008101"},
        {UsbTarget{}, "usb:first"},
        {WifiTarget{named}, "wifi:Kitchen Tablet"},
        {WifiTarget{BrowseResult{}}, "wifi:unknown"},
        {RemoteTarget{"P"}, "remote:P"},
        {RemoteCallbackTarget{"P", "100.64.0.2", 9001}, "remote:P"},
    };
    for (const auto& c : cases) EXPECT_EQ(sessionKey(c.target), c.key);
    EXPECT_NE(ConnectionTarget(RemoteTarget{"P"}), ConnectionTarget(RemoteCallbackTarget{"P", "100.64.0.2", 9001}))
        << "one key, two different targets";
    EXPECT_EQ(ConnectionTarget(UsbTarget{}), ConnectionTarget(UsbTarget{}));
}

TEST(DeviceSession, StatusLineNamesTheRouteAndAThunderboltCable) {
    DeviceSession s;
    s.status = "Connected";
    EXPECT_EQ(s.statusLine(), "Connected");
    s.route = ConnectionRoute::lan;
    EXPECT_EQ(s.statusLine(), "Connected \u00b7 LAN");
    s.pathDescription = ConnectionPathDescription{ConnectionRoute::lan, true};
    EXPECT_EQ(s.statusLine(), "Connected \u00b7 Thunderbolt");
    s.pathDescription = ConnectionPathDescription{ConnectionRoute::usb, true};
    EXPECT_EQ(s.statusLine(), "Connected \u00b7 LAN") << "the cable flag counts only for the session's own route";
}

TEST(DeviceSession, ContinuationKeepsAnAdmittedInvitationWithoutAskingAgain) {
    DeviceSession s;
    s.invitation.intent = SessionInvitationIntent::manual;
    s.awaitingLocalApproval = true;
    auto pending = s.continuation();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->invitation.intent, SessionInvitationIntent::manual);
    EXPECT_TRUE(pending->needsSenderApproval);
    s.invitationAdmitted = true;
    // Admission turns the manual intent into an automatic one but keeps the invitation's ID, so
    // the continued session still refers to the same invitation.
    EXPECT_EQ(s.continuation()->invitation.intent, SessionInvitationIntent::automatic);
    EXPECT_EQ(s.continuation()->invitation.id, s.invitation.id);
    s.failed = true;
    EXPECT_EQ(s.continuation(), std::nullopt);
}

TEST(AutoConnectPolicy, AttemptsReplaceEachOtherPerDevice) {
    AutoConnectPolicy policy;
    policy.suppressedIdentifiers = {"install:P"};
    // With no prior attempt the new one becomes current at once. Beginning also lifts the device's
    // suppression and adds the given identifiers to the known ones.
    auto first = policy.beginAttempt("install:P", {"install:P", "wifi:T"}, std::nullopt);
    EXPECT_TRUE(policy.isCurrent(first));
    EXPECT_FALSE(policy.suppressedIdentifiers.contains("install:P"));
    EXPECT_TRUE(policy.knownIdentifiers.contains("wifi:T"));
    // Passing the current attempt as the prior one leaves it recorded, so the new attempt is not
    // current; replaceAttempt below is what displaces it.
    auto continued = policy.beginAttempt("install:P", {}, first);
    EXPECT_TRUE(policy.isCurrent(first)) << "the prior attempt of the same device stays recorded";
    EXPECT_FALSE(policy.isCurrent(continued));
    auto replaced = policy.replaceAttempt("install:P");
    EXPECT_FALSE(policy.isCurrent(first));
    EXPECT_TRUE(policy.isCurrent(replaced));
}

}  // namespace
}  // namespace velkora::testing
