// Devices that announce displays far larger than anything this computer serves (its own screen is
// small): the sender keeps the session, builds its Window-mode canvas or its Extend display within 4096
// pixels a side and 4096 x 2304 in area, and says so once.
// The memory the sender holds (its resident memory but its code's pages) is printed before, during and
// after a session of such a canvas, and must go back to within 50 MB of before once the device left. The
// sanitizer build's allocator keeps what the program freed (its quarantine) unless told otherwise: the
// sender's is kept small there, so that what is measured is what the program holds.
// Needs root (namespaces); fails, never skips, without it.
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "EndToEndFixture.h"
#include "support/ChildProcess.h"

namespace velkora::testing {
namespace {

// The line of a hello cut to its bound, for a device display of `side` pixels a side.
std::string cutLine(int side) {
    return "hello: device display " + std::to_string(side) + "x" + std::to_string(side) +
           " is beyond what this computer serves (4096x4096, 9437184 pixels) \u2014 using 3072x3072";
}

// The memory `pid` holds in kB: its resident anonymous and shared memory (RssAnon and RssShmem), leaving
// out the pages of its program and libraries it has read; 0 when it cannot be read.
long heldKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long held = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssShmem:", 0) == 0) held += std::stol(line.substr(line.find(':') + 1));
    return held;
}

class HugeReceiverProgram : public EndToEnd {
protected:
    HugeReceiverProgram() : EndToEnd(4096, 4096) {
        // A sanitizer build's allocator holds up to 256 MB of what was freed, and gives back freed pages
        // of small blocks only when asked to: the sender's holds 16 MB and gives them back each second.
        const char* inherited = std::getenv("ASAN_OPTIONS");
        moreSenderEnvironment["ASAN_OPTIONS"] = std::string(inherited ? inherited : "") +
                                                ":quarantine_size_mb=16:allocator_release_to_os_interval_ms=1000";
    }

    long reportMemory(const char* when) {
        const long kb = heldKilobytes(senderProgram->pid());
        std::cout << "sender holds " << when << ": " << kb / 1024 << " MB" << std::endl;
        RecordProperty(std::string("senderHeld_") + when, std::to_string(kb));
        return kb;
    }
};

// A device played by the driver asks for a Window-mode workspace of 32768 x 32768 and names no decode
// limit of its own: its hello is cut to 4096 pixels a side and 4096 x 2304 in area (3072 x 3072 for this
// square, at its scale of 2), the canvas and its encoder take those 1536 x 1536 points at this desktop's
// one pixel per point, and the session goes on. Once the device left, the sender gives back what the
// session's canvas, pictures and encoder held: it holds no more than 50 MB more than before.
TEST_F(HugeReceiverProgram, TheWindowModeCanvasStaysWithinTheBoundAndItsMemoryGoesBackAfterTheSession) {
    ASSERT_NO_FATAL_FAILURE(startSender("window"));
    std::this_thread::sleep_for(3s);
    const long before = reportMemory("before");
    const fs::path script = home / "window-script";
    std::ofstream(script).close();
    auto device = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/ip", "netns", "exec", net.receiver, ENDTOEND_DRIVER, "device", net.senderAddress,
                                 kReceiverID, "window", script.string(), R"({"pixelsWide": 32768, "pixelsHigh": 32768})"},
        receiver.environment());
    ASSERT_TRUE(sender.waitForLog("workspace: Window mode started canvas=1536x1536 carrier=", 90s))
        << sender.log() << "\n---- device\n" << device->output();
    EXPECT_TRUE(sender.waitForLog("encoder ready: 1536x1536@", 0s)) << sender.log();
    EXPECT_EQ(sender.count(cutLine(32768)), 1u) << sender.log();
    EXPECT_EQ(sender.count("hello: device display "), 1u) << sender.log();
    std::this_thread::sleep_for(5s);
    const long during = reportMemory("during");
    EXPECT_GT(during, before) << "the session's canvas took memory";

    device->signal(SIGKILL);
    ASSERT_TRUE(device->waitForExit(10s));
    // A device that vanished is redialled for a minute before its session ends.
    ASSERT_TRUE(sender.waitForLog("device disconnected \u2014 session ", 90s)) << sender.log();
    // How long it takes is for a benchmark to judge; that it goes back at all is checked here.
    const auto left = std::chrono::steady_clock::now();
    long after = reportMemory("after");
    while (after > before + 50 * 1024 && std::chrono::steady_clock::now() - left < 60s) {
        std::this_thread::sleep_for(1s);
        after = heldKilobytes(senderProgram->pid());
    }
    reportMemory("after");
    std::cout << "sender memory back within 50 MB after "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left).count() << " ms"
              << std::endl;
    EXPECT_LE(after, before + 50 * 1024) << "before " << before / 1024 << " MB, during " << during / 1024 << " MB, after "
                                          << after / 1024 << " MB";
    EXPECT_EQ(sender.count("hello: device display "), 1u) << "said once for the session\n" << sender.log();
    EXPECT_FALSE(senderProgram->waitForExit(0s).has_value()) << "the sender goes on\n" << sender.log();
}

// The real receiver on a 4096 x 4096 screen at one pixel per point announces 8192 x 8192 at scale 2.
TEST_F(HugeReceiverProgram, TheExtendDisplayStaysWithinTheBound) {
    ASSERT_NO_FATAL_FAILURE(connect("extend"));
    EXPECT_TRUE(sender.waitForLog("phone hello: 3072x3072 @2.0x", 0s)) << sender.log();
    EXPECT_EQ(sender.count(cutLine(8192)), 1u) << sender.log();
    // The bounded hello (3072 x 3072) at the automatic 16:10 shape: 1536 x 960 points, one pixel per point
    // here.
    const auto added = addedDisplay(senderX.display());
    ASSERT_TRUE(added) << sender.log();
    EXPECT_EQ(added->width, 1536);
    EXPECT_EQ(added->height, 960);
}

}  // namespace
}  // namespace velkora::testing
