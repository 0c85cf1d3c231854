#include "foundation/LogThrottle.h"

#include <gtest/gtest.h>

using namespace velkora;
using Policy = ThrottledLogPolicy<int>;

TEST(ThrottledLogPolicy, CoalescesABurstIntoOneLineASecond) {
    Policy policy;
    EXPECT_EQ(policy.record(100, 10.0), Policy::Decision(Policy::ReportNow{{100, 1}}));
    auto second = policy.record(200, 10.3);
    ASSERT_TRUE(std::holds_alternative<Policy::ScheduleAfter>(second));
    EXPECT_NEAR(std::get<Policy::ScheduleAfter>(second).seconds, 0.7, 1e-9);
    EXPECT_EQ(policy.record(300, 10.5), Policy::Decision(Policy::Suppress{}));
    EXPECT_EQ(policy.takePending(11.0), (Policy::Report{300, 2}));
    EXPECT_EQ(policy.takePending(11.0), std::nullopt);
    // The next failure inside the interval after the delayed line is scheduled again.
    EXPECT_TRUE(std::holds_alternative<Policy::ScheduleAfter>(policy.record(400, 11.2)));
}

TEST(ThrottledLogPolicy, LogsAtOnceAfterAQuietInterval) {
    Policy policy;
    policy.record(1, 5.0);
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
    EXPECT_EQ(policy.decide("seventeenth"), D(UnknownControlTypeLogPolicy::AnnounceSuppression{16}));
    EXPECT_EQ(policy.decide("eighteenth"), D(UnknownControlTypeLogPolicy::Ignore{}));
    EXPECT_EQ(policy.decide("seventeenth"), D(UnknownControlTypeLogPolicy::Ignore{}));
}
