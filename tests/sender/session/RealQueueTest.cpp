#include <gtest/gtest.h>

#include <future>

#include "FakeTransportLink.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "platform/lock/PrivacyGate.h"
#include "sender/session/SenderSession.h"

namespace velkora::testing {
namespace {

// The session on the program's own serial queue: its steps run there, one at a time, and a caller on
// another thread gets its answer back.
TEST(SenderOnItsSerialQueue, StepsRunOnTheQueueAndReleasedSessionsCancel) {
    ManualExecutor mainActor;
    MainActor::install(&mainActor);
    PrivacyGate gate(ScreenPrivacy::unlocked);
    MemoryDefaults defaults;
    SenderSessionEnvironment environment;
    environment.transport = std::make_shared<FakeTransportLink>();
    environment.privacyGate = &gate;
    environment.defaults = &defaults;
    auto sender = SenderSession::create({}, environment);
    ASSERT_FALSE(sender->queue().isCurrent());

    std::promise<Result<bool>> answer;
    sender->onQueue<bool>([](SenderSession& s) -> Result<bool> { return s.queue().isCurrent(); },
                          [&](Result<bool> r) { answer.set_value(r); });
    auto onQueue = answer.get_future().get();
    ASSERT_TRUE(onQueue.ok());
    EXPECT_TRUE(onQueue.value());

    // Hold the queue with a step that waits, release the session, then let the queue go on.
    std::promise<void> release;
    std::promise<Result<bool>> late;
    auto released = release.get_future().share();
    sender->postThroughSelfBox([released](SenderSession&) { released.wait(); });
    sender->onQueue<bool>([](SenderSession&) -> Result<bool> { return true; }, [&](Result<bool> r) { late.set_value(r); });
    std::weak_ptr<SenderSession> weak = sender;
    sender.reset();
    release.set_value();
    auto cancelled = late.get_future().get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.error().code, ECANCELED);
    EXPECT_TRUE(weak.expired());
    MainActor::install(nullptr);
}

}  // namespace
}  // namespace velkora::testing
