// The receiver's input forwarding decisions: where a point lands on the picture, what is forwarded
// only while control is granted and the window is key, what is released whatever happens, the pause
// shortcut, and the order in which everything held is let go.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "input/ReceiverInputForwarder.h"

namespace velkora {
namespace {

using namespace receiverinput;
using Commands = ReceiverInputCommands;
const std::set<ControlModifier> kNone;

// A forwarder connected to a sender that speaks input, granted and in the key window.
ReceiverInputForwarder controlling() {
    ReceiverInputForwarder f;
    f.connected = true;
    f.inputSupported = true;
    f.grant = SessionInputWireState::allowed;
    f.windowIsKey = true;
    return f;
}

TEST(ReceiverInputForwarderTest, PointsAreReadAgainstThePictureFittedIntoTheView) {
    struct Case {
        double x, y;
        ViewSize view, video;
        std::optional<PicturePoint> expected;
    } cases[] = {
        // A 200x100 picture in a 200x200 view sits in the middle band 50...150 (y up).
        {100, 100, {200, 200}, {200, 100}, PicturePoint{0.5, 0.5, true}},
        {0, 150, {200, 200}, {200, 100}, PicturePoint{0, 0, true}},      // top-left corner: inside
        {200, 50, {200, 200}, {200, 100}, PicturePoint{1, 1, true}},     // bottom-right corner: inside
        {50, 175, {200, 200}, {200, 100}, PicturePoint{0.25, 0, false}},  // above the picture: clamped
        {10, 10, {0, 200}, {200, 100}, std::nullopt},
        {10, 10, {200, 200}, {0, 0}, std::nullopt},  // the stream's size is not known yet
    };
    for (const auto& c : cases) {
        auto point = ReceiverInputForwarder::normalizedPoint(c.x, c.y, c.view, c.video);
        ASSERT_EQ(point.has_value(), c.expected.has_value()) << c.x << "," << c.y << " in " << c.view.width << "x" << c.view.height
                                                             << " of " << c.video.width << "x" << c.video.height;
        if (!point) continue;
        EXPECT_DOUBLE_EQ(point->x, c.expected->x);
        EXPECT_DOUBLE_EQ(point->y, c.expected->y);
        EXPECT_EQ(point->inside, c.expected->inside) << c.x << "," << c.y;
    }
}

TEST(ReceiverInputForwarderTest, NothingIsForwardedWithoutTheGrantAndTheKeyWindow) {
    const PicturePoint middle{0.5, 0.5, true};
    struct Case {
        const char* name;
        void (*change)(ReceiverInputForwarder&);
    } cases[] = {
        {"not connected", [](ReceiverInputForwarder& f) { f.connected = false; }},
        {"sender too old", [](ReceiverInputForwarder& f) { f.inputSupported = false; }},
        {"grant requested only", [](ReceiverInputForwarder& f) { f.grant = SessionInputWireState::requesting; }},
        {"grant refused", [](ReceiverInputForwarder& f) { f.grant = SessionInputWireState::notAllowed; }},
        {"window not key", [](ReceiverInputForwarder& f) { f.windowIsKey = false; }},
        {"paused", [](ReceiverInputForwarder& f) { f.paused = true; }},
    };
    for (const auto& c : cases) {
        auto f = controlling();
        c.change(f);
        EXPECT_TRUE(f.pointerMoved(true, 0.2, 0.2).empty()) << c.name;
        EXPECT_TRUE(f.scrolled(0, 1, false, 1, true).empty()) << c.name;
        EXPECT_TRUE(f.modifiersChanged({ControlModifier::shift}).empty()) << c.name;
        EXPECT_FALSE(f.keyDown(KEY_A, false, kNone, false).has_value()) << c.name << ": the key stays on this computer";
        // Last: while paused, this click resumes control.
        EXPECT_TRUE(f.pointerDown(PointerButton::left, 1, middle).empty()) << c.name;
    }
}

TEST(ReceiverInputForwarderTest, AClickIsAMoveAndAPressAndItsReleaseGoesOutEvenAfterControlEnded) {
    auto f = controlling();
    EXPECT_EQ(f.pointerDown(PointerButton::left, 0, {0.25, 0.75, true}),
              (Commands{PointerMove{0.25, 0.75}, PointerDown{PointerButton::left, 1}}));
    // Another button while one is held: nothing, and its release is not the held one's.
    EXPECT_TRUE(f.pointerDown(PointerButton::right, 1, {0.3, 0.3, true}).empty());
    EXPECT_TRUE(f.pointerUp(PointerButton::right, PicturePoint{0.3, 0.3, true}).empty());
    f.windowIsKey = false;
    EXPECT_EQ(f.pointerUp(PointerButton::left, PicturePoint{0.9, 0.9, true}), (Commands{PointerUp{PointerButton::left, 1}}));
    // A click outside the picture does nothing.
    f.windowIsKey = true;
    EXPECT_TRUE(f.pointerDown(PointerButton::left, 1, {1, 1, false}).empty());
}

TEST(ReceiverInputForwarderTest, KeysBecomeUsagesWithTheModifiersAlreadyForwarded) {
    auto f = controlling();
    EXPECT_EQ(f.modifiersChanged({ControlModifier::shift}), (Commands{ModifierDown{ControlModifier::shift}}));
    EXPECT_EQ(f.keyDown(KEY_A, false, {ControlModifier::shift}, true), (Commands{KeyDown{0x04, {"shift", "capsLock"}, false}}));
    EXPECT_EQ(f.keyDown(KEY_A, true, {ControlModifier::shift}, true), (Commands{KeyDown{0x04, {"shift", "capsLock"}, true}}));
    // A repeat of a key whose press was never forwarded, and a key the sender has no usage for: swallowed.
    EXPECT_EQ(f.keyDown(KEY_B, true, kNone, false), Commands{});
    EXPECT_EQ(f.keyDown(KEY_VOLUMEUP, false, kNone, false), Commands{});
    // Shift goes up before the key; the key's release carries what its press carried.
    EXPECT_EQ(f.modifiersChanged(kNone), (Commands{ModifierUp{ControlModifier::shift}}));
    f.grant = SessionInputWireState::off;
    EXPECT_EQ(f.keyUp(KEY_A), (Commands{KeyUp{0x04, {"shift", "capsLock"}}}));
    EXPECT_FALSE(f.keyUp(KEY_A).has_value()) << "without control, a release nobody pressed stays here";
}

TEST(ReceiverInputForwarderTest, ThePauseShortcutLetsGoOfEverythingAndTheNextClickResumesUnforwarded) {
    auto f = controlling();
    f.modifiersChanged({ControlModifier::control});
    f.modifiersChanged({ControlModifier::option, ControlModifier::control});
    const std::set<ControlModifier> both{ControlModifier::option, ControlModifier::control};
    EXPECT_EQ(f.keyDown(KEY_ESC, false, both, false),
              (Commands{ModifierUp{ControlModifier::option}, ModifierUp{ControlModifier::control}, CancelAll{}}));
    EXPECT_EQ(f.status(), ReceiverControlStatus::paused);
    EXPECT_EQ(f.keyDown(KEY_ESC, false, both, false), Commands{}) << "pressed again while paused: swallowed";
    EXPECT_TRUE(f.pointerDown(PointerButton::left, 1, {1, 1, false}).empty());
    EXPECT_TRUE(f.paused) << "a click outside the picture does not resume";
    EXPECT_TRUE(f.pointerDown(PointerButton::left, 1, {0.5, 0.5, true}).empty()) << "the resuming click is not forwarded";
    EXPECT_EQ(f.status(), ReceiverControlStatus::controlling);
    // Without a grant the shortcut belongs to this computer.
    ReceiverInputForwarder idle;
    EXPECT_FALSE(idle.keyDown(KEY_ESC, false, both, false).has_value());
}

TEST(ReceiverInputForwarderTest, TheControlHintNamesThePauseShortcutByThisKeyboardsKeys) {
    // The shortcut above is Control, Alt (option) and Escape: the hint names those keys as they are labelled.
    EXPECT_EQ(hintText(ReceiverControlStatus::controlling),
              "This computer's keyboard and mouse now control the other computer. Press Ctrl+Alt+Esc to pause.");
}

TEST(ReceiverInputForwarderTest, ReleasingEverythingGoesInAFixedOrderAndEndsWithTheCancel) {
    auto f = controlling();
    f.modifiersChanged({ControlModifier::shift});
    f.keyDown(KEY_C, false, kNone, false);
    f.keyDown(KEY_A, false, kNone, false);
    f.pointerDown(PointerButton::right, 2, {0.5, 0.5, true});
    f.gesture(NativeAppGestureKind::rotate, NativeAppGesturePhase::began, 0.1);
    EXPECT_EQ(f.setGrant(SessionInputWireState::off),
              (Commands{Gesture{NativeAppGestureKind::rotate, NativeAppGesturePhase::cancelled, 0}, PointerUp{PointerButton::right, 2},
                        KeyUp{0x04, {"shift"}}, KeyUp{0x06, {"shift"}}, ModifierUp{ControlModifier::shift}, CancelAll{}}));
    EXPECT_EQ(f.releaseAll(), Commands{}) << "nothing held: nothing to say";
}

TEST(ReceiverInputForwarderTest, AWheelNotchIsTenLinesOfStreamPixelsAndOneNotch) {
    auto f = controlling();
    // The picture is shown at half its size: a view point is two stream pixels.
    auto scale = ReceiverInputForwarder::scrollScale({100, 50}, {200, 100});
    ASSERT_TRUE(scale);
    // Notches stay notches whatever the picture's scale; touchpad pixels make a notch every 120.
    EXPECT_EQ(f.scrolled(0, 1, false, *scale, true), (Commands{Scroll{0, 20, 0, 1}}));
    EXPECT_EQ(f.scrolled(0, -1, false, *scale, true), (Commands{Scroll{0, -20, 0, -1}}));
    EXPECT_EQ(f.scrolled(3, 0, true, *scale, true), (Commands{Scroll{6, 0, 3.0 / 120, 0}}));
    EXPECT_EQ(f.scrolled(0, 120, true, *scale, true), (Commands{Scroll{0, 240, 0, 1}}));
    EXPECT_TRUE(f.scrolled(0, 1, false, *scale, false).empty()) << "outside the picture";
}

TEST(ReceiverInputForwarderTest, TheStatusFollowsConnectionGrantFocusAndPause) {
    struct Case {
        bool connected, supported;
        SessionInputWireState grant;
        bool key, paused;
        ReceiverControlStatus expected;
    } cases[] = {
        {false, true, SessionInputWireState::allowed, true, false, ReceiverControlStatus::unavailable},
        {true, false, SessionInputWireState::allowed, true, false, ReceiverControlStatus::unavailable},
        {true, true, SessionInputWireState::off, true, false, ReceiverControlStatus::viewOnly},
        {true, true, SessionInputWireState::requesting, true, false, ReceiverControlStatus::requesting},
        {true, true, SessionInputWireState::allowed, true, true, ReceiverControlStatus::paused},
        {true, true, SessionInputWireState::allowed, true, false, ReceiverControlStatus::controlling},
        {true, true, SessionInputWireState::allowed, false, false, ReceiverControlStatus::inactive},
        {true, true, SessionInputWireState::notAllowed, true, false, ReceiverControlStatus::declined},
        {true, true, SessionInputWireState::requestsDisabled, true, false, ReceiverControlStatus::requestsDisabled},
    };
    for (const auto& c : cases) {
        ReceiverInputForwarder f;
        f.connected = c.connected;
        f.inputSupported = c.supported;
        f.grant = c.grant;
        f.windowIsKey = c.key;
        f.paused = c.paused;
        EXPECT_EQ(f.status(), c.expected) << int(c.expected);
    }
}

}  // namespace
}  // namespace velkora
