#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sender/pointer/TrackpadLayoutWatch.h"
#include "support/FakePointerScreen.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

struct RecordingHost final : TrackpadLayoutWatch::Host {
    bool watchAllowed(uint64_t generation, bool) override { return allowed && generation == live; }
    uint64_t liveGeneration() override { return live; }
    void sendLayout(const nlohmann::ordered_json& message) override { sent.push_back(json::parse(message.dump())); }
    bool allowed = true;
    uint64_t live = 1;
    std::vector<json> sent;
};

struct TrackpadLayoutWatchTest : ::testing::Test {
    TrackpadLayoutWatchTest() {
        screen->setMonitors({{2, {0, 0, 1280, 800}}, {5, {1280, 0, 1920, 1080}}}, {{2, "Built-in"}, {5, std::string(200, 'n')}});
        screen->setPointer(ScreenPoint{100, 100});
    }
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakePointerScreen> screen = std::make_shared<FakePointerScreen>();
    RecordingHost host;
    std::shared_ptr<TrackpadLayoutWatch> watch = std::make_shared<TrackpadLayoutWatch>(queue, screen, host);
};

TEST_F(TrackpadLayoutWatchTest, SendsTheLayoutOnceAndAgainOnlyWhenItChanges) {
    watch->handle(true, false);
    ASSERT_EQ(host.sent.size(), 1u);
    const json& first = host.sent[0];
    EXPECT_EQ(first["type"], "trackpadLayoutState");
    ASSERT_EQ(first["displays"].size(), 2u);
    EXPECT_EQ(first["displays"][0]["name"], "Built-in");
    EXPECT_EQ(first["displays"][1]["name"].get<std::string>().size(), 128u);
    EXPECT_EQ(first["cursor"], (json{{"x", 100.0}, {"y", 100.0}}));

    queue->advance(200ms);
    EXPECT_EQ(host.sent.size(), 1u);
    screen->setPointer(ScreenPoint{1500, 10});  // onto the other monitor
    queue->advance(40ms);
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_EQ(host.sent[1]["cursor"], (json{{"x", 1500.0}, {"y", 10.0}}));
}

TEST_F(TrackpadLayoutWatchTest, ALeaseRenewedEveryTwoSecondsKeepsOnePollChain) {
    watch->handle(true, false);
    for (int i = 0; i < 5; ++i) {
        queue->advance(2s);
        watch->handle(true, false);
        EXPECT_EQ(queue->pending(), 1u);  // one poll waiting, never two
    }
    EXPECT_TRUE(watch->isPolling());
    queue->advance(4900ms);
    EXPECT_TRUE(watch->isPolling());
    queue->advance(200ms);
    EXPECT_FALSE(watch->isPolling());
    EXPECT_EQ(queue->pending(), 0u);
}

TEST_F(TrackpadLayoutWatchTest, AWatchNotAllowedChangesNothingAndEndsAtTheNextPoll) {
    host.allowed = false;
    watch->handle(true, false);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_FALSE(watch->isPolling());

    host.allowed = true;
    watch->handle(true, false);
    host.allowed = false;  // the computer locks
    queue->advance(40ms);
    EXPECT_FALSE(watch->isPolling());

    host.allowed = true;  // a renewal afterwards sends the layout again
    watch->handle(true, false);
    EXPECT_EQ(host.sent.size(), 2u);
}

}  // namespace
}  // namespace velkora::testing
