// Adaptive streaming between two real programs: a sender with "Adaptive Automatic (Beta)" on streams to a
// receiver over a link that the sender's end shapes down to 3 Mbit/s, and lowers its stream to fit.
#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

TEST_F(EndToEnd, AdaptiveStreamingFollowsAShapedLink) {
    // A fast scene so the stream needs more than the shaped link carries.
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, 60);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", R"("adaptiveAutomaticBeta": true, "streamingMode": "automatic")"));
    ASSERT_EQ(shell("ip netns exec " + net.sender + " tc qdisc add dev " + net.senderLink() +
                    " root tbf rate 3mbit burst 32kbit latency 200ms"),
              0)
        << "tc could not shape the sender's link";

    // The receiver adds its telemetry to "stats" only while the sender's pings announce adaptive streaming.
    EXPECT_TRUE(sender.waitForLog("\"win\":", 30s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("adaptive: today \u2192 controller", 30s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("decision=downshift/", 20s)) << sender.log() << "\n---- receiver\n" << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
