// A session with no usable physical display: the device hears the mirror-unavailable offer exactly once,
// and the start fails with code 13 when nothing returns; a display that returns resumes Mirror.
#include <gtest/gtest.h>

#include "sender/SenderStartErrors.h"
#include "sender/SessionMirrorReadiness.h"
#include "sendermedia/MediaFixture.h"
#include "support/FakeDisplayConfiguration.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

struct SessionMirrorReadinessTest : MediaFixture {
    std::shared_ptr<SenderSession> readySender() {
        auto sender = makeStreamingSender();
        onQueue(*sender, [](SenderSession& s) {
            const uint64_t g = s.authenticatedSession().beginConnection();
            s.authenticatedSession().markReady(g);
            s.sessionAuthorization().with([g](SenderSessionAuthorizationState& state) {
                state.transportGeneration = g;
                state.verifiedGeneration = g;
            });
        });
        return sender;
    }
    std::optional<Status> run(const std::shared_ptr<SenderSession>& sender, Duration limit) {
        std::optional<Status> outcome;
        SessionMirrorReadiness::Hooks hooks;
        hooks.startMirror = [this](SenderSession&, uint64_t generation, std::function<void(Status)> done) {
            mirrorStarts.push_back(generation);
            done({});
        };
        SessionMirrorReadiness::start(sender, sender->authenticatedSession().generation(), 23, displays, hooks,
                                      [&](Status status) { outcome = status; });
        for (Duration waited{}; waited < limit && !outcome; waited += 100ms) queue->advance(100ms);
        return outcome;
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
    EXPECT_EQ(mirrorStarts, std::vector<uint64_t>{sender->authenticatedSession().generation()});

    displays.remove(1);
    auto stopped = readySender();
    queue->schedule(10s, [stopped] { stopped->stop(); });
    auto cancelled = run(stopped, 60s);
    ASSERT_TRUE(cancelled && !cancelled->ok());
    EXPECT_TRUE(isCancellation(cancelled->error()));
}

}  // namespace
}  // namespace velkora::testing
