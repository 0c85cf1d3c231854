// What the receiver tells a sender for adaptive streaming over a real session on loopback TLS: its path
// cost and refresh rate in the hello (sent again when they change) and the telemetry window in its
// "stats" once the sender announced adaptive streaming.
#include <gtest/gtest.h>

#include "RoleOnLoopback.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> keysOf(const nlohmann::json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

TEST(ReceiverAdaptiveReports, HelloCarriesThePathCostAndComesAgainWhenTheRefreshRateChanges) {
    RoleOnLoopback r;
    nlohmann::json hello;
    r.connect(&hello);
    ASSERT_TRUE(hello.contains("cost")) << hello.dump();
    EXPECT_EQ(keysOf(hello["cost"]), (std::vector<std::string>{"conf", "cost", "iface"}));
    const auto report = r.receiver().transportState()->snapshot().pathReport;
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(hello["cost"], nlohmann::json(NetworkCost::helloCostObject(*report)));
    EXPECT_FALSE(hello.contains("effHz")) << "no screen rate known yet";
    EXPECT_FALSE(hello.contains("adaptiveTelemetry"));

    r.receiver().adaptive().with([](ReceiverAdaptiveFields& fields) { fields.effectiveRefreshHz = 120; });
    // The pings every 2 s bring the changed hello once 5 s have passed since the last one.
    for (int i = 0; i < 4; ++i) r.h.queue->advance(2s);
    auto again = r.readUntil("hello");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ((*again)["effHz"], 120);
    EXPECT_EQ((*again)["adaptiveTelemetry"], 1);
    EXPECT_EQ((*again)["cost"], hello["cost"]);
}

TEST(ReceiverAdaptiveReports, StatsCarryTheTelemetryWindowOnlyAfterAnAnnouncement) {
    RoleOnLoopback r;
    r.connect();
    r.admit();
    auto units = encodeStream(StreamCodec::h264, 320, 240, 30);
    ASSERT_EQ(units.size(), 30u);
    size_t shown = 0;
    auto stream = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            r.send(videoPayload(units[i].annexB, 0, 0));
            ASSERT_TRUE(r.h.runUntil([&] { return r.video.pictures->pictures().size() > shown; })) << shown;
            ++shown;
            r.h.queue->advance(250ms);
        }
    };
    // Without an announcement the fifth window's message has no telemetry.
    stream(0, 21);
    auto plain = r.readUntil("stats");
    ASSERT_TRUE(plain.has_value());
    EXPECT_FALSE(plain->contains("win")) << plain->dump();
    EXPECT_FALSE(plain->contains("deliveredFps"));

    r.send(nlohmann::json{{"type", "ping"}, {"adaptive", 1}});
    stream(21, 30);
    auto adaptive = r.readUntil("stats");
    ASSERT_TRUE(adaptive.has_value());
    ASSERT_TRUE(adaptive->contains("win")) << adaptive->dump();
    EXPECT_EQ((*adaptive)["win"], 2.0) << "two windows of a second since the last message";
    EXPECT_EQ((*adaptive)["deliveredFps"], 4.0);
    EXPECT_EQ((*adaptive)["thermal"], 0);
    EXPECT_EQ((*adaptive)["lowPower"], false);
}

}  // namespace
}  // namespace velkora::testing
