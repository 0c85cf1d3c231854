// The knock schedule after a lost remote session, driven the way its driver drives it.
#include <gtest/gtest.h>

#include "pairing/remote/RemoteRecoveryPolicy.h"

using namespace velkora;
using Step = RemoteRecoveryPolicy::RecoveryStep;
using Kind = RemoteKnockResult::Kind;

namespace {

// Knocks whenever one is due, each taking `knockMs` and ending with `result`; returns the start times.
std::vector<int64_t> knockTimes(RemoteRecoveryPolicy& policy, Kind result, int64_t knockMs, int64_t until) {
    std::vector<int64_t> times;
    // Time is a plain count of milliseconds handed to the policy, so ten minutes pass without
    // waiting.
    int64_t now = 0;
    policy.start("mac", now);
    while (true) {
        Step step = policy.next(now);
        // Ends at any answer other than a knock, and also at a knock due at or after the limit,
        // which is not recorded.
        if (step.kind != Step::Kind::knockAt || step.at >= until) break;
        // A due time may already lie behind when the previous knock took long; the clock must not
        // run backwards.
        now = std::max(now, step.at);
        times.push_back(now);
        policy.knockStarted(now);
        now += knockMs;
        policy.knockFinished(now, RemoteKnockResult::of(result));
    }
    return times;
}

TEST(RemoteRecoveryPolicy, BackOffScheduleWithinThreeMinutes) {
    RemoteRecoveryPolicy policy;
    // Instant failures: 2 s, then 5, 10, 20 and 30 s after each previous knock, while due before 180 s.
    EXPECT_EQ(knockTimes(policy, Kind::refused, 0, 600000),
              (std::vector<int64_t>{2000, 7000, 17000, 37000, 67000, 97000, 127000, 157000}));
    EXPECT_EQ(policy.next(157000), Step::waitForNetwork()) << "187 s is past the back-off window";

    // Delivered knocks wait at least 20 s (5 and 10 become 20; 30 stays 30).
    RemoteRecoveryPolicy delivered;
    // Delays count from the end of a knock. The first starts at 2000 and ends at 3000, so the next
    // is due at 23000; the one at 65000 ends at 66000, and 30 s later is 96000.
    EXPECT_EQ(knockTimes(delivered, Kind::delivered, 1000, 600000),
              (std::vector<int64_t>{2000, 23000, 44000, 65000, 96000, 127000, 158000}));
}

TEST(RemoteRecoveryPolicy, NextAnswers) {
    RemoteRecoveryPolicy policy;
    EXPECT_EQ(policy.next(0), Step::over()) << "no run";
    policy.start("mac", 1000);
    // The first knock is due 2 s after the start, here 1000 + 2000.
    EXPECT_EQ(policy.next(1000), Step::knock(3000));
    policy.knockStarted(3000);
    EXPECT_EQ(policy.next(3100), Step::knock(3350)) << "in flight: look again in a quarter second";
    policy.knockFinished(3500, RemoteKnockResult::of(Kind::timedOut));
    // 5 s after the knock ended at 3500, not after it started at 3000. Asking again later does not
    // move the time.
    EXPECT_EQ(policy.next(3500), Step::knock(8500));
    EXPECT_EQ(policy.next(600999), Step::knock(8500));
    EXPECT_EQ(policy.next(601000), Step::over()) << "ten minutes after the start";
    // The answer that the effort is over also clears the run.
    EXPECT_FALSE(policy.run().has_value());
    EXPECT_EQ(policy.next(601001), Step::over());
}

TEST(RemoteRecoveryPolicy, NetworkChangesKnockAtOnceUpToThreeTimesWithMinimumSpacing) {
    RemoteRecoveryPolicy policy;
    policy.start("mac", 0);
    // Let the back-off window pass.
    int64_t now = 200000;
    // The window is judged by the time a knock is due, not by the time of asking: 2000 lies inside
    // it, so the overdue knock is still offered at 200000.
    EXPECT_EQ(policy.next(now), Step::knock(2000));  // the first back-off knock was never sent
    policy.knockStarted(now);
    policy.knockFinished(now + 100, RemoteKnockResult::of(Kind::unreachable));
    // The next would be due at 205100, beyond the 180 s window, so only a network change can bring
    // another knock.
    EXPECT_EQ(policy.next(now + 100), Step::waitForNetwork());

    // A change 1 s after the knock started is pushed to 5 s after it.
    EXPECT_TRUE(policy.networkChanged(now + 1000));
    EXPECT_FALSE(policy.networkChanged(now + 1200)) << "a kick is already pending";
    EXPECT_EQ(policy.next(now + 1000), Step::knock(now + 5000));
    // The first round uses up the change already pending, due 5 s after the last knock. The other
    // two report a change a minute later, when the spacing has long passed and the knock is due at
    // once.
    for (int kick = 0; kick < 3; ++kick) {
        if (kick > 0) {
            now += 60000;
            ASSERT_TRUE(policy.networkChanged(now)) << kick;
            EXPECT_EQ(policy.next(now), Step::knock(now));
        } else {
            now += 5000;
        }
        policy.knockStarted(now);
        policy.knockFinished(now + 10, RemoteKnockResult::of(Kind::failed));
    }
    EXPECT_EQ(policy.run()->networkAttempts, 3);
    EXPECT_FALSE(policy.networkChanged(now + 60000)) << "a fourth change is refused";
    EXPECT_FALSE(policy.networkChanged(600000)) << "after the end";
}

TEST(RemoteRecoveryPolicy, SomeResultsEndTheEffortAtOnce) {
    // Another try would not alter these results, so the effort ends and a network change cannot
    // revive it.
    for (Kind ending : {Kind::identityMismatch, Kind::notAccepted, Kind::cancelled}) {
        SCOPED_TRACE(std::string(remoteKnockResultName(ending)));
        RemoteRecoveryPolicy policy;
        policy.start("mac", 0);
        policy.knockStarted(2000);
        policy.knockFinished(2100, RemoteKnockResult{ending, std::nullopt});
        EXPECT_EQ(policy.next(2100), Step::over());
        EXPECT_FALSE(policy.networkChanged(2200));
    }
    RemoteRecoveryPolicy stopped;
    stopped.start("mac", 0);
    stopped.stop();
    EXPECT_EQ(stopped.next(0), Step::over());
    stopped.start("mac", 5000);
    EXPECT_EQ(stopped.next(5000), Step::knock(7000)) << "a new start replaces the ended effort";
}

TEST(RemoteRecoveryPolicy, AnEmptyBackOffListFallsBackToTheStandardOne) {
    RemoteRecoveryPolicy::Config config;
    config.backoffMs.clear();
    RemoteRecoveryPolicy policy(config);
    // The standard delays of 5 and 10 s show in the gaps; the following knock would be due at
    // 37000, past the limit of 20000 given here.
    EXPECT_EQ(knockTimes(policy, Kind::failed, 0, 20000), (std::vector<int64_t>{2000, 7000, 17000}));
}

}  // namespace
