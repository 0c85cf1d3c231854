// Adaptive streaming between two real programs: a sender with "Adaptive Automatic (Beta)" on streams to a
// receiver over a link that the sender's end shapes below what the stream needs, and lowers its stream.
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

    // The sender started on one core only: it inherits this thread's affinity while it starts.
    void startSenderOnOneCore(const std::string& extraDefaults = "") {
        cpu_set_t allowed, one;
        ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) {
                CPU_SET(cpu, &one);
                break;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        startSender("mirror", extraDefaults);
        ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
    }
};

TEST_F(EncoderOverloadEndToEnd, ASenderWhoseEncoderCannotKeepUpLowersItsRaster) {
    TestScene scene(senderX.display(), 0, 0, 3840, 2160, 30, TestScene::Motion::full);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(startReceiver());
    ASSERT_NO_FATAL_FAILURE(startSenderOnOneCore());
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

// One picture the device decoded, from its line "picture <n> <width>x<height> cap=<cap> counter=<c>".
struct DevicePicture {
    std::string size;  // "<width>x<height>"; "undecoded" when it gave no picture
    int64_t cap = 0;
    std::optional<uint32_t> counter;
};

std::vector<DevicePicture> decodedPictures(const std::string& output) {
    std::vector<DevicePicture> pictures;
    static const std::regex line(R"(picture [0-9]+ ([0-9]+x[0-9]+|undecoded) cap=(-?[0-9]+) (?:counter=([0-9]+|none)|status=.*))");
    std::istringstream lines(output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        DevicePicture picture{m[1], std::stoll(m[2]), std::nullopt};
        if (m[3].matched && m[3] != "none") picture.counter = uint32_t(std::stoul(m[3]));
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// The same 4K sender on one core streams to the driver's device, which decodes every picture it is sent
// and reads the scene's frame counter off it. At the raster step the sender logs the pictures the
// replaced encoder still had (their capture stamps, which their frames carry): each of those reaches the
// device at the old raster and decodes, before the first picture of the new encoder, and no picture
// around the step fails to decode or shows a frame older than the one before it. The capture skips
// scene frames of its own on one core (and pictures wait for a free encoder): those were never encoded,
// so the counters may jump; what was encoded must arrive.
TEST_F(EncoderOverloadEndToEnd, TheEncoderReplacedAtARasterStepDeliversThePicturesItHad) {
    TestScene scene(senderX.display(), 0, 0, 3840, 2160, 30, TestScene::Motion::full);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(startSenderOnOneCore(R"("privacyShield.remote": false)"));
    ChildProcess device({"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress, kReceiverID, "decoded"},
                        receiver.environment());
    auto describe = [&] { return sender.log() + "\n---- device\n" + device.output(); };
    ASSERT_TRUE(device.waitForOutput("picture 1 ", 60s)) << describe();

    const std::string applied = "adaptive: raster applied to the running capture at ";
    ASSERT_TRUE(sender.waitForLog(applied, 60s)) << describe();
    std::string log = sender.log();
    const size_t step = log.find(applied);
    const std::string size = log.substr(step + applied.size(), log.find(' ', step + applied.size()) - step - applied.size());
    // The line of the replacement, once the new encoder is made.
    const std::string replaced = "encoder replaced with ";
    for (int i = 0; i < 600 && sender.log().find(replaced, step) == std::string::npos; ++i) std::this_thread::sleep_for(50ms);
    log = sender.log();
    const size_t line = log.find(replaced, step);
    ASSERT_NE(line, std::string::npos) << describe();
    const size_t stampsAt = log.find("(cap ", line) + 5;
    std::vector<int64_t> inFlight;
    std::istringstream stamps(log.substr(stampsAt, log.find(')', stampsAt) - stampsAt));
    for (int64_t stamp; stamps >> stamp;) inFlight.push_back(stamp);
    ASSERT_FALSE(inFlight.empty()) << describe();

    // A second of the new encoder's pictures.
    ASSERT_TRUE(device.waitForOutput(" " + size + " ", 30s)) << size << "\n" << describe();
    std::this_thread::sleep_for(1s);
    device.waitForOutput("(the device is done)", 100ms);
    const auto pictures = decodedPictures(device.output());
    const auto firstNew = std::find_if(pictures.begin(), pictures.end(), [&](const DevicePicture& p) { return p.size == size; });
    ASSERT_NE(firstNew, pictures.begin()) << describe();
    ASSERT_NE(firstNew, pictures.end()) << describe();
    for (const int64_t stamp : inFlight) {
        const auto found = std::find_if(pictures.begin(), firstNew, [&](const DevicePicture& p) { return p.cap == stamp; });
        ASSERT_NE(found, firstNew) << "the picture captured at " << stamp << " never reached the device before the new raster's\n"
                                   << describe();
        EXPECT_EQ(found->size, "3840x2160") << describe();
    }
    // The new encoder's first picture follows the last the replaced one had, with nothing lost between.
    EXPECT_EQ(std::prev(firstNew)->cap, inFlight.back()) << describe();
    std::optional<uint32_t> last;
    for (const auto& picture : pictures) {
        ASSERT_NE(picture.size, "undecoded") << "a picture captured at " << picture.cap << " did not decode\n" << describe();
        ASSERT_TRUE(picture.counter) << "no counter in the picture captured at " << picture.cap << "\n" << describe();
        if (last) {
            EXPECT_GE(*picture.counter, *last) << "the picture captured at " << picture.cap << " came out of order";
        }
        last = picture.counter;
    }
}

}  // namespace
}  // namespace velkora::testing
