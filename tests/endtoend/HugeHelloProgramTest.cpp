// Devices that announce displays far larger than anything this computer serves (its own screen is
// small): the sender keeps the session, builds its Window-mode canvas or its Extend display within 4096
// pixels a side and 4096 x 2304 in area, and says so once.
// The sender's resident memory is printed as the session runs and after the receiver left; a sanitizer
// build inflates it, so it is reported, not checked.
// Needs root (namespaces); fails, never skips, without it.
#include <fstream>
#include <iostream>

#include "EndToEndFixture.h"
#include "support/ChildProcess.h"

namespace velkora::testing {
namespace {

constexpr char kCut[] =
    "hello: device display 8192x8192 is beyond what this computer serves (4096x4096, 9437184 pixels) \u2014 using 3072x3072";

// The resident memory of `pid` in kB (VmRSS), 0 when it cannot be read.
long residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class HugeReceiverProgram : public EndToEnd {
protected:
    HugeReceiverProgram() : EndToEnd(4096, 4096) {}

    void reportMemory(const char* when) {
        const long kb = residentKilobytes(senderProgram->pid());
        std::cout << "sender VmRSS " << when << ": " << kb / 1024 << " MB" << std::endl;
        RecordProperty(std::string("senderRSS_") + when, std::to_string(kb));
    }
};

// A device played by the driver asks for a Window-mode workspace of 8192 x 8192 and names no decode
// limit of its own: its hello is cut to 4096 pixels a side and 4096 x 2304 in area (3072 x 3072 for this
// square, at its scale of 2), the canvas and its encoder take those 1536 x 1536 points at this desktop's
// one pixel per point, and the session goes on.
TEST_F(HugeReceiverProgram, TheWindowModeCanvasStaysWithinTheBoundAndTheSessionGoesOn) {
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    std::this_thread::sleep_for(3s);
    reportMemory("before");
    const fs::path script = home / "window-script";
    std::ofstream(script).close();
    auto device = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress,
                                 kReceiverID, "window", script.string(), R"({"pixelsWide": 8192, "pixelsHigh": 8192})"},
        receiver.environment());
    ASSERT_TRUE(sender.waitForLog("workspace: Window mode started canvas=1536x1536 carrier=", 90s))
        << sender.log() << "\n---- device\n" << device->output();
    EXPECT_TRUE(sender.waitForLog("encoder ready: 1536x1536@", 0s)) << sender.log();
    EXPECT_EQ(sender.count(kCut), 1u) << sender.log();
    EXPECT_EQ(sender.count("hello: device display "), 1u) << sender.log();
    std::this_thread::sleep_for(5s);
    reportMemory("during");

    device->signal(SIGKILL);
    ASSERT_TRUE(device->waitForExit(10s));
    // A device that vanished is redialled for a minute before its session ends.
    ASSERT_TRUE(sender.waitForLog("device disconnected \u2014 session ", 90s)) << sender.log();
    std::this_thread::sleep_for(10s);
    reportMemory("after");
    EXPECT_EQ(sender.count("hello: device display "), 1u) << "said once for the session\n" << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0s).has_value()) << "the sender goes on\n" << sender.log();
}

// The real receiver on a 4096 x 4096 screen at one pixel per point announces 8192 x 8192 at scale 2.
TEST_F(HugeReceiverProgram, TheExtendDisplayStaysWithinTheBound) {
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    EXPECT_TRUE(sender.waitForLog("phone hello: 3072x3072 @2.0x", 0s)) << sender.log();
    EXPECT_EQ(sender.count(kCut), 1u) << sender.log();
    // The bounded hello (3072 x 3072) at the automatic 16:10 shape: 1536 x 960 points, one pixel per point
    // here.
    const auto added = addedDisplay(senderX.display());
    ASSERT_TRUE(added) << sender.log();
    EXPECT_EQ(added->width, 1536);
    EXPECT_EQ(added->height, 960);
}

}  // namespace
}  // namespace velkora::testing
