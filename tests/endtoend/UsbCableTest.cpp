// A device on a USB cable and nothing else: the sender runs in a network namespace with no link at all,
// and reaches the receiver (a real `velkora` in the receiver role, paired beforehand) only through a fake
// USB multiplexer service, which tunnels the device's port 9001 to the receiver's 127.0.0.1:9001 in the
// receiver's namespace. The sender's USB watcher sees the device, dials it through its bridge, and the
// session streams; the device's detachment closes the tunnel and ends the connection.
// Needs root (namespaces); fails, never skips, without it.
#include "EndToEndFixture.h"
#include "support/FakeUsbmuxd.h"
#include "support/FreshNamespace.h"

namespace velkora::testing {
namespace {

constexpr const char* kCableUDID = "00008110-000C1D2E3F40A01E";

// A network namespace of its own with only its loopback interface.
class LinklessNamespace {
public:
    LinklessNamespace() : name("vke2eu" + std::to_string(getpid())) {
        ok = shell(freshNamespace(name) + " && ip -n " + name + " link set lo up") == 0;
    }
    ~LinklessNamespace() { shell("ip netns del " + name + " 2>/dev/null"); }
    LinklessNamespace(const LinklessNamespace&) = delete;
    LinklessNamespace& operator=(const LinklessNamespace&) = delete;
    std::string name;
    bool ok = false;
};

class EndToEndCable : public EndToEnd {
protected:
    // The sender in the namespace without a link, with the device's cable identifier paired to the
    // receiver's installation and the multiplexer at the fake's socket.
    void startCabledSender() {
        ASSERT_TRUE(linkless.ok) << "could not build the sender's namespace";
        sender.storeDefaults(std::string(R"({"presentation": "menuBar", "mode": "mirror", "installIDByUDID": {")") + kCableUDID +
                             R"(": ")" + kReceiverID + R"("}, "knownReceiverIdentifiers": ["install:)" + kReceiverID + R"("]})");
        std::map<std::string, std::string> env{{"DISPLAY", senderX.display()},
                                               {"QT_QPA_PLATFORM", senderQtPlatform},
                                               {"DBUS_SYSTEM_BUS_ADDRESS", logind.address()},
                                               {"USBMUXD_SOCKET_ADDRESS", "UNIX:" + service.path().string()}};
        senderProgram = startProgram(linkless.name, sender, std::move(env));
        ASSERT_TRUE(sender.waitForLog("appDebug: launch: performance-lab start checked", 30s)) << sender.log();
    }

    LinklessNamespace linkless;
    FakeUsbmuxd service{home / "usbmuxd"};
};

TEST_F(EndToEndCable, ASessionRunsOverTheCableAloneAndTheDevicesDetachmentEndsIt) {
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    service.tunnelInNamespace(net.receiver);
    service.attach(3, kCableUDID, {{9001, 9001}}, "USB", "Tablet");
    ASSERT_NO_FATAL_FAILURE(startCabledSender());

    ASSERT_TRUE(sender.waitForLog(std::string("usbmux initial device: ") + kCableUDID, 30s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_TRUE(sender.waitForLog("connectDebug: dialStarted peer=", 1s)) << sender.log();
    EXPECT_NE(sender.log().find("route=usb"), std::string::npos) << sender.log();
    // The receiver sees the session come from its own loopback address, over the cable.
    ASSERT_TRUE(receiver.waitForLog("connection path from 127.0.0.1:", 10s)) << receiver.log();
    const std::string receiverLog = receiver.log();
    const auto path = receiverLog.find("connection path from 127.0.0.1:");
    const std::string pathLine = receiverLog.substr(path, receiverLog.find('\n', path) - path);
    EXPECT_NE(pathLine.find("route=USB"), std::string::npos) << pathLine;

    auto window = waitForPicture();
    ASSERT_TRUE(window) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_NO_FATAL_FAILURE(expectCounterAdvances(*window, 3s));

    EXPECT_EQ(receiver.count("reconnectDebug: lost reason="), 0u) << receiver.log();
    service.detach(3);
    EXPECT_TRUE(sender.waitForLog(std::string("usbmux detached: ") + kCableUDID, 10s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("connectDebug: lost peer=", 20s)) << sender.log();
    EXPECT_TRUE(receiver.waitForLog("reconnectDebug: lost reason=", 20s)) << "the connection outlived the cable\n" << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
