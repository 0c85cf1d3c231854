/*
 * Runs pointer, touch, wheel and key steps through a DeviceInputInjector whose target mapper,
 * pointer screen and event sink are fakes, then compares two records: what the mapper was asked
 * and which events were posted. The mapper's answer is where the input should land, and an empty
 * answer means no window is there. Steps go through the fixture's run(), which enters an episode
 * and passes the input gate first. Both records grow from step to step, so tests empty them
 * wherever earlier lines would mix with later ones.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/DeviceInputInjector.h"
#include "support/FakePointerScreen.h"
#include "support/FakeTargetMapper.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::FakePointerScreen;
using testing::FakeTargetMapper;
using testing::RecordingEventSink;
using Lines = std::vector<std::string>;
using Point = InputTargetMapper::Point;

struct WindowInputTargetingTest : ::testing::Test {
    WindowInputTargetingTest() {
        // The captured monitor is the second one; the pointer rests on the first.
        screen->setMonitors({{1, {0, 0, 1280, 800}}, {2, {1280, 0, 1000, 1000}}});
        screen->setPointer(ScreenPoint{10, 10});
        // The injector holds the address of this box, so the grant reaches it without binding it
        // again.
        grant.set(true);
        injector.setTargetMapper(mapper);
        // Anything that setting up posted or asked is thrown away here, so a test starts with both
        // records empty.
        sink->take();
        mapper->calls.clear();
    }
    // Runs one step on the desktop, under the injector's lock and past its gate as the intake does.
    void run(const std::function<void(DeviceInputInjector&)>& step) {
        // A refusal by the gate skips the step without an error. The test then sees empty records
        // where it expected lines.
        injector.withEpisode({}, [&] {
            if (injector.checkInputAllowed(LockScreenInputEvent{LockScreenInputEvent::Motion{1}})) step(injector);
        });
    }

    std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
    std::shared_ptr<FakePointerScreen> screen = std::make_shared<FakePointerScreen>();
    std::shared_ptr<FakeTargetMapper> mapper = std::make_shared<FakeTargetMapper>();
    LockBox<bool> grant{false};
    PrivacyGate gate{ScreenPrivacy::unlocked};
    LoginSessionConsole console{true};
    // Declared last because it takes the addresses of grant, gate and console and shares the sink
    // and the screen: members are built in this order and destroyed in reverse, so all of them
    // outlive it. The 2 is the id of the captured monitor.
    DeviceInputInjector injector{InputInjectorBinding{2, &grant, &gate, nullptr, &console, nullptr}, sink, screen,
                                 [] { return false; }};
};

TEST_F(WindowInputTargetingTest, TheWorkspaceDecidesWherePointerInputLands) {
    struct Row {
        const char* name;
        std::optional<Point> answer;
        std::function<void(DeviceInputInjector&)> step;
        Lines asked;
        Lines posted;
    };
    // The number after "target" follows the kind of input: 2 for a plain move, 0 for a press or a
    // touch that begins, 4 for the wheel. Posted moves don't shift the fake screen's pointer from
    // 10,10, so the trackpad row gives 10 + 5 = 15 on both axes even after earlier rows moved to
    // 300,200. The row answering 10.5,9.2 is within a pixel of that pointer and posts no move.
    const std::vector<Row> rows = {
        {"absolute move", Point{300, 200}, [](auto& i) { i.pointer().moveTo(0.5, 0.25); }, {"target 2 at 0.5,0.25"},
         {"move 300,200"}},
        {"move over no window", std::nullopt, [](auto& i) { i.pointer().moveTo(0.5, 0.25); },
         {"target 2 at 0.5,0.25"}, {}},
        {"relative move pans", Point{300, 200}, [](auto& i) { i.pointer().moveBy(false, 3, -2, true); },
         {"autoPan on", "target 2 by 3,-2"}, {"move 300,200"}},
        // The device's trackpad on the desktop passes by the workspace, which hears of it.
        {"desktop trackpad passes by the workspace", Point{300, 200},
         [](auto& i) { i.pointer().moveBy(true, 5, 5); }, {"desktop trackpad"}, {"move 15,15"}},
        {"desktop trackpad press", Point{300, 200},
         [](auto& i) { i.pointer().pressButton(MouseButton::left, true); }, {"desktop trackpad"}, {"button left down"}},
        {"desktop trackpad scroll", Point{300, 200}, [](auto& i) { i.pointer().scroll(true, false, 0, 4); },
         {"desktop trackpad"}, {"scroll 0,4"}},
        {"press raises the window under it", Point{300, 200},
         [](auto& i) { i.pointer().pressButton(MouseButton::left, false, NormalizedPoint{0.1, 0.2}); },
         {"target 0 at 0.1,0.2"}, {"move 300,200", "button left down"}},
        {"press on no window", std::nullopt,
         [](auto& i) { i.pointer().pressButton(MouseButton::left, false, NormalizedPoint{0.1, 0.2}); },
         {"target 0 at 0.1,0.2"}, {}},
        {"touch", Point{300, 200}, [](auto& i) { i.pointer().touch("began", 0.7, 0.8); }, {"target 0 at 0.7,0.8"},
         {"move 300,200", "button left down"}},
        {"touch on no window", std::nullopt, [](auto& i) { i.pointer().touch("began", 0.7, 0.8); },
         {"target 0 at 0.7,0.8"}, {}},
        // The wheel reaches the window under the workspace pointer, its delta scaled by the tile.
        {"scroll", Point{300, 200}, [](auto& i) { i.pointer().scroll(false, false, 1.5, -3); }, {"target 4"},
         {"move 300,200", "scroll 3,-6"}},
        {"scroll where the pointer already is", Point{10.5, 9.2},
         [](auto& i) { i.pointer().scroll(false, false, 0, 4); }, {"target 4"}, {"scroll 0,8"}},
        {"scroll over no window", std::nullopt, [](auto& i) { i.pointer().scroll(false, false, 0, 4); },
         {"target 4"}, {}},
        {"scroll at the cursor stays there", Point{300, 200}, [](auto& i) { i.pointer().scroll(false, true, 0, 4); },
         {}, {"scroll 0,4"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        mapper->answer = row.answer;
        run(row.step);
        EXPECT_EQ(mapper->calls, row.asked);
        EXPECT_EQ(sink->take(), row.posted);
        // The press and touch rows leave the button down. Letting go here keeps it from turning
        // the next row's move into a drag, and the lines this adds are dropped right after.
        injector.releaseAll();
        sink->take();
        mapper->calls.clear();
    }
}

TEST_F(WindowInputTargetingTest, ADragEndsWhereTheWorkspaceSaysAndALiftAlwaysLetsGo) {
    // No answer is set yet, so this press lands on the fake mapper's own default, 300,200.
    run([](auto& i) { i.pointer().pressButton(MouseButton::left, false, std::nullopt); });
    mapper->answer = Point{320, 210};
    run([](auto& i) { i.pointer().moveTo(0.6, 0.6); });
    mapper->answer = Point{330, 220};
    // A release passes heldInputStillValid instead of the gate in run(), so it is written out
    // here.
    injector.withEpisode({}, [&] {
        if (injector.heldInputStillValid()) injector.pointer().releaseButton(MouseButton::left);
    });
    // With the button held, a move asks with 1 instead of 2, and the release asks once more with
    // 3. That last answer moves the pointer to 330,220 before the button goes up.
    EXPECT_EQ(mapper->calls, (Lines{"target 0", "target 1 at 0.6,0.6", "target 3"}));
    EXPECT_EQ(sink->take(),
              (Lines{"move 300,200", "button left down", "move 320,210", "move 330,220", "button left up"}));

    // A finger lifted outside every window is still let go of, where the pointer is.
    mapper->answer = Point{300, 200};
    run([](auto& i) { i.pointer().touch("began", 0.5, 0.5); });
    // From here on the workspace names no window: the finger's move posts nothing, and its lift
    // posts the button's release with no move before it.
    mapper->answer.reset();
    run([](auto& i) { i.pointer().touch("moved", 0.9, 0.9); });
    run([](auto& i) { i.pointer().touch("ended", 0.9, 0.9); });
    EXPECT_EQ(sink->take(), (Lines{"move 300,200", "button left down", "button left up"}));
}

TEST_F(WindowInputTargetingTest, KeysWithNoTargetWindowAreDroppedButReleasesPass) {
    run([](auto& i) { i.keyboard().keyDown(KEY_A, {}, false, false); });
    run([](auto& i) { i.keyboard().setModifier(ControlModifier::shift, true); });
    // The sink writes evdev codes: KEY_A is 30, the left Shift 42 and, in the last test, KEY_B 48.
    EXPECT_EQ(sink->take(), (Lines{"key 30 down", "key 42 down"}));

    mapper->deliverKeys = false;
    mapper->calls.clear();
    run([](auto& i) { i.keyboard().pressKey(KEY_B, {}, false); });
    run([](auto& i) { i.keyboard().keyDown(KEY_C, {}, false, false); });
    // KEY_A is still held from above, yet pressing it again is dropped like a new key.
    run([](auto& i) { i.keyboard().keyDown(KEY_A, {}, true, false); });
    run([](auto& i) { i.keyboard().setModifier(ControlModifier::control, true); });
    run([](auto& i) { i.keyboard().typeText(u"x"); });
    // Each of the five steps asks exactly once, whether it is a key, a modifier or typed text.
    EXPECT_EQ(mapper->calls, Lines(5, "keyboard"));
    EXPECT_TRUE(sink->take().empty());

    // What is held still goes up without asking the workspace.
    mapper->calls.clear();
    // Dropping these too would leave the key and Shift stuck down, so they must pass while
    // deliverKeys is still false.
    run([](auto& i) { i.keyboard().keyUp(KEY_A, {}, false); });
    run([](auto& i) { i.keyboard().setModifier(ControlModifier::shift, false); });
    EXPECT_TRUE(mapper->calls.empty());
    EXPECT_EQ(sink->take(), (Lines{"key 30 up", "key 42 up"}));
}

TEST_F(WindowInputTargetingTest, WithoutAMapperInputGoesToTheCapturedMonitorAgain) {
    {
        std::lock_guard guard(injector.inputLock());
        EXPECT_EQ(injector.pointer().probePoint(0.5, 0.5), (ScreenPoint{300, 200}));
        injector.releaseAll();  // the workspace forgets the window the pointer was working
    }
    EXPECT_EQ(mapper->calls, (Lines{"probe 0.5,0.5", "clear"}));

    injector.setTargetMapper(nullptr);
    screen->setPointer(ScreenPoint{1500, 100});
    mapper->calls.clear();
    sink->take();
    // The mapper no longer counts, so its refusal must not stop KEY_B below.
    mapper->deliverKeys = false;
    run([](auto& i) {
        i.pointer().moveTo(0.5, 0.5);
        i.pointer().scroll(false, false, 0, 4);
        i.keyboard().pressKey(KEY_B, {}, false);
        EXPECT_EQ(i.pointer().probePoint(0, 0), (ScreenPoint{1280, 0}));
    });
    EXPECT_TRUE(mapper->calls.empty());
    // Monitor 2 starts at x 1280 and is 1000 by 1000, so its middle is 1280 + 500 = 1780 by 500.
    // The wheel's delta of 4 stays 4, where the mapper's tile doubled it to 8.
    EXPECT_EQ(sink->take(), (Lines{"move 1780,500", "scroll 0,4", "key 48 down", "key 48 up"}));
}

}  // namespace
}  // namespace velkora
