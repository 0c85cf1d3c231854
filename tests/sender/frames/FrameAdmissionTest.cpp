// Frame admission: the rate decision per frame and the trailing-edge hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "sender/video/FrameAdmission.h"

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
        {"two early frames: a hold until the deadline, then a coalesce",
         10,
         {{0, Admit{}}, {0.02, Hold{p10}}, {0.05, Coalesce{}}},
         0.1},
        {"an admit clears the retry, so the next early frame holds anew",
         10,
         {{0, Admit{}}, {0.02, Hold{0.1}}, {0.1, Admit{}}, {0.12, Hold{0.2}}},
         0.2},
        {"a rate of 0 works at one frame a second", 0, {{0, Admit{}}, {0.5, Hold{1.0}}}, 1.0},
        {"a frame within a quarter period of the deadline is admitted; the deadline advances from itself",
         10,
         {{0, Admit{}}, {0.076, Admit{}}},
         0.2},
        {"just outside the quarter period it is held", 10, {{0, Admit{}}, {0.074, Hold{0.1}}}, 0.1},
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

struct Spacing {
    const char* name;
    std::vector<double> gapsMs;  // repeated until `seconds` have passed
    double seconds;
    int admitted;
    int offered;
};

// Counts the admitted frames of a 60 fps stream whose frames come with the given gaps.
std::pair<int, int> admitAtSixty(const std::vector<double>& gapsMs, double seconds) {
    FrameAdmission admission;
    admission.limiter = FrameRateLimiter(60);
    int offered = 0, admitted = 0;
    double at = 100.0;
    for (size_t i = 0; at < 100.0 + seconds; ++i) {
        ++offered;
        if (std::holds_alternative<Admit>(admission.offer(at))) ++admitted;
        at += gapsMs[i % gapsMs.size()] / 1000.0;
    }
    return {admitted, offered};
}

TEST(FrameAdmission, JitteredFramesAreAllAdmittedAndTheRateHolds) {
    const std::vector<Spacing> cases = {
        {"16.0, 17.2 and 16.8 ms apart (60 a second on average)", {16.0, 17.2, 16.8}, 10.0, 600, 600},
        {"16.6 ms apart for a second", {16.6}, 1.0, 61, 61},
        {"16.0 ms apart for a tenth of a second", {16.0}, 0.1, 7, 7},
        {"17.2 ms apart (slower than the rate)", {17.2}, 10.0, 582, 582},
        {"bursts of three within 5 ms, one burst a period", {2.5, 2.5, 1000.0 / 60 - 5.0}, 0.99, 60, 180},
        {"16.0 ms apart for ten seconds: no more than 60 a second", {16.0}, 10.0, 600, 625},
        {"120 a second: 60 of them", {1000.0 / 120}, 1.0, 60, 120},
    };
    for (const auto& c : cases) {
        const auto [admitted, offered] = admitAtSixty(c.gapsMs, c.seconds);
        EXPECT_EQ(offered, c.offered) << c.name;
        EXPECT_EQ(admitted, c.admitted) << c.name;
    }
}

struct Streamed {
    int admitted = 0;
    int offered = 0;
    std::vector<double> waitsMs;  // per admitted frame: from its coming to its admission
};

// A 60 fps stream whose frames come at `arrivals` (seconds), with each hold's retry run at its time as the
// sender does: the retry is admitted with the newest frame, and an admitted frame cancels the retry.
Streamed streamAtSixty(const std::vector<double>& arrivals) {
    FrameAdmission admission;
    admission.limiter = FrameRateLimiter(60);
    Streamed out;
    std::optional<double> retry, newestHeld;
    auto retryUntil = [&](double t) {
        while (retry && *retry <= t) {
            const double at = std::exchange(retry, std::nullopt).value();
            admission.retryAt.reset();  // the retry takes its time before it is offered
            auto decision = admission.offer(at, true);
            if (std::holds_alternative<Admit>(decision)) {
                ++out.admitted;
                out.waitsMs.push_back((at - *newestHeld) * 1000);
            } else if (auto* hold = std::get_if<Hold>(&decision)) {
                retry = hold->until;
            }
        }
    };
    for (double at : arrivals) {
        retryUntil(at);
        ++out.offered;
        auto decision = admission.offer(at);
        if (std::holds_alternative<Admit>(decision)) {
            ++out.admitted;
            out.waitsMs.push_back(0);
            admission.dropHeldFrame();
            retry.reset();
        } else {
            newestHeld = at;
            if (auto* hold = std::get_if<Hold>(&decision)) retry = hold->until;
        }
    }
    retryUntil(arrivals.back() + 1);
    return out;
}

// Frames every `gapMs` from `firstMs`, after one at 0, until `seconds` have passed; `jitterMs` adds a
// repeating lateness of 0, 1/3, 2/3 of it and so on to each.
std::vector<double> framesEvery(double gapMs, double firstMs, double seconds, double jitterMs = 0) {
    std::vector<double> at{0};
    for (int i = 0; firstMs + i * gapMs < seconds * 1000; ++i)
        at.push_back((firstMs + i * gapMs + jitterMs * (i % 4) / 3.0) / 1000);
    return at;
}

TEST(FrameAdmission, FramesAtTheRateButAnotherPhaseThanTheScheduleSoonPassAtOnce) {
    const double p = 1000.0 / 60;
    struct StreamCase {
        const char* name;
        std::vector<double> arrivals;
    };
    const StreamCase cases[] = {
        {"the frames after the first 0.3 of a period early", framesEvery(p, 0.7 * p, 10)},
        {"the frames after the first 0.9 of a period early", framesEvery(p, 0.1 * p, 10)},
        {"the same with up to 2 ms of lateness", framesEvery(p, 0.5 * p, 10, 2.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = streamAtSixty(c.arrivals);
        EXPECT_EQ(run.admitted, run.offered);
        ASSERT_GT(run.waitsMs.size(), 10u);
        // The first few frames may wait for the schedule; the later ones wait no more than their lateness.
        const double worstLater = *std::max_element(run.waitsMs.begin() + 10, run.waitsMs.end());
        EXPECT_LE(worstLater, 0.0) << "a later frame waited " << worstLater << " ms";
    }
}

TEST(FrameAdmission, RetriedFramesKeepTheRate) {
    struct RateCase {
        const char* name;
        double gapMs;
        int admittedAtMost;
    };
    const RateCase cases[] = {
        {"16.0 ms apart for ten seconds: no more than 60 a second", 16.0, 601},
        {"16.5 ms apart", 16.5, 601},
        {"120 a second", 1000.0 / 120, 601},
        {"90 a second", 1000.0 / 90, 601},
    };
    for (const auto& c : cases) {
        const auto run = streamAtSixty(framesEvery(c.gapMs, c.gapMs, 10));
        EXPECT_LE(run.admitted, c.admittedAtMost) << c.name << ": " << run.admitted << " of " << run.offered;
        EXPECT_GE(run.admitted, 595) << c.name;
    }
}

TEST(FrameAdmission, ABurstOfThreeWithinFiveMillisecondsAdmitsOne) {
    FrameAdmission fresh;
    fresh.limiter = FrameRateLimiter(60);
    std::vector<size_t> kinds;
    for (double at : {5.0, 5.0025, 5.005}) kinds.push_back(fresh.offer(at).index());
    EXPECT_EQ(kinds, (std::vector<size_t>{0, 1, 2}));  // admit, hold, coalesce
    ASSERT_TRUE(fresh.retryAt);
    EXPECT_NEAR(*fresh.retryAt, 5.0 + 1.0 / 60, 1e-9);  // the retry is the next period's frame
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
