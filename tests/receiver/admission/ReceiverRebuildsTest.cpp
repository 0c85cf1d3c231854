// A hundred rebuilds of one session between the program's own two roles: the sender controller with the
// program's session factory captures a private X server and dials the receiver role as the program builds
// it, over pinned TLS on loopback; each streaming-quality change rebuilds the session, and the receiver
// adopts each new connection and lets the old one go. The receiver keeps nothing of the sessions it let go:
// the heap in use after the hundredth rebuild is within 20 MB of what it was after the tenth (a receiver
// that kept a session's state would hold tens of megabytes more by then).
#include <gtest/gtest.h>
#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELKORA_SANITIZER_HEAP 1
#endif
#endif
#ifdef VELKORA_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <string>

#include "ReceiverRoleOnLoopback.h"
#include "support/ProgramSender.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kRebuiltSenderID[] = "sender-rebuilds";

// The bytes the program's heap holds in live allocations now.
double heapMB() {
#ifdef VELKORA_SANITIZER_HEAP
    const size_t bytes = __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    const size_t bytes = info.uordblks + info.hblkhd;
#endif
    return double(bytes) / (1024.0 * 1024.0);
}

class ReceiverRebuilds : public ::testing::Test {
protected:
    // The least heap in use over a few seconds of the program running: what a replaced connection still
    // held goes on its queues (later on a loaded machine), what the receiver keeps stays in every reading.
    double settledHeapMB() {
        double least = heapMB();
        for (int i = 0; i < 30; ++i) {
            receiver.pump([] { return false; }, 100ms);
            least = std::min(least, heapMB());
        }
        return least;
    }

    TempHome home;
    TestXServer server = TestXServer::xvfb(640, 480);
    XPainter painter{server.display(), 640, 480};
    ProgramSender sender{server.display(), ReceiverRoleOnLoopback::kReceiverID, [this] { return receiver.key(); }};
    // After the sender: it stops while the main actor it runs on is there.
    ReceiverRoleOnLoopback receiver{sender.main};
};

TEST_F(ReceiverRebuilds, AHundredRebuildsLeaveTheReceiversHeapWithinTwentyMegabytesOfTheTenth) {
    ASSERT_FALSE(server.display().empty());
    ASSERT_TRUE(painter.ok());
    ASSERT_TRUE(receiver.trust.setPin(kRebuiltSenderID, keyOf(sender.identity), "Ada's laptop", false));
    receiver.video.pictures->keepNewest(1);
    receiver.start();
    sender.build();
    auto first = sender.connect(receiver.port());
    ASSERT_TRUE(first);
    ASSERT_TRUE(receiver.pump([&] { return receiver.video.pictures->shown() > 0; }, 30s)) << first->status;
    const std::string id = first->id;
    first.reset();

    SenderController& controller = *sender.controller;
    double atTen = 0;
    int64_t generation = 0;
    for (int rebuild = 1; rebuild <= 100; ++rebuild) {
        SCOPED_TRACE(rebuild);
        const size_t shown = receiver.video.pictures->shown();
        receiver.queue->sync([&] { generation = receiver.receiver().pipeline().sessionState().generation; });
        // Something new on the screen each time, so that the new session's pictures are new ones.
        painter.fill(rebuild % 600, 100, 40, 40, uint32_t(0x10000 * (rebuild % 255) + 0x40));
        controller.setQuality(rebuild % 2 ? StreamQuality::fast : StreamQuality::best);
        controller.restartIfStreamingSettingsChanged();
        int64_t now = 0;
        ASSERT_TRUE(receiver.pump([&] {
            receiver.queue->sync([&] { now = receiver.receiver().pipeline().sessionState().generation; });
            return now > generation && receiver.video.pictures->shown() > shown;
        }, 30s)) << "the rebuilt session's pictures never came";
        if (rebuild == 10) atTen = settledHeapMB();
    }
    const double atHundred = settledHeapMB();
    RecordProperty("heapAtTenMB", std::to_string(atTen));
    RecordProperty("heapAtHundredMB", std::to_string(atHundred));
    EXPECT_LE(atHundred - atTen, 20.0) << "heap in use after 10 rebuilds " << atTen << " MB, after 100 " << atHundred << " MB";
}

}  // namespace
}  // namespace velkora::testing
