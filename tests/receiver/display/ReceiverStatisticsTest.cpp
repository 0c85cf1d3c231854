// The receiver's statistics windows and the "stats" message built from them.
#include <gtest/gtest.h>

#include "receiver/media/ReceiverStatistics.h"

namespace velkora::testing {
namespace {

struct StatisticsFixture {
    double monotonic = 100.0;  // seconds
    double wall = 1'700'000'000'000.0;  // ms
    std::optional<double> offset;
    std::optional<double> announcedAt;
    std::shared_ptr<ReceiverVideoTelemetry> telemetry = std::make_shared<ReceiverVideoTelemetry>();
    std::shared_ptr<ShownPictures> shown = std::make_shared<ShownPictures>();
    ReceiverStatistics statistics{{[this] { return wall; }, [this] { return monotonic; }, [this] { return offset; },
                                   [] { return std::pair<std::string, std::string>{"USB", "USB"}; },
                                   [] { return SenderStreamFigures{12.4, 1, 0, 1, 0, 3.5, 7.0, 60}; }, [] { return 0; },
                                   [this] { return announcedAt; }},
                                  telemetry, shown};

    // A frame `afterMs` after the previous one, sent 4 ms after its capture. Captures follow each other
    // `capturedAfterMs` apart (by default as the frames arrive: 30 ms before each arrives).
    std::optional<ReceiverStatistics::ClosedWindow> frame(double afterMs, bool withSend = true,
                                                          std::optional<double> capturedAfterMs = std::nullopt) {
        monotonic += afterMs / 1000.0;
        wall += afterMs;
        capture = capturedAfterMs ? capture + *capturedAfterMs : wall + offset.value_or(0) - 30;
        return statistics.noteFrame(1000, capture, withSend ? std::optional(capture + 4) : std::nullopt);
    }
    double capture = 0;  // the last frame's capture time on the sender's clock
    // Frames every `intervalMs` until a window closes; answers it.
    ReceiverStatistics::ClosedWindow closeWindow(double intervalMs = 1000.0 / 60) {
        for (int i = 0; i < 1000; ++i)
            if (auto closed = frame(intervalMs)) return *closed;
        ADD_FAILURE() << "no window closed";
        return {};
    }
};

TEST(ReceiverStatistics, PercentileTakesTheIndexOfPTimesCount) {
    std::vector<double> ten{10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    EXPECT_EQ(ReceiverStatistics::percentile({}, 0.5), 0);
    EXPECT_EQ(ReceiverStatistics::percentile(ten, 0.5), 6);
    EXPECT_EQ(ReceiverStatistics::percentile(ten, 0.95), 10);
    EXPECT_EQ(ReceiverStatistics::percentile({4}, 0.95), 4);
}

TEST(ReceiverStatistics, FramesLaterThanTheirCapturesPaceByOverFiftyMillisecondsAreStalls) {
    StatisticsFixture f;
    // Captured 17 ms apart (and twice at once): frames 70 and 900 ms apart came 53 and 883 ms later than
    // their captures' pace, the 51 ms one 51 ms later; 40 ms apart is 23 ms late, no stall.
    f.frame(0);
    f.frame(40, true, 17);
    f.frame(70, true, 17);
    f.frame(51, true, 0);
    auto closed = f.frame(900, true, 17);  // 1061 ms since the first: the window closes
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->perf.stalls, 3);
    const std::vector<double> expected{40, 70, 51, 900};
    ASSERT_EQ(closed->perf.samples.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(closed->perf.samples[i], expected[i], 1e-6);
    EXPECT_EQ(closed->perf.fps, 4);  // 5 frames in 1.061 s
    EXPECT_NEAR(closed->perf.maxFrameMs, 900, 1e-6);
}

TEST(ReceiverStatistics, AScreenThatChangesSeldomHasNoStalls) {
    StatisticsFixture f;
    // A clock ticking once a second: each frame comes as long after the last as its capture did.
    f.frame(0);
    auto closed = f.frame(1000);
    for (int i = 0; i < 3 && !closed; ++i) closed = f.frame(1000);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->perf.stalls, 0);
    // The same gap with captures every 17 ms is a stall.
    f.frame(17, true, 17);
    closed = f.frame(1000, true, 17);
    for (int i = 0; i < 3 && !closed; ++i) closed = f.frame(17, true, 17);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->perf.stalls, 1);
}

TEST(ReceiverStatistics, StatsGoOutEveryFifthWindowOrEverySecondAfterAnAdaptiveAnnouncement) {
    StatisticsFixture f;
    std::vector<bool> sent;
    for (int i = 0; i < 10; ++i) sent.push_back(f.closeWindow(17).message.has_value());
    EXPECT_EQ(sent, (std::vector<bool>{false, false, false, false, true, false, false, false, false, true}));

    f.announcedAt = f.monotonic;
    sent.clear();
    // Windows of 1.003 s: within 6 s of the announcement every second window; then every fifth again.
    for (int i = 0; i < 9; ++i) sent.push_back(f.closeWindow(17).message.has_value());
    EXPECT_EQ(sent, (std::vector<bool>{false, true, false, true, false, false, false, false, true}));
}

TEST(ReceiverStatistics, AScreenThatStandsStillStillClosesItsWindowsOnTheClocksTurns) {
    StatisticsFixture f;
    // The first turn opens a window; one a second later closes it with no frame in it.
    EXPECT_FALSE(f.statistics.noteTime().has_value());
    f.monotonic += 0.5;
    EXPECT_FALSE(f.statistics.noteTime().has_value());
    std::optional<nlohmann::ordered_json> message;
    for (int turn = 0; turn < 5; ++turn) {
        f.monotonic += 1.0;
        auto closed = f.statistics.noteTime();
        ASSERT_TRUE(closed.has_value()) << "turn " << turn;
        EXPECT_EQ(closed->perf.fps, 0);
        EXPECT_EQ(closed->perf.stalls, 0);
        if (closed->message) message = closed->message;
    }
    ASSERT_TRUE(message.has_value()) << "a still screen told the sender nothing in five seconds";
    EXPECT_EQ((*message)["fps"], 0);
    EXPECT_EQ((*message)["freezes"], 0);
    // Frames close their windows as before; a turn within a second of the last close closes none.
    f.frame(0);
    auto closed = f.closeWindow();
    EXPECT_GE(closed.perf.fps, 59);
    EXPECT_FALSE(f.statistics.noteTime().has_value());
}

TEST(ReceiverStatistics, TheMessageCarriesItsNineteenKeysAndLatencyOnlyOnceTheClockOffsetIsKnown) {
    StatisticsFixture f;
    f.telemetry->appendDecodeDuration(2.6);
    ReceiverStatistics::ClosedWindow closed;
    for (int i = 0; i < 5; ++i) closed = f.closeWindow();
    ASSERT_TRUE(closed.message.has_value());
    const auto& message = *closed.message;
    EXPECT_EQ(message.size(), 19u);
    EXPECT_EQ(message["type"], "stats");
    EXPECT_EQ(message["transport"], "USB");
    EXPECT_EQ(message["offsetKnown"], false);
    EXPECT_EQ(message["e2e50"], 0);
    EXPECT_EQ(message["e2e95"], 0);
    EXPECT_EQ(message["enc50"], 4);
    EXPECT_EQ(message["rtt"], 12);
    EXPECT_EQ(message["inp50"], 4);  // 3.5 rounds away from zero
    EXPECT_EQ(message["capFps"], 60);
    EXPECT_EQ(message["dec50"], 3);
    for (const char* zero : {"curLost", "ph50", "ph95", "cur", "age95", "freezes"}) EXPECT_EQ(message[zero], 0) << zero;
    EXPECT_TRUE(f.telemetry->decodeDurationsMs().empty());  // emptied with the message

    f.offset = 250;  // the sender's clock runs 250 ms ahead
    for (int i = 0; i < 5; ++i) closed = f.closeWindow();
    ASSERT_TRUE(closed.message.has_value());
    EXPECT_EQ((*closed.message)["offsetKnown"], true);
    EXPECT_EQ((*closed.message)["e2e50"], 30);
    EXPECT_EQ((*closed.message)["e2e95"], 30);
}

// The pictures shown, beside the frames' arrival: their age and the freezes since the last message, in
// the window's figures and in the message, which starts both afresh.
TEST(ReceiverStatistics, TheShownPicturesAgeAndFreezesGoOutBesideTheArrivalFigures) {
    StatisticsFixture f;
    f.offset = 0;
    f.shown->useClockOffset(0);
    // Shown 20 ms apart, each 90 ms old, then one held up 400 ms behind its predecessor's pace.
    const double wall = 1'700'000'000'000.0;
    for (int i = 0; i < 10; ++i) f.shown->noteShown({i * 20.0, wall + i * 20.0, wall + i * 20.0 - 90, std::nullopt});
    f.shown->noteShown({600, wall + 600, wall + 200 - 90, std::nullopt});
    auto closed = f.closeWindow();
    EXPECT_EQ(closed.perf.freezes, 1);
    EXPECT_NEAR(closed.perf.shownAgeP50, 90, 1e-6);
    EXPECT_NEAR(closed.perf.shownAgeP95, 490, 1e-6);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.closeWindow().perf.freezes, 0);
    closed = f.closeWindow();
    ASSERT_TRUE(closed.message.has_value());
    EXPECT_EQ((*closed.message)["freezes"], 1) << "the freeze of an earlier window of the same message";
    EXPECT_EQ((*closed.message)["age95"], 490);
    for (int i = 0; i < 5; ++i) closed = f.closeWindow();
    ASSERT_TRUE(closed.message.has_value());
    EXPECT_EQ((*closed.message)["freezes"], 0);
    EXPECT_EQ((*closed.message)["age95"], 0);
}

TEST(ReceiverStatistics, AFrameWithoutSendTimeAddsNoEncodeTimeAndANewConnectionNoInterval) {
    StatisticsFixture f;
    f.offset = 0;
    f.frame(0, false);
    f.statistics.resetForNewConnection();
    auto closed = f.frame(1000, false);
    ASSERT_TRUE(closed.has_value());
    EXPECT_TRUE(closed->perf.samples.empty());
    EXPECT_EQ(closed->perf.encodeP50, 0);
    EXPECT_EQ(closed->perf.e2eP50, 0);
    EXPECT_EQ(closed->perf.stalls, 0);
}

}  // namespace
}  // namespace velkora::testing
