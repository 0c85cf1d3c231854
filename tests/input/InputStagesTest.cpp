/*
 * Exercises the stages a device's input passes on its way to the display server, each a sink
 * wrapped around another sink. One remembers what is down so it can be let go of, one lets only
 * releases through while the owner is being asked, and one keeps devices from answering a
 * permission button shown on screen. Tests feed events in at the front and compare what a
 * recording sink received as text; take hands over that text and empties it, so each check sees
 * only what came since the last. The grant tests also share an ArmedGrants, which the panels' side
 * updates and the filter reads.
 */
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

// The tracker passes on a release only for something it saw go down, and adds the missing releases
// itself before forwarding releaseAll.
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
    // Keys come before buttons, and the Meta key is absent because it was already let go of. KEY_A
    // has code 30.
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "button left up", "releaseAll"}));
    tracker.releaseAll();
    // The first call emptied the record, so a second one adds no releases but is still forwarded.
    EXPECT_EQ(sink->take(), (Events{"releaseAll"}));
}

TEST(OwnerCheckInputFilter, LetsOnlyReleasesThroughWhileTheOwnerIsAsked) {
    auto sink = std::make_shared<RecordingEventSink>();
    bool asking = true;
    // The filter asks the callback again as events come, so flipping the flag below takes effect
    // without telling the filter.
    OwnerCheckInputFilter filter(sink, [&] { return asking; });
    filter.key(KEY_A, true);
    filter.button(MouseButton::left, true);
    filter.movePointer({1, 2});
    filter.typeCharacter(U'x');
    filter.scroll(0, 1);
    // Releases pass even though their presses were dropped here. Holding them back could leave a
    // key stuck that went down before the question appeared.
    filter.key(KEY_A, false);
    filter.button(MouseButton::left, false);
    filter.releaseAll();
    EXPECT_EQ(sink->take(), (Events{"key 30 up", "button left up", "releaseAll"}));

    asking = false;
    filter.key(KEY_A, true);
    filter.movePointer({1, 2});
    // Only the new events arrive: what was dropped during the question is not replayed afterwards.
    EXPECT_EQ(sink->take(), (Events{"key 30 down", "move 1,2"}));
}

// Stands still until a test moves it, so the margin after a grant can be probed without sleeping.
class HoldClock final : public Clock {
public:
    Instant now() const override { return Instant(fromSeconds(seconds)); }
    double seconds = 100;
};

// Each run shows a grant button (armed or not, or none) and sends the device's events through the filter:
// what reaches the display server, and how many refusal lines were logged.
TEST(ArmedGrantInputFilter, HoldsBackPressesAndMovesWhileAGrantIsShownAndLogsOnlyWhileArmed) {
    using Send = std::function<void(SyntheticEventSink&)>;
    const TabletReading touch{30000, 0, 0, 1};
    // Showing a button is enough to hold input back; arming it adds the log line for a refusal.
    enum class Grant { none, shown, armed };
    struct Case {
        const char* what;
        Grant grant;
        Send send;
        Events expected;
        size_t lines;
    };
    const auto click = [](SyntheticEventSink& s) {
        s.movePointer({5, 6}), s.button(MouseButton::left, true), s.button(MouseButton::left, false);
    };
    const Case cases[] = {
        {"a click and a move pass while nothing is shown", Grant::none, click, {"move 5,6", "button left down", "button left up"}, 0},
        {"a shown grant not armed yet holds the click and the move, silently", Grant::shown, click, {}, 0},
        {"an armed grant holds the click and the move, with the line", Grant::armed, click, {}, 1},
        {"two clicks and a right click log one line", Grant::armed,
         [](SyntheticEventSink& s) {
             // Three refused presses, one line: the log is limited per arming, not per event.
             for (auto b : {MouseButton::left, MouseButton::left, MouseButton::right}) s.button(b, true), s.button(b, false);
         },
         {}, 1},
        {"Space, Return and keypad Enter are held back, other keys pass", Grant::armed,
         [](SyntheticEventSink& s) {
             for (uint32_t code : {uint32_t(KEY_SPACE), uint32_t(KEY_ENTER), uint32_t(KEY_KPENTER), uint32_t(KEY_A)})
                 s.key(code, true), s.key(code, false);
         },
         {"key 30 down", "key 30 up"}, 1},
        {"a typed space or line break is held back, a letter passes", Grant::shown,
         [](SyntheticEventSink& s) { s.typeCharacter(U' '), s.typeCharacter(U'\n'), s.typeCharacter(U'\r'), s.typeCharacter(U'x'); },
         {"char U+0078"}, 0},
        {"a pen neither moves nor taps", Grant::armed,
         [&](SyntheticEventSink& s) {
             // Covers each pen path, proximity included, since a hover would move the pointer just
             // as a mouse move does.
             s.penProximity(true, {1, 2}), s.pen(PenAction::hover, {1, 2}, touch), s.pen(PenAction::down, {1, 2}, touch),
                 s.pen(PenAction::drag, {3, 4}, touch), s.pen(PenAction::up, {3, 4}, touch);
         },
         {}, 1},
        {"scrolls and wheels pass", Grant::armed, [](SyntheticEventSink& s) { s.scroll(0, 3), s.wheel(0, -1); },
         {"scroll 0,3", "wheel 0,-1"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ArmedGrants grants;
        int button = 0;
        // A grant is identified by the address of its button; the value of the int is not used.
        grants.setShown(&button, c.grant != Grant::none);
        grants.set(&button, c.grant == Grant::armed);
        auto sink = std::make_shared<RecordingEventSink>();
        std::vector<std::string> lines;
        ArmedGrantInputFilter filter(sink, grants, [&](std::string_view line) { lines.emplace_back(line); });
        c.send(filter);
        EXPECT_EQ(sink->take(), c.expected);
        // Builds the expected log as that many copies of the refusal line, so both the count and
        // the wording are checked.
        EXPECT_EQ(lines, std::vector<std::string>(c.lines, std::string(kInjectedGrantRefusedLine)));
    }
}

// Presses and releases across a panel's life: what went down before it showed is let go of at the hold's
// first event and the device's own release of it dropped; what was held back keeps its release back;
// the hold lasts a margin after the panel went; each new arming logs its first refusal again.
TEST(ArmedGrantInputFilter, LetsGoOfWhatWasDownBeforeAPanelShowedAndHoldsUntilAMarginAfterItWent) {
    HoldClock clock;
    ArmedGrants grants(clock);
    int button = 0, other = 0;
    auto sink = std::make_shared<RecordingEventSink>();
    std::vector<std::string> lines;
    ArmedGrantInputFilter filter(sink, grants, [&](std::string_view line) { lines.emplace_back(line); });
    // Shown and armed are separate states, and hiding a button here also disarms it.
    const auto show = [&](int& id, bool shown, bool armed) { grants.setShown(&id, shown), grants.set(&id, armed); };

    filter.movePointer({7, 8});
    filter.button(MouseButton::left, true);
    filter.key(KEY_SPACE, true);
    filter.pen(PenAction::down, {7, 8}, TabletReading{30000, 0, 0, 1});
    EXPECT_EQ(sink->take(), (Events{"move 7,8", "button left down", "key 57 down", "pen down 7,8 p30000 tilt 0,0 click 1"}));
    show(button, true, false);
    filter.movePointer({9, 9});
    // The move to 9,9 is what triggers these releases but is itself held back, so the pen lifts at
    // 7,8 with no pressure. Without them the button, key and pen would stay down for as long as
    // the panel is up.
    EXPECT_EQ(sink->take(), (Events{"pen up 7,8 p0 tilt 0,0 click 0", "button left up", "key 57 up"}));
    show(button, true, true);
    // These three were already released on the device's behalf. Passing them on would send each
    // release twice.
    filter.button(MouseButton::left, false);
    filter.key(KEY_SPACE, false);
    filter.pen(PenAction::up, {7, 8}, TabletReading{});
    filter.button(MouseButton::right, true);
    // The second button is armed before the first goes, so arming never lapses and counts as one
    // stretch for the log.
    show(other, true, true);
    show(button, false, false);
    filter.button(MouseButton::right, true);  // still armed through the other button: no second line
    show(other, false, false);
    // Both panels are gone, yet this stays back: its press never got through, so a release would
    // match nothing.
    filter.button(MouseButton::right, false);  // its press was held back
    EXPECT_EQ(sink->take(), Events{});
    EXPECT_EQ(lines.size(), 1u);

    clock.seconds += 0.4;  // within the margin
    filter.button(MouseButton::left, true);
    filter.button(MouseButton::left, false);
    EXPECT_EQ(sink->take(), Events{});
    // 0.6 seconds after the last panel went. With the check at 0.4, this places the margin between
    // those two values.
    clock.seconds += 0.2;
    filter.button(MouseButton::right, false);  // neither down nor held back: passes, for the stages behind to drop
    filter.movePointer({9, 9});
    filter.button(MouseButton::left, true);
    EXPECT_EQ(sink->take(), (Events{"button right up", "move 9,9", "button left down"}));

    show(button, true, true);
    // Passes in spite of the armed grant and clears the record of what is down. The left button
    // pressed above therefore gets no separate release when the next press meets the hold.
    filter.releaseAll();
    filter.button(MouseButton::left, true);
    EXPECT_EQ(sink->take(), (Events{"releaseAll"}));
    // The second arming logged its own first refusal.
    EXPECT_EQ(lines.size(), 2u);
}

// The device a shown button answers is held as long as the devices' input is, margin included; another
// device is not; a button taking another device's question hands the hold on.
TEST(ArmedGrants, AnswersTheAskingDeviceUntilAMarginAfterItsLastButtonWent) {
    HoldClock clock;
    ArmedGrants grants(clock);
    int allow = 0, always = 0;
    // Two buttons put the same device's question, so that device stays held until neither is shown
    // for it.
    grants.setAsker(&allow, "tablet");
    grants.setAsker(&always, "tablet");
    EXPECT_FALSE(grants.answeringDevice("tablet")) << "nothing is shown yet";
    grants.setShown(&allow, true);
    grants.setShown(&always, true);
    EXPECT_TRUE(grants.answeringDevice("tablet"));
    EXPECT_FALSE(grants.answeringDevice("phone"));
    EXPECT_FALSE(grants.answeringDevice("")) << "a device without an identity is no asker";

    grants.setShown(&allow, false);
    // Longer than the margin, so only the button still on screen can keep the answer yes.
    clock.seconds += 2;
    EXPECT_TRUE(grants.answeringDevice("tablet")) << "one of its buttons is still shown";
    // The button stays shown but now answers the phone. For the tablet this counts as its last
    // button going, and its margin starts here: 0.4 seconds later it is held, at 0.6 it is free.
    grants.setAsker(&always, "phone");
    EXPECT_TRUE(grants.answeringDevice("phone"));
    clock.seconds += 0.4;
    EXPECT_TRUE(grants.answeringDevice("tablet")) << "within the margin after its question went";
    clock.seconds += 0.2;
    EXPECT_FALSE(grants.answeringDevice("tablet"));

    grants.setShown(&always, false);
    clock.seconds += 0.4;
    EXPECT_TRUE(grants.answeringDevice("phone"));
    clock.seconds += 0.2;
    EXPECT_FALSE(grants.answeringDevice("phone"));
    // The hold on devices' input ends along with the last asker's margin.
    EXPECT_FALSE(grants.holdingDeviceInput());
}

}  // namespace
}  // namespace velkora
