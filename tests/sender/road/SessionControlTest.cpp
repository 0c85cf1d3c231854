// The user's session controls on a live session made the way the program makes it: the quick view's
// Reconnect goes through the session's manual reconnect, which lets the live connection go before it
// dials again; a session made while Auto-Reconnect is off does not dial again after a drop; switching
// input off lets go of the keys the device holds on the X server; the device's QUIC or TCP choice
// reaches the live session.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>

#include "LoopbackReceiverPeer.h"
#include "devices/controller/MenuBarQuickViewModel.h"
#include "devices/consent/PeerPolicyStore.h"
#include "platform/linux/x11/XServerConnection.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TempHome.h"
#include "support/TestXServer.h"
#include "transport/policy/QUICDiscoveryHintStore.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kControlPeer[] = "receiver-controls";

class SessionControls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(server.display().empty()); }

    static nlohmann::json hello() {
        return {{"type", "hello"}, {"pixelsWide", 1024}, {"pixelsHigh", 768}, {"scale", 2},
                {"id", kControlPeer}, {"pv", 23},        {"device", "Test tablet"}};
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    std::shared_ptr<const TlsIdentity> receiverIdentity = newIdentity();
    ProgramSender road{server.display(), kControlPeer, [this] { return keyOf(receiverIdentity); }};
};

// Position of `line` in `text` at or after `from`; npos when it is not there.
size_t lineAfter(const std::string& text, const std::string& line, size_t from) {
    return from == std::string::npos ? std::string::npos : text.find(line, from);
}

TEST_F(SessionControls, QuickViewReconnectDropsTheLiveConnectionBeforeItDialsOnce) {
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;
    ASSERT_EQ(peer.connections(), 1);

    LogWatch log;
    const int samplesBefore = peer.samples();
    quickViewReconnect(*road.controller, session->id);
    ASSERT_TRUE(road.pump([&] { return peer.connections() == 2; })) << log.since();
    ASSERT_TRUE(log.waitFor("connectDebug: automaticRetry peer="));

    // The request is the manual one: logged, the old session invalidated, the redial scheduled.
    const std::string lines = log.since();
    size_t at = lineAfter(lines, "manual reconnect requested", 0);
    at = lineAfter(lines, "reconnectPolicy: manualAttempt allowed autoReconnect=true", at);
    at = lineAfter(lines, "connectDebug: automaticRetry peer=", at);
    at = lineAfter(lines, "sessionDebug: invalidated reason=reconnectScheduled", at);
    at = lineAfter(lines, "connectDebug: senderStartRequested", at);
    EXPECT_NE(at, std::string::npos) << lines;
    EXPECT_EQ(lines.find("Connection lost"), std::string::npos) << "a manual attempt shows no loss";

    // The session carries on over the one new connection: no second dial follows.
    ASSERT_TRUE(road.pump([&] { return peer.samples() > samplesBefore && road.controller->session(session->id) == session; }));
    road.pump([] { return false; }, 1500ms);
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_FALSE(session->failed);
}

// A session made while Auto-Reconnect is off does not dial again after its link drops: the loss is
// logged as suppressed and the device sees no second connection.
TEST_F(SessionControls, ASessionMadeWithAutoReconnectOffDoesNotRetryAfterADrop) {
    road.build();
    road.controller->setAutoReconnectEnabled(false);
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;

    LogWatch log;
    peer.resetConnection();
    ASSERT_TRUE(log.waitFor("reconnectPolicy: automaticRetry suppressed reason=disabled peer=")) << log.since();
    road.pump([] { return false; }, 1500ms);
    EXPECT_EQ(log.since().find("connectDebug: automaticRetry peer="), std::string::npos) << log.since();
    EXPECT_EQ(peer.connections(), 1);
}

// Whether the X server reports `keycode` down, asked on a connection of the test's own.
bool keyDownOnX(xcb_connection_t* client, uint8_t keycode) {
    auto* reply = xcb_query_keymap_reply(client, xcb_query_keymap(client), nullptr);
    const bool down = reply && (reply->keys[keycode / 8] & (1 << (keycode % 8)));
    free(reply);
    return down;
}

TEST_F(SessionControls, SwitchingInputOffReleasesTheKeyTheDeviceHoldsAndTellsTheDevice) {
    peerpolicy::storeInputPolicy(road.defaults, kControlPeer, PeerInputRequestPolicy::alwaysAllow);
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;
    auto told = [&](const char* type, std::function<bool(const nlohmann::json&)> matches = {}) {
        for (const auto& message : peer.controlMessages())
            if (message.value("type", "") == type && (!matches || matches(message))) return true;
        return false;
    };

    peer.sendControl({{"type", "allowInputRequest"}, {"allowed", true}});
    ASSERT_TRUE(road.pump([&] { return told("allowInputState", [](const auto& m) { return m.value("allowed", false); }); }));
    auto x = XServerConnection::open(server.display());
    ASSERT_TRUE(x) << x.error().message;
    constexpr uint8_t kA = 30 + 8;  // the evdev code of A on the X server
    peer.sendControl({{"type", "keyboard"}, {"action", "down"}, {"usage", 4}});
    ASSERT_TRUE(road.pump([&] { return keyDownOnX((*x)->get(), kA); }, 5s));

    road.controller->setAllowInput(false);
    EXPECT_TRUE(road.pump([&] { return !keyDownOnX((*x)->get(), kA); }, 5s)) << "the key stays down";
    EXPECT_TRUE(road.pump([&] { return told("inputReset"); }, 5s));
    EXPECT_TRUE(road.pump([&] {
        return told("allowInputState", [](const auto& m) { return !m.value("allowed", true); });
    }, 5s));
}

TEST_F(SessionControls, TheDevicesTransportChoiceReachesItsLiveSession) {
    QUICDiscoveryHintStore hints;  // none: the device announces no QUIC service
    road.moreServices = [&](SenderController::Services& services) { services.quicHints = &hints; };
    road.build();
    LoopbackReceiverPeer peer(receiverIdentity, keyOf(road.identity), hello());
    auto session = road.connect(peer.port());
    ASSERT_TRUE(session);
    ASSERT_TRUE(road.pump([&] { return session->invitationAdmitted && peer.samples() > 0; })) << session->status;

    LogWatch log;
    road.controller->setTransportPreference(NetworkTransportPreference::quic, kControlPeer);
    EXPECT_FALSE(road.defaults.contains(std::string("networkTransportPreference.v1.") + kControlPeer))
        << "its hello named no QUIC";
    road.controller->setTransportPreference(NetworkTransportPreference::tcp, kControlPeer);
    EXPECT_EQ(road.defaults.value(std::string("networkTransportPreference.v1.") + kControlPeer), nlohmann::json("tcp"));
    ASSERT_TRUE(log.waitFor("network transport preference=tcp \u2014 keeping current protocol")) << log.since();
    EXPECT_EQ(log.since().find("network transport preference=quic"), std::string::npos) << log.since();
    road.pump([] { return false; }, 500ms);
    EXPECT_EQ(peer.connections(), 1) << "already on TCP: the connection stays";
    EXPECT_FALSE(session->failed);
}

}  // namespace
}  // namespace velkora::testing
