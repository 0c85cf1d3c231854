// The session's hello wait: answered at once for an application-ready connection, parked otherwise, and
// failed with a cancellation by a stop, a gone session or a newer wait.
#include <gtest/gtest.h>

#include <cerrno>

#include "sender/control/SessionHarness.h"

namespace velkora::testing {
namespace {

using HelloWaitSession = SessionHarness;

// Records how waits end: the generation on success, the error code on failure. The waiter keeps a
// pointer to this object, so a wait must be answered before its Outcomes goes out of scope.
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

// At most one wait is parked at a time. A newer one takes its place, and the older is answered
// with a cancellation rather than left hanging.
TEST_F(HelloWaitSession, ANewerWaitCancelsTheParkedOneAndAStopCancelsTheLast) {
    auto sender = makeSender();
    Outcomes first, second;
    sender->waitForHello(first.waiter());
    sender->waitForHello(second.waiter());
    // Runs both queued waits in order: the first parks, then the second cancels it and parks in
    // its place.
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
    // The wait is still in the queue when the session goes, so the queued work itself has to
    // notice that and answer; otherwise the waiter would never hear back.
    sender.reset();
    queue->drain();
    EXPECT_EQ(outcome.errors, std::vector<int>{ECANCELED});
}

TEST_F(HelloWaitSession, EachConnectionBeginsANewGenerationThatIsNotYetReady) {
    auto sender = makeSender();
    std::vector<bool> grants;  // what the owner hears of the device's input grant
    sender->statusSink().onSessionInputGrantChanged = [&](bool granted) { grants.push_back(granted); };
    // Connection 1 becomes ready with the device's hello, is admitted and granted input; connection 2 follows.
    const uint64_t granted = 1;
    // Admission comes before the input grant, and generation 1 is checked as current before
    // transportDidConnect replaces it with generation 2.
    onQueue(*sender, [&](SenderSession& s) {
        admitDevice(s, granted, deviceHello(23));
        grantDeviceInput(s);
        EXPECT_FALSE(s.isStaleStart(granted));
        s.transportDidConnect();
    });
    // Grant changes reach the owner on the main actor, so the list of grants is complete only
    // after this drain.
    mainActor.drain();
    EXPECT_TRUE(sender->isStaleStart(granted)) << "an older generation stays stale";
    EXPECT_FALSE(sender->isSessionAdmitted()) << "the new connection is not verified yet";
    EXPECT_FALSE(sender->isInputAllowed());
    EXPECT_EQ(grants, (std::vector<bool>{true, false})) << "the grant ends with its connection";
    const std::vector<std::string> expected = {"sessionDebug: generation=2",
                                               "sessionDebug: tlsReady",
                                               "connectDebug: tlsReady peer=Tablet",
                                               "connectDebug: authenticated peer=Tablet generation=2",
                                               "connectDebug: connected peer=Tablet",
                                               "connectDebug: protocol=none peer=Tablet"};
    // Only the last six lines are compared, which leaves out whatever connection 1 logged. The
    // peer's name is still known, but its protocol reads none until the new connection brings a
    // hello.
    EXPECT_EQ(std::vector<std::string>(logs.end() - 6, logs.end()), expected);
    EXPECT_TRUE(sender->isStaleStart(granted + 1)) << "not application-ready";
    EXPECT_TRUE(sender->isStaleStart(std::nullopt));
    std::vector<uint64_t> ready;
    // Generation 2 is connected but not ready, so this wait parks instead of being answered with
    // the old generation 1.
    sender->waitForHello([&](Result<ApplicationReadySession> r) {
        if (r) ready.push_back(r->generation);
    });
    queue->drain();
    EXPECT_TRUE(ready.empty()) << "the new connection needs a hello";
    // The hello on connection 2 makes it ready and answers the parked wait with generation 2.
    onQueue(*sender, [](SenderSession& s) { admitDevice(s, 2, deviceHello(23)); });
    EXPECT_EQ(ready, std::vector<uint64_t>{granted + 1});
}

}  // namespace
}  // namespace velkora::testing
