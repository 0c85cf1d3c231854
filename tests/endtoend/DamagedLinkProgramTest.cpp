// The receiver's word on what it receives and on how its connection ended, with the real programs over
// TLS: the sender's 1280 x 800 screen mirrored shows in the receiver's status as "Receiving 1280×800",
// and a link that then damages one byte of a TLS record makes the receiver log a receive error, not a
// close by the sender. The link is a proxy in the sender's namespace on the sender's own address: the
// receiver's dial-back request comes from there, so that is where the sender dials it.
#include <arpa/inet.h>

#include "EndToEndFixture.h"
#include "support/TlsRecordFlipProxy.h"

namespace velkora::testing {
namespace {

constexpr int kMirroredWidth = 1280, kMirroredHeight = 800;

// An IPv4 address in host order; 0 when the text is none.
uint32_t hostOrder(const std::string& address) {
    in_addr parsed{};
    return inet_pton(AF_INET, address.c_str(), &parsed) == 1 ? ntohl(parsed.s_addr) : 0;
}

class DamagedLink : public EndToEnd {
protected:
    DamagedLink() : EndToEnd(TestXServer::xvfb(1920, 1200), TestXServer::dummyXorg(kMirroredWidth, kMirroredHeight)) {
        streamed = Rect{0, 0, kMirroredWidth, kMirroredHeight};
    }
};

TEST_F(DamagedLink, TheStatusNamesTheMirroredScreenAndADamagedRecordIsAReceiveError) {
    TestScene scene(senderX.display(), 0, 0, kMirroredWidth, kMirroredHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    TlsRecordFlipProxy link(hostOrder(net.senderAddress), 9001, hostOrder(net.receiverAddress), 9001, net.sender);
    ASSERT_TRUE(link.ok()) << link.error();
    ASSERT_NO_FATAL_FAILURE(startSender("mirror"));
    auto knocked = runDriver(net.sender, {"knock", net.senderAddress}, receiver.environment());
    ASSERT_TRUE(knocked.ok) << knocked.output << "\n" << sender.log();

    ASSERT_TRUE(receiver.waitForLog("status: Receiving 1280\u00d7800", 60s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(link.connections(), 1) << "the session goes over the link";
    auto window = waitForPicture();
    ASSERT_TRUE(window) << receiver.log();

    link.flipNextRecordByte();
    ASSERT_TRUE(receiver.waitForLog("receive error: ", 20s)) << sender.log() << "\n---- receiver\n" << receiver.log();
    EXPECT_EQ(link.flipped(), 1);
    std::this_thread::sleep_for(1s);  // a close reported as well would be logged by now
    EXPECT_EQ(receiver.count("peer closed connection"), 0u) << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
