/*
 * Checks filling a window to its screen and putting it back, at three levels: the geometry that
 * picks a screen, computes the target and classes the outcome, the memory of frames from before a
 * fill, and the setter that joins them. The setter tests run against fake window and monitor lists
 * that share one set of windows, so a frame asked of one is read back through the other. A fill
 * that moves the window leaves an entry in the memory, and a later restore looks for it there.
 * That memory lives as long as the rig, which makes the order of calls within a test significant.
 */
#include "workspace/engine/windows/WindowFrameSetter.h"

#include <gtest/gtest.h>

#include <future>

#include "support/FakeHostWindowFrames.h"
#include "support/FakeHostWindows.h"
#include "workspace/engine/windows/WindowFrameGeometry.h"

namespace velkora {
namespace {

using testing::FakeHostWindowFrames;
using testing::FakeHostWindows;
using R = WindowFrameResult;

TEST(WindowFrameGeometry, AWindowBelongsToTheScreenHoldingMoreOfIt) {
    const std::vector<FrameScreen> screens = {{1, {0, 0, 1000, 800}, {0, 0, 1000, 800}},
                                              {2, {1000, 0, 1000, 800}, {1000, 0, 1000, 800}}};
    struct Case {
        WorkspaceRect window;
        std::optional<uint32_t> screen;
    } cases[] = {
        {{600, 100, 600, 400}, 1},    // 400 of its 600 points wide on the first
        {{800, 100, 600, 400}, 2},    // 400 on the second
        {{700, 100, 600, 400}, 1},    // an even split goes to the one listed first
        {{2100, 100, 300, 300}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto best = bestScreen(c.window, screens);
        // The chosen screen is reduced to its number, so that a window on no screen compares as
        // nullopt instead of being dereferenced.
        EXPECT_EQ(best ? std::optional(best->displayID) : std::nullopt, c.screen) << c.window.x;
    }
    // The window runs from x -500 to 500, so 500 of its 1000 points lie on the screen at full
    // height: a coverage of 0.5.
    EXPECT_DOUBLE_EQ(screenCoverage({-500, 0, 1000, 400}, {{0, 0, 1000, 800}}), 0.5);
    // Each of the two identical screens holds the whole window, so the plain sum of the parts
    // would be 2.0.
    EXPECT_DOUBLE_EQ(screenCoverage({0, 0, 100, 100}, {{0, 0, 1000, 800}, {0, 0, 1000, 800}}), 1.0) << "capped";
    // A window without area has a coverage of zero, not the result of dividing zero by zero.
    EXPECT_DOUBLE_EQ(screenCoverage({0, 0, 0, 100}, {{0, 0, 1000, 800}}), 0.0);
}

TEST(WindowFrameGeometry, TheFillTargetIsTheUsableAreaLessDecorationsInTheSizesTheProgramTakes) {
    auto screen = [](PixelRect usable) { return FrameScreen{1, {0, 0, 1280, 800}, usable}; };
    // On a 1280x800 area the borders leave 1280 - 1 - 1 = 1278 by 800 - 20 - 5 = 775, starting at
    // (1, 20): the target is the content, with the decorations around it.
    const WindowSizing decorated{.left = 1, .right = 1, .top = 20, .bottom = 5};
    WindowSizing terminal = decorated;  // a program sized in character cells
    // Steps count from the base size. Of the 1278 points of width, 1274 remain after the base,
    // which hold 212 steps of 6: 212 * 6 + 4 = 1276. Of the 775 of height, 771 remain, which hold
    // 59 steps of 13: 59 * 13 + 4 = 771.
    terminal.baseWidth = terminal.baseHeight = 4;
    terminal.widthStep = 6;
    terminal.heightStep = 13;
    const WindowSizing capped{.maxWidth = 900, .maxHeight = 500};
    struct Case {
        const char* name;
        PixelRect usable;
        WindowSizing sizing;
        std::optional<WorkspaceRect> target;
    } cases[] = {
        {"plain", {0, 30, 1280, 770}, {}, WorkspaceRect{0, 30, 1280, 770}},
        {"decorations go inside", {0, 0, 1280, 800}, decorated, WorkspaceRect{1, 20, 1278, 775}},
        {"cells round down", {0, 0, 1280, 800}, terminal, WorkspaceRect{1, 20, 1276, 771}},
        {"no larger than the most it takes", {0, 0, 1280, 800}, capped, WorkspaceRect{0, 0, 900, 500}},
        {"too narrow", {0, 0, 199, 800}, {}, std::nullopt},
        {"too low", {0, 0, 1280, 149}, {}, std::nullopt},
        {"the smallest", {0, 0, 200, 150}, {}, WorkspaceRect{0, 0, 200, 150}},
    };
    // The last three cases pin the lower bound as inclusive: 199 wide or 149 high gives no target,
    // while exactly 200x150 is still filled.
    for (const auto& c : cases) EXPECT_EQ(fillTarget(screen(c.usable), c.sizing), c.target) << c.name;
}

TEST(WindowFrameGeometry, WhatAFillThatMovedTheWindowReached) {
    // The outcome depends on both frames. Being a point or two off the target still counts as
    // filled, and being a point off the old frame counts as not having moved. Otherwise the share
    // inside the target decides: {300, 300, 800, 600} has 700x500 of its 800x600 inside, about
    // 73%, and is limited, while {700, 600, 800, 600} has 300x200 inside, 12.5%, and failed.
    const WorkspaceRect before{100, 100, 400, 300}, target{0, 0, 1000, 800};
    struct Case {
        std::optional<WorkspaceRect> reached;
        R result;
    } cases[] = {
        {std::nullopt, R::failed},
        {WorkspaceRect{1, 2, 998, 801}, R::filled},
        {WorkspaceRect{101, 99, 400, 300}, R::notResizable},
        {WorkspaceRect{0, 1, 600, 500}, R::limited},       // the corner, not the size
        {WorkspaceRect{300, 300, 800, 600}, R::limited},   // more than half of it inside
        {WorkspaceRect{700, 600, 800, 600}, R::failed},    // less than half inside
        {WorkspaceRect{2000, 0, 400, 300}, R::failed},     // nowhere near
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyFrameChange(c.reached, before, target), c.result) << (c.reached ? c.reached->x : -1);
}

TEST(WindowFrameMemory, HoldsSixtyFourEntriesAndLetsTheOldestGo) {
    WindowFrameMemoryStore store;
    // Window 1 is stamped 150 and windows 2 to 65 are stamped 102 to 165, so insertion order and
    // stamp order disagree. Storing the 65th entry must therefore drop window 2, whose 102 is the
    // smallest stamp.
    for (uint32_t i = 1; i <= 65; ++i) store.remember({i, 7}, {{}, {}, 1, "", double(100 + (i == 1 ? 50 : i))});
    EXPECT_EQ(store.entries.size(), 64u);
    EXPECT_TRUE(store.entries.contains({1, 7})) << "stored first but stamped later";
    EXPECT_FALSE(store.entries.contains({2, 7})) << "the smallest stamp went";
}

TEST(WindowFrameMemory, PruningDropsGoneAndMovedWindowsButNotOnAFailedListing) {
    const WorkspaceRect after{0, 0, 1000, 800};
    // Both entries share the stamp 10 and the frame the fill left, so a difference after pruning
    // comes only from the arguments given to prune.
    auto fresh = [&] {
        WindowFrameMemoryStore store;
        store.remember({1, 7}, {{}, after, 1, "", 10});
        store.remember({2, 7}, {{}, after, 1, "", 10});
        return store;
    };
    auto store = fresh();
    store.prune({}, {}, 20, 1.5);
    EXPECT_EQ(store.entries.size(), 2u) << "an empty list of live windows is a listing that failed";
    // Window 1 stays although the map of current frames is empty: an unknown frame is not taken
    // for a moved one.
    store.prune({{1, 7}}, {}, 20, 1.5);
    EXPECT_EQ(store.entries.size(), 1u) << "window 2 is gone";

    store = fresh();
    // Window 1 has clearly moved, while window 2 is one point off the remembered frame, which
    // still counts as the same place.
    const std::map<WindowFrameMemoryKey, WorkspaceRect> moved{{{1, 7}, {50, 50, 600, 400}}, {{2, 7}, {1, 1, 1000, 800}}};
    // At 11 the entries are one second old, under the 1.5 s of grace, so even the moved window is
    // kept. At 12 they are two seconds old and the move counts.
    store.prune({{1, 7}, {2, 7}}, moved, 11, 1.5);
    EXPECT_EQ(store.entries.size(), 2u) << "within the grace time";
    store.prune({{1, 7}, {2, 7}}, moved, 12, 1.5);
    EXPECT_EQ(store.entries.size(), 1u);
    EXPECT_TRUE(store.entries.contains({2, 7})) << "still where the fill left it";
}

// A desktop of one 1280x800 monitor with a 30-point panel on top, and the terminal (window 7 of
// process 70) the tests fill and put back.
struct FrameRig {
    std::shared_ptr<FakeHostWindows> windows = std::make_shared<FakeHostWindows>();
    // Built over `windows`, so it has to stay declared after it: members are initialised in
    // declaration order.
    std::shared_ptr<FakeHostWindowFrames> frames = std::make_shared<FakeHostWindowFrames>(windows);
    WindowFrameMemory memory;
    // Read through a callback for each change, so a test can take control away before calling
    // change.
    bool control = true;

    FrameRig() {
        frames->monitors = {{1, {0, 0, 1280, 800}, {0, 30, 1280, 770}}};
        windows->windows = {FakeHostWindows::window(7, 70, 100, 100, 400, 300, "Terminal")};
    }
    // Runs one operation synchronously on the calling thread. The wait does nothing and the time
    // function answers a constant 5.0, so no test sleeps or depends on a real clock.
    R change(WindowFrameOp op, std::string title = "Terminal") {
        WindowFrameSetter::Desktop desktop{windows, frames, [](Duration) {}, [] { return 5.0; }};
        return WindowFrameSetter::change(desktop, {op, 7, 70, std::move(title), [this] { return control; }}, memory);
    }
    // Dereferences the lookup, so window 7 must still be in the fake list.
    PixelRect frame() { return windows->describe(7)->frame; }
};

TEST(WindowFrameSetter, AFillIsUndoneByARestore) {
    FrameRig rig;
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::nothingToRestore);
    EXPECT_EQ(rig.change(WindowFrameOp::fill), R::filled);
    EXPECT_EQ(rig.frame(), (PixelRect{0, 30, 1280, 770}));
    // An assertion, not an expectation, because the next line dereferences the entry.
    ASSERT_TRUE(rig.memory.holds({7, 70}));
    EXPECT_EQ(rig.memory.entry({7, 70})->before, (WorkspaceRect{100, 100, 400, 300}));
    EXPECT_EQ(rig.change(WindowFrameOp::fill), R::alreadyFilled);
    EXPECT_EQ(rig.frames->requests.size(), 1u) << "nothing asked of a window that fills its screen";
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::restored);
    EXPECT_EQ(rig.frame(), (PixelRect{100, 100, 400, 300}));
    EXPECT_FALSE(rig.memory.holds({7, 70}));
}

TEST(WindowFrameSetter, AWindowMovedByHandAfterAFillIsNotPutBack) {
    FrameRig rig;
    ASSERT_EQ(rig.change(WindowFrameOp::fill), R::filled);
    // Writes the frame straight into the fake window, past the setter, as a move by the user
    // would. It no longer matches where the fill left the window.
    rig.windows->windows[0].frame = {40, 60, 700, 500};
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::changed);
    // The first restore gave up the entry when it found the window changed, so a second one has
    // nothing left to act on.
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::nothingToRestore);
    EXPECT_EQ(rig.frame(), (PixelRect{40, 60, 700, 500}));
}

TEST(WindowFrameSetter, AFillAfterAFillKeepsTheFrameFromBeforeTheFirst) {
    FrameRig rig;
    ASSERT_EQ(rig.change(WindowFrameOp::fill), R::filled);
    // The panel went: the usable area grew, and the window is still where the first fill left it.
    rig.frames->monitors = {{1, {0, 0, 1280, 800}, {0, 0, 1280, 800}}};
    // The window still has its 770-point height at y 30 and the target is now the full 800 from y
    // 0, so this is a real second fill and not alreadyFilled.
    EXPECT_EQ(rig.change(WindowFrameOp::fill), R::filled);
    // Had the second fill stored the frame it started from, a restore would go back only to the
    // first fill.
    EXPECT_EQ(rig.memory.entry({7, 70})->before, (WorkspaceRect{100, 100, 400, 300}));
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::restored);
    EXPECT_EQ(rig.frame(), (PixelRect{100, 100, 400, 300}));
}

TEST(WindowFrameSetter, RefusalsLeaveTheWindowAlone) {
    // Least and most size both equal the window's present 400x300, which leaves no size to change
    // to.
    auto oneSize = [](FrameRig& r) {
        auto& s = r.frames->sizings[7];
        s.minWidth = s.maxWidth = 400;
        s.minHeight = s.maxHeight = 300;
    };
    struct Case {
        const char* name;
        std::function<void(FrameRig&)> arrange;
        std::string title;
        R result;
        bool asked;  // a new frame was asked of the window manager
    } cases[] = {
        {"two windows of one program on top of each other",
         [](FrameRig& r) { r.windows->add(FakeHostWindows::window(8, 70, 101, 99, 400, 300, "Other")); }, "Terminal",
         R::ambiguous, false},
        {"another program's window alike is no matter",
         [](FrameRig& r) { r.windows->add(FakeHostWindows::window(8, 80, 100, 100, 400, 300, "Terminal")); }, "Terminal",
         R::filled, true},
        {"an empty title matches any", [](FrameRig&) {}, "", R::filled, true},
        {"another title", [](FrameRig&) {}, "Editor", R::stale, false},
        {"another owner", [](FrameRig& r) { r.windows->windows[0].processID = 71; }, "Terminal", R::stale, false},
        {"gone", [](FrameRig& r) { r.windows->remove(7); }, "Terminal", R::stale, false},
        {"minimised", [](FrameRig& r) { r.windows->minimise(7); }, "Terminal", R::offscreen, false},
        {"a dialog", [](FrameRig& r) { r.windows->windows[0].kind = WindowKind::dialog; }, "Terminal", R::notResizable, false},
        {"full screen", [](FrameRig& r) { r.frames->sizings[7].fullScreen = true; }, "Terminal", R::fullScreen, false},
        {"one size only", oneSize, "Terminal", R::notResizable, false},
        {"no monitors", [](FrameRig& r) { r.frames->monitors.clear(); }, "Terminal", R::failed, false},
        {"a monitor too small to fill",
         [](FrameRig& r) { r.frames->monitors = {{1, {0, 0, 1280, 800}, {0, 0, 1280, 100}}}; }, "Terminal", R::failed, false},
        {"control lost", [](FrameRig& r) { r.control = false; }, "Terminal", R::control, false},
        {"a window that does not move", [](FrameRig& r) { r.frames->stuck.insert(7); }, "Terminal", R::notResizable, true},
        {"a least size above the target", [](FrameRig& r) { r.frames->sizings[7].minWidth = 1400; }, "Terminal",
         R::limited, true},
    };
    for (const auto& c : cases) {
        // A rig for each case, so that neither a memory entry nor a recorded request carries over
        // into the next.
        FrameRig rig;
        c.arrange(rig);
        EXPECT_EQ(rig.change(WindowFrameOp::fill, c.title), c.result) << c.name;
        EXPECT_EQ(rig.frames->requests.empty(), !c.asked) << c.name;
        // An entry exists exactly when the window moved. The stuck window shows the difference: a
        // frame was asked of it, yet nothing is remembered, since there is nothing to undo.
        const bool moved = c.result == R::filled || c.result == R::limited;
        EXPECT_EQ(rig.memory.holds({7, 70}), moved) << c.name;
    }
}

TEST(WindowFrameSetter, ARestoreOfAWindowThatDoesNotMoveFailsAndKeepsTheEntry) {
    FrameRig rig;
    ASSERT_EQ(rig.change(WindowFrameOp::fill), R::filled);
    rig.frames->stuck.insert(7);
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::failed);
    // The entry survives a failed restore, so the same restore can be asked again.
    EXPECT_TRUE(rig.memory.holds({7, 70}));
    // Its monitor gone, the frame before the fill lies nowhere now.
    rig.frames->monitors = {{2, {2000, 0, 1280, 800}, {2000, 0, 1280, 800}}};
    // The window is still stuck, yet the answer is displayChanged and not failed: the missing
    // display takes precedence over the attempt to move.
    EXPECT_EQ(rig.change(WindowFrameOp::restore), R::displayChanged);
}

TEST(WindowFrameSetter, TheRequestRunsOnItsQueueAndLogsItsResult) {
    FrameRig rig;
    // Shared ownership, because the request runs on another thread; the rig's own memory is a
    // plain member and takes no part here.
    auto memory = std::make_shared<WindowFrameMemory>();
    auto queue = std::make_shared<SerialQueue>("frame-test");
    std::vector<std::string> lines;
    std::promise<R> done;
    // Both the time function and the control check are left empty, and the fill still goes
    // through: without a check, control counts as held.
    WindowFrameSetter::request({rig.windows, rig.frames, [](Duration) {}, {}}, queue,
                               {WindowFrameOp::fill, 7, 70, "Terminal", {}}, memory,
                               [&](std::string_view line) { lines.emplace_back(line); },
                               [&](R result) {
                                   EXPECT_TRUE(queue->isCurrent());
                                   done.set_value(result);
                               });
    // Blocks until the callback has run on the queue. Only after this may `lines` be read here,
    // and the line must already be logged by then, so the log comes before the result callback.
    EXPECT_EQ(done.get_future().get(), R::filled);
    EXPECT_EQ(lines, std::vector<std::string>{"workspace: fill window 7 on this computer: filled"});
    EXPECT_TRUE(memory->holds({7, 70}));
}

}  // namespace
}  // namespace velkora
