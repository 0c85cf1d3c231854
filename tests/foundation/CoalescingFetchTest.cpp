/*
 * Drives a CoalescingFetch<int> on a hand-advanced scheduler, so time and the end of a run move
 * only when a test moves them. The listing passed to the fetch answers nothing itself: it parks
 * its completion callback in a queue, and finishOldest later calls the front one. Callers go
 * through ask, which returns a shared outcome that may be filled at once or by a later step. The
 * tests read that outcome together with the count of started runs to tell joining, caching and
 * waiting apart.
 */
#include "foundation/CoalescingFetch.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/ManualScheduler.h"

using namespace velkora;
using velkora::testing::ManualScheduler;
using Fetch = CoalescingFetch<int>;
using Freshness = Fetch::Freshness;

namespace {

// A listing whose runs the test finishes by hand; run n answers 100 + n unless told to fail.
struct Harness {
    ManualScheduler scheduler;
    std::deque<std::function<void(Result<int>)>> running;
    std::vector<Duration> slowRuns;
    int started = 0;
    // Declared last because its initializer uses the scheduler and its callbacks write to the
    // members above; members are built in order and destroyed in reverse.
    std::shared_ptr<Fetch> fetch = Fetch::create(
        scheduler, 2s, [this](Duration d) { slowRuns.push_back(d); },
        [this](std::function<void(Result<int>)> done) {
            ++started;
            running.push_back(std::move(done));
        });

    // A run must be in flight, since front() on an empty deque is undefined. The default answer
    // reads started at the moment of finishing, so with two runs in flight the oldest answers 102.
    void finishOldest(std::optional<int> value = std::nullopt, bool fail = false) {
        // The callback leaves the queue before it is called, so a run started from inside it
        // cannot be mistaken for the one being finished.
        auto done = std::move(running.front());
        running.pop_front();
        if (fail) done(failure("listing failed"));
        else done(value.value_or(100 + started));
    }

    struct Outcome {
        bool answered = false;
        std::optional<Fetch::Outcome> result;
    };
    std::shared_ptr<Outcome> ask(Freshness f, std::optional<Duration> timeout = std::nullopt,
                                 std::shared_ptr<Fetch::Request>* request = nullptr) {
        auto out = std::make_shared<Outcome>();
        // The callback shares ownership of the outcome, so a test may discard what ask returns.
        // Dropping the request handle does not cancel the request either: most tests never keep it
        // and are still answered.
        auto r = fetch->value(f, timeout, [out](Fetch::Outcome o) {
            EXPECT_FALSE(out->answered) << "answered twice";
            out->answered = true;
            out->result = std::move(o);
        });
        if (request) *request = r;
        // Lets work the fetch has put on the scheduler run before the test looks. finishOldest
        // does not drain, so a test that expects a follow-up run has to do it itself.
        scheduler.drain();
        return out;
    }
};

// Only for an outcome that is answered and successful; dereferencing the empty optional is
// undefined.
int valueOf(const Harness::Outcome& o) { return o.result->value().value; }

}  // namespace

TEST(CoalescingFetch, TenFreshRequestsShareOneRun) {
    Harness h;
    std::vector<std::shared_ptr<Harness::Outcome>> outs;
    for (int i = 0; i < 10; ++i) {
        outs.push_back(h.ask(Freshness::fresh()));
        // The tenth request comes 9 × 4 = 36 ms after the first and still joins its run.
        h.scheduler.advance(4ms);
    }
    EXPECT_EQ(h.started, 1);
    h.finishOldest(7);
    for (auto& o : outs) {
        ASSERT_TRUE(o->answered);
        EXPECT_EQ(valueOf(*o), 7);
        EXPECT_TRUE(o->result->value().waited);
    }
}

TEST(CoalescingFetch, FreshJoinsOnlyAYoungRun) {
    Harness h;
    auto first = h.ask(Freshness::fresh());
    h.scheduler.advance(30ms);
    auto joined = h.ask(Freshness::fresh());
    EXPECT_EQ(h.started, 1);
    h.scheduler.advance(50ms);  // now 80 ms after the run started
    auto newer = h.ask(Freshness::fresh());
    EXPECT_EQ(h.started, 2);
    // The first run began 80 ms before the newer request, so its result answers only the two
    // callers that joined it.
    h.finishOldest(1);
    EXPECT_TRUE(first->answered && joined->answered);
    EXPECT_FALSE(newer->answered);
    h.finishOldest(2);
    EXPECT_EQ(valueOf(*newer), 2);
}

TEST(CoalescingFetch, AtMostTwoRunsInFlight) {
    Harness h;
    h.ask(Freshness::fresh());
    h.scheduler.advance(100ms);
    h.ask(Freshness::fresh());
    h.scheduler.advance(100ms);
    // Asked 200 ms after the first run began and 100 ms after the second, both too old to join, so
    // this request needs a third run and has to wait for a place.
    auto third = h.ask(Freshness::fresh());
    EXPECT_EQ(h.started, 2);
    h.finishOldest();
    h.scheduler.drain();
    EXPECT_EQ(h.started, 3);  // started when a place became free
    EXPECT_FALSE(third->answered);
    h.finishOldest();
    h.finishOldest(33);
    EXPECT_EQ(valueOf(*third), 33);
}

TEST(CoalescingFetch, MaxAgeServesTheCacheUntilInvalidated) {
    Harness h;
    h.ask(Freshness::fresh());
    h.scheduler.advance(300ms);
    h.finishOldest(5);
    auto cached = h.ask(Freshness::maxAge(2s));
    ASSERT_TRUE(cached->answered);
    EXPECT_EQ(valueOf(*cached), 5);
    EXPECT_FALSE(cached->result->value().waited);
    EXPECT_EQ(cached->result->value().fetchDuration, 300ms);

    // Age counts from the end of the run, so this is one millisecond past the limit.
    h.scheduler.advance(2001ms);
    EXPECT_FALSE(h.ask(Freshness::maxAge(2s))->answered);  // too old: waits for a new run
    h.finishOldest(6);

    // The 6 was cached at this very instant, so only the invalidation can make the next request
    // miss.
    h.fetch->invalidate();
    auto afterInvalidate = h.ask(Freshness::maxAge(2s));
    EXPECT_FALSE(afterInvalidate->answered);
    h.finishOldest(9);
    EXPECT_EQ(valueOf(*afterInvalidate), 9);
}

TEST(CoalescingFetch, RunInFlightAtInvalidationReleasesItsWaitersButIsNotCached) {
    Harness h;
    auto waiting = h.ask(Freshness::fresh());
    h.fetch->invalidate();
    h.finishOldest(4);
    ASSERT_TRUE(waiting->answered);
    EXPECT_EQ(valueOf(*waiting), 4);
    // This request leaves run 2 unfinished, so the 4 read below can only come from run 1.
    EXPECT_FALSE(h.ask(Freshness::maxAge(10s))->answered);
    auto atLeast = h.ask(Freshness::atLeast(1));  // the stale result still satisfies a run number
    ASSERT_TRUE(atLeast->answered);
    EXPECT_EQ(valueOf(*atLeast), 4);
}

TEST(CoalescingFetch, AtLeastBeyondTheNextRunStartsOnlyOneRun) {
    Harness h;
    // No run has happened yet, and run 1 answers the request: a number too far ahead is met by the
    // next run, not by fifty of them.
    auto far = h.ask(Freshness::atLeast(50));
    EXPECT_EQ(h.started, 1);
    h.finishOldest(8);
    h.scheduler.drain();
    ASSERT_TRUE(far->answered);
    EXPECT_EQ(valueOf(*far), 8);
    EXPECT_EQ(h.started, 1);
}

TEST(CoalescingFetch, FailedRunReleasesWaitersWithItsError) {
    Harness h;
    auto a = h.ask(Freshness::fresh());
    h.finishOldest(std::nullopt, true);
    ASSERT_TRUE(a->answered);
    ASSERT_FALSE(a->result->ok());
    EXPECT_EQ(std::get<Error>(a->result->error()).message, "listing failed");
    // A failure is not cached, so even a request that accepts an old result starts run 2.
    auto b = h.ask(Freshness::maxAge(2s));
    EXPECT_EQ(h.started, 2);
    h.finishOldest(3);
    EXPECT_EQ(valueOf(*b), 3);
}

TEST(CoalescingFetch, TimeLimitReleasesOnlyItsCaller) {
    Harness h;
    auto limited = h.ask(Freshness::fresh(), 30s);
    auto patient = h.ask(Freshness::fresh());
    h.scheduler.advance(30s);
    ASSERT_TRUE(limited->answered);
    EXPECT_EQ(std::get<Fetch::TimedOut>(limited->result->error()), Fetch::TimedOut{30s});
    EXPECT_FALSE(patient->answered);
    h.scheduler.advance(10s);
    h.finishOldest(12);
    EXPECT_EQ(valueOf(*patient), 12);
    // The run began 40 s ago but ended just now; a one-second limit accepts it because age is not
    // counted from the start.
    auto cached = h.ask(Freshness::maxAge(1s));
    EXPECT_EQ(valueOf(*cached), 12);
    EXPECT_EQ(cached->result->value().fetchDuration, 40s);
}

TEST(CoalescingFetch, ZeroTimeLimitAndCancellation) {
    Harness h;
    auto zero = h.ask(Freshness::fresh(), 0s);
    ASSERT_TRUE(zero->answered);
    EXPECT_TRUE(std::holds_alternative<Fetch::TimedOut>(zero->result->error()));

    std::shared_ptr<Fetch::Request> request;
    auto cancelled = h.ask(Freshness::fresh(), 30s, &request);
    request->cancel();
    ASSERT_TRUE(cancelled->answered);
    EXPECT_TRUE(std::holds_alternative<Fetch::Cancelled>(cancelled->result->error()));
    request->cancel();  // a second cancel finds nothing
    h.scheduler.advance(31s);  // the cancelled caller's timer does not answer again
    // Finishing the run must not reach the cancelled caller; the check in ask's callback would
    // report a second answer.
    h.finishOldest();
}

TEST(CoalescingFetch, SlowRunsAreReportedFromTheThreshold) {
    Harness h;
    h.ask(Freshness::fresh());
    h.scheduler.advance(1999ms);
    h.finishOldest();
    EXPECT_TRUE(h.slowRuns.empty());
    h.ask(Freshness::fresh());
    // The threshold given to the fetch is 2 s: 1999 ms went unreported, exactly 2 s is reported,
    // and a failed run counts as well.
    h.scheduler.advance(2s);
    h.finishOldest(std::nullopt, true);
    EXPECT_EQ(h.slowRuns, std::vector<Duration>{2s});
}
