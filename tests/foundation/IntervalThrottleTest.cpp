// Once per interval, for every throttle of the program: the cases its throttles once answered each their
// own way, at the interval's edge and after a clock that went back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/IntervalThrottle.h"

namespace velkora {
namespace {

// Steps of one case share one throttle, so their order matters: a refused step must leave the
// start of the interval where the last admitted event put it. With an interval of 2, events at 100
// and 101.9 still leave 102 admitted.
TEST(IntervalThrottle, OneEventAnIntervalWithTheSameRuleAtEveryEdge) {
    struct Step {
        double at;
        bool admitted;
        std::optional<double> waitBefore;  // what wait() said just before
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the first event", {{100, true, std::nullopt}}},
        {"just inside the interval, then exactly at its end",
         {{100, true, std::nullopt}, {101.5, false, 0.5}, {102, true, std::nullopt}}},
        {"a refused event does not start the interval again",
         {{100, true, std::nullopt}, {101.9, false, 0.1}, {102, true, std::nullopt}, {103.9, false, 0.1}}},
        {"a clock that went back lets the event through and starts again from it",
         {{100, true, std::nullopt}, {50, true, std::nullopt}, {51, false, 1.0}, {52, true, std::nullopt}}},
        {"the same instant twice", {{100, true, std::nullopt}, {100, false, 2.0}}},
    };
    for (const auto& c : cases) {
        IntervalThrottle<double, double> throttle(2.0);
        for (const auto& step : c.steps) {
            // Asked before admit(), because an admitted event starts a new interval: asked
            // afterwards, the first event would already report a wait.
            const auto wait = throttle.wait(step.at);
            ASSERT_EQ(wait.has_value(), step.waitBefore.has_value()) << c.name << " at " << step.at;
            // The waits are differences of doubles, and 102 - 101.9 is not exactly 0.1, hence the
            // tolerance.
            if (wait) EXPECT_NEAR(*wait, *step.waitBefore, 1e-9) << c.name << " at " << step.at;
            EXPECT_EQ(throttle.admit(step.at), step.admitted) << c.name << " at " << step.at;
        }
    }
}

TEST(IntervalThrottle, AnOwnerThatNamesAnEdgeWaitsThere) {
    struct Case {
        const char* name;
        IntervalEdges edges;
        double at;
        bool admitted;
        std::optional<double> wait;
    };
    // Waits count down to 102, the event at 100 plus the interval of 2: at 99 that gives 3.0, and
    // at 101 it gives 1.0. A wait of 0.0 is still a refusal; only an empty wait means the event
    // may pass.
    const Case cases[] = {
        {"exactly at the interval, by default", {}, 102, true, std::nullopt},
        {"exactly at the interval, waiting there", {.letsThroughAtTheInterval = false}, 102, false, 0.0},
        {"past the interval, waiting at it", {.letsThroughAtTheInterval = false}, 102.5, true, std::nullopt},
        {"a clock gone back, by default", {}, 99, true, std::nullopt},
        {"a clock gone back, waiting", {.letsThroughAfterTheClockWentBack = false}, 99, false, 3.0},
        {"inside the interval, either way", {false, false}, 101, false, 1.0},
    };
    for (const auto& c : cases) {
        IntervalThrottle<double, double> throttle(2.0, c.edges);
        ASSERT_TRUE(throttle.admit(100));
        const auto wait = throttle.wait(c.at);
        ASSERT_EQ(wait.has_value(), c.wait.has_value()) << c.name;
        if (wait) EXPECT_NEAR(*wait, *c.wait, 1e-9) << c.name;
        EXPECT_EQ(throttle.admit(c.at), c.admitted) << c.name;
    }
}

TEST(IntervalThrottle, KeysKeepTurnsOfTheirOwnAndAForgottenKeyStartsAfresh) {
    using namespace std::chrono_literals;
    KeyedIntervalThrottle<std::string, Instant, Duration> throttle(5s);
    const Instant t0{1000s};
    EXPECT_TRUE(throttle.admit("a", t0));
    // One millisecond short of the interval. This refusal must not move the start of "a", or the
    // event at five seconds would be refused too.
    EXPECT_FALSE(throttle.admit("a", t0 + 4999ms));
    EXPECT_TRUE(throttle.admit("b", t0 + 1s));
    EXPECT_TRUE(throttle.admit("a", t0 + 5s));
    // Drops the turn "a" took at five seconds, so it is admitted one second later. The kept "b"
    // still counts from its turn at one second, so at five seconds only four have passed and it is
    // refused.
    throttle.keepOnly([](const std::string& key) { return key == "b"; });
    EXPECT_TRUE(throttle.admit("a", t0 + 6s));
    EXPECT_FALSE(throttle.admit("b", t0 + 5s));

    IntervalThrottle<Instant, Duration> noted(1s);
    // Records an event without asking whether it may pass; the wait then runs from it, 1s - 250ms
    // = 750ms.
    noted.note(t0);
    EXPECT_EQ(noted.wait(t0 + 250ms), std::optional<Duration>(750ms));
    EXPECT_TRUE(noted.used());
    noted.reset();
    EXPECT_FALSE(noted.used());
    // The same instant had a wait of 750ms before the reset.
    EXPECT_TRUE(noted.admit(t0 + 250ms));
}

}  // namespace
}  // namespace velkora
