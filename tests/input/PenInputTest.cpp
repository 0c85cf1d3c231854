/*
 * Tests how pen messages with positions from 0 to 1, pressure and two angles become tablet events.
 * PenInput places the pen through PointerInput, or through a target mapper when one is set, and
 * keeps state between calls: whether the pen is in range, whether it is down, where it last was,
 * and the current run of taps. The clock moves only by hand and the screen is a fake, so tap
 * intervals and pixel distances are exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "input/PenInput.h"
#include "input/PointerInput.h"
#include "support/FakePointerScreen.h"
#include "support/FakeTargetMapper.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::FakePointerScreen;
using testing::RecordingEventSink;
using Events = std::vector<std::string>;

// The altitude of a pen standing straight up, which gives no tilt. Tests that are not about tilt
// use it to keep the expected text at 0,0.
constexpr double kUpright = std::numbers::pi / 2;

class StepClock final : public Clock {
public:
    Instant now() const override { return Instant(fromSeconds(seconds)); }
    double seconds = 100;
};

struct PenInputTest : ::testing::Test {
    // At 1000 by 500 pixels from the origin, 0.001 across is one pixel and 0.5,0.5 lands at
    // 500,250.
    PenInputTest() { screen.setMonitors({{1, {0, 0, 1000, 500}}}); }
    void tap(double x, double y) {
        pen.inject("down", x, y, 0.5, 0, kUpright);
        pen.inject("up", x, y, 0, 0, kUpright);
    }
    RecordingEventSink sink;
    FakePointerScreen screen;
    PointerInput pointer{sink, screen, 1};
    StepClock clock;
    // Taps count as one run when they come within 0.5 seconds and 4 pixels of each other.
    PenInput pen{sink, pointer, clock, DoubleClickLimits{0.5, 4}};
};

TEST_F(PenInputTest, QuickTapsAtOneSpotCountUpAndAMoveOrAPauseStartsAgain) {
    tap(0.5, 0.5);
    clock.seconds += 0.2;
    tap(0.5, 0.5);
    clock.seconds += 0.2;
    tap(0.5, 0.5);
    // Proximity is reported once, since the pen stays in range between taps. A lift carries the
    // click count of its touch-down.
    EXPECT_EQ(sink.take(), (Events{"proximity in 500,250", "pen down 500,250 p32768 tilt 0,0 click 1",
                                   "pen up 500,250 p0 tilt 0,0 click 1", "pen down 500,250 p32768 tilt 0,0 click 2",
                                   "pen up 500,250 p0 tilt 0,0 click 2", "pen down 500,250 p32768 tilt 0,0 click 3",
                                   "pen up 500,250 p0 tilt 0,0 click 3"}));

    struct Row {
        const char* what;
        double wait, x;
        int click;
    };
    // The rows build on one another. The first lands at 510, 10 pixels from 500, and starts a new
    // run; the second, at 513, is 3 pixels from that and counts 2; the third stays put but comes
    // after 0.6 seconds.
    for (const Row& row : {Row{"10 pixels from the last touch-down", 0.1, 0.51, 1},
                           Row{"3 pixels away", 0.1, 0.513, 2},
                           Row{"after the interval", 0.6, 0.513, 1}}) {
        clock.seconds += row.wait;
        pen.inject("down", row.x, 0.5, 0.5, 0, kUpright);
        const Events events = sink.take();
        ASSERT_EQ(events.size(), 1u) << row.what;
        // The click count is the event's last character, which works as long as it has a single
        // digit.
        EXPECT_EQ(events[0].substr(events[0].size() - 1), std::to_string(row.click)) << row.what;
        pen.inject("up", row.x, 0.5, 0, 0, kUpright);
        sink.take();
    }
}

TEST_F(PenInputTest, ALiftFarFromTheTouchDownEndsTheRun) {
    pen.inject("down", 0.5, 0.5, 0.5, 0, kUpright);
    pen.inject("up", 0.6, 0.5, 0, 0, kUpright);  // a stroke, not a tap
    clock.seconds += 0.1;
    pen.inject("down", 0.5, 0.5, 0.5, 0, kUpright);
    // The second touch-down is at the same spot and only 0.1 seconds later, so the lift 100 pixels
    // away is what ended the run.
    EXPECT_EQ(sink.take().back(), "pen down 500,250 p32768 tilt 0,0 click 1");
}

TEST(PenReadings, PressureAndTilt) {
    // Pressure is scaled to 65535 and clamped at both ends; NaN counts as no pressure.
    EXPECT_EQ(PenInput::tabletPressure(0.5), 32768);  // 32767.5 rounds up
    EXPECT_EQ(PenInput::tabletPressure(2), 65535);
    EXPECT_EQ(PenInput::tabletPressure(0), 0);
    EXPECT_EQ(PenInput::tabletPressure(-1), 0);
    EXPECT_EQ(PenInput::tabletPressure(NAN), 0);
    EXPECT_EQ(PenInput::tabletPressure(INFINITY), 65535);

    // The arguments are azimuth and altitude. The results fit sine and cosine of the azimuth times
    // the share of the way from upright to flat, so half way down at azimuth 0 gives 0,0.5. The
    // near-zero part is compared with a tolerance because pi has no exact floating-point value.
    auto [x, y] = PenInput::tilt(kUpright, 0);  // lying flat, leaning right
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_NEAR(y, 0, 1e-12);
    EXPECT_EQ(PenInput::tilt(1, kUpright), std::make_pair(0.0, 0.0));
    EXPECT_EQ(PenInput::tilt(1, 2), std::make_pair(0.0, 0.0));  // beyond upright
    auto [hx, hy] = PenInput::tilt(0, kUpright / 2);
    EXPECT_NEAR(hx, 0, 1e-12);
    EXPECT_DOUBLE_EQ(hy, 0.5);
    EXPECT_EQ(PenInput::tilt(NAN, 0), std::make_pair(0.0, 0.0));
    auto [cx, cy] = PenInput::tilt(0, -10);  // capped at full tilt
    EXPECT_NEAR(cx, 0, 1e-12);
    EXPECT_DOUBLE_EQ(cy, 1);
}

TEST_F(PenInputTest, StrokesHoversAndLifts) {
    pen.inject("move", 0.1, 0.1, 0.9, 0, kUpright);  // up: no pressure, still a pen event
    pen.inject("down", 0.2, 0.2, 0.25, 0, 0);
    pen.inject("move", 0.3, 0.2, 0.75, 0, 0);
    // Hover while down becomes two events, a lift and then the hover, so a pen is never left
    // pressed by a message that says it is in the air.
    pen.inject("hover", 0.4, 0.2, 0.75, 0, 0);  // lifts first
    pen.inject("up", 0.4, 0.2, 0, 0, 0);        // already up
    // An action with no meaning here posts nothing.
    pen.inject("tap", 0.4, 0.2, 0, 0, 0);
    // 0.25 of 65535 is 16383.75 and rounds up to 16384; 0.75 is 49151.25 and rounds down. Drags
    // and hovers carry click 0.
    EXPECT_EQ(sink.take(), (Events{"pen hover 100,50 p0 tilt 0,0 click 0", "proximity in 200,100",
                                   "pen down 200,100 p16384 tilt 0,1 click 1", "pen drag 300,100 p49151 tilt 0,1 click 0",
                                   "pen up 400,100 p0 tilt 0,1 click 1", "pen hover 400,100 p0 tilt 0,1 click 0"}));
    EXPECT_FALSE(pen.isDown());
}

TEST_F(PenInputTest, ProximityChangesOnlyWhenItDiffers) {
    pen.proximity(true, 0.5, 0.5);
    pen.proximity(true, 0.5, 0.5);
    pen.inject("down", 0.5, 0.5, 1, 0, kUpright);  // already in range
    pen.proximity(false, 0.25, 0.5);
    pen.proximity(false, 0.25, 0.5);
    EXPECT_EQ(sink.take(), (Events{"proximity in 500,250", "pen down 500,250 p65535 tilt 0,0 click 1",
                                   "proximity out 250,250"}));
    // The pen is out of range at this point, so going in would be a change: the silence comes from
    // the NaN position alone.
    pen.proximity(true, NAN, 0.5);
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(PenInputTest, ForgettingTakesThePenOutOfRangeAndRestartsTheCount) {
    tap(0.5, 0.5);
    // Takes the pen out at its last known position. The second call finds nothing to undo and
    // stays silent.
    pen.forget();
    pen.forget();
    clock.seconds += 0.1;
    pen.inject("down", 0.5, 0.5, 0.5, 0, kUpright);
    // The last tap comes 0.1 seconds after the first at the same spot and would count 2 had the
    // run survived.
    EXPECT_EQ(sink.take(), (Events{"proximity in 500,250", "pen down 500,250 p32768 tilt 0,0 click 1",
                                   "pen up 500,250 p0 tilt 0,0 click 1", "proximity out 500,250",
                                   "proximity in 500,250", "pen down 500,250 p32768 tilt 0,0 click 1"}));
}

TEST_F(PenInputTest, AWorkspaceDecidesWhereThePenLandsAndALiftAlwaysLetsGo) {
    testing::FakeTargetMapper mapper;
    pen.setTargetMapper(&mapper);
    pen.inject("down", 0.5, 0.5, 0.5, 0, kUpright);
    pen.inject("move", 0.6, 0.5, 0.5, 0, kUpright);
    mapper.answer.reset();  // the pen left every window
    pen.inject("move", 0.7, 0.5, 0.5, 0, kUpright);
    pen.inject("up", 0.7, 0.5, 0, 0, kUpright);
    pen.inject("move", 0.7, 0.5, 0, 0, kUpright);
    pen.proximity(false, 0.7, 0.5);
    // Each message asks the mapper exactly once, the touch-down included although it also brings
    // the pen into range. The number tells the kinds apart: 0 for down, 1 for drag, 3 for lift, 2
    // for hover and leaving range.
    EXPECT_EQ(mapper.calls, (Events{"target 0 at 0.5,0.5", "target 1 at 0.6,0.5", "target 1 at 0.7,0.5",
                                    "target 3 at 0.7,0.5", "target 2 at 0.7,0.5", "target 2 at 0.7,0.5"}));
    // With no target the drag, the hover and the leaving are dropped, but the lift is still posted
    // at the last place the pen had, 300,200. Dropping it too would leave the pen pressed.
    EXPECT_EQ(sink.take(), (Events{"proximity in 300,200", "pen down 300,200 p32768 tilt 0,0 click 1",
                                   "pen drag 300,200 p32768 tilt 0,0 click 0", "pen up 300,200 p0 tilt 0,0 click 1"}));
}

}  // namespace
}  // namespace velkora
