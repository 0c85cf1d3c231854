#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "perflab/PerformanceLabFrameIDProbe.h"
#include "support/FrameIDStrip.h"

namespace velkora {
namespace {

using testing::frameIDPlane;

constexpr int kWidth = 640, kHeight = 360;

struct Picture {
    std::vector<uint8_t> plane;
    PerformanceLabLumaRows rows() const { return {plane.data(), kWidth, kHeight, kWidth + 16, false}; }
};

// A picture with the strip on rows 0-29 (as the fixture draws it at the top of a streamed screen).
Picture withStrip(uint32_t id) { return {frameIDPlane(kWidth, kHeight, kWidth + 16, 0, 30, 12, 11.5, id, 0)}; }
Picture withoutStrip() { return {std::vector<uint8_t>(size_t(kWidth + 16) * kHeight, 128)}; }

class ProbeTest : public ::testing::Test {
protected:
    StreamDiagnosticsSwitch on{true};
    StreamDiagnosticsRecorder recorder{StreamDiagnosticsSide::receiver, on, 0};
    PerformanceLabFrameIDProbe probe;
    double now = 0;

    void show(const Picture& picture, std::optional<uint64_t> generation = 1) {
        now += 16;
        probe.handlePicture(recorder, generation, picture.rows(), now);
    }
    int64_t counted(const std::string& counter) {
        const auto counters = recorder.snapshot(now).sessionCounters;
        const auto found = counters.find("receiver.frame_id." + counter);
        return found == counters.end() ? 0 : found->second;
    }
};

TEST(PerformanceLabFrameIDSearch, ScansAbout96RowsAndConfirmsWithANeighbour) {
    // 1080 rows: rows 5, 16, 27 ...; a strip on rows 14-20 is found at 16, one on a single row not at all.
    const auto tall = frameIDPlane(800, 1080, 800, 14, 7, 10, 12, 5, 2);
    std::vector<uint8_t> buffer;
    const PerformanceLabLumaRows rows{tall.data(), 800, 1080, 800, false};
    const auto found = PerformanceLabFrameIDProbe::search(rows, buffer);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->row, 16);
    EXPECT_EQ(found->reading, (PerformanceLabFrameIDReading{5, 2}));
    const auto single = frameIDPlane(800, 1080, 800, 16, 1, 10, 12, 5, 2);
    EXPECT_FALSE(PerformanceLabFrameIDProbe::search({single.data(), 800, 1080, 800, false}, buffer));
    // Under 192 rows: the odd rows.
    const auto small = frameIDPlane(800, 100, 800, 2, 3, 10, 12, 5, 2);
    const auto smallFound = PerformanceLabFrameIDProbe::search({small.data(), 800, 100, 800, false}, buffer);
    ASSERT_TRUE(smallFound);
    EXPECT_EQ(smallFound->row, 3);
    EXPECT_FALSE(PerformanceLabFrameIDProbe::search({small.data(), 800, 0, 800, false}, buffer));
    EXPECT_FALSE(PerformanceLabFrameIDProbe::readAtHint({small.data(), 800, 100, 800, false}, 100, buffer));
}

TEST_F(ProbeTest, FindsTheStripOnTheFirstPictureThenReadsEveryPicture) {
    for (uint32_t id : {1u, 2u, 2u, 5u}) show(withStrip(id));
    EXPECT_EQ(probe.tally(), (PerformanceLabFrameIDTally{4, 3, 1, 2, 0, 0}));
    EXPECT_EQ(counted("read"), 4);
    EXPECT_EQ(counted("unique"), 3);
    EXPECT_EQ(counted("duplicate"), 1);
    EXPECT_EQ(counted("skipped"), 2);
    // New IDs at 16, 32 and 64 ms mark the interval stage twice; the repeat at 48 ms does not.
    const auto stages = recorder.snapshot(now).stages;
    const auto interval = std::find_if(stages.begin(), stages.end(),
                                       [](const auto& stage) { return stage.id == "receiver.frame_id.unique_interval_ms"; });
    ASSERT_NE(interval, stages.end());
    EXPECT_EQ(interval->count, 2);
    EXPECT_EQ(interval->max, 32);
}

TEST_F(ProbeTest, WhileSearchingOnlyOnePictureInThirtyIsScanned) {
    show(withoutStrip());  // scanned: nothing
    for (uint32_t id = 1; id <= 29; ++id) show(withStrip(id));  // not scanned
    EXPECT_EQ(counted("read"), 0);
    show(withStrip(30));
    EXPECT_EQ(counted("read"), 1);
    // Nothing of the first search is counted as unexamined: the strip had not been found before.
    EXPECT_EQ(counted("unexamined"), 0);
    EXPECT_EQ(counted("unreadable"), 0);
}

TEST_F(ProbeTest, ThirtyMissesLoseTheStripAndTheNextFindStartsAfresh) {
    show(withStrip(10));
    for (int i = 0; i < 30; ++i) show(withoutStrip());
    EXPECT_EQ(counted("unreadable"), 30);
    EXPECT_TRUE(probe.searchingAgain());
    // Searching again: pictures not read count as unexamined, a scan that finds nothing too.
    for (int i = 0; i < 29; ++i) show(withStrip(100 + uint32_t(i)));
    EXPECT_EQ(counted("unexamined"), 29);
    EXPECT_EQ(counted("read"), 1);
    show(withStrip(200));
    EXPECT_FALSE(probe.searchingAgain());
    EXPECT_EQ(counted("read"), 2);
    EXPECT_EQ(counted("unique"), 2);
    EXPECT_EQ(counted("skipped"), 0);  // the IDs missed while searching are not held against the stream
    EXPECT_EQ(counted("unreadable"), 30);
}

TEST_F(ProbeTest, ANewStreamForgetsTheLastIDButKeepsTheRow) {
    show(withStrip(500));
    show(withStrip(3), 2);
    EXPECT_EQ(counted("discontinuity"), 0);
    EXPECT_EQ(counted("unique"), 2);
    EXPECT_EQ(counted("read"), 2);
    show(withStrip(1), 2);
    EXPECT_EQ(counted("discontinuity"), 1);
}

// Decoded pictures may come from more than one decoder thread: each is counted once.
TEST_F(ProbeTest, PicturesFromSeveralThreadsAreEachCountedOnce) {
    show(withStrip(1));  // found: from now on every picture is read
    std::vector<Picture> pictures;
    for (uint32_t id = 2; id < 12; ++id) pictures.push_back(withStrip(id));
    constexpr int kEach = 100;
    auto feed = [&](double start) {
        for (int i = 0; i < kEach; ++i)
            probe.handlePicture(recorder, 1, pictures[size_t(i) % pictures.size()].rows(), start + i);
    };
    std::thread one(feed, 1000.0), two(feed, 5000.0);
    one.join();
    two.join();
    const auto tally = probe.tally();
    EXPECT_EQ(tally.read, 1 + 2 * kEach);
    EXPECT_EQ(tally.unreadable, 0);
    EXPECT_EQ(tally.unique + tally.duplicate + tally.discontinuities, tally.read);
    EXPECT_EQ(counted("read"), tally.read);
}

TEST_F(ProbeTest, CountsNothingWhileDiagnosticsAreOff) {
    on.setEnabled(false);
    show(withStrip(1));
    on.setEnabled(true);
    EXPECT_EQ(counted("read"), 0);
}

}  // namespace
}  // namespace velkora
