// Scripted drags over the receiver's workspace (begin, moves on a settable media clock, finish) on small
// layouts: which zones apply, the target under the pointer, the circle that switches between pane and
// float with its ring, and what the drop does.
#include <gtest/gtest.h>

#include <chrono>
#include <numbers>
#include <string>
#include <vector>

#include "../CircleStrokes.h"
#include "DragWorkspace.h"
#include "workspace/layout/WorkspaceArrangement.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::DragWorkspace;
using testing::listedWindow;
using testing::paneOf;
using testing::paneRow;
using testing::Strokes;
using Ids = std::vector<std::string>;
using Drop = WorkspaceWindowDrop;
using Item = WorkspaceDrag::Item;
using Tabs = std::vector<uint32_t>;
constexpr double kPi = std::numbers::pi;

const std::vector<CatalogWindowItem> kListed{listedWindow(1), listedWindow(2), listedWindow(3), listedWindow(4)};

// Points and fractions in these tests agree with a picture of 1200 by 800 points: w1 covers x from
// 0 to 600 and w2 from 600 to 1200.
WorkspaceLayout twoPanes() { return paneRow({paneOf("w1", {1}), paneOf("w2", {2})}); }

// Plays the strokes into the drag, the media clock following the samples from `base` on.
void play(DragWorkspace& f, const Strokes& strokes, double base) {
    for (const auto& s : strokes.samples) {
        // The clock is set before the move, so a model that reads it during the move finds the
        // same time it is handed. With base 100, a sample at 0.25 is played at 100.25.
        f.media = base + s.t;
        f.model.moveDrag({s.x, s.y}, f.media);
    }
}

TEST(WorkspaceDrag, TheRemoveZoneAppliesToWhatCanBeRemoved) {
    // One pane and one float: the float can go, while removing w1 would leave no pane at all.
    WorkspaceLayout withFloat = paneRow({paneOf("w1", {1})}).floatingTile(paneOf("w2", {2}), {0.5, 0.5, 0.3, 0.3});
    struct Case {
        const char* name;
        WorkspaceLayout layout;
        Item item;
        bool removable;
    } cases[] = {
        {"the only pane", withFloat, WorkspaceDrag::Pane{"w1", std::nullopt}, false},
        {"a float", withFloat, WorkspaceDrag::Float{"w2"}, true},
        {"one of two panes", twoPanes(), WorkspaceDrag::Pane{"w1", std::nullopt}, true},
        {"a window of the picker", twoPanes(), WorkspaceDrag::Window{listedWindow(3)}, false},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(c.layout, kListed);
        // The rectangles are the cancel, float and remove zones in that order, and an empty one
        // leaves its zone out. Here cancel covers x from 500 to 700 and remove from 800 to 1000,
        // far enough apart that their slack does not meet.
        f.model.setDropZones({500, 700, 200, 50}, {}, {800, 700, 200, 50});
        f.model.beginDrag(c.item, std::nullopt, {100, 100});
        EXPECT_EQ(f.model.canRemoveDrag(), c.removable) << c.name;
        // The zone counts 8 points around it, and never inside the cancel zone's slack.
        EXPECT_EQ(f.model.isOverRemoveZone({795, 720}), c.removable) << c.name;
        // 790 is 10 points left of the zone's edge at 800 and so past the 8 that count, while 795
        // above is only 5 away.
        EXPECT_FALSE(f.model.isOverRemoveZone({790, 720})) << c.name;
        // At y 720 the zone lies over the picture, so the same point is also over pane w2. An item
        // that can be removed gets no pane target there; for one that cannot, the zone does not
        // apply and the pane takes the drop.
        EXPECT_EQ(!f.model.resolveDropTarget({805, 720}, 30), c.removable) << c.name << ": over the zone, no pane takes it";
    }
}

TEST(WorkspaceDrag, TheTargetUnderThePointer) {
    std::vector<WorkspaceTile> nine;
    // Nine panes fill the layout, which is what turns a drop near an edge from a split into a
    // replace.
    for (uint32_t k = 1; k <= 9; ++k) nine.push_back(paneOf("w" + std::to_string(k), {k}));
    const WorkspaceLayout full = workspaceLayoutApplyingPreset(WorkspacePreset::grid3x3, nine);
    const WorkspaceLayout floats = paneRow({paneOf("w1", {1})})
                                       .floatingTile(paneOf("w2", {2}), {0.6, 0.5, 0.3, 0.3})
                                       .floatingTile(paneOf("w3", {3}), {0.1, 0.5, 0.3, 0.3});
    const CatalogWindowItem window = listedWindow(4);
    // The expected rectangles are fractions of the picture. At {30, 400} the pointer is near the
    // left edge of w1, so the split goes in at index 0 and previews 0.25, half of the pane's 0.5.
    // At {300, 40} the height is 40 / 800 = 0.05, inside the tab row's 0.06. x = 600 is shared by
    // both panes and counts as the left edge of the second, hence index 1.
    struct Case {
        const char* name;
        WorkspaceLayout layout;
        Item item;
        // Given for each case, so that the expected target does not depend on the placement
        // beginDrag would choose by itself.
        WorkspacePlacement placement;
        // For the floats, {900, 520} is 0.75 across and 0.65 down, inside w2's 0.6 to 0.9 by 0.5
        // to 0.8. {600, 200} is 0.25 down and above both floats, so the pane under them is hit.
        WorkspacePoint point;
        std::optional<Drop> expected;
    } cases[] = {
        {"near an edge below capacity: split", twoPanes(), WorkspaceDrag::Window{window}, WorkspacePlacement::pane,
         {30, 400}, Drop{Drop::Split{0, WorkspaceEdge::left, {0, 0, 0.25, 1}}}},
        {"near an edge at capacity: replace", full, WorkspaceDrag::Window{window}, WorkspacePlacement::pane, {30, 150},
         Drop{Drop::Replace{"w1", {0, 0, 1.0 / 3, 1.0 / 3}}}},
        {"the top of a pane: its tab row", twoPanes(), WorkspaceDrag::Window{window}, WorkspacePlacement::pane,
         {300, 40}, Drop{Drop::Tab{"w1", {0, 0, 0.5, 0.06}}}},
        {"the right edge of a pane is the next one", twoPanes(), WorkspaceDrag::Window{window},
         WorkspacePlacement::pane, {600, 400}, Drop{Drop::Split{1, WorkspaceEdge::left, {0.5, 0, 0.25, 1}}}},
        {"a float on a pane: a tab", floats, WorkspaceDrag::Float{"w3"}, WorkspacePlacement::pane, {600, 200},
         Drop{Drop::Tab{"w1", {0, 0, 1, 1}}}},
        {"a float on a float: nothing", floats, WorkspaceDrag::Float{"w3"}, WorkspacePlacement::pane, {900, 520},
         std::nullopt},
        {"a floating drag: nothing", twoPanes(), WorkspaceDrag::Window{window}, WorkspacePlacement::floating,
         {300, 400}, std::nullopt},
        {"outside the picture", twoPanes(), WorkspaceDrag::Window{window}, WorkspacePlacement::pane, {300, 900},
         std::nullopt},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(c.layout, kListed);
        f.model.beginDrag(c.item, c.placement, c.point);
        const auto target = f.model.resolveDropTarget(c.point, 30);
        EXPECT_EQ(target, c.expected) << c.name << ": " << (target ? target->description() : "none");
    }
    {
        // A window over a float replaces what the float shows, previewed at the float's frame.
        DragWorkspace f;
        f.start(floats, kListed);
        // Unlike the cases above, no placement is given, so this also covers the one a picker
        // window starts with.
        f.model.beginDrag(WorkspaceDrag::Window{window}, std::nullopt, {900, 520});
        // The expected frame is read from the model's layout and not repeated as numbers, so the
        // preview is held to the frame the float really has.
        EXPECT_EQ(f.model.resolveDropTarget({900, 520}, 30),
                  (Drop{Drop::Replace{"w2", floatForTile("w2", f.model.layout().floats)->frame}}));
    }
    // Outside Window view a pane or a float has nowhere to go; a window lands on the desktop.
    DragWorkspace f;
    f.start(twoPanes(), kListed);
    f.post({WorkspaceEvent::Mode{false}});
    // Outside Window view there are no panes to hit, so the desktop's own rectangle has to be
    // known before a window can land on it.
    f.model.setDesktopPictureGlobal({0, 0, 1200, 800});
    f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {300, 400});
    EXPECT_FALSE(f.model.resolveDropTarget({300, 400}, 30));
    // Begun without finishing the drag of w1: a new drag takes the place of the one under way.
    f.model.beginDrag(WorkspaceDrag::Window{window}, std::nullopt, {300, 400});
    EXPECT_EQ(f.model.resolveDropTarget({300, 400}, 30),
              (Drop{Drop::Replace{WorkspaceModel::kDesktopTile, {0, 0, 1, 1}}}));
}

TEST(WorkspaceDrag, TheCircleTipShowsOnTheFirstDragThatMayFloat) {
    DragWorkspace f;
    f.start(twoPanes(), kListed);
    // A display never floats: no tip yet.
    f.model.beginDrag(WorkspaceDrag::Window{listedWindow(0x80000005u)}, std::nullopt, {10, 10});
    EXPECT_FALSE(f.model.placementTipVisible());
    // The flag is stored only when the tip is shown. A first drag that cannot float must not use
    // up the single showing.
    EXPECT_FALSE(f.defaults.contains("workspace.circleTipShown"));
    f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {10, 10});
    EXPECT_TRUE(f.model.placementTipVisible());
    // Stored as soon as the tip appears, while the drag is still running, and not when the drag
    // ends.
    EXPECT_TRUE(f.defaults.boolean("workspace.circleTipShown", false));
    // Gone with the drag it came with, and the next drag shows none.
    f.model.finishDrag();
    EXPECT_FALSE(f.model.placementTipVisible());
    f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {10, 10});
    EXPECT_FALSE(f.model.placementTipVisible());

    DragWorkspace later;
    // Set before the workspace starts, as an earlier run would have left it; even the first drag
    // that may float then shows no tip.
    later.defaults.setBool("workspace.circleTipShown", true);
    later.start(twoPanes(), kListed);
    later.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {10, 10});
    EXPECT_FALSE(later.model.placementTipVisible());
}

TEST(WorkspaceDrag, ACircleSwitchesBetweenPaneAndFloatOnlyWhereBothAreAllowed) {
    Strokes twice;
    // Each arc covers 3π, one and a half turns, and makes one switch where switching is allowed.
    // The pause keeps the second arc from running on from the first, so a pane goes to float and
    // back to pane.
    twice.arc(40, 3 * kPi).pause(0.5).arc(40, 3 * kPi);
    struct Case {
        const char* name;
        WorkspaceLayout layout;
        Item item;
        std::vector<WorkspacePlacement> seen;  // each placement the drag took, in order
    } cases[] = {
        {"a pane that may float", twoPanes(), WorkspaceDrag::Pane{"w1", std::nullopt},
         {WorkspacePlacement::pane, WorkspacePlacement::floating, WorkspacePlacement::pane}},
        {"the only pane with one window", paneRow({paneOf("w1", {1})}), WorkspaceDrag::Pane{"w1", std::nullopt},
         {WorkspacePlacement::pane}},
        {"a display", twoPanes(), WorkspaceDrag::Window{listedWindow(0x80000005u)}, {WorkspacePlacement::pane}},
    };
    // Every case plays the same strokes, so a difference in the outcome comes from the layout and
    // the item alone.
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(c.layout, kListed);
        f.model.beginDrag(c.item, std::nullopt, {200, 200});
        // Starts with the placement the drag began in; a drag that never switches therefore ends
        // with a single entry.
        std::vector<WorkspacePlacement> seen{f.model.drag()->placement};
        double largest = 0;
        for (const auto& s : twice.samples) {
            f.media = 100 + s.t;
            f.model.moveDrag({s.x, s.y}, f.media);
            // The highest value is kept because the ring need not show any more at the end of the
            // strokes: it fades when the pointer rests.
            largest = std::max(largest, f.model.placementSwitchProgress());
            // Only a change is recorded, so the many samples between two switches leave one entry.
            if (f.model.drag()->placement != seen.back()) seen.push_back(f.model.drag()->placement);
        }
        EXPECT_EQ(seen, c.seen) << c.name;
        // More than one expected placement means that the item may switch. For the others the ring
        // has to stay at zero through both arcs, not just end there.
        EXPECT_EQ(largest > 0, c.seen.size() > 1) << c.name << ": the ring shows only where the switch may happen";
    }
}

TEST(WorkspaceDrag, TheRingFadesOnceThePointerHoldsStill) {
    DragWorkspace f;
    f.start(twoPanes(), kListed);
    f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {200, 200});
    Strokes part;
    // Three quarters of a turn: enough for the ring to show, too little for a switch, as the last
    // check confirms.
    part.arc(40, 1.5 * kPi);
    play(f, part, 100);
    ASSERT_GT(f.model.placementSwitchProgress(), 0);
    const double last = f.media;
    // Still moving within the quiet time: the ring stays.
    f.media = last + 0.2;
    f.main.advance(200ms);
    EXPECT_GT(f.model.placementSwitchProgress(), 0);
    // 0.35 s after the last recorded point it is gone.
    f.media = last + 0.36;
    // The two advances add up to 360 ms, matching the 0.36 s on the media clock, just past the
    // limit of 0.35 s.
    f.main.advance(160ms);
    EXPECT_EQ(f.model.placementSwitchProgress(), 0);
    // Fading drops the stroke without completing it, so the placement is the one the drag began
    // with.
    EXPECT_EQ(f.model.drag()->placement, WorkspacePlacement::pane);
}

TEST(WorkspaceDrag, DroppingATabReordersItsRowOrIsAbandonedWhenItChanged) {
    const WorkspaceLayout start = paneRow({paneOf("w1", {1, 2, 3}), paneOf("w2", {4})});
    // Keyed by tab index, with labels 100 points wide side by side: index 1 covers x from 100 to
    // 200 and shows window 2.
    const std::map<int, WorkspaceRect> labels{{0, {0, 0, 100, 30}}, {1, {100, 0, 100, 30}}, {2, {200, 0, 100, 30}}};
    {
        DragWorkspace f;
        f.start(start, kListed);
        f.model.setTabLabelFrames("w1", labels);
        f.model.beginDrag(WorkspaceDrag::Pane{"w1", 1}, std::nullopt, {150, 10});
        // x = 260 falls on the last label, which covers 200 to 300, so window 2 moves behind
        // window 3 and {1, 2, 3} becomes {1, 3, 2}.
        f.model.moveDrag({260, 10}, 101);
        EXPECT_TRUE(f.model.finishDrag());
        EXPECT_EQ(f.tabs("w1"), (Tabs{1, 3, 2}));
        EXPECT_FALSE(f.model.drag());
    }
    {
        DragWorkspace f;
        f.start(start, kListed);
        f.model.setTabLabelFrames("w1", labels);
        // Noted before the drag, since a drop that changes nothing must not leave an empty undo
        // step behind.
        const size_t steps = f.model.history().past.size();
        f.model.beginDrag(WorkspaceDrag::Pane{"w1", 1}, std::nullopt, {150, 10});
        EXPECT_FALSE(f.model.finishDrag()) << "the same place on its own row";
        EXPECT_EQ(f.tabs("w1"), (Tabs{1, 2, 3}));
        EXPECT_EQ(f.model.history().past.size(), steps);
    }
    {
        DragWorkspace f;
        f.start(start, kListed);
        f.model.beginDrag(WorkspaceDrag::Pane{"w1", 1}, std::nullopt, {150, 10});
        // The tab's window goes while it is dragged: another window now sits at its index.
        f.model.editLayout([](const WorkspaceLayout& layout) { return layout.removingTab("w1", 1); });
        // The pointer is over the middle of w2, where a tab could otherwise be dropped, so the
        // refusal comes from the changed row and not from the place.
        f.model.moveDrag({900, 400}, 101);
        EXPECT_FALSE(f.model.finishDrag());
        EXPECT_EQ(f.tree(), (Ids{"w1", "w2"}));
        EXPECT_EQ(f.tabs("w1"), (Tabs{1, 3}));
    }
}

TEST(WorkspaceDrag, ADragOfWhatTheSendersClosedWindowsTookIsAbandoned) {
    // Window 2 closes on the sender while something is dragged.
    const WorkspaceLayout start = paneRow({paneOf("w1", {1, 2}), paneOf("w2", {3}), paneOf("w3", {4})});
    // Reports window 2 as gone in a state message from the sender. Window 2 is the second tab of
    // w1, so the message changes that pane and no other.
    auto closeWindow2 = [](DragWorkspace& f) {
        WorkspaceStateMessage state;
        state.gone = {{2, 7}};
        f.post({WorkspaceEvent::State{state}});
    };
    // Tab 0 shows window 1, which stays open, yet its drag ends too: a changed row is enough,
    // because the drag knows its tab only by index.
    struct Case {
        const char* name;
        Item item;
        bool abandoned;
    } cases[] = {
        {"the pane whose tabs changed", WorkspaceDrag::Pane{"w1", std::nullopt}, true},
        {"one tab of that pane", WorkspaceDrag::Pane{"w1", 0}, true},
        {"a pane the closing left alone", WorkspaceDrag::Pane{"w2", std::nullopt}, false},
        {"a window of the picker", WorkspaceDrag::Window{listedWindow(3)}, false},
    };
    for (const auto& c : cases) {
        DragWorkspace f;
        f.start(start, {listedWindow(1), listedWindow(2), listedWindow(3), listedWindow(4)});
        f.model.beginDrag(c.item, std::nullopt, {150, 10});
        closeWindow2(f);
        // Checked without a finishDrag: the message alone ends the drag.
        EXPECT_EQ(!f.model.drag(), c.abandoned) << c.name;
        const bool logged = std::any_of(f.logged.begin(), f.logged.end(), [](const std::string& line) {
            // Only the start is compared, because the rest of the line names the item that was
            // dragged and differs from case to case.
            return line.starts_with("drag: abandoned (window closed on the other computer)");
        });
        EXPECT_EQ(logged, c.abandoned) << c.name;
    }
    // A connection that ends takes the drag with it.
    DragWorkspace f;
    f.start(start, kListed);
    // The picker window outlived the closing above, since it does not come from a pane, but it
    // does not outlive the connection.
    f.model.beginDrag(WorkspaceDrag::Window{listedWindow(3)}, std::nullopt, {150, 10});
    f.post({WorkspaceEvent::Disconnected{}});
    EXPECT_FALSE(f.model.drag());
}

TEST(WorkspaceDrag, APickerWindowLetGoOverTheFloatZoneFloatsAtItsDefaultFrame) {
    DragWorkspace f;
    f.start(twoPanes(), kListed);
    // Computed before the drop, while the layout still has no float, and without a point: the drop
    // must use the default frame and not one placed at the pointer.
    const WorkspaceRect expected = f.model.newFloatFrame(800.0 / 600.0, std::nullopt, std::nullopt);
    f.model.beginDrag(WorkspaceDrag::Window{listedWindow(3)}, std::nullopt, {300, 400});
    ASSERT_TRUE(f.model.canFloatDrag());
    // The float zone covers x from 600 to 700 and y from 700 to 750. The release at {650, 725} is
    // in it and over pane w2 at once; the zone wins, so the panes stay as they were.
    f.model.setDropZones({400, 700, 100, 50}, {600, 700, 100, 50}, {});
    f.model.moveDrag({650, 725}, 101);
    EXPECT_TRUE(f.model.finishDrag());
    ASSERT_EQ(f.model.layout().floats.size(), 1u);
    EXPECT_EQ(f.shown(f.model.layout().floats.back().tile), 3u);
    EXPECT_EQ(f.model.layout().floats.back().frame, expected);
    EXPECT_EQ(f.tree(), (Ids{"w1", "w2"}));
}

TEST(WorkspaceDrag, DropsThatPlaceSwapCancelOrHandOn) {
    SenderAppItem two{"app.two", "Two", true, 2, std::nullopt};
    SenderAppItem none{"app.none", "None", false, 0, std::nullopt};
    // Windows 5 and 6 are the only ones listed under app.two, so a drop of that app has to hand on
    // exactly these two.
    std::vector<CatalogWindowItem> listed = kListed;
    listed.push_back(listedWindow(5, "app.two"));
    listed.push_back(listedWindow(6, "app.two"));
    {
        DragWorkspace f;
        f.start(twoPanes(), listed);
        const size_t steps = f.model.history().past.size();
        f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {300, 400});
        // The middle of w2, away from its edges and its tab row, so the two panes change places
        // instead of one being split or given a tab.
        f.model.moveDrag({900, 400}, 101);
        EXPECT_TRUE(f.model.finishDrag());
        EXPECT_EQ(f.tree(), (Ids{"w2", "w1"}));
        EXPECT_EQ(f.model.history().past.size(), steps + 1) << "one undo step";
    }
    {
        DragWorkspace f;
        f.start(twoPanes(), listed);
        f.model.setDropZones({500, 700, 200, 50}, {}, {});
        f.model.beginDrag(WorkspaceDrag::Pane{"w1", std::nullopt}, std::nullopt, {300, 400});
        // 5 points left of and above the cancel zone's corner at {500, 700}: outside the rectangle
        // but within its slack. The pane underneath must not take the drop.
        f.model.moveDrag({495, 695}, 101);
        EXPECT_FALSE(f.model.finishDrag()) << "released in the cancel zone's slack";
        EXPECT_EQ(f.tree(), (Ids{"w1", "w2"}));
    }
    struct AppCase {
        const char* name;
        SenderAppItem app;
        // What finishDrag returns. It is false for an app without windows, although appDrop is
        // filled in with its target in both cases.
        bool handedOn;
        Tabs windows;
    } apps[] = {{"two windows", two, true, {5, 6}}, {"no window", none, false, {}}};
    for (const auto& c : apps) {
        DragWorkspace f;
        f.start(twoPanes(), listed);
        // Released without a move: the point given at the start already decides the target, here
        // the middle of w2.
        f.model.beginDrag(WorkspaceDrag::App{c.app}, std::nullopt, {900, 400});
        EXPECT_EQ(f.model.finishDrag(), c.handedOn) << c.name;
        ASSERT_TRUE(f.model.appDrop()) << c.name;
        Tabs ids;
        for (const auto& w : f.model.appDrop()->windows) ids.push_back(w.id);
        EXPECT_EQ(ids, c.windows) << c.name;
        EXPECT_EQ(f.model.appDrop()->target, (Drop{Drop::Replace{"w2", {0.5, 0, 0.5, 1}}})) << c.name;
    }
    for (const Item& item : {Item{WorkspaceDrag::Float{"w3"}}, Item{WorkspaceDrag::Pane{"w3", std::nullopt}}}) {
        // A float let go near a pane's edge docks there, dragged as a float or by its label as a pane.
        DragWorkspace f;
        // The float covers x from 600 to 960 and y from 400 to 640, so the drag begins on it at
        // {700, 500}.
        f.start(twoPanes().floatingTile(paneOf("w3", {3}), {0.5, 0.5, 0.3, 0.3}), listed);
        f.model.beginDrag(item, std::nullopt, {700, 500});
        // Near the left edge of w1, so the float is docked in front of it. It has to leave the
        // floats in the same step, or w3 would be in the layout twice.
        f.model.moveDrag({30, 400}, 101);
        EXPECT_TRUE(f.model.finishDrag());
        EXPECT_TRUE(f.model.layout().floats.empty()) << WorkspaceDrag::describe(item);
        EXPECT_EQ(f.tree(), (Ids{"w3", "w1", "w2"})) << WorkspaceDrag::describe(item);
    }
    {
        // A floating drop lands where the preview showed it.
        DragWorkspace f;
        f.start(twoPanes(), listed);
        f.model.beginDrag(WorkspaceDrag::Window{listedWindow(3)}, WorkspacePlacement::floating, {600, 400});
        // Asked for while the drag is under way. Comparing it with the final frame holds the
        // preview and the drop to the same result.
        const auto preview = f.model.floatDropPreview({600, 400});
        ASSERT_TRUE(preview);
        EXPECT_TRUE(f.model.finishDrag());
        ASSERT_EQ(f.model.layout().floats.size(), 1u);
        EXPECT_EQ(f.model.layout().floats.back().frame, *preview);
        EXPECT_EQ(f.shown(f.model.layout().floats.back().tile), 3u);
    }
}

TEST(WorkspaceDrag, APanesTabLabelsAndItsTabRowOffsetAreEachDroppedAlone) {
    const WorkspaceLayout start = paneRow({paneOf("w1", {1, 2, 3}), paneOf("w2", {4})});
    const std::map<int, WorkspaceRect> labels{{0, {0, 0, 100, 30}}, {1, {100, 0, 100, 30}}, {2, {200, 0, 100, 30}}};
    // Half way down the left pane, well below its top band: a tab target only while its tab row is shown
    // there.
    const WorkspacePoint halfway{300, 416};
    // Tells whether a drag of w2 at the point would become a tab of w1. The drag is abandoned
    // after the question, so the layout stays the same from call to call and only the offset and
    // the labels differ.
    auto tabTargetAt = [&](DragWorkspace& f, WorkspacePoint point) {
        f.model.beginDrag(WorkspaceDrag::Pane{"w2", std::nullopt}, std::nullopt, point);
        const auto target = f.model.resolveDropTarget(point, WorkspaceModel::kDropRowUnit);
        f.model.abandonDrag("test");
        // get_if gives null for a split or a replace, so these count as no tab target and need no
        // check of their own.
        const auto* tab = target ? std::get_if<Drop::Tab>(&target->value) : nullptr;
        return tab && tab->tile == "w1";
    };
    {
        DragWorkspace f;
        f.start(start, kListed);
        f.model.setTabLabelFrames("w1", labels);
        EXPECT_FALSE(tabTargetAt(f, halfway));
        f.model.setTabRowOffset("w1", 0.5);
        EXPECT_TRUE(tabTargetAt(f, halfway));
        // An empty map takes the labels away, as std::nullopt does with the offset below.
        f.model.setTabLabelFrames("w1", {});
        EXPECT_TRUE(tabTargetAt(f, halfway)) << "the labels went, the row's offset stays";
        f.model.setTabRowOffset("w1", std::nullopt);
        EXPECT_FALSE(tabTargetAt(f, halfway));
    }
    {
        DragWorkspace f;
        f.start(start, kListed);
        // The other way round: now the offset is dropped while the labels must survive.
        f.model.setTabRowOffset("w1", 0.5);
        f.model.setTabLabelFrames("w1", labels);
        f.model.setTabRowOffset("w1", std::nullopt);
        f.model.beginDrag(WorkspaceDrag::Pane{"w1", 1}, std::nullopt, {150, 10});
        // The reorder from index 1 to the end works only with the label rectangles still known, so
        // the result {1, 3, 2} shows that they are.
        f.model.moveDrag({260, 10}, 101);
        EXPECT_TRUE(f.model.finishDrag()) << "the offset went, the labels stay";
        EXPECT_EQ(f.tabs("w1"), (Tabs{1, 3, 2}));
    }
}

}  // namespace
}  // namespace velkora
