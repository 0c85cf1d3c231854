// Frame admission: the rate decision per frame and the trailing-edge hold.
#include <gtest/gtest.h>

#include "sender/FrameAdmission.h"

namespace velkora {
namespace {

using Admit = FrameAdmission::Admit;
using Hold = FrameAdmission::Hold;
using Coalesce = FrameAdmission::Coalesce;

struct Offer {
    double at;
    FrameAdmission::Decision expected;
};

struct Case {
    const char* name;
    int fps;
    std::vector<Offer> offers;
    std::optional<double> deadlineAfter;
};

TEST(FrameAdmission, OffersFollowTheRateAndHoldTheTrailingEdge) {
    const double p10 = 0.1;
    const std::vector<Case> cases = {
        {"the first frame is admitted whenever it comes", 10, {{12345.0, Admit{}}}, 12345.1},
        {"a frame exactly at the deadline advances it by a period", 10, {{0, Admit{}}, {0.1, Admit{}}}, 0.2},
        {"exactly one period late still advances by a period", 10, {{0, Admit{}}, {0.2, Admit{}}}, 0.2},
        {"more than a period late restarts from now", 10, {{0, Admit{}}, {0.25, Admit{}}}, 0.35},
        {"two early frames: a hold one period after the deadline, then a coalesce",
         10,
         {{0, Admit{}}, {0.02, Hold{0.1 + p10}}, {0.05, Coalesce{}}},
         0.1},
        {"an admit clears the retry, so the next early frame holds anew",
         10,
         {{0, Admit{}}, {0.02, Hold{0.2}}, {0.1, Admit{}}, {0.12, Hold{0.3}}},
         0.2},
        {"a rate of 0 works at one frame a second", 0, {{0, Admit{}}, {0.5, Hold{2.0}}}, 1.0},
        {"a negative rate works at one frame a second", -5, {{0, Admit{}}, {1.0, Admit{}}}, 2.0},
    };
    for (const auto& c : cases) {
        FrameAdmission admission;
        admission.limiter = FrameRateLimiter(c.fps);
        for (const auto& offer : c.offers) {
            auto decision = admission.offer(offer.at);
            if (auto* hold = std::get_if<Hold>(&offer.expected)) {
                ASSERT_TRUE(std::holds_alternative<Hold>(decision)) << c.name << " at " << offer.at;
                EXPECT_NEAR(std::get<Hold>(decision).until, hold->until, 1e-9) << c.name;
            } else {
                EXPECT_EQ(decision.index(), offer.expected.index()) << c.name << " at " << offer.at;
            }
        }
        ASSERT_TRUE(admission.limiter.nextDeadline) << c.name;
        EXPECT_NEAR(*admission.limiter.nextDeadline, *c.deadlineAfter, 1e-9) << c.name;
    }
}

TEST(FrameAdmission, TheSecondEarlyFrameLeavesTheRetryTimeAlone) {
    FrameAdmission admission;
    admission.limiter = FrameRateLimiter(60);
    admission.offer(0);
    admission.offer(0.005);
    const auto armed = admission.retryAt;
    EXPECT_TRUE(std::holds_alternative<Coalesce>(admission.offer(0.010)));
    EXPECT_EQ(admission.retryAt, armed);
}

TEST(FrameAdmission, ABusyEncoderHoldsOnePeriodAfterTheNewDeadline) {
    FrameAdmission admission;
    admission.limiter = FrameRateLimiter(10);
    ASSERT_TRUE(std::holds_alternative<Admit>(admission.offer(1.0)));
    auto decision = admission.holdForEncoder(1.0);
    ASSERT_TRUE(std::holds_alternative<Hold>(decision));
    EXPECT_NEAR(std::get<Hold>(decision).until, 1.2, 1e-9);
    EXPECT_TRUE(std::holds_alternative<Coalesce>(admission.holdForEncoder(1.05)));

    FrameAdmission fresh;  // no deadline yet: the hold counts from now
    EXPECT_NEAR(std::get<Hold>(fresh.holdForEncoder(3.0)).until, 3.0 + 1.0 / 60, 1e-9);
}

}  // namespace
}  // namespace velkora
