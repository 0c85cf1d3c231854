/*
 * Checks the rules that turn pointer input on pane labels into taps, menus and drags, and the
 * widths and wording of the tab row. Each gesture test walks a table of cases, feeding times in
 * seconds and distances in points directly, so neither a clock nor an event loop takes part. The
 * tap and press objects remember earlier calls, so every case starts with a new one and runs its
 * steps in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "views/workspace/labels/PaneLabelInteraction.h"
#include "views/workspace/labels/PaneTabRow.h"

namespace velkora {
namespace {

using Kind = PaneLabelTaps::Kind;

// Two taps pair up when less than 0.35 s lies between them and time has not run backwards. The
// limit case starts at 0 because 10.35 - 10 need not round to exactly 0.35.
TEST(PaneLabelTaps, ASecondTapSoonOnTheSameLabelIsADoubleTap) {
    const PaneLabelTarget pane{"w1", std::nullopt}, tab0{"w1", 0}, tab1{"w1", 1}, other{"w2", std::nullopt};
    struct Tap {
        PaneLabelTarget target;
        double at;
        // What counts is the flag of the first tap: when set, the second may land on another tab
        // of the same pane, but never on another pane.
        bool folded;
        Kind kind;
    };
    struct Case {
        const char* name;
        std::vector<Tap> taps;
    };
    const std::vector<Case> cases{
        {"0.3 s apart", {{pane, 10, false, Kind::single}, {pane, 10.3, false, Kind::doubleTap}}},
        {"0.34 s apart", {{tab0, 10, false, Kind::single}, {tab0, 10.34, false, Kind::doubleTap}}},
        {"0.35 s apart", {{tab0, 0, false, Kind::single}, {tab0, 0.35, false, Kind::single}}},
        {"0.4 s apart", {{pane, 10, false, Kind::single}, {pane, 10.4, false, Kind::single}}},
        {"clock set back", {{pane, 10, false, Kind::single}, {pane, 9.9, false, Kind::single}}},
        {"another tab", {{tab0, 10, false, Kind::single}, {tab1, 10.1, false, Kind::single}}},
        {"another tab after a folded first tap", {{tab0, 10, true, Kind::single}, {tab1, 10.1, false, Kind::doubleTap}}},
        {"another pane, folded or not", {{pane, 10, true, Kind::single}, {other, 10.1, false, Kind::single}}},
        {"a third tap is single again",
         {{pane, 10, false, Kind::single}, {pane, 10.1, false, Kind::doubleTap}, {pane, 10.2, false, Kind::single}}},
    };
    for (const auto& c : cases) {
        // A double tap uses up the pair, so the tap after it starts over as a single one.
        PaneLabelTaps taps;
        for (size_t i = 0; i < c.taps.size(); ++i)
            EXPECT_EQ(taps.tap({c.taps[i].target, c.taps[i].at, c.taps[i].folded}), c.taps[i].kind) << c.name << ", tap " << i;
    }
}

// A press becomes a hold at 0.4 s, and moves count only beyond 10 points. Going farther before the
// hold gives the press up for good, while going farther after it begins a drag.
TEST(PaneLabelPress, HoldsOpenTheMenuAndOnlyAFarMoveDrags) {
    using O = PaneLabelPress::Outcome;
    struct Step {
        enum { advance, move, release } what;
        double at;
        // The distance is measured from where the press began, not from the previous step, and is
        // used by moves alone.
        double dx;
        O outcome;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"quick release is a tap", {{Step::release, 0.2, 0, O::tap}}},
        {"held 0.4 s and released unmoved opens the menu", {{Step::advance, 0.4, 0, O::held}, {Step::release, 0.6, 0, O::menu}}},
        {"released at 0.4 s without a tick", {{Step::release, 0.4, 0, O::menu}}},
        {"held and moved 10 points starts no drag",
         {{Step::advance, 0.4, 0, O::held}, {Step::move, 0.5, 10, O::none}, {Step::release, 0.6, 10, O::menu}}},
        {"held and moved 11 points drags",
         {{Step::advance, 0.4, 0, O::held}, {Step::move, 0.5, 11, O::dragBegan}, {Step::move, 0.6, 40, O::dragMoved},
          {Step::release, 0.7, 40, O::dragEnded}}},
        {"moved 11 points in the first 0.4 s gives the press up",
         {{Step::move, 0.2, 11, O::givenUp}, {Step::advance, 0.5, 0, O::none}, {Step::release, 0.6, 0, O::none}}},
        {"moved 10 points early is still a tap", {{Step::move, 0.2, 10, O::none}, {Step::release, 0.3, 10, O::tap}}},
    };
    for (const auto& c : cases) {
        PaneLabelPress press(0, 100, 50);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Moves go along a diagonal, so the distance is the hypotenuse.
            const double d = s.dx / std::sqrt(2.0);
            // At 11 points each axis moves only about 7.8, so a check of x or y alone against 10
            // would miss the drag.
            const O got = s.what == Step::advance ? press.advance(s.at)
                          : s.what == Step::move  ? press.move(s.at, 100 + d, 50 + d)
                                                  : press.release(s.at);
            EXPECT_EQ(got, s.outcome) << c.name << ", step " << i;
        }
    }
}

TEST(PaneTabRow, ChipWidthsShareTheRowWithinTheirBounds) {
    struct Case {
        double row;
        int count;
        double width;
    };
    // The share is (row - 12) / count - 6, then bounded: 400 points for 3 tabs give about 123.3.
    // Ten tabs would get 32.8 and are held at 76, two tabs in 1000 points stop at 150. A lone tab
    // has wider bounds, shown here by 60 and 180.
    for (const auto& c : std::vector<Case>{{400, 3, 388.0 / 3 - 6}, {400, 10, 76}, {50, 1, 60}, {400, 1, 180}, {1000, 2, 150}})
        EXPECT_NEAR(paneLabelChipWidth(c.row, c.count), c.width, 1e-9) << c.row << " points, " << c.count << " tabs";
    EXPECT_EQ(moreTabsAnnouncement(1), "1 more tab");
    EXPECT_EQ(moreTabsAnnouncement(4), "4 more tabs");
}

}  // namespace
}  // namespace velkora
