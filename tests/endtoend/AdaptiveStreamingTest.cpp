// Adaptive streaming between two real programs: a sender with "Adaptive Automatic (Beta)" on streams to a
// receiver over a link that the sender's end shapes below what the stream needs, and lowers its stream.
#include "EndToEndFixture.h"

namespace velkora::testing {
namespace {

// The receiver on a dummy Xorg, whose screen reports its refresh rate: a receiver that knows it announces
// its telemetry in its hello, and only then does the sender's controller manage the stream.
class AdaptiveEndToEnd : public EndToEnd {
protected:
    AdaptiveEndToEnd() : EndToEnd(TestXServer::dummyXorg(1280, 800)) {}
};

TEST_F(AdaptiveEndToEnd, AdaptiveStreamingFollowsAShapedLink) {
    // The test scene streams at about 0.7 Mbit/s; the link is shaped below that.
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, 60);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror", R"("adaptiveAutomaticBeta": true, "streamingMode": "automatic")"));
    ASSERT_EQ(shell("ip netns exec " + net.sender + " tc qdisc add dev " + net.senderLink() +
                    " root tbf rate 400kbit burst 16kbit latency 300ms"),
              0)
        << "tc could not shape the sender's link";

    // The receiver adds its telemetry to "stats" only while the sender's pings announce adaptive streaming.
    EXPECT_TRUE(sender.waitForLog("\"win\":", 30s)) << sender.log();
    ASSERT_TRUE(sender.waitForLog("adaptive: today \u2192 controller", 30s)) << sender.log();
    EXPECT_TRUE(sender.waitForLog("decision=downshift/", 20s)) << sender.log() << "\n---- receiver\n" << receiver.log();
}

}  // namespace
}  // namespace velkora::testing
