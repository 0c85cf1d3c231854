// The session's hello wait: answered at once for an application-ready connection, parked otherwise, and
// failed with a cancellation by a stop, a gone session or a newer wait.
#include <gtest/gtest.h>

#include <cerrno>

#include "sendercontrol/SessionHarness.h"

namespace velkora::testing {
namespace {

using HelloWaitSession = SessionHarness;

// Sorts each result into generations or error codes, so a test can see both what was answered and
// how often. The callback keeps a pointer to this object, which must therefore outlive the wait it
// was given to.
struct Outcomes {
    HelloWait::Waiter waiter() {
        return [this](Result<ApplicationReadySession> r) {
            if (r) answers.push_back(r->generation);
            else errors.push_back(r.error().code);
        };
    }
    std::vector<uint64_t> answers;
    std::vector<int> errors;
};

// Both waits are queued and one drain runs them in order: the first parks, the second takes its
// place and cancels it. No connection was made, so neither can receive a generation.
TEST_F(HelloWaitSession, ANewerWaitCancelsTheParkedOneAndAStopCancelsTheLast) {
    auto sender = makeSender();
    Outcomes first, second;
    sender->waitForHello(first.waiter());
    sender->waitForHello(second.waiter());
    queue->drain();
    EXPECT_EQ(first.errors, std::vector<int>{ECANCELED});
    EXPECT_TRUE(second.errors.empty());
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    EXPECT_EQ(second.errors, std::vector<int>{ECANCELED});
    EXPECT_TRUE(first.answers.empty() && second.answers.empty());

    Outcomes late;  // a stopped session answers every later wait with a cancellation
    sender->waitForHello(late.waiter());
    queue->drain();
    EXPECT_EQ(late.errors, std::vector<int>{ECANCELED});
}

TEST_F(HelloWaitSession, AWaitQueuedForAGoneSessionIsCancelled) {
    auto sender = makeSender();
    Outcomes outcome;
    sender->waitForHello(outcome.waiter());
    // The session goes away while the wait is still only work on the queue. That work must notice
    // this and answer the waiter itself, or the caller would hang.
    sender.reset();
    queue->drain();
    EXPECT_EQ(outcome.errors, std::vector<int>{ECANCELED});
}

TEST_F(HelloWaitSession, EachConnectionBeginsANewGenerationThatIsNotYetReady) {
    auto sender = makeSender();
    uint64_t granted = 0;
    onQueue(*sender, [&](SenderSession& s) {
        s.sessionAuthorization().with([](SenderSessionAuthorizationState& state) {
            // Plants a grant for generation 0, so that finding none at the end proves that
            // connecting cleared it.
            state.inputGrantGeneration = 0;
            return 0;
        });
        s.transportDidConnect();
        // granted is 1 here, and marking it ready succeeds because it is current. The second
        // connect moves on to generation 2, which is why the same call with 1 is refused further
        // down.
        granted = s.activeConnectionGeneration();
        EXPECT_TRUE(s.authenticatedSession().markReady(granted));
        s.transportDidConnect();
    });
    mainActor.drain();
    EXPECT_EQ(sender->activeConnectionGeneration(), granted + 1);
    EXPECT_EQ(sender->authenticatedSession().readyGeneration(), std::nullopt) << "the new connection needs a hello";
    EXPECT_FALSE(sender->authenticatedSession().markReady(granted)) << "an older generation stays stale";
    auto state = sender->sessionAuthorization().snapshot();
    EXPECT_EQ(state.transportGeneration, granted + 1);
    EXPECT_EQ(state.verifiedGeneration, std::nullopt);
    EXPECT_EQ(state.inputGrantGeneration, std::nullopt);
    const std::vector<std::string> expected = {"sessionDebug: generation=2",
                                               "sessionDebug: tlsReady",
                                               "connectDebug: tlsReady peer=Tablet",
                                               "connectDebug: authenticated peer=Tablet generation=2",
                                               "connectDebug: connected peer=Tablet",
                                               "connectDebug: protocol=none peer=Tablet"};
    // The first connection logged lines too, so only the last six are compared. They belong to
    // generation 2, and their order counts.
    EXPECT_EQ(std::vector<std::string>(logs.end() - 6, logs.end()), expected);
    EXPECT_TRUE(sender->isStaleStart(granted + 1)) << "not application-ready";
    // A start that carries no generation is treated as stale as well.
    EXPECT_TRUE(sender->isStaleStart(std::nullopt));
}

}  // namespace
}  // namespace velkora::testing
