/*
 * Feeds the log's limiters a series of events and checks which of them produce a line and what
 * that line says about those left out. One policy merges a burst into an immediate line and a
 * delayed one, another names a limited number of unknown types, and two more allow a few lines per
 * window and kind. Time comes from arguments or from a scheduler moved by hand, so no test sleeps.
 * Each limiter keeps its state between calls, so the order of calls within a test is part of the
 * case.
 */
#include "foundation/loglines/LogThrottle.h"
#include "foundation/loglines/RefusalLogThrottle.h"
#include "support/ManualScheduler.h"

#include <gtest/gtest.h>

using namespace velkora;
using Policy = ThrottledLogPolicy<int>;

TEST(ThrottledLogPolicy, CoalescesABurstIntoOneLineASecond) {
    Policy policy;
    EXPECT_EQ(policy.record(100, 10.0), Policy::Decision(Policy::ReportNow{{100, 1}}));
    // The last line was at 10.0 and the interval is one second, so the delayed line is due at
    // 11.0, which is 0.7 seconds away.
    auto second = policy.record(200, 10.3);
    ASSERT_TRUE(std::holds_alternative<Policy::ScheduleAfter>(second));
    EXPECT_NEAR(std::get<Policy::ScheduleAfter>(second).seconds, 0.7, 1e-9);
    // A delayed line is already scheduled, so this event only joins it; a second request would
    // produce two lines.
    EXPECT_EQ(policy.record(300, 10.5), Policy::Decision(Policy::Suppress{}));
    // The pending report carries the newest value, 300, and a count of 2 for the events 200 and
    // 300. Taking it empties it, so a second take gives nothing.
    EXPECT_EQ(policy.takePending(11.0), (Policy::Report{300, 2}));
    EXPECT_EQ(policy.takePending(11.0), std::nullopt);
    // The next failure inside the interval after the delayed line is scheduled again.
    EXPECT_TRUE(std::holds_alternative<Policy::ScheduleAfter>(policy.record(400, 11.2)));
}

TEST(ThrottledLogPolicy, LogsAtOnceAfterAQuietInterval) {
    Policy policy;
    policy.record(1, 5.0);
    // Exactly one second after the last line already counts as quiet, so the event is reported at
    // once with nothing pending.
    EXPECT_EQ(policy.record(2, 6.0), Policy::Decision(Policy::ReportNow{{2, 1}}));
    EXPECT_EQ(policy.record(3, 8.5), Policy::Decision(Policy::ReportNow{{3, 1}}));
}

TEST(UnknownControlTypeLogPolicy, LogsSixteenTypesThenOneNotice) {
    UnknownControlTypeLogPolicy policy;
    using D = UnknownControlTypeLogPolicy::Decision;
    for (int i = 0; i < 16; ++i) {
        std::string type = "type" + std::to_string(i);
        EXPECT_EQ(policy.decide(type), D(UnknownControlTypeLogPolicy::Log{type}));
        EXPECT_EQ(policy.decide(type), D(UnknownControlTypeLogPolicy::Ignore{}));
    }
    // The seventeenth distinct type brings the single notice. From then on new types are ignored
    // like repeated ones, which limits the lines however many types arrive.
    EXPECT_EQ(policy.decide("seventeenth"), D(UnknownControlTypeLogPolicy::AnnounceSuppression{16}));
    EXPECT_EQ(policy.decide("eighteenth"), D(UnknownControlTypeLogPolicy::Ignore{}));
    EXPECT_EQ(policy.decide("seventeenth"), D(UnknownControlTypeLogPolicy::Ignore{}));
}

TEST(RefusalLogThrottle, LogsABurstAWindowThenCountsWhatItLeftOut) {
    velkora::testing::ManualScheduler clock;
    RefusalLogThrottle throttle(clock, 2, std::chrono::seconds(10));
    struct Step {
        Duration wait;
        std::optional<std::string> logged;
    };
    // The waits add up to 9,999 ms at the fourth step, and one more millisecond completes the
    // ten-second window opened by the first line. Refusals c and d were left out, hence "2 more";
    // the next window leaves out only g, hence "1 more".
    const std::vector<Step> steps = {
        {0ms, "refused a"},
        {100ms, "refused b"},
        {100ms, std::nullopt},
        {9799ms, std::nullopt},  // still inside the first window
        {1ms, "refused e (2 more since the last report)"},
        {1s, "refused f"},
        {1s, std::nullopt},
        {20s, "refused h (1 more since the last report)"},
    };
    char name = 'a';
    for (const auto& step : steps) {
        clock.advance(step.wait);
        EXPECT_EQ(throttle.admit(std::string("refused ") + name), step.logged) << "refusal " << name;
        // Advances for refused steps too, so the letter in each expected line shows which steps
        // were skipped.
        ++name;
    }
}

// A burst of refused connections uses up their lines; a source refused outright is still logged, and each
// kind counts only what it left out itself.
TEST(RefusalLogThrottle, ASourceRefusedOutrightIsLoggedWhateverTheConnectionsUsedUp) {
    velkora::testing::ManualScheduler clock;
    RefusalLogThrottle throttle(clock, 2, std::chrono::seconds(10));
    using Refused = RefusalLogThrottle::Refused;
    for (const char* line : {"refused a", "refused b"}) EXPECT_EQ(throttle.admit(line), line);
    EXPECT_EQ(throttle.admit("refused c"), std::nullopt);
    EXPECT_EQ(throttle.admit("barred A", Refused::source), "barred A");
    EXPECT_EQ(throttle.admit("barred B", Refused::source), "barred B");
    EXPECT_EQ(throttle.admit("barred C", Refused::source), std::nullopt);
    EXPECT_EQ(throttle.admit("refused d"), std::nullopt);
    // Both kinds opened their windows at the same moment, so both reopen here, each with its own
    // count: one barred source, two refused connections.
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(throttle.admit("barred D", Refused::source), "barred D (1 more since the last report)");
    EXPECT_EQ(throttle.admit("refused e"), "refused e (2 more since the last report)");
}

TEST(PeerLineBudget, KeepsEachKindToItsBurstAndCountsWhatItLeftOut) {
    PeerLineBudget budget(2, 10.0);
    EXPECT_EQ(budget.admit("stats", 100.0), "");
    EXPECT_EQ(budget.admit("stats", 100.1), "");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(budget.admit("stats", 101.0 + i), std::nullopt);
    // Another kind has a budget of its own.
    EXPECT_EQ(budget.admit("keyframe", 101.0), "");
    // The window ends ten seconds after its first line; the next line says what was left out.
    EXPECT_EQ(budget.admit("stats", 109.9), std::nullopt);
    // Six were left out: the five of the loop, at 101 to 105, and the one at 109.9.
    EXPECT_EQ(budget.admit("stats", 110.0), " (6 more since the last report)");
    // An empty string means the line is logged with nothing added, while nullopt means it is left
    // out. The count was reported once and starts again from zero.
    EXPECT_EQ(budget.admit("stats", 110.5), "");

    std::vector<std::string> logged;
    int built = 0;
    // The second function builds the text and is called only for an admitted line, so costly text
    // is not assembled just to be thrown away.
    for (int i = 0; i < 4; ++i)
        budget.log("still", 200.0, [&](const std::string& line) { logged.push_back(line); },
                   [&] { return "still " + std::to_string(++built); });
    EXPECT_EQ(logged, (std::vector<std::string>{"still 1", "still 2"}));
    EXPECT_EQ(built, 2) << "a line left out is never built";
}
