// A session with no usable physical display: the device hears the mirror-unavailable offer exactly once,
// and the start fails with code 13 when nothing returns; a display that returns resumes Mirror.
#include <gtest/gtest.h>

#include "sender/capture/SenderStartErrors.h"
#include "sender/mirror/SessionMirrorReadiness.h"
#include "sender/media/MediaFixture.h"
#include "support/FakeDisplayConfiguration.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct SessionMirrorReadinessTest : MediaFixture {
    static constexpr uint64_t kReady = kGeneration + 1;  // the connection `readySender` admits
    std::shared_ptr<SenderSession> readySender() {
        auto sender = makeStreamingSender();
        // The device comes back on a new connection, says hello again and is admitted on it.
        onQueue(*sender, [this](SenderSession& s) { admitDevice(s, kReady, saidHello, "PEER"); });
        mainActor.drain();
        transport->sent.clear();
        return sender;
    }
    std::optional<Status> run(const std::shared_ptr<SenderSession>& sender, Duration limit,
                              SessionMirrorReadiness::Hooks hooks = {}) {
        std::optional<Status> outcome;
        hooks.startMirror = [this](uint64_t generation, std::function<void(Status)> done) {
            mirrorStarts.push_back(generation);
            done({});
        };
        start(sender, hooks, [&](Status status) { outcome = status; });
        for (Duration waited{}; waited < limit && !outcome; waited += 100ms) queue->advance(100ms);
        return outcome;
    }
    // Starts the session's wait for its current connection of a protocol 23 device, from the queue.
    void start(const std::shared_ptr<SenderSession>& sender, SessionMirrorReadiness::Hooks hooks,
               std::function<void(Status)> done) {
        sender->postThroughSelfBox([this, generation = kReady, hooks = std::move(hooks),
                                    done = std::move(done)](SenderSession& s) mutable {
            s.mirrorReadiness().start(generation, 23, displays, std::move(hooks), std::move(done));
        });
    }
    long offers() const {
        const auto control = sentOn(TransportChannel::control);
        return std::count(control.begin(), control.end(),
                          R"({"type":"mirrorUnavailable","reason":"noUsablePhysicalDisplay"})");
    }

    FakeDisplayConfiguration displays;
    std::vector<uint64_t> mirrorStarts;
};

TEST_F(SessionMirrorReadinessTest, TheOfferIsSentOnceThenTimesOut) {
    auto sender = readySender();
    auto outcome = run(sender, 60s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().code, 13);
    const auto control = sentOn(TransportChannel::control);
    EXPECT_EQ(std::count(control.begin(), control.end(),
                         R"({"type":"mirrorUnavailable","reason":"noUsablePhysicalDisplay"})"),
              1);
    EXPECT_TRUE(mirrorStarts.empty());
}

TEST_F(SessionMirrorReadinessTest, AReturningDisplayResumesMirrorAndAStopWithdrawsTheOffer) {
    auto sender = readySender();
    queue->schedule(12s, [this] { displays.add(1, {0, 0, 1920, 1080}, true); });
    auto outcome = run(sender, 60s);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(mirrorStarts, std::vector<uint64_t>{kReady});

    displays.remove(1);
    auto stopped = readySender();
    queue->schedule(10s, [stopped] { stopped->stop(); });
    auto cancelled = run(stopped, 60s);
    ASSERT_TRUE(cancelled && !cancelled->ok());
    EXPECT_TRUE(isCancellation(cancelled->error()));
}

TEST_F(SessionMirrorReadinessTest, AnotherSessionsVirtualDisplayIsNothingToMirror) {
    displays.add(7, {1920, 0, 2732, 1708}, false);  // shown and usable, but one of ours
    SessionMirrorReadiness::Hooks hooks;
    hooks.ownDisplays = [] { return std::set<DisplayID>{7}; };
    auto outcome = run(readySender(), 60s, hooks);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error().code, 13);
    EXPECT_EQ(offers(), 1);
    EXPECT_TRUE(mirrorStarts.empty());
}

TEST_F(SessionMirrorReadinessTest, WhileTheScreenSleepsASessionNobodyAskedForWaitsWithoutWakingIt) {
    bool asleep = true;
    int wakes = 0;
    SessionMirrorReadiness::Hooks hooks;
    hooks.displaysAsleep = [&] { return asleep; };
    hooks.declareUserActivity = [&](std::string_view) {
        ++wakes;
        return std::string("0");
    };
    queue->schedule(20s, [&] { asleep = false; });
    auto sender = readySender();
    std::optional<Status> outcome;
    // Asleep at 8 s and 16 s: the wait goes on; awake at 24 s with still nothing to mirror: the offer.
    start(sender, hooks, [&](Status status) { outcome = status; });
    queue->advance(23s);
    EXPECT_EQ(offers(), 0);
    queue->advance(2s);
    EXPECT_EQ(offers(), 1);
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(outcome);
    onQueue(*sender, [](SenderSession& s) { s.stop(); });
    queue->advance(1s);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_TRUE(isCancellation(outcome->error()));
}

}  // namespace
}  // namespace velkora::testing
