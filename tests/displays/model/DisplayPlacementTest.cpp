/*
 * Checks where a display goes when it returns with a possibly different size, and how cursor
 * positions are sampled, throttled and turned into moves. Saving writes the frame as whole numbers
 * plus the side of the main display it touched; remembering reads that back and fits the new size
 * against the current displays. The arrangement helpers supply the edge and overlap rules for
 * both. The cursor tests pass the time in as plain numbers, so each call builds on the state left
 * by the one before it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "displays/virtual/DisplayPlacementMemory.h"
#include "displays/overview/OverviewCursor.h"
#include "support/FakeDisplayConfiguration.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using nlohmann::json;
using testing::FakeDisplayConfiguration;
using Side = DisplayArrangement::Side;

class DisplayPlacement : public ::testing::Test {
protected:
    // Every placement below is measured against this main display, whose right edge is 1512 and
    // bottom edge 982.
    void SetUp() override { displays_.add(1, {0, 0, 1512, 982}, true); }
    // Stores the raw record directly, not through saveDisplayOrigin, so that malformed records can
    // be tried as well.
    std::optional<DisplayPoint> remembered(json record, DisplaySize size) {
        defaults_.set("displayOrigin.device", record);
        return rememberedDisplayOrigin(defaults_, displays_, "device", size);
    }
    FakeDisplayConfiguration displays_;
    testing::MemoryDefaults defaults_;
};

TEST_F(DisplayPlacement, RememberedOrigins) {
    // A record is x, y, width, height and an optional side, where 2 means above. The side keeps
    // the edges touching: at height 800 the origin moves from y -1080 to -800.
    EXPECT_EQ(remembered(json::array({100, -1080, 1920, 1080, 2}), {1920, 1080}), (DisplayPoint{100, -1080}));
    EXPECT_EQ(remembered(json::array({100, -1080, 1920, 1080, 2}), {1280, 800}), (DisplayPoint{100, -800}));
    // No side stored: touching the main display's left edge counts as left.
    EXPECT_EQ(remembered(json::array({-1366, 0, 1366, 1024}), {1024, 768}), (DisplayPoint{-1024, 0}));
    // Touching nothing: centred on the old frame.
    EXPECT_EQ(remembered(json::array({3000, 3000, 1000, 1000}), {500, 400}), (DisplayPoint{3250, 3300}));
    // Touching another display only: placed against it.
    displays_.add(2, {1512, 0, 1000, 800});
    // Display 2 spans y 0 to 800. At y 700 the old frame overlapped it by 100 and so does the new
    // one, so the origin stays.
    EXPECT_EQ(remembered(json::array({2512, 100, 600, 600}), {400, 900}), (DisplayPoint{2512, 100}));
    EXPECT_EQ(remembered(json::array({2512, 700, 600, 600}), {400, 900}), (DisplayPoint{2512, 700}));
    // The old frame ran from -500 to 100, an overlap of 100. At height 200 it would end at -300,
    // so it moves to -100.
    EXPECT_EQ(remembered(json::array({2512, -500, 600, 600}), {400, 200}), (DisplayPoint{2512, -100}))
        << "slides down until it keeps its 100 points against the display";

    // A record that is too short, holds strings or holds a fraction yields no origin at all; no
    // part of it is used.
    EXPECT_FALSE(remembered(json::array({1, 2, 3}), {10, 10}));
    EXPECT_FALSE(remembered(json::array({"1", "2", "3", "4"}), {10, 10}));
    EXPECT_FALSE(remembered(json::array({1.5, 2, 3, 4}), {10, 10}));
    defaults_.remove("displayOrigin.device");
    EXPECT_FALSE(rememberedDisplayOrigin(defaults_, displays_, "device", {10, 10}));
}

TEST_F(DisplayPlacement, SavedRecords) {
    // Coordinates are cut toward zero, so -1920.7 is stored as -1920. The side is judged on the
    // value before the cut.
    saveDisplayOrigin(defaults_, displays_, "device", {-1920.7, 0, 1920, 1080});
    EXPECT_EQ(*defaults_.value("displayOrigin.device"), json::array({-1920, 0, 1920, 1080}))
        << "-1920.7 + 1920 misses the main display's edge, so no side";
    saveDisplayOrigin(defaults_, displays_, "device", {-1920, 0, 1920, 1080});
    EXPECT_EQ(*defaults_.value("displayOrigin.device"), json::array({-1920, 0, 1920, 1080, 0}));

    // A corner touches two sides: the stored side wins, else the horizontal one.
    defaults_.set("displayOrigin.corner", json::array({0, 0, 1, 1, 2}));
    // The frame's lower left corner meets the main display's upper right corner at (1512, 0), so
    // it is both above and right of it.
    saveDisplayOrigin(defaults_, displays_, "corner", {1512, -500, 400, 500});
    EXPECT_EQ(loadDisplayPlacement(defaults_, "corner")->side, Side::above);
    saveDisplayOrigin(defaults_, displays_, "fresh", {1512, -500, 400, 500});
    EXPECT_EQ(loadDisplayPlacement(defaults_, "fresh")->side, Side::right);

    // Neither value can be stored as a whole number, so both saves are skipped and the previous
    // good record stays.
    saveDisplayOrigin(defaults_, displays_, "device", {NAN, 0, 10, 10});
    saveDisplayOrigin(defaults_, displays_, "device", {1e30, 0, 10, 10});
    EXPECT_EQ(*defaults_.value("displayOrigin.device"), json::array({-1920, 0, 1920, 1080, 0}));
    // An unknown side number costs just the side; the frame is still used.
    defaults_.set("displayOrigin.odd", json::array({1, 2, 3, 4, 9}));
    EXPECT_EQ(loadDisplayPlacement(defaults_, "odd"), (DisplayPlacementRecord{{1, 2, 3, 4}, std::nullopt}));
}

TEST(DisplayAttachment, BestAndPlacement) {
    using namespace DisplayArrangement;
    const DisplayRect main{0, 0, 1000, 800};
    // Touching needs exactly equal edges: the corner at (1000, 800) counts for two sides, while a
    // gap of 1 counts for none.
    EXPECT_EQ(attachments({1000, 800, 100, 100}, main).size(), 2u) << "a corner counts, with overlap 0";
    EXPECT_TRUE(attachments({1001, 0, 100, 100}, main).empty());
    // Equal overlaps: the horizontal attachment replaces a vertical best.
    auto best = bestAttachment({{100, 0, 100, 100}, {100, 200, 100, 100}}, {100, 100, 100, 100});
    ASSERT_TRUE(best);
    EXPECT_EQ(best->side, Side::below) << "of two equal vertical attachments the earlier stays";
    best = bestAttachment({{100, 0, 100, 100}, {0, 100, 100, 100}}, {100, 100, 100, 100});
    EXPECT_EQ(best->side, Side::right);
    EXPECT_FALSE(bestAttachment({}, main));
    // The new width puts x at -500. The old frame lay far above, so y stops at -2000, where the
    // bottom edge just reaches the main display's top at 0.
    EXPECT_EQ(placeOnMainSide(Side::left, {500, 2000}, {-300, -5000, 300, 400}, main), (DisplayPoint{-500, -2000}))
        << "without overlap it keeps nothing and slides to the first place touching the main display";
    EXPECT_EQ(placeOnMainSide(Side::below, {500, 300}, {900, 800, 300, 400}, main), (DisplayPoint{900, 800}));
}

TEST(OverviewCursor, SamplesAndThrottle) {
    const std::vector<std::pair<DisplayID, DisplayRect>> listed{{5, {0, 0, 100, 100}}, {6, {100, 0, 100, 100}}};
    // Positions are rounded to one decimal with halves going away from zero, so 10.25 gives 10.3
    // and -10.25 gives -10.3.
    EXPECT_EQ(OverviewCursorSample::at({10.25, 3.75}, listed), (OverviewCursorSample{10.3, 3.8, 5u}));
    EXPECT_EQ(OverviewCursorSample::at({-10.25, 3.0}, listed), (OverviewCursorSample{-10.3, 3.0, std::nullopt}));
    // The shared edge x = 100 belongs to display 6: a frame includes its left edge but not its
    // right.
    EXPECT_EQ(OverviewCursorSample::at({100, 50}, listed)->display, 6u);
    EXPECT_FALSE(OverviewCursorSample::at({NAN, 0}, listed));
    // Without a display the key d is left out, not sent as null.
    EXPECT_EQ(makeOverviewCursorMessage(std::nullopt, -10.3, 3).dump(), R"({"type":"overviewCursor","x":-10.3,"y":3})");
    EXPECT_EQ(makeOverviewCursorMessage(5, 1.5, 2).dump(), R"({"type":"overviewCursor","x":1.5,"y":2,"d":5})");

    OverviewCursorThrottle throttle;
    const OverviewCursorSample a{1, 1, 5u}, b{2, 2, 5u};
    EXPECT_FALSE(throttle.next(a, 0)) << "not watching";
    throttle.startWatch(0);
    EXPECT_EQ(throttle.next(a, 1.0), a);
    // 0.05 after the last sent sample is too soon, while 0.1 after it is enough.
    EXPECT_FALSE(throttle.next(b, 1.05));
    EXPECT_EQ(throttle.next(b, 1.1), b);
    EXPECT_FALSE(throttle.next(b, 50)) << "the same sample never goes twice";
    EXPECT_FALSE(throttle.next(a, 120));
    EXPECT_FALSE(throttle.lastSent) << "the watch ended and reset the throttle";
    throttle.startWatch(200);
    // The same b goes out again because the reset forgot what was sent before the watch ended.
    EXPECT_EQ(throttle.next(b, 200), b);

    DisplayActionRateLimit limit{2};
    EXPECT_TRUE(limit.admit(10));
    // A refused call does not restart the wait. It still counts from 10, so 12 is admitted,
    // exactly 2 later.
    EXPECT_FALSE(limit.admit(11.9));
    EXPECT_TRUE(limit.admit(12));
    EXPECT_TRUE(limit.admit(5)) << "a clock that went back admits";
}

TEST(OverviewCursor, MoveCursorRequests) {
    const std::map<DisplayID, DisplayRect> frames{{5, {0, 0, 1441, 901}}, {6, {0, 0, 0, 10}}};
    using Outcome = std::variant<CursorToDisplay, std::string>;
    // The target is the centre of the frame cut to whole points: 1441 / 2 gives 720 and 901 / 2
    // gives 450.
    EXPECT_EQ(parseCursorToDisplay(json{{"id", 5}}, true, frames), Outcome(CursorToDisplay{5, {720, 450}}));
    EXPECT_EQ(parseCursorToDisplay(json{{"id", 5}}, false, frames), Outcome(std::string("control")));
    // Missing control is reported before the id is looked at, so an unknown id gives the same
    // answer here.
    EXPECT_EQ(parseCursorToDisplay(json{{"id", 99}}, false, frames), Outcome(std::string("control")));
    EXPECT_EQ(parseCursorToDisplay(json{{"id", 99}}, true, frames), Outcome(std::string("display")));
    // A frame without width has no centre to aim at, so this listed display is refused like an
    // unknown one.
    EXPECT_EQ(parseCursorToDisplay(json{{"id", 6}}, true, frames), Outcome(std::string("display")));
    EXPECT_EQ(parseCursorToDisplay(json{{"id", "5"}}, true, frames), Outcome(std::string("display")));
}

}  // namespace
}  // namespace velkora
