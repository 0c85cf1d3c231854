// A receiver that lost its sender asks it from afar to dial back: no service discovery runs, the sender's
// program is killed mid-stream and started again, and only the receiver's knock on the address saved for
// the sender brings the stream back.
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

    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 1s));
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

}  // namespace
}  // namespace velkora::testing
