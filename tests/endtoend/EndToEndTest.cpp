// The road's faults between two real programs: a receiver killed mid-session and started again, and a
// receiver with another key where the paired one listened.
#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

// The receiver's program is killed mid-session and started again on the same address: the sender's session
// dials it again by itself, without a new session, is welcomed again and streams the picture again.
TEST_F(EndToEnd, TheSenderDialsAReceiverThatCameBackWithoutARestart) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("sessionDebug: applicationReady generation=", 60s)) << sender.log();
    // Its hello announced the screen it shows the stream on, a 1x screen at 2x.
    EXPECT_TRUE(receiver.waitForLog("panel changed -> 3840x2400 @2.0x", 1s)) << receiver.log();
    ASSERT_TRUE(waitForPicture()) << sender.log() << "\n---- receiver\n" << receiver.log();

    receiverProgram->signal(SIGKILL);
    ASSERT_TRUE(receiverProgram->waitForExit(10s));
    // Three refused dials (one a second) and the sender takes the receiver for gone. How fast a loaded machine
    // starts a program again is not what this test is about: while the receiver starts, the sender's dials
    // find no route to it instead of a closed port, and it keeps dialling within its grace.
    const std::string routes = "ip -n " + net.sender + " route ";
    ASSERT_EQ(shell(routes + "add unreachable " + net.receiverAddress + "/32"), 0);
    ASSERT_TRUE(sender.waitForLog("connectDebug: lost peer=", 20s)) << sender.log();
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_EQ(shell(routes + "del unreachable " + net.receiverAddress + "/32"), 0);
    EXPECT_TRUE(sender.waitForLog("sessionDebug: applicationReady generation=", 60s, 2)) << sender.log();
    EXPECT_TRUE(receiver.waitForLog("hello sent", 10s, 2)) << receiver.log();
    // The same session dials again and counts on from its last generation; a new one would start at 1.
    EXPECT_EQ(sender.count("sessionDebug: applicationReady generation=1\n"), 1u) << "the sender started a second session\n"
                                                                                  << sender.log();
    auto window = waitForPicture();
    ASSERT_TRUE(window) << "the restarted receiver shows no picture\n" << sender.log() << "\n---- receiver\n" << receiver.log();
    expectCounterAdvances(*window, 2s);
}

// Another receiver, with a key of its own, listens where the paired one did: the sender refuses it during
// the handshake and sends it nothing.
TEST_F(EndToEnd, AReceiverWithAnotherKeyIsRefusedAndSentNothing) {
    ProgramHome impostor{home / "impostor"};
    impostor.storeDefaults(std::string(R"({"presentation": "menuBar", "receiverModeEnabled": true, "receiverFullscreen": false, "installID": ")") +
                           kReceiverID + "\"}");
    receiverProgram = startProgram(net.receiver, impostor, {{"DISPLAY", receiverX.display()}, {"QT_QPA_PLATFORM", "xcb"}});
    ASSERT_TRUE(impostor.waitForLog("reconnectDebug: listenerReady TLS port=9001", 30s)) << impostor.log();
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    // The paired receiver's request; the one listening on its address is the other.
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("SECURITY: TLS handshake refused", 30s)) << sender.log();
    // Time for anything that would follow a wrong acceptance.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(sender.count("sessionDebug: applicationReady"), 0u) << sender.log();
    EXPECT_EQ(sender.count("capture started: "), 0u) << sender.log();
    EXPECT_EQ(impostor.count("hello sent"), 0u) << impostor.log();
    EXPECT_FALSE(findWindow(receiverScreen.c, "Velkora"));
}

// Another address of the receiver's network holds idle connections to the sender's connect-request port,
// reopening each one the sender closes: every request of the paired receiver is delivered all the same,
// and the sender's refusal lines stay as few as its refusal throttles let through.
TEST_F(EndToEnd, ConnectRequestsAreDeliveredWhileAnotherAddressFloodsThePort) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_TRUE(sender.waitForLog("remote connect-request listener ready: port=9003", 30s)) << sender.log();
    const std::string floodAddress = net.receiverAddress.substr(0, net.receiverAddress.rfind('.')) + ".3";
    ASSERT_EQ(std::system(("ip -n " + net.receiver + " addr add " + floodAddress + "/32 dev " + net.receiverLink()).c_str()), 0);
    auto knocked = runDriver(net.receiver, {"knock", net.senderAddress, floodAddress}, receiver.environment());
    EXPECT_TRUE(knocked.ok) << knocked.output << "\n" << sender.log();
    EXPECT_NE(knocked.output.find("knock-under-flood 5/5"), std::string::npos) << knocked.output;
    // Thousands of connections were closed: the refusal lines stay within two throttles' 8 lines per 10 s
    // and their counts, over the two windows the run may span.
    const size_t refusals = sender.count("SECURITY: TLS") + sender.count("remote connect-request: too many");
    EXPECT_LE(refusals, 2u * 2u * (8u + 1u)) << sender.log();
}

// Eight other addresses of the receiver's network hold 64 connections on the sender's connect-request
// port, each having sent one byte and nothing more, reopening each one the sender closes: 19 of 20
// requests of the paired receiver are delivered within 2 s each, and the flooding addresses are refused
// for a while.
TEST_F(EndToEnd, ConnectRequestsAreDeliveredWhileEightAddressesHoldThePortWithOneByteEach) {
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    ASSERT_TRUE(sender.waitForLog("remote connect-request listener ready: port=9003", 30s)) << sender.log();
    const std::string prefix = net.receiverAddress.substr(0, net.receiverAddress.rfind('.'));
    std::vector<std::string> args{"knock-talking", net.senderAddress};
    for (int host = 3; host < 11; ++host) {
        const std::string address = prefix + "." + std::to_string(host);
        ASSERT_EQ(std::system(("ip -n " + net.receiver + " addr add " + address + "/32 dev " + net.receiverLink()).c_str()), 0);
        args.push_back(address);
    }
    auto knocked = runDriver(net.receiver, args, receiver.environment());
    EXPECT_TRUE(knocked.ok) << knocked.output << "\n" << sender.log();
    const auto at = knocked.output.find("knock-under-talking ");
    ASSERT_NE(at, std::string::npos) << knocked.output;
    EXPECT_GE(std::stoi(knocked.output.substr(at + 20)), 19) << knocked.output;
    EXPECT_GE(sender.count("refused for 30 s (it kept its share full)"), 1u) << sender.log();
}

}  // namespace
}  // namespace velkora::testing
