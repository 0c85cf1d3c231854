// The Mirror start without a usable physical display: the readiness wait, the resume, and the offer to the
// device, on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "sender/mirror/MirrorReadiness.h"
#include "sender/capture/SenderStartErrors.h"
#include "support/ManualScheduler.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::ManualScheduler;

// Runs MirrorReadiness on a manual clock against a host whose display, sleep and capture states
// are set by the test. The wait polls every 0.5 s for up to 8 s; a usable display starts Mirror,
// otherwise a device of protocol 17 gets an offer lasting 30 s more, while one of protocol 16
// fails at once. The run helper advances the clock until an outcome arrives, and the tests compare
// the elapsed time, the log lines and the host's counters.
struct FakeReadinessHost final : MirrorReadinessHost {
    // Only generation 7 counts as current, the one run passes in, so asking about another
    // connection would end the wait.
    bool isCurrent(uint64_t generation) const override { return current && generation == 7; }
    bool isUserRequested(uint64_t) const override { return userRequested; }
    bool hasUsablePhysicalDisplay() override {
        // Counted before usable is asked, so the first poll is number 1. Without a usable function
        // the display is never ready, but the polls still count.
        ++polls;
        return usable ? usable(polls) : false;
    }
    bool isCaptureDisplayAsleep() override { return asleep; }
    std::string declareUserActivity(std::string_view reason) override {
        activity.emplace_back(reason);
        return "0";
    }
    CaptureState captureState() override { return state; }
    void startMirror(std::function<void(Status)> done) override {
        ++mirrorStarts;
        done({});
    }
    void sendMirrorUnavailable() override { ++offersSent; }
    std::optional<uint64_t> mirrorUnavailableOffer() const override { return offer; }
    void setMirrorUnavailableOffer(std::optional<uint64_t> generation) override { offer = generation; }

    bool current = true;
    bool userRequested = false;
    bool asleep = false;
    std::function<bool(int poll)> usable;  // by poll number, from 1
    int polls = 0;
    std::vector<std::string> activity;
    CaptureState state;
    int mirrorStarts = 0;
    int offersSent = 0;
    std::optional<uint64_t> offer;
};

class MirrorReadinessTest : public ::testing::Test {
protected:
    std::optional<Status> run(int64_t protocolVersion, Duration limit = 60s) {
        std::optional<Status> outcome;
        auto wait = std::make_shared<MirrorReadiness>(
            host, queue, [this](std::string_view line) { lines.emplace_back(line); }, 7, protocolVersion,
            [&](Status status) {
                outcome = status;
                finishedAt = queue->now();
            });
        startedAt = queue->now();
        wait->run();
        // Steps of 250 ms match the shortest poll used here, the one that waits for a wake
        // recovery. The limit keeps a wait that never ends from hanging the test.
        for (Duration waited{}; waited < limit && !outcome; waited += 250ms) queue->advance(250ms);
        return outcome;
    }
    bool logged(const std::string& text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }

    FakeReadinessHost host;
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::vector<std::string> lines;
    Instant startedAt, finishedAt;
};

TEST_F(MirrorReadinessTest, AnOlderDeviceGetsNoOfferAndCodeOne) {
    auto outcome = run(16);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), noDisplayToMirror(1));
    EXPECT_EQ(host.offersSent, 0);
    EXPECT_EQ(finishedAt - startedAt, 8s);
    EXPECT_TRUE(logged("displayDebug: mirrorReadiness no usable display after 8s — offering Extend"));
}

TEST_F(MirrorReadinessTest, TheOfferTimesOutWithCodeThirteen) {
    auto outcome = run(17);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().code, 13);
    EXPECT_EQ(outcome->error().message, "No display available to mirror — connect a display, or use Extend instead.");
    EXPECT_EQ(host.offersSent, 1);
    EXPECT_FALSE(host.offer);
    // The 8 s readiness wait plus 30 s of offer. The offer is also withdrawn from the host when it
    // times out.
    EXPECT_EQ(finishedAt - startedAt, 38s);
    EXPECT_TRUE(logged("displayDebug: mirrorUnavailable offered generation=7"));
    EXPECT_TRUE(logged("displayDebug: mirrorUnavailable offer timed out generation=7"));
    EXPECT_TRUE(host.activity.empty());
}

TEST_F(MirrorReadinessTest, ADisplayMustBeUsableOnTwoPollsInARow) {
    host.userRequested = true;
    // Poll 2 fails and resets the run begun by poll 1, so polls 3 and 4 are the first two in a
    // row. At 0.5 s each, four polls give the 2 seconds in the log.
    host.usable = [](int poll) { return poll == 1 || poll >= 3; };
    auto outcome = run(17);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(host.polls, 4);
    EXPECT_TRUE(logged("displayDebug: mirrorReadiness display ready after 2 seconds"));
    EXPECT_EQ(host.mirrorStarts, 1);
    EXPECT_EQ(host.activity, std::vector<std::string>{"Velkora Mirror Display"});
    EXPECT_TRUE(logged("displayDebug: mirrorReadiness no usable display yet — waiting up to 8s promoteResult=0"));
}

TEST_F(MirrorReadinessTest, AnUnrequestedSessionWaitsWhileTheDisplaysSleep) {
    host.asleep = true;
    // The 8 s limit starts over while the displays sleep: they are asleep at 8 s and 16 s and
    // awake at 24 s, where the wait gives up. The bounds below are the waking time and one full
    // wait after it.
    queue->schedule(20s, [this] { host.asleep = false; });
    auto outcome = run(16);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_GE(finishedAt - startedAt, 20s);
    EXPECT_LE(finishedAt - startedAt, 28s);
    EXPECT_TRUE(host.activity.empty());
    EXPECT_TRUE(logged("displayDebug: mirrorReadiness no usable display yet and this session was not requested by the "
                       "user — waiting up to 8s without waking this computer"));
}

TEST_F(MirrorReadinessTest, ADisplayReturningDuringTheOfferResumesMirror) {
    // Readiness polls 1-16 (8 s), then the offer polls every 0.5 s: 10 s in is poll 36.
    host.usable = [](int poll) { return poll >= 36; };
    auto outcome = run(17);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(host.mirrorStarts, 1);
    EXPECT_FALSE(host.offer);
    EXPECT_TRUE(logged("displayDebug: mirrorUnavailable offer cleared generation=7 — a physical display returned and "
                       "stayed stable, resuming Mirror"));
    // Poll 36 falls at 18 s, and the second usable poll that confirms it comes 0.5 s later.
    EXPECT_EQ(finishedAt - startedAt, 18500ms);
}

TEST_F(MirrorReadinessTest, AWakeRecoveryThatStartedMirrorIsLeftAlone) {
    host.usable = [](int) { return true; };
    // With both flags set the recovery has finished, so a second start of Mirror would be one too
    // many. With only the first set, as further down, it is still running.
    host.state = {true, true};
    auto outcome = run(17);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(host.mirrorStarts, 0);
    EXPECT_TRUE(logged("displayDebug: mirrorReadiness wake recovery already started Mirror"));

    // A recovery still running is waited for, at most 20 polls, then Mirror starts anyway.
    host = FakeReadinessHost{};
    host.usable = [](int) { return true; };
    host.state = {true, false};
    auto late = run(17);
    ASSERT_TRUE(late && late->ok());
    EXPECT_EQ(host.mirrorStarts, 1);
    // Two usable polls take 1 s, then 20 polls of 250 ms add 5 s, so Mirror starts after 6 s.
    EXPECT_EQ(finishedAt - startedAt, 1s + 20 * 250ms);
}

TEST_F(MirrorReadinessTest, StoppingEndsTheWaitWithACancellation) {
    queue->schedule(3s, [this] { host.current = false; });
    auto readiness = run(17);
    ASSERT_TRUE(readiness && !readiness->ok());
    EXPECT_TRUE(isCancellation(readiness->error()));
    // The stop is noticed at the poll due at 3 s, not at the end of the 8 s wait.
    EXPECT_EQ(finishedAt - startedAt, 3s);

    // During the offer: the session's stop clears the outstanding offer.
    host = FakeReadinessHost{};
    lines.clear();
    // The host stays current here, so the missing offer alone must be read as a cancellation and
    // not as a timeout with code 13.
    queue->schedule(12s, [this] { host.offer.reset(); });
    auto offered = run(17);
    ASSERT_TRUE(offered && !offered->ok());
    EXPECT_TRUE(isCancellation(offered->error()));
    EXPECT_EQ(host.offersSent, 1);
}

}  // namespace
}  // namespace velkora
