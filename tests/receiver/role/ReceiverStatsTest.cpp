// The "stats" a paired sender reads from the receiver while it streams real H.264 over loopback TLS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "RoleOnLoopback.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// Streams `count` frames a quarter of a second apart on the receiver's clock, each captured 30 ms before
// it is sent and sent 4 ms after capture; waits until each is shown before the next.
void streamQuarterSeconds(RoleOnLoopback& r, const std::vector<EncodedAccessUnit>& units, size_t& shown) {
    for (const auto& unit : units) {
        const auto cap = int64_t(RoleOnLoopback::wallMs()) - 30;
        r.send(videoPayload(unit.annexB, cap, cap + 4));
        ASSERT_TRUE(r.h.runUntil([&] { return r.video.pictures->pictures().size() > shown; })) << shown;
        ++shown;
        r.h.queue->advance(250ms);
    }
}

TEST(ReceiverStats, EveryFifthWindowTheSenderReadsItsKeysAndTheLatencyOnlyOnceTheClockIsKnown) {
    RoleOnLoopback r;
    r.connect();
    r.admit();
    // Five windows of a second close with frames 5, 9, 13, 17 and 21; the fifth sends the message.
    auto units = encodeStream(StreamCodec::h264, 320, 240, 42);
    ASSERT_EQ(units.size(), 42u);
    size_t shown = 0;
    streamQuarterSeconds(r, {units.begin(), units.begin() + 21}, shown);

    auto stats = r.readUntil("stats");
    ASSERT_TRUE(stats.has_value());
    std::vector<std::string> keys;
    for (const auto& [key, value] : stats->items()) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"age95", "capFps", "cur", "curLost", "dec50", "e2e50", "e2e95", "enc50", "fps",
                                              "freezes", "inp50", "mbps", "offsetKnown", "ph50", "ph95", "rtt", "stalls",
                                              "transport", "type"}));
    EXPECT_EQ((*stats)["transport"], "USB") << "loopback counts as the cable";
    EXPECT_EQ((*stats)["fps"], 4);
    EXPECT_EQ((*stats)["stalls"], 4) << "four intervals of 250 ms in the window";
    EXPECT_EQ((*stats)["enc50"], 4);
    EXPECT_EQ((*stats)["curLost"], 0);
    EXPECT_EQ((*stats)["ph50"], 0);
    EXPECT_EQ((*stats)["ph95"], 0);
    EXPECT_EQ((*stats)["offsetKnown"], false);
    EXPECT_EQ((*stats)["e2e50"], 0) << "no latency without the sender's clock";
    EXPECT_EQ((*stats)["e2e95"], 0);
    EXPECT_EQ((*stats)["age95"], 0) << "nor an age of what is shown";
    EXPECT_EQ((*stats)["freezes"], 0) << "each picture came as soon as the sender's changed";
    EXPECT_TRUE((*stats)["mbps"].is_number()) << "small flat pictures: a fraction of a megabit";

    // The sender answers a ping with its clock, which is ours: the next message carries the time from
    // capture to arrival.
    const double now = RoleOnLoopback::wallMs();
    r.send(nlohmann::json{{"type", "pong"}, {"t", now - 10}, {"mt", now - 5}});
    streamQuarterSeconds(r, {units.begin() + 21, units.end()}, shown);
    stats = r.readUntil("stats");
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ((*stats)["offsetKnown"], true);
    // Each frame arrived after it was sent: at least its 30 ms since capture, on the measured clock.
    const double offset = r.receiver().dispatcher().clockOffset().offsetMs().value_or(1e9);
    EXPECT_GE((*stats)["e2e50"].get<double>(), std::floor(30 + offset)) << "offset " << offset;
    EXPECT_GE((*stats)["e2e95"].get<double>(), (*stats)["e2e50"].get<double>());
    // What is shown is as old as what arrived, and then some: the decode and the hand-over to the window.
    EXPECT_GE((*stats)["age95"].get<double>(), std::floor(30 + offset)) << "offset " << offset;
}

TEST(ReceiverStats, AfterTheSenderAnnouncesAdaptiveStreamingEverySecondWindowCarriesItsPingFigures) {
    RoleOnLoopback r;
    r.connect();
    r.admit();
    const double now = RoleOnLoopback::wallMs();
    r.send(nlohmann::json{{"type", "pong"}, {"t", now - 10}, {"mt", now - 5}});
    r.send(nlohmann::json{{"type", "ping"}, {"adaptive", 1}, {"capFps", 57}, {"inp50", 12.4}, {"encDrops", 3}});
    auto units = encodeStream(StreamCodec::h264, 320, 240, 9);
    ASSERT_EQ(units.size(), 9u);
    size_t shown = 0;
    // Two windows close, with frames 5 and 9, within 6 s of the announcement: the second sends.
    streamQuarterSeconds(r, units, shown);
    auto stats = r.readUntil("stats");
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ((*stats)["capFps"], 57);
    EXPECT_EQ((*stats)["inp50"], 12);
    const double rtt = r.receiver().dispatcher().clockOffset().lastRoundTripMs().value_or(-1);
    EXPECT_EQ((*stats)["rtt"], std::llround(rtt));
    EXPECT_EQ((*stats)["offsetKnown"], true);
}

}  // namespace
}  // namespace velkora::testing
