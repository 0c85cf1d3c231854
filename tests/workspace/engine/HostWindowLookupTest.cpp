/*
 * Checks how host windows are found by frame, focus and point, and how a listed window is brought
 * back, against an in-memory fake. The tests set the fake's window list and active window
 * directly, run a lookup, and for raising read back which windows the fake recorded as shown and
 * as activated. The tolerance of 2 points pinned in the first test shows again in the last one,
 * where a listed frame 2 points off is still raised and one 3 points off is not.
 */
#include <gtest/gtest.h>

#include "support/FakeHostWindows.h"
#include "workspace/engine/windows/HostWindowLookup.h"

namespace velkora {
namespace {

using testing::FakeHostWindows;

// Each of the four values is compared by itself, and exactly 2 points off still matches: {102, 48,
// 402, 298} is 2 off in all four and passes, while 102.01 in x alone fails.
TEST(HostWindowLookup, FramesMatchWithinTwoPointsOnEachSide) {
    const WorkspaceRect frame{100, 50, 400, 300};
    struct Case {
        WorkspaceRect other;
        bool matches;
    };
    const Case cases[] = {
        {{100, 50, 400, 300}, true}, {{102, 48, 402, 298}, true},  {{102.01, 50, 400, 300}, false},
        {{100, 47, 400, 300}, false}, {{100, 50, 397, 300}, false}, {{100, 50, 400, 302.5}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(framesMatch(frame, c.other), c.matches) << c.other.x << "," << c.other.y;
}

TEST(HostWindowLookup, WindowsByFrameFocusAndPoint) {
    FakeHostWindows windows;
    // The list runs from back to front, so window 2 lies over window 1. Their frames differ by 1
    // point in x, which is within the tolerance, so a search for {0, 0, 300, 300} in process 10
    // fits both and the later entry wins.
    windows.windows = {FakeHostWindows::window(1, 10, 0, 0, 300, 300), FakeHostWindows::window(2, 10, 1, 0, 300, 300),
                       FakeHostWindows::window(3, 20, 100, 100, 300, 300)};
    EXPECT_EQ(findAppWindowByFrame(windows, 10, {0, 0, 300, 300}), 2u) << "the front-most of two matching";
    // Process 20 owns only window 3, which is 100 points off; the fitting windows of process 10 do
    // not count for it.
    EXPECT_EQ(findAppWindowByFrame(windows, 20, {0, 0, 300, 300}), std::nullopt);
    EXPECT_EQ(frontmostProcess(windows), std::nullopt);
    windows.active = 3;
    EXPECT_EQ(frontmostProcess(windows), 20);
    EXPECT_EQ(readFocusedWindow(windows, 10), std::nullopt) << "another program has the focus";
    // The last two values tell whether the window is a dialog and which window it belongs to; the
    // chooser below gives true and 1.
    EXPECT_EQ(readFocusedWindow(windows, 20), (FocusedWindow{3, {100, 100, 300, 300}, false, 0}));

    // Another program's dialog of window 1 in front (a portal's file chooser): it stands for window 1's
    // program, and for no other window's.
    auto chooser = FakeHostWindows::window(4, 30, 0, 0, 900, 700);
    chooser.transientFor = 1;
    chooser.kind = WindowKind::dialog;
    windows.windows.push_back(chooser);
    windows.active = 4;
    EXPECT_EQ(frontmostProcessFor(windows, 1, 10), 10);
    EXPECT_EQ(frontmostProcessFor(windows, 2, 10), 30);
    EXPECT_EQ(frontmostProcess(windows), 30);
    // The third argument names the window whose dialogs count as the program's own. Window 4
    // belongs to process 30, so process 10 has the focus only when asked with window 1, not with
    // window 2 or with none.
    EXPECT_EQ(readFocusedWindow(windows, 10, 1), (FocusedWindow{4, {0, 0, 900, 700}, true, 1}));
    EXPECT_EQ(readFocusedWindow(windows, 10, 2), std::nullopt);
    EXPECT_EQ(readFocusedWindow(windows, 10), std::nullopt);
    // Takes the chooser away again before the list is copied below; at 900x700 in front of the
    // others it would cover the points asked for.
    windows.windows.pop_back();
    windows.active = 3;

    auto shared = std::make_shared<FakeHostWindows>();
    shared->windows = windows.windows;
    // The point 150,150 lies in all three windows and the last in the list wins. 50,50 lies
    // outside window 3, which begins at 100, so window 2 answers.
    EXPECT_EQ(windowNumberAtPoint(shared, 150, 150, 0.05), 3u);
    EXPECT_EQ(windowNumberAtPoint(shared, 50, 50, 0.05), 2u);
    shared->windows[2].onScreen = false;
    // Windows 1 and 2 end at 300 and 301, so 350,350 lies in window 3 alone and hiding that one
    // leaves nothing.
    EXPECT_EQ(windowNumberAtPoint(shared, 350, 350, 0.05), std::nullopt) << "a hidden window is not under anything";
    EXPECT_EQ(readOnscreenWindowBounds(*shared, 3), std::nullopt);
    EXPECT_EQ(readOnscreenWindowBounds(*shared, 1), (WorkspaceRect{0, 0, 300, 300}));
    // A list that cannot be read answers like an empty one, though window 2 still covers the
    // point.
    shared->unreadable = true;
    EXPECT_EQ(windowNumberAtPoint(shared, 50, 50, 0.05), std::nullopt);
}

TEST(HostWindowLookup, AListedWindowOffScreenIsShownAgainAndActivatedOnlyWhenItIsTheSameAndMinimised) {
    const WindowCatalogEntry entry{.windowID = 5, .generation = 1, .pid = 50, .title = "Report", .frame = {100, 100, 400, 300}};
    struct Case {
        const char* name;
        // A case alters either the live window, through this function, or the listed entry, so
        // that the two disagree in one respect.
        std::function<void(ListedWindow&)> change;
        WindowCatalogEntry entry;
        bool shown, activated;
    };
    auto withTitle = [&](std::string title) {
        auto e = entry;
        e.title = std::move(title);
        return e;
    };
    auto withFrameX = [&](double x) {
        auto e = entry;
        e.frame.x = x;
        return e;
    };
    const Case cases[] = {
        {"minimised", [](ListedWindow&) {}, entry, true, true},
        {"on screen", [](ListedWindow& w) { w.onScreen = true; w.minimised = false; }, entry, false, false},
        {"off screen, not minimised", [](ListedWindow& w) { w.minimised = false; }, entry, false, false},
        {"the listed frame 3 points off", [](ListedWindow&) {}, withFrameX(103), false, false},
        {"the listed frame 2 points off", [](ListedWindow&) {}, withFrameX(102), true, true},
        {"another title", [](ListedWindow&) {}, withTitle("report"), false, false},
        {"no title listed", [](ListedWindow&) {}, withTitle(""), true, true},
        {"another owner", [](ListedWindow& w) { w.processID = 51; }, entry, false, false},
    };
    for (const auto& c : cases) {
        FakeHostWindows windows;
        // Before the change, the window agrees with the unaltered entry in owner, title and frame
        // and is minimised, so a refusal comes from what the case changed.
        auto window = FakeHostWindows::window(5, 50, 100, 100, 400, 300, "Report");
        window.onScreen = false;
        window.minimised = true;
        c.change(window);
        windows.windows = {window};
        EXPECT_EQ(raiseHostWindow(windows, c.entry, [] { return true; }), c.shown) << c.name;
        EXPECT_EQ(!windows.shown.empty(), c.shown) << c.name;
        EXPECT_EQ(!windows.activated.empty(), c.activated) << c.name;
    }

    // Control ends between showing the window again and raising it: shown, not raised.
    FakeHostWindows windows;
    auto window = FakeHostWindows::window(5, 50, 100, 100, 400, 300, "Report");
    window.onScreen = false;
    window.minimised = true;
    windows.windows = {window};
    bool control = true;
    // Runs while the window is being shown, so control is held at the start and gone right after.
    // The raise passes only if it asks for control again before activating.
    windows.onShowAgain = [&](uint32_t) { control = false; };
    EXPECT_TRUE(raiseHostWindow(windows, entry, [&] { return control; })) << "shown again counts";
    EXPECT_EQ(windows.shown, std::vector<uint32_t>{5});
    EXPECT_FALSE(windows.windows[0].minimised);
    EXPECT_TRUE(windows.activated.empty());
    control = false;
    windows.shown.clear();
    // Showing the window cleared this flag, and a window that is not minimised is refused whatever
    // control says.
    windows.windows[0].minimised = true;
    EXPECT_FALSE(raiseHostWindow(windows, entry, [&] { return control; }));
    EXPECT_TRUE(windows.shown.empty()) << "without control nothing happens";
}

}  // namespace
}  // namespace velkora
