// Adaptive streaming between two real programs: a sender with "Adaptive Automatic (Beta)" on streams to a
// receiver over a link that the sender's end shapes below what the stream needs, and lowers its stream.
#include <sched.h>

#include <cstdlib>
#include <string>

#include "EndToEndFixture.h"
#include "TestScene.h"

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

// A 4K sender (its dummy Xorg's mode refreshes at 30 Hz) on one core, with adaptive streaming off: its
// encoder cannot keep up with a scene that moves everywhere, and the sender lowers its raster down the
// adaptive ladder instead of letting pictures wait. The X11 capture grabs the screen at its own size
// whatever size it is given, so it keeps running: only the encoder is made again, at the lower raster.
class EncoderOverloadEndToEnd : public EndToEnd {
protected:
    EncoderOverloadEndToEnd() : EndToEnd(TestXServer::xvfb(1920, 1200), TestXServer::dummyXorg(3840, 2160)) {}
};

TEST_F(EncoderOverloadEndToEnd, ASenderWhoseEncoderCannotKeepUpLowersItsRaster) {
    TestScene scene(senderX.display(), 0, 0, 3840, 2160, 30, TestScene::Motion::full);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    // The sender inherits this thread's one core.
    cpu_set_t allowed, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    startSender("mirror");
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NO_FATAL_FAILURE(knock());
    ASSERT_TRUE(sender.waitForLog("capture started: ", 60s)) << sender.log();

    // The stream goes as fast as the display, not the 60 fps of the profile.
    EXPECT_TRUE(sender.waitForLog("encoder ready: 3840x2160@30 ", 30s)) << sender.log();
    // The first step goes as many rungs down as the encodes' time says are needed: on one core, that is
    // often more than one.
    const std::string stepped = "adaptive: the encoder cannot keep up \u2014 raster ";
    ASSERT_TRUE(sender.waitForLog(stepped, 60s)) << sender.log();
    const std::string log = sender.log();
    const double raster = std::atof(log.c_str() + log.find(stepped) + stepped.size());
    ASSERT_TRUE(raster >= 0.5 && raster < 1) << log;
    const std::string size = std::to_string(int(3840 * raster)) + "x" + std::to_string(int(2160 * raster));
    EXPECT_TRUE(sender.waitForLog("adaptive: raster applied to the running capture at " + size + " without a restart", 30s))
        << sender.log();
    EXPECT_TRUE(sender.waitForLog("encoder ready: " + size + "@30 ", 30s)) << sender.log();
    // A start of the capture sizes it before its encoder is made: this line would already be there twice.
    EXPECT_EQ(sender.count("displayDebug: captureSize="), 1u) << "the capture was started again\n" << sender.log();
}

}  // namespace
}  // namespace velkora::testing
