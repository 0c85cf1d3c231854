// The user's Resync on the program's receiver role: frames from then on belong to a new presentation
// generation, so late frames of before are not shown.
#include <gtest/gtest.h>

#include "ReceiverRoleOnLoopback.h"

namespace velkora::testing {
namespace {

TEST(ReceiverResync, StartsANewPresentationGenerationEachTime) {
    ManualScheduler main;
    ReceiverRoleOnLoopback receiver{main};
    receiver.start();
    auto generation = [&] {
        uint64_t value = 0;
        receiver.queue->sync([&] { value = receiver.role->media().display().presentationGeneration(); });
        return value;
    };
    const uint64_t before = generation();
    receiver.receiver().requestResync();
    receiver.receiver().requestResync();
    EXPECT_TRUE(receiver.pump([&] { return generation() == before + 2; })) << generation();
}

}  // namespace
}  // namespace velkora::testing
