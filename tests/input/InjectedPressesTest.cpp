/*
 * Checks how pointer events are told apart from those a device's injected presses may have caused.
 * Each InjectedPressRecorder passes input on to its sink and notes presses and releases in an
 * InjectedPresses that several recorders can share. A later question carries only an event's time
 * stamp and is answered from those notes: yes while something is held, or near the last press or
 * release. Time is a local variable read through a lambda, so tests move it by assignment.
 */
#include "input/InjectedPresses.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::RecordingEventSink;

// A device's click posted at 1000 ms through the recorder stage: which pointer events, stamped when, may be
// a device's, as the clock wraps too.
TEST(InjectedPresses, APointerEventJustAfterADevicesPressOrReleaseOrWhileItHoldsAButtonMayBeADevices) {
    struct Case {
        const char* what;
        uint32_t postedAt;
        uint32_t eventAt;
        bool injected;
    };
    // The margins are lopsided. After a post the window is half open, so kWindow - 1 is inside and
    // kWindow is outside; before it, 20 ms early still counts and 100 ms early does not. The wrap
    // row spans 0x140, or 320 ms, which unsigned subtraction yields even though the event's stamp
    // is the smaller number.
    constexpr uint32_t kWindow = InjectedPresses::kWindowMs;
    const Case cases[] = {
        {"an event with nothing posted before it", 1000, 900, false},
        {"the device's own click, stamped just after", 1000, 1004, true},
        {"stamped a little before the post", 1000, 980, true},
        {"the last moment of the window", 1000, 1000 + kWindow - 1, true},
        {"after the window", 1000, 1000 + kWindow, false},
        {"long after", 1000, 60'000, false},
        {"across the clock's wrap", 0xffffff00u, 0x40u, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t now = c.postedAt;
        InjectedPresses presses([&] { return now; });
        auto sink = std::make_shared<RecordingEventSink>();
        InjectedPressRecorder recorder(sink, presses);
        recorder.button(MouseButton::left, true);
        recorder.button(MouseButton::left, false);
        EXPECT_EQ(sink->take(), (std::vector<std::string>{"button left down", "button left up"}));
        // The click went down and up at the same instant, so nothing is held and the time stamp
        // alone decides.
        EXPECT_EQ(presses.mayBeInjected(c.eventAt), c.injected);
    }
}

TEST(InjectedPresses, AButtonOrPenADeviceHoldsDownMakesEveryEventADevicesUntilItIsLetGoOfOrTheDeviceGoes) {
    uint32_t now = 1000;
    InjectedPresses presses([&] { return now; });
    auto sink = std::make_shared<RecordingEventSink>();
    InjectedPressRecorder recorder(sink, presses);
    recorder.movePointer({1, 2});
    recorder.key(30, true);
    EXPECT_FALSE(presses.mayBeInjected(now)) << "moves and keys are no presses";
    recorder.pen(PenAction::down, {1, 2}, TabletReading{});
    // 89 seconds after the pen went down, far outside the window: only the hold itself can make
    // the answer yes.
    now = 90'000;
    EXPECT_TRUE(presses.mayBeInjected(now));
    recorder.pen(PenAction::up, {1, 2}, TabletReading{});
    // The lift was noted at 90,000, so the window runs from there and not from the touch-down at
    // 1000.
    EXPECT_FALSE(presses.mayBeInjected(now + InjectedPresses::kWindowMs));
    recorder.button(MouseButton::right, true);
    now = 200'000;
    EXPECT_TRUE(presses.mayBeInjected(now));
    recorder.releaseAll();
    // releaseAll ends the right button's hold at 200,000, and that moment opens a window of its
    // own.
    EXPECT_TRUE(presses.mayBeInjected(now + 1)) << "letting go is a release too";
    EXPECT_FALSE(presses.mayBeInjected(now + InjectedPresses::kWindowMs));
    EXPECT_EQ(sink->events.back(), "releaseAll");

    // Another device's recorder that goes while it holds a button down.
    auto other = std::make_unique<InjectedPressRecorder>(sink, presses);
    other->button(MouseButton::left, true);
    // Holds are kept per recorder. If this stray release were counted in the shared record, it
    // would end the other device's hold and the check at 300,000 would fail.
    recorder.button(MouseButton::left, false);  // not down for this device: no release of the other's
    now = 300'000;
    EXPECT_TRUE(presses.mayBeInjected(now));
    // Destroying a recorder gives up what it still holds; otherwise a device that disconnected in
    // mid-press would mark every later event as injected.
    other.reset();
    EXPECT_FALSE(presses.mayBeInjected(now + InjectedPresses::kWindowMs));
}

}  // namespace
}  // namespace velkora
