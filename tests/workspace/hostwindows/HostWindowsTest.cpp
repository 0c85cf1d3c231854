// The desktop's windows as input aimed at them reads and moves them, on a desktop that openbox manages.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/x11/EwmhHostWindows.h"
#include "support/WindowDesktop.h"
#include "workspace/engine/HostWindowLookup.h"

namespace velkora {
namespace {

using testing::WindowDesktop;

// Whether `done` came true within 10 seconds.
bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

TEST(HostWindows, ReadsTheWindowsTheirOwnersAndWhichIsInFront) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t back = desktop.make({.title = "Back", .pid = 501, .x = 100, .y = 100, .width = 400, .height = 300});
    const xcb_window_t front = desktop.make({.title = "Front", .pid = 502, .x = 300, .y = 200, .width = 400, .height = 300});
    ASSERT_NE(back, XCB_WINDOW_NONE);
    ASSERT_NE(front, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.raise(front));
    auto windows = std::make_shared<EwmhHostWindows>(desktop.display());

    const auto described = windows->describe(back);
    ASSERT_TRUE(described);
    EXPECT_EQ(described->processID, 501);
    EXPECT_EQ(described->title, "Back");
    EXPECT_TRUE(described->onScreen);
    EXPECT_FALSE(described->minimised);
    EXPECT_EQ(windows->describe(desktop.root()), std::nullopt) << "not a window of the desktop";
    EXPECT_EQ(frontmostProcess(*windows), 502);
    const auto bounds = readOnscreenWindowBounds(*windows, back);
    ASSERT_TRUE(bounds);
    // The client inside its frame: the manager's decorations put it a little right of and below (100, 100).
    EXPECT_EQ(bounds->size(), (WorkspaceSize{400, 300}));
    EXPECT_GE(bounds->x, 100);
    EXPECT_GE(bounds->y, 100);
    EXPECT_EQ(findAppWindowByFrame(*windows, 501, *bounds), back);
    EXPECT_EQ(findAppWindowByFrame(*windows, 502, *bounds), std::nullopt);
    EXPECT_EQ(readFocusedWindow(*windows, 502).value_or(FocusedWindow{}).window, front);
    EXPECT_EQ(readFocusedWindow(*windows, 501), std::nullopt);

    // Where the two overlap the front one is under the point; elsewhere each is its own.
    EXPECT_EQ(windowNumberAtPoint(windows, 350, 250, 1), front);
    EXPECT_EQ(windowNumberAtPoint(windows, 150, 150, 1), back);
    EXPECT_EQ(windowNumberAtPoint(windows, 1000, 700, 1), std::nullopt);

    // Activating the window behind brings it in front and makes it active.
    ASSERT_TRUE(windows->activate(back));
    ASSERT_TRUE(waitUntil([&] { return windowNumberAtPoint(windows, 350, 250, 1) == back; }));
    EXPECT_EQ(desktop.activeWindow(), back);
    EXPECT_EQ(frontmostProcess(*windows), 501);
}

TEST(HostWindows, AMinimisedListedWindowIsShownAgainAndRaised) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t report = desktop.make({.title = "Report", .pid = 601, .x = 100, .y = 100, .width = 400, .height = 300});
    const xcb_window_t other = desktop.make({.title = "Other", .pid = 602, .x = 50, .y = 50, .width = 600, .height = 500});
    ASSERT_NE(report, XCB_WINDOW_NONE);
    ASSERT_NE(other, XCB_WINDOW_NONE);
    EwmhHostWindows windows(desktop.display());
    const auto frame = readOnscreenWindowBounds(windows, report);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(desktop.iconify(report));
    ASSERT_TRUE(waitUntil([&] { return windows.describe(report).value_or(ListedWindow{}).minimised; }));
    EXPECT_EQ(readOnscreenWindowBounds(windows, report), std::nullopt);

    WindowCatalogEntry entry{.windowID = report, .generation = 1, .pid = 601, .title = "Report", .frame = *frame};
    // A frame 3 points from the window's own is another window's: nothing happens.
    auto moved = entry;
    moved.frame.x += 3;
    raiseHostWindow(windows, moved, [] { return true; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(desktop.viewable(report));

    raiseHostWindow(windows, entry, [] { return true; });
    ASSERT_TRUE(waitUntil([&] { return desktop.viewable(report) && desktop.activeWindow() == report; }));
    EXPECT_FALSE(windows.describe(report)->minimised);
    const auto fresh = std::make_shared<EwmhHostWindows>(desktop.display());
    EXPECT_TRUE(waitUntil([&] { return windowNumberAtPoint(fresh, 150, 150, 1) == report; })) << "in front of the other";
}

}  // namespace
}  // namespace velkora
