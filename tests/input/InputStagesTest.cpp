#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <functional>
#include <memory>
#include <string>

#include "input/ArmedGrantInputFilter.h"
#include "input/OwnerCheckInputFilter.h"
#include "input/PressedInputTracker.h"
#include "support/RecordingEventSink.h"

namespace velkora {
namespace {

using testing::RecordingEventSink;
using Events = std::vector<std::string>;

TEST(PressedInputTracker, ReleasesWhatIsStillDownOnce) {
    auto sink = std::make_shared<RecordingEventSink>();
    PressedInputTracker tracker(sink);
    tracker.key(KEY_A, true);
    tracker.key(KEY_LEFTMETA, true);
    tracker.button(MouseButton::left, true);
    tracker.key(KEY_LEFTMETA, false);
    tracker.key(KEY_B, false);                 // never pressed: dropped
    tracker.button(MouseButton::right, false);  // never pressed: dropped
    sink->take();

    tracker.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "button left up", "releaseAll"}));
    tracker.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"releaseAll"}));
}

TEST(OwnerCheckInputFilter, LetsOnlyReleasesThroughWhileTheOwnerIsAsked) {
    auto sink = std::make_shared<RecordingEventSink>();
    bool asking = true;
    OwnerCheckInputFilter filter(sink, [&] { return asking; });
    filter.key(KEY_A, true);
    filter.button(MouseButton::left, true);
    filter.movePointer({1, 2});
    filter.typeCharacter(U'x');
    filter.scroll(0, 1);
    filter.key(KEY_A, false);
    filter.button(MouseButton::left, false);
    filter.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "button left up", "releaseAll"}));

    asking = false;
    filter.key(KEY_A, true);
    filter.movePointer({1, 2});
    EXPECT_EQ(sink->take(), (Events{"key 30 down", "move 1,2"}));
}

// Each run arms a grant (or not) and sends the device's events through the filter: what reaches the display
// server, and how many refusal lines were logged.
TEST(ArmedGrantInputFilter, HoldsBackPressesThatCouldPressAButtonWhileAGrantIsArmed) {
    using Send = std::function<void(SyntheticEventSink&)>;
    const TabletReading touch{30000, 0, 0, 1};
    struct Case {
        const char* what;
        bool armed;
        Send send;
        Events expected;
        size_t lines;
    };
    const Case cases[] = {
        {"a click passes while nothing is armed", false,
         [](SyntheticEventSink& s) { s.button(MouseButton::left, true), s.button(MouseButton::left, false); },
         {"button left down", "button left up"}, 0},
        {"a click is held back whole, the pointer still moves", true,
         [](SyntheticEventSink& s) {
             s.movePointer({5, 6}), s.button(MouseButton::left, true), s.button(MouseButton::left, false);
         },
         {"move 5,6"}, 1},
        {"two clicks and a right click log one line", true,
         [](SyntheticEventSink& s) {
             for (auto b : {MouseButton::left, MouseButton::left, MouseButton::right}) s.button(b, true), s.button(b, false);
         },
         {}, 1},
        {"Space, Return and keypad Enter are held back, other keys pass", true,
         [](SyntheticEventSink& s) {
             for (uint32_t code : {uint32_t(KEY_SPACE), uint32_t(KEY_ENTER), uint32_t(KEY_KPENTER), uint32_t(KEY_A)})
                 s.key(code, true), s.key(code, false);
         },
         {"key 30 down", "key 30 up"}, 1},
        {"a typed space or line break is held back, a letter passes", true,
         [](SyntheticEventSink& s) { s.typeCharacter(U' '), s.typeCharacter(U'\n'), s.typeCharacter(U'\r'), s.typeCharacter(U'x'); },
         {"char U+0078"}, 1},
        {"a pen tap hovers instead", true,
         [&](SyntheticEventSink& s) {
             s.pen(PenAction::down, {1, 2}, touch), s.pen(PenAction::drag, {3, 4}, touch), s.pen(PenAction::up, {3, 4}, touch);
         },
         {"pen hover 1,2 p0 tilt 0,0 click 0", "pen hover 3,4 p0 tilt 0,0 click 0", "pen hover 3,4 p0 tilt 0,0 click 0"}, 1},
        {"scrolls and wheels pass", true, [](SyntheticEventSink& s) { s.scroll(0, 3), s.wheel(0, -1); },
         {"scroll 0,3", "wheel 0,-1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArmedGrants grants;
        int button = 0;
        grants.set(&button, c.armed);
        auto sink = std::make_shared<RecordingEventSink>();
        std::vector<std::string> lines;
        ArmedGrantInputFilter filter(sink, grants, [&](std::string_view line) { lines.emplace_back(line); });
        c.send(filter);
        EXPECT_EQ(sink->take(), c.expected);
        EXPECT_EQ(lines, std::vector<std::string>(c.lines, std::string(kInjectedGrantRefusedLine)));
    }
}

// Presses and releases across the arming: what was down before passes its release, what was held back
// keeps its release back too, and each new arming logs its first refusal again.
TEST(ArmedGrantInputFilter, PairsReleasesWithTheirPressesAcrossArmingAndLogsOncePerArming) {
    ArmedGrants grants;
    int button = 0, other = 0;
    auto sink = std::make_shared<RecordingEventSink>();
    std::vector<std::string> lines;
    ArmedGrantInputFilter filter(sink, grants, [&](std::string_view line) { lines.emplace_back(line); });

    filter.button(MouseButton::left, true);
    filter.key(KEY_SPACE, true);
    grants.set(&button, true);
    filter.button(MouseButton::left, false);
    filter.key(KEY_SPACE, false);
    filter.button(MouseButton::right, true);
    grants.set(&other, true);
    grants.set(&button, false);
    filter.button(MouseButton::right, true);  // still armed through the other button: no second line
    grants.set(&other, false);
    filter.button(MouseButton::right, false);  // its press was held back
    EXPECT_EQ(sink->take(), (Events{"button left down", "key 57 down", "button left up", "key 57 up"}));
    EXPECT_EQ(lines.size(), 1u);

    grants.set(&button, true);
    filter.button(MouseButton::left, true);
    filter.releaseAll();
    grants.set(&button, false);
    filter.button(MouseButton::left, true);
    EXPECT_EQ(sink->take(), (Events{"releaseAll", "button left down"}));
    EXPECT_EQ(lines.size(), 2u);
}

}  // namespace
}  // namespace velkora
