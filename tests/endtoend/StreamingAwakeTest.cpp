// A sender streaming to a receiver keeps the displays from blanking with one idle block at logind, and
// lets go of it once the receiver is gone.
#include "EndToEndFixture.h"
#include "support/InhibitingLogind.h"

namespace velkora::testing {
namespace {

TEST_F(EndToEnd, StreamingHoldsTheDisplaysAwakeUntilTheReceiverLeaves) {
    InhibitingLogind inhibitors([this](std::function<void(sd_bus*)> step) { logind.onBusThread(std::move(step)); });
    TestScene scene(senderX.display(), 0, 0, kSenderWidth, kSenderHeight, kSceneRate);
    ASSERT_TRUE(scene.ok());
    ASSERT_NO_FATAL_FAILURE(connect("mirror"));
    // Waiting for a picture first means the checks below run against a stream that is really
    // showing.
    ASSERT_TRUE(waitForPicture()) << sender.log() << "\n---- receiver\n" << receiver.log();
    ASSERT_TRUE(sender.waitForLog("wakeDebug: streamingDisplayAwake held id=", 10s)) << sender.log();
    EXPECT_EQ(sender.count("wakeDebug: streamingDisplayAwake held id="), 1u) << sender.log();
    // Position of the matching request plus one, so 0 can mean none: a match at index 0 gives 1,
    // and released is then asked about 0.
    size_t held = 0;
    {
        std::lock_guard guard(inhibitors.lock);
        for (size_t i = 0; i < inhibitors.requests.size(); ++i)
            if (inhibitors.requests[i] == "idle/block" && inhibitors.reasons[i] == "Velkora Streaming to a device") held = i + 1;
        // The loop would keep the last of several matches, so the count rules out a second block.
        EXPECT_EQ(std::count(inhibitors.reasons.begin(), inhibitors.reasons.end(), "Velkora Streaming to a device"), 1);
    }
    ASSERT_NE(held, 0u) << "no idle block for the stream";
    // Still held while streaming, so the release seen at the end comes after the kill.
    EXPECT_FALSE(inhibitors.released(held - 1));

    // SIGKILL can't be caught, so the receiver gets no chance to say goodbye.
    receiverProgram->signal(SIGKILL);
    ASSERT_TRUE(receiverProgram->waitForExit(10s));
    ASSERT_TRUE(sender.waitForLog("wakeDebug: streamingDisplayAwake released watchers=0 onConsole=true", 20s)) << sender.log();
    EXPECT_TRUE(inhibitors.released(held - 1, 5000)) << "the block is still held";
}

}  // namespace
}  // namespace velkora::testing
