/*
 * Drives a PointerInput with fractions, pixel steps, buttons, scrolls and touches, and compares
 * the text of the events it writes to a recording sink. The screen is a fake: a test puts the
 * pointer elsewhere to play somebody moving it away, and the next call has to bring it back or
 * drop the input. sink.take() hands over what was recorded and empties the sink, so a call whose
 * result is ignored clears the ground for the next check.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "input/PointerInput.h"
#include "support/FakePointerScreen.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::FakePointerScreen;
using testing::RecordingEventSink;
using Events = std::vector<std::string>;

constexpr uint32_t kDisplay = 7;

struct PointerInputTest : ::testing::Test {
    PointerInputTest() {
        // The captured monitor sits right of a 1280-pixel one.
        screen.setMonitors({{3, {0, 0, 1280, 800}}, {kDisplay, {1280, 0, 1440, 900}}});
        // On the captured monitor, which spans x 1280 to 2719 and y 0 to 899, so a press needs no
        // return move first.
        screen.setPointer(ScreenPoint{1300, 10});
    }
    RecordingEventSink sink;
    FakePointerScreen screen;
    // Built from sink and screen, so it has to stay declared after them.
    PointerInput pointer{sink, screen, kDisplay};
};

TEST_F(PointerInputTest, FractionsLandOnTheCapturedMonitorOnePixelInsideItsFarEdges) {
    pointer.moveTo(0.5, 0.5);
    pointer.moveTo(0, 0);
    // 1280 + 1440 = 2720 is already off the monitor, so a fraction of 1 gives 2719.
    pointer.moveTo(1, 1);
    pointer.moveTo(2, -1);
    // Not a number sends no event, hence four moves from five calls.
    pointer.moveTo(NAN, 0.5);
    EXPECT_EQ(sink.take(), (Events{"move 2000,450", "move 1280,0", "move 2719,899", "move 2719,0"}));
}

TEST_F(PointerInputTest, NoMonitorNoMove) {
    screen.setMonitors({{3, {0, 0, 1280, 800}}});
    pointer.moveTo(0.5, 0.5);
    pointer.moveBy(false, 5, 5);
    pointer.pressButton(MouseButton::left, false);
    EXPECT_TRUE(sink.take().empty());
}

TEST_F(PointerInputTest, APointerTakenElsewhereComesBackWhereTheDeviceLeftIt) {
    // Never on the monitor: the centre.
    screen.setPointer(ScreenPoint{100, 100});
    pointer.pressButton(MouseButton::left, false);
    EXPECT_EQ(sink.take(), (Events{"move 2000,450", "button left down"}));
    pointer.pressButton(MouseButton::right, false);  // one button at a time
    pointer.releaseButton(MouseButton::right);       // not the held one
    EXPECT_TRUE(sink.take().empty());
    pointer.releaseButton(MouseButton::left);
    EXPECT_EQ(sink.take(), (Events{"button left up"}));

    // The device's last point on its monitor is where it comes back.
    pointer.moveTo(0.25, 0.5);
    screen.setPointer(ScreenPoint{100, 100});
    sink.take();
    // The step counts from the kept point, 1280 + 0.25 * 1440 = 1640 and 450, and goes out as one
    // move.
    pointer.moveBy(false, 10, -5);
    EXPECT_EQ(sink.take(), (Events{"move 1650,445"}));
}

TEST_F(PointerInputTest, DesktopMovesCrossMonitorsAndStopAtTheOuterEdge) {
    screen.setPointer(ScreenPoint{1270, 10});
    pointer.moveBy(true, 20, 0);
    screen.setPointer(ScreenPoint{2700, 10});
    pointer.moveBy(true, 100, 0);
    EXPECT_EQ(sink.take(), (Events{"move 1290,10", "move 2719,10"}));
}

TEST_F(PointerInputTest, EveryWholeWheelNotchIsOneWheelTurnWhateverThePixels) {
    using Notches = WheelNotchCarry::Notches;
    // Were the half notch up kept, the turn down would come to -0.5 and send nothing.
    struct Case {
        const char* name;
        std::vector<Notches> scrolls;
        Events expected;
    } cases[] = {
        {"six notches down", std::vector<Notches>(6, Notches{0, -1}), Events(6, "wheel 0,-1")},
        {"up, then down", {{0, 1}, {0, -1}}, {"wheel 0,1", "wheel 0,-1"}},
        {"two notches in one event", {{-2, 0}}, {"wheel -2,0"}},
        // 120 touchpad pixels in twelve events of ten: one notch.
        {"a notch of pixels", std::vector<Notches>(12, Notches{0, 10.0 / 120}), {"wheel 0,1"}},
        {"half a notch up is dropped by a turn down", {{0, 0.5}, {0, -1}}, {"wheel 0,-1"}},
        {"halves add up", {{0, -0.5}, {0, -0.5}}, {"wheel 0,-1"}},
    };
    for (const auto& c : cases) {
        // A fraction left by one row must not reach the next.
        pointer.forget();
        // The pixels say little: a small picture scrolls few of them per notch.
        for (const auto& n : c.scrolls) pointer.scroll(false, true, n.x * 5, n.y * 5, n);
        EXPECT_EQ(sink.take(), c.expected) << c.name;
    }
}

TEST_F(PointerInputTest, ScrollsKeepTheirFractions) {
    pointer.scroll(false, true, 0, 0.4);
    pointer.scroll(false, true, 0, 0.4);
    pointer.scroll(false, true, 0, 0.4);
    pointer.scroll(false, true, -2.5, 0);
    // 1e12 is held to the largest 32-bit int, and the NaN counts as 0 without stopping the other
    // axis.
    pointer.scroll(false, true, 1e12, NAN);
    EXPECT_EQ(sink.take(), (Events{"scroll 0,1", "scroll -3,0", "scroll 2147483647,0"}));
}

TEST_F(PointerInputTest, AScrollOffTheMonitorWithAButtonDownIsDropped) {
    pointer.pressButton(MouseButton::left, false);
    screen.setPointer(ScreenPoint{100, 100});
    sink.take();
    // Bringing the pointer back now would drag with the held button, so this scroll is lost: the
    // later one sends 5, not 10.
    pointer.scroll(false, false, 0, 5);
    EXPECT_TRUE(sink.take().empty());
    pointer.releaseButton(MouseButton::left);
    sink.take();
    pointer.scroll(false, false, 0, 5);
    EXPECT_EQ(sink.take(), (Events{"move 1300,10", "scroll 0,5"}));
}

TEST_F(PointerInputTest, ATouchIsALeftButtonOfItsOwn) {
    pointer.touch("ended", 0.5, 0.5);  // not down: nothing
    pointer.touch("began", 0, 0);
    pointer.touch("moved", 0.5, 0);
    pointer.touch("cancelled", 0.5, 0);
    pointer.touch("cancelled", 0.5, 0);
    EXPECT_EQ(sink.take(), (Events{"move 1280,0", "button left down", "move 2000,0", "button left up"}));
}

}  // namespace
}  // namespace velkora
