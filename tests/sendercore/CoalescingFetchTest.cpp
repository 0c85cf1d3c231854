/*
 * Drives a shared fetch with a hand-moved clock and hand-finished runs, to pin down when callers
 * share a run, when a stored value answers them and how their waits end. The fixture keeps the
 * completion of each started run in start order; ask adds a caller and finish ends a run by its
 * index, counted from 0. Time passes only when a test advances the clock, so the ages and
 * durations are exact. The last two tests stand apart and check log throttling and hex text.
 */
#include <gtest/gtest.h>

#include "foundation/CoalescingFetch.h"
#include "foundation/KeychainStore.h"
#include "foundation/LogThrottle.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using Fetch = CoalescingFetch<int>;
using namespace std::chrono_literals;

// A fetch whose runs the test finishes by hand.
struct FetchFixture : ::testing::Test {
    // Declared before fetch because members are initialised in order, and creating the fetch
    // already uses the clock.
    ManualScheduler clock;
    std::vector<std::function<void(Result<int>)>> running;
    std::vector<Duration> slow;
    // The 2s is the duration above which a finished run is reported to slow: a run of 300 ms
    // leaves the list empty, one of 3 s is recorded.
    std::shared_ptr<Fetch> fetch = Fetch::create(
        clock, [this](auto done) { running.push_back(std::move(done)); }, 2s, [this](Duration d) { slow.push_back(d); });

    // One caller's view of its request. answers is counted apart from outcome, because a second
    // answer would overwrite the first unnoticed. The callback refers to this object, so it must
    // stay where it is after ask; the test with ten callers sizes its vector beforehand for that
    // reason.
    struct Caller {
        std::optional<Fetch::Outcome> outcome;
        int answers = 0;
        std::shared_ptr<Fetch::Request> request;
    };
    void ask(Caller& caller, FreshnessPolicy policy, std::optional<Duration> limit = std::nullopt) {
        caller.request = fetch->value(policy, limit, [&caller](Fetch::Outcome o) {
            caller.outcome = std::move(o);
            ++caller.answers;
        });
    }
    // at() throws for a run that has not started, which fails the test instead of calling through
    // a bad index.
    void finish(size_t run, int value) { running.at(run)(Result<int>(value)); }
};

TEST_F(FetchFixture, TenFreshCallersShareOneFetch) {
    std::vector<Caller> callers(10);
    for (auto& c : callers) ask(c, FreshnessPolicy::fresh());
    EXPECT_EQ(fetch->requestsSent(), 1u);
    clock.advance(300ms);
    finish(0, 42);
    for (auto& c : callers) {
        ASSERT_EQ(c.answers, 1);
        ASSERT_TRUE(c.outcome->ok());
        EXPECT_EQ(c.outcome->value().value, 42);
        EXPECT_TRUE(c.outcome->value().waited);
        EXPECT_EQ(c.outcome->value().fetchDuration, 300ms);
    }
    EXPECT_TRUE(slow.empty());
}

// On one time line, a starts run 1 at 0 ms, b joins it at 40 ms, c is too late at 60 ms and starts
// run 2. At 120 ms run 2 is itself 60 ms old, so d can join neither and waits for a free slot.
TEST_F(FetchFixture, FreshCallersJoinOnlyAVeryRecentFetchAndAtMostTwoRun) {
    Caller a, b, c, d;
    ask(a, FreshnessPolicy::fresh());
    clock.advance(40ms);
    ask(b, FreshnessPolicy::fresh());  // joins fetch 1
    EXPECT_EQ(fetch->requestsSent(), 1u);
    clock.advance(20ms);
    ask(c, FreshnessPolicy::fresh());  // 60 ms after the start: a second fetch
    EXPECT_EQ(fetch->requestsSent(), 2u);
    clock.advance(60ms);
    ask(d, FreshnessPolicy::fresh());  // needs a third; two already run
    EXPECT_EQ(fetch->requestsSent(), 2u);

    finish(0, 1);
    EXPECT_EQ(a.outcome->value().value, 1);
    EXPECT_EQ(b.outcome->value().value, 1);
    EXPECT_EQ(c.answers, 0);
    EXPECT_EQ(fetch->requestsSent(), 3u);  // the third starts once one ended
    finish(1, 2);
    EXPECT_EQ(c.outcome->value().value, 2);
    // d gets nothing from run 2, which began before d asked and was too old to join; only the
    // third run answers it.
    EXPECT_EQ(d.answers, 0);
    finish(2, 3);
    EXPECT_EQ(d.outcome->value().value, 3);
}

TEST_F(FetchFixture, CachedAnswersAndInvalidation) {
    Caller first, cached, later, afterInvalidate;
    ask(first, FreshnessPolicy::fresh());
    finish(0, 5);
    clock.advance(3s);
    // The value is 3 s old and 5 s are allowed, so the answer comes inside the call with waited
    // false. Three seconds later it is 6 s old and a second run is needed.
    ask(cached, FreshnessPolicy::cachedWithin(5s));
    ASSERT_EQ(cached.answers, 1);
    EXPECT_EQ(cached.outcome->value().value, 5);
    EXPECT_FALSE(cached.outcome->value().waited);

    clock.advance(3s);  // now 6 s old
    ask(later, FreshnessPolicy::cachedWithin(5s));
    EXPECT_EQ(later.answers, 0);
    finish(1, 6);
    EXPECT_EQ(later.outcome->value().value, 6);

    // A fetch that started before an invalidation answers its callers but does not fill the cache.
    Caller during;
    ask(during, FreshnessPolicy::fresh());
    fetch->invalidate();
    finish(2, 7);
    EXPECT_EQ(during.outcome->value().value, 7);
    // The value 7 has just arrived, but its run began before the invalidation, so this caller has
    // to wait for a fourth run.
    ask(afterInvalidate, FreshnessPolicy::cachedWithin(5s));
    EXPECT_EQ(afterInvalidate.answers, 0);
    finish(3, 8);
    EXPECT_EQ(afterInvalidate.outcome->value().value, 8);
}

// Three callers share one run, and each wait ends in its own way: by its limit at 1 s, by
// cancelling at once, or by the result at 3 s. The late result must not answer the first two
// again.
TEST_F(FetchFixture, TimeLimitsCancellationAndAfter) {
    Caller limited, patient, cancelled, afterIt;
    ask(limited, FreshnessPolicy::fresh(), 1s);
    ask(patient, FreshnessPolicy::fresh());
    ask(cancelled, FreshnessPolicy::fresh(), 10s);
    cancelled.request->cancel();
    ASSERT_EQ(cancelled.answers, 1);
    EXPECT_EQ(cancelled.outcome->error().kind, CoalescingFetchError::Kind::cancelled);

    clock.advance(1s);
    ASSERT_EQ(limited.answers, 1);
    EXPECT_EQ(limited.outcome->error(), (CoalescingFetchError{CoalescingFetchError::Kind::timedOut, 1s, {}}));
    clock.advance(2s);
    finish(0, 9);  // the fetch was not cancelled: it still answers others
    EXPECT_EQ(patient.outcome->value().value, 9);
    EXPECT_EQ(limited.answers, 1);
    EXPECT_EQ(cancelled.answers, 1);
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0], 3s);

    // The first fetch has already finished, so its stored value answers at once and no second
    // request is sent.
    ask(afterIt, FreshnessPolicy::after(1));
    ASSERT_EQ(afterIt.answers, 1);
    EXPECT_EQ(afterIt.outcome->value().value, 9);
    EXPECT_FALSE(afterIt.outcome->value().waited);
    EXPECT_EQ(fetch->requestsSent(), 1u);
}

TEST_F(FetchFixture, AFailedFetchFailsItsWaitersAndIsNotCached) {
    Caller a, b, c;
    ask(a, FreshnessPolicy::fresh());
    finish(0, 1);
    clock.advance(1s);
    ask(b, FreshnessPolicy::fresh());
    running.at(1)(Result<int>(failure("content unavailable")));
    ASSERT_EQ(b.answers, 1);
    EXPECT_EQ(b.outcome->error().kind, CoalescingFetchError::Kind::failed);
    EXPECT_EQ(b.outcome->error().error.message, "content unavailable");
    // The failure of run 2 leaves the stored 1 in place. It is 1 s old, within the 5 s allowed, so
    // it is still served.
    ask(c, FreshnessPolicy::cachedWithin(5s));
    ASSERT_EQ(c.answers, 1);
    EXPECT_EQ(c.outcome->value().value, 1);  // the earlier answer stays
}

// With an interval of 1 s, the report at 0.0 goes out at once and the record at 0.2 asks for a
// timer in 0.8 s. The one at 0.5 only joins it. Taking the pending report at 1.0 starts a new
// interval, so a record at 1.3 waits 0.7 s. At 3.5 more than a second has passed since 2.0, and
// the report is immediate again.
TEST(ThrottledLogPolicyRecord, OneReportPerInterval) {
    ThrottledLogPolicy<int> policy(1.0);
    using P = ThrottledLogPolicy<int>;
    EXPECT_EQ(policy.record(400, 0.0), P::Decision(P::ReportNow{{400, 1}}));
    EXPECT_EQ(policy.record(401, 0.2), P::Decision(P::ScheduleAfter{0.8}));
    EXPECT_EQ(policy.record(402, 0.5), P::Decision(P::Suppress{}));
    EXPECT_EQ(policy.takePending(1.0), (P::Report{402, 2}));  // the latest detail with the count
    auto next = policy.record(403, 1.3);
    ASSERT_TRUE(std::holds_alternative<P::ScheduleAfter>(next));
    EXPECT_NEAR(std::get<P::ScheduleAfter>(next).seconds, 0.7, 1e-9);
    EXPECT_EQ(policy.takePending(2.0), (P::Report{403, 1}));
    EXPECT_EQ(policy.record(404, 3.5), P::Decision(P::ReportNow{{404, 1}}));
}

// The byte 0x0a must keep its leading zero, and 0xff must not be widened as a negative char. Byte
// 31 lands at text position 62, two digits for each byte before it.
TEST(DigestText, TwoLowercaseDigitsPerByte) {
    std::string digest(32, '\0');
    digest[0] = '\x0a';
    digest[31] = '\xff';
    auto text = hexEncode(digest);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 2), "0a");
    EXPECT_EQ(text.substr(62), "ff");
}

}  // namespace
}  // namespace velkora::testing
