// A device that provides this computer's network (its address is the gateway of the default route) and
// was dialled over QUIC: once its hello is accepted, the session moves to TLS over TCP, cools QUIC down
// for the device and keeps streaming. Runs in a network namespace of its own, where the receiver's
// address sits on the interface whose default route goes through it. Needs root; fails, never skips.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "receiver/admission/ReceiverRoleOnLoopback.h"
#include "support/LogWatch.h"
#include "support/ProgramSender.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kOwnNamespace[] = "VELKORA_HOTSPOT_NETNS";
constexpr const char* kPeer = ReceiverRoleOnLoopback::kReceiverID;
constexpr char kReceiverAddress[] = "10.78.1.2";

int run(const std::string& command) { return std::system(command.c_str()); }

TEST(PersonalHotspot, AQUICSessionToTheNetworksGatewayMovesToTCPAndKeepsStreaming) {
    if (!getenv(kOwnNamespace)) {
        ASSERT_EQ(geteuid(), 0u) << "the namespace test needs root";
        char self[4096] = {};
        ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
        EXPECT_EQ(run(std::string(kOwnNamespace) + "=1 unshare --net -- '" + self + "' --gtest_filter=" + filter), 0);
        return;
    }
    // The default route leaves through vh0 via the receiver's address, which is then made local to vh0.
    ASSERT_EQ(run("ip link set lo up && ip link add vh0 type veth peer name vh1 && ip link set vh1 up && "
                  "ip addr add 10.78.1.1/24 dev vh0 && ip link set vh0 up && ip route add default via 10.78.1.2 dev vh0 && "
                  "ip addr add 10.78.1.2/32 dev vh0"),
              0);

    auto server = TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty());
    XPainter painter(server.display(), 640, 480);
    ASSERT_TRUE(painter.ok());
    painter.fill(200, 100, 64, 64, 0xff0000);
    ReceiverRoleOnLoopback* receiverOf = nullptr;
    ProgramSender sender(server.display(), kPeer, [&receiverOf] { return receiverOf->key(); });
    ReceiverRoleOnLoopback receiver(sender.main);  // after the sender: it stops while its main actor is there
    receiverOf = &receiver;
    // One port number for both: TLS over TCP and QUIC over UDP, so the redial reaches the same address.
    receiver.listenHost = kReceiverAddress;
    receiver.listenPort = 9001;
    receiver.quicListenPort = 9001;
    ASSERT_TRUE(receiver.trust.setPin("sender-1", keyOf(sender.identity), "Sender", false));
    receiver.start();
    ASSERT_EQ(receiver.port(), 9001);

    QUICCooldownStore::shared().clearCooldowns(kPeer);
    sender.defaults.setInteger(kQUICCapabilityPrefix + std::string(kPeer), 1);
    sender.build();
    LogWatch log;
    auto session = sender.connect(9001, false, kReceiverAddress);
    ASSERT_TRUE(session);
    ASSERT_TRUE(log.waitFor("connectDebug: protocol=quic peer=" + std::string(kPeer))) << log.since();
    ASSERT_TRUE(log.waitFor("quic: " + std::string(kPeer) + " hosts this computer's network (Personal Hotspot) — moving to secure TCP"))
        << log.since();
    ASSERT_TRUE(log.waitFor("connectDebug: protocol=tcp peer=" + std::string(kPeer))) << log.since();
    EXPECT_TRUE(QUICCooldownStore::shared().isCoolingDown(kPeer, true, ContinuousClock::now()));
    EXPECT_TRUE(sender.pump([&] { return anyRedAt(receiver.video.pictures->pictures(), 232, 132); }))
        << "pictures decoded " << receiver.video.pictures->pictures().size() << "\n" << log.since();
    QUICCooldownStore::shared().clearCooldowns(kPeer);
}

}  // namespace
}  // namespace velkora::testing
