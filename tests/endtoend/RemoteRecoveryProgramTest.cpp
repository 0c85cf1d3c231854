// A receiver that lost its sender asks it from afar to dial back: no service discovery runs, the sender's
// program is killed mid-stream and started again, and only the receiver's knock on the address saved for
// the sender brings the stream back. The sender's namespace has a tailnet link (a veth named tailscale0):
// its address is what the sender tells the receiver, and what the receiver keeps for it. And a sender's
// Auto-Reconnect holds for the session it makes: the receiver's program is killed mid-stream and started
// again, and only a sender with Auto-Reconnect on dials it again. The same holds for a sender that was
// itself killed: started again, it dials the device it was serving.
#include <fstream>

#include <nlohmann/json.hpp>

#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

TEST_F(EndToEnd, AReceiverKnocksOnTheSavedAddressOfARestartedSenderAndTheStreamReturns) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    // The receiver's saved address of the sender: its own address on the sender's connect-request port.
    const auto file = receiver.root() / "config" / "Velkora" / "defaults.json";
    nlohmann::json defaults = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    ASSERT_TRUE(defaults.is_object());
    defaults["remoteEndpointHints.v1"] = {{senderID, {{"version", 1}, {"host", net.senderAddress}, {"port", 9003}}}};
    receiver.storeDefaults(defaults.dump());
    const std::string s = "ip -n " + net.sender + " ";
    ASSERT_EQ(shell(s + "link add tailscale0 type veth peer name tsp0 && " + s + "addr add 100.101.2.3/32 dev tailscale0 && " +
                    s + "addr add 100.64.0.3/32 dev tsp0 && " + s + "link set tailscale0 up && " + s + "link set tsp0 up"),
              0);

    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));
    // Only the tunnel's address is shared, not the one of the link's other end.
    ASSERT_TRUE(receiver.waitForLog("remoteEndpoints: Mac reported 1 address(es), 0 name(s)", 10s)) << receiver.log();
    ASSERT_TRUE([&] {
        for (int i = 0; i < 100; ++i, std::this_thread::sleep_for(50ms)) {
            auto stored = nlohmann::json::parse(std::ifstream(file), nullptr, false);
            auto entries = stored.is_object() ? stored.find("automaticRemoteEndpoints.v1") : stored.end();
            if (stored.is_object() && entries != stored.end() && entries->contains(senderID) &&
                (*entries)[senderID].value("ips", nlohmann::json()) == nlohmann::json{"100.101.2.3"})
                return true;
        }
        return false;
    }()) << std::ifstream(file).rdbuf();
    // The log shows peers and addresses shortened.
    const std::string knocked = "routeDebug: remote connect-request knock peer=" + senderID.substr(0, 8) + "…";
    const size_t knocksBefore = receiver.count(knocked);

    senderProgram->signal(SIGKILL);
    ASSERT_TRUE(senderProgram->waitForExit(10s));
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    // The new sender knows no session to dial; the receiver's recovery knocks on the saved address.
    ASSERT_TRUE(receiver.waitForLog(knocked, 90s, knocksBefore + 1)) << sender.log() << "\n---- receiver\n" << receiver.log();
    // The new sender takes the knock, which no person made, under its auto-reconnect rules and dials back.
    const std::string request = std::string("routeDebug: remote connect-request peer=") + std::string(kReceiverID).substr(0, 8) + "…";
    ASSERT_TRUE(sender.waitForLog(request + " intent=automatic", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s, 2)) << sender.log() << "\n---- receiver\n" << receiver.log();
    expectCounterAdvances(*window, 2s);
    EXPECT_EQ(receiver.count("no endpoint available"), 0u) << receiver.log();
}

// With no address saved for it, a sender killed mid-stream and started again is knocked on where its last
// connection came from, and dials back: no person connects again.
TEST_F(EndToEnd, AReceiverKnocksWhereARestartedSenderLastCameFromAndTheStreamReturns) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_NO_FATAL_FAILURE(mirrorTheMovingScene(scene, window));
    const std::string knocked = "routeDebug: remote connect-request knock peer=" + senderID.substr(0, 8) + "…";
    const size_t knocksBefore = receiver.count(knocked);

    senderProgram->signal(SIGKILL);
    ASSERT_TRUE(senderProgram->waitForExit(10s));
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(receiver.waitForLog(knocked, 30s, knocksBefore + 1)) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(sender.waitForLog("capture started: ", 30s, 2)) << sender.log() << "\n---- receiver\n" << receiver.log();
    RecordProperty("sessionAfterRestartMs",
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted).count()));
    // The log shows an address by its first part only.
    const std::string shown = net.senderAddress.substr(0, net.senderAddress.find('.')) + ".x.x.x:9003";
    EXPECT_NE(receiver.log().find(knocked + " endpoint=" + shown), std::string::npos) << receiver.log();
    expectCounterAdvances(*window, 2s);
}

// Auto-Reconnect as the sender's defaults hold it when the session is made, and whether the sender dials
// again by itself once the receiver's program was killed mid-stream.
struct AutoReconnectCase {
    const char* name;
    bool enabled;
};
void PrintTo(const AutoReconnectCase& c, std::ostream* out) { *out << c.name; }

class AutoReconnectAfterADrop : public EndToEnd, public ::testing::WithParamInterface<AutoReconnectCase> {};

TEST_P(AutoReconnectAfterADrop, OnlyASessionMadeWithAutoReconnectOnDialsTheReceiverAgain) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    std::optional<Rect> window;
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(R"("autoReconnectEnabled": )") + (GetParam().enabled ? "true" : "false")));
    window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    const std::string admitted = "reconnectDebug: authenticated generation=";
    const size_t admittedBefore = receiver.count(admitted);
    ASSERT_GE(admittedBefore, 1u) << receiver.log();

    receiverProgram->signal(SIGKILL);
    ASSERT_TRUE(receiverProgram->waitForExit(10s));
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    const std::string retry = "connectDebug: automaticRetry peer=";
    if (GetParam().enabled) {
        ASSERT_TRUE(sender.waitForLog(retry, 30s)) << sender.log();
        ASSERT_TRUE(receiver.waitForLog(admitted, 60s, admittedBefore + 1)) << sender.log() << "\n---- receiver\n" << receiver.log();
        // The capture goes on across the dial; the new receiver's window shows it moving.
        window = waitForPicture();
        ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
        expectCounterAdvances(*window, 1s);
        return;
    }
    ASSERT_TRUE(sender.waitForLog("reconnectPolicy: automaticRetry suppressed reason=disabled peer=", 30s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("auto-reconnect disabled — not retrying", 10s)) << sender.log();
    // Longer than the sender's retries after a drop last (10 s): a retry would have reached the receiver.
    EXPECT_FALSE(receiver.waitForLog(admitted, 15s, admittedBefore + 1)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(sender.count(retry), 0u) << sender.log();
    EXPECT_EQ(sender.count("capture started: "), 1u) << sender.log();
}
INSTANTIATE_TEST_SUITE_P(Settings, AutoReconnectAfterADrop,
                         ::testing::Values(AutoReconnectCase{"On", true}, AutoReconnectCase{"Off", false}),
                         [](const ::testing::TestParamInfo<AutoReconnectCase>& info) { return info.param.name; });

// The sender's own dial after its restart: the receiver's knocks go to a saved address where no sender is,
// so only a sender that dials the device it was serving when it was killed brings a session back, and only
// with Auto-Reconnect on.
class RedialAfterARestart : public EndToEnd, public ::testing::WithParamInterface<AutoReconnectCase> {};

TEST_P(RedialAfterARestart, ARestartedSenderDialsTheDeviceItWasServingOnlyWithAutoReconnectOn) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    // 192.0.2.1 (a documentation address) has no route from the receiver's namespace.
    ASSERT_NO_FATAL_FAILURE(addReceiverDefaults(R"("remoteEndpointHints.v1": {")" + senderID +
                                                R"(": {"version": 1, "host": "192.0.2.1", "port": 9003}})"));
    ASSERT_NO_FATAL_FAILURE(connect("mirror", std::string(R"("autoReconnectEnabled": )") + (GetParam().enabled ? "true" : "false")));
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    const std::string admitted = "reconnectDebug: authenticated generation=";
    const size_t admittedBefore = receiver.count(admitted);
    const std::string knockTaken = "routeDebug: remote connect-request peer=";
    const size_t knocksBefore = sender.count(knockTaken);
    // The log shows peers shortened.
    const std::string peer = "install:" + std::string(kReceiverID).substr(0, 8) + "…";
    const std::string redial = "connectDebug: autoConnect redialing served peer=" + peer;

    senderProgram->signal(SIGKILL);
    ASSERT_TRUE(senderProgram->waitForExit(10s));
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(launchSender());
    if (GetParam().enabled) {
        const auto left = 10s - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted);
        ASSERT_TRUE(receiver.waitForLog(admitted, left, admittedBefore + 1)) << sender.log() << "\n---- receiver\n" << receiver.log();
        RecordProperty("sessionAfterRestartMs",
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted).count()));
        EXPECT_EQ(sender.count(redial), 1u) << sender.log();
        EXPECT_EQ(sender.count(knockTaken), knocksBefore) << "the session came from a knock, not the sender's own dial\n" << sender.log();
        ASSERT_TRUE(sender.waitForLog("capture started: ", 30s, 2)) << sender.log() << "\n---- receiver\n" << receiver.log();
        expectCounterAdvances(*window, 2s);
        return;
    }
    ASSERT_TRUE(sender.waitForLog("reconnectPolicy: automaticAttempt suppressed reason=disabled peer=" + peer, 10s)) << sender.log();
    EXPECT_FALSE(receiver.waitForLog(admitted, 12s, admittedBefore + 1)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(sender.count(redial), 0u) << sender.log();
}
INSTANTIATE_TEST_SUITE_P(Settings, RedialAfterARestart,
                         ::testing::Values(AutoReconnectCase{"On", true}, AutoReconnectCase{"Off", false}),
                         [](const ::testing::TestParamInfo<AutoReconnectCase>& info) { return info.param.name; });

// A receiver killed mid-stream and started again 3 s, 15 s and 45 s later, one after the other in one run
// of the sender: each time the receiver's window shows the sender's moving screen again within 10 s of
// the start, with no one touching either program, over the road the session took (a session that lost
// its device to the device's death stays on QUIC).
class ReceiverRestarts : public EndToEnd, public ::testing::WithParamInterface<Road> {};

TEST_P(ReceiverRestarts, AReceiverStartedAgainLaterShowsThePictureAgainWithinTenSeconds) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", GetParam().senderDefaults));
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    const std::string connected = std::string("connectDebug: protocol=") + GetParam().protocol + " peer=";
    ASSERT_TRUE(sender.waitForLog(connected, 1s)) << sender.log();
    size_t sessions = 1;
    for (const auto away : {3s, 15s, 45s}) {
        SCOPED_TRACE(std::to_string(away.count()) + " s away");
        const uint32_t before = shownCounter(*window).value_or(0);
        receiverProgram->signal(SIGKILL);
        ASSERT_TRUE(receiverProgram->waitForExit(10s));
        std::this_thread::sleep_for(away);
        const auto restarted = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(startReceiver());
        // The new receiver's window, showing a later frame of the scene than the killed one did.
        std::optional<Rect> shown;
        while (std::chrono::steady_clock::now() < restarted + 10s) {
            shown = findWindow(receiverScreen.c, "Velkora");
            if (shown && shownCounter(*shown).value_or(0) > before) break;
            shown.reset();
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_TRUE(shown) << "no picture within 10 s of the receiver's start\n" << sender.log() << "\n---- receiver\n" << receiver.log();
        RecordProperty("pictureAfterStartMs" + std::to_string(away.count()),
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restarted).count()));
        window = shown;
        ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));
        EXPECT_TRUE(sender.waitForLog(connected, 1s, ++sessions)) << "the session went over another road\n" << sender.log();
    }
    EXPECT_EQ(sender.count("QUIC cooldown"), 0u) << sender.log();
}
INSTANTIATE_TEST_SUITE_P(Transports, ReceiverRestarts, ::testing::ValuesIn(bothRoads()), roadName);

}  // namespace
}  // namespace velkora::testing
