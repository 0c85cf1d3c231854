// The desktop's windows as input aimed at them reads and moves them, on a desktop that openbox manages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/x11/windows/EwmhHostWindows.h"
#include "platform/linux/x11/displays/MonitorWorkAreas.h"
#include "support/WindowDesktop.h"
#include "workspace/engine/windows/HostWindowLookup.h"
#include "workspace/engine/windows/WindowCloser.h"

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

    // Activating the window behind brings it in front and makes it active. The manager restacks and
    // names the active window in steps (no window is active in between), so both are waited for.
    ASSERT_TRUE(windows->activate(back));
    ASSERT_TRUE(waitUntil([&] { return windowNumberAtPoint(windows, 350, 250, 1) == back && desktop.activeWindow() == back; }));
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

// Closes the window of `pid` titled `title` at the frame the desktop shows it at, on a close queue of its
// own; what came of it. `meanwhile` runs once the close was asked for.
WindowCloseResult closeOnDesktop(const std::shared_ptr<EwmhHostWindows>& windows, xcb_window_t window, int32_t pid,
                                 const std::string& title, const std::function<void()>& meanwhile = {}) {
    const auto frame = readOnscreenWindowBounds(*windows, window);
    if (!frame) return WindowCloseResult::stale;
    auto queue = std::make_shared<SerialQueue>("test.close");
    std::promise<WindowCloseResult> outcome;
    WindowCloser::close(windows, queue, {pid, title, *frame, {}}, {}, [&](WindowCloseResult r) { outcome.set_value(r); });
    if (meanwhile) meanwhile();
    auto future = outcome.get_future();
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return WindowCloseResult::accessibility;
    return future.get();
}

// A window of the test that takes the manager's polite close request (WM_DELETE_WINDOW) but, having no
// event loop, never acts on it.
xcb_window_t takingCloseRequests(WindowDesktop& desktop, const WindowDesktop::Window& spec) {
    const xcb_window_t window = desktop.make(spec);
    const xcb_atom_t remove = desktop.atom("WM_DELETE_WINDOW");
    desktop.setProperty(window, "WM_PROTOCOLS", XCB_ATOM_ATOM, 32, std::string(reinterpret_cast<const char*>(&remove), 4));
    return window;
}

TEST(HostWindows, ClosingAWindowEndsWithWhatItsProgramDid) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const auto notes = desktop.run({"xterm", "-T", "Notes"}, "XTerm");
    ASSERT_NE(notes.window, XCB_WINDOW_NONE);
    const xcb_window_t stubborn = takingCloseRequests(desktop, {.title = "Stubborn", .pid = 701, .x = 500, .y = 100});
    const xcb_window_t document = takingCloseRequests(desktop, {.title = "Document", .pid = 702, .x = 500, .y = 400});
    const xcb_window_t plain = desktop.make({.title = "Plain", .pid = 703, .x = 100, .y = 500});
    ASSERT_NE(stubborn, XCB_WINDOW_NONE);
    ASSERT_NE(document, XCB_WINDOW_NONE);
    ASSERT_NE(plain, XCB_WINDOW_NONE);
    auto windows = std::make_shared<EwmhHostWindows>(desktop.display());

    EXPECT_EQ(closeOnDesktop(windows, notes.window, notes.pid, "Notes"), WindowCloseResult::closed);
    EXPECT_FALSE(desktop.viewable(notes.window));
    EXPECT_EQ(closeOnDesktop(windows, stubborn, 701, "Stubborn"), WindowCloseResult::stillOpen);
    EXPECT_TRUE(desktop.viewable(stubborn));
    EXPECT_EQ(closeOnDesktop(windows, plain, 703, ""), WindowCloseResult::noButton) << "no polite request is taken";
    EXPECT_TRUE(desktop.viewable(plain));
    // Its program answers the request with a prompt of the window.
    EXPECT_EQ(closeOnDesktop(windows, document, 702, "Document",
                             [&] {
                                 desktop.make({.title = "Save changes?", .pid = 702, .x = 520, .y = 420, .width = 200, .height = 80,
                                               .type = "_NET_WM_WINDOW_TYPE_DIALOG", .transientFor = document});
                             }),
              WindowCloseResult::saveDialog);
    EXPECT_TRUE(desktop.viewable(document));
}

TEST(HostWindows, TwoWindowsOfOneFrameAndTitleAreNeitherClosedNorMinimised) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t first = takingCloseRequests(desktop, {.title = "Twin", .pid = 801, .x = 200, .y = 200});
    const xcb_window_t second = takingCloseRequests(desktop, {.title = "Twin", .pid = 801, .x = 200, .y = 200});
    const xcb_window_t single = desktop.make({.title = "Single", .pid = 801, .x = 600, .y = 200});
    ASSERT_NE(first, XCB_WINDOW_NONE);
    ASSERT_NE(second, XCB_WINDOW_NONE);
    ASSERT_NE(single, XCB_WINDOW_NONE);
    auto windows = std::make_shared<EwmhHostWindows>(desktop.display());
    ASSERT_EQ(readOnscreenWindowBounds(*windows, first), readOnscreenWindowBounds(*windows, second));
    EXPECT_EQ(closeOnDesktop(windows, first, 801, "Twin"), WindowCloseResult::ambiguous);

    std::vector<std::string> lines;
    auto log = [&](std::string_view line) { lines.emplace_back(line); };
    minimizeHostWindow(*windows, 801, "Twin", *readOnscreenWindowBounds(*windows, first), [] { return true; }, log);
    EXPECT_EQ(lines, std::vector<std::string>{"workspace: minimize refused, 2 matching windows"});
    minimizeHostWindow(*windows, 801, "", *readOnscreenWindowBounds(*windows, single), [] { return true; }, log);
    EXPECT_TRUE(waitUntil([&] { return !desktop.viewable(single); })) << "the one window of that frame is minimised";
    EXPECT_TRUE(waitUntil([&] { return windows->describe(single).value_or(ListedWindow{}).minimised; }));
    EXPECT_TRUE(desktop.viewable(first) && desktop.viewable(second));
}

// 32-bit values as the bytes of a property.
std::string bytesOf(const std::vector<uint32_t>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(uint32_t));
}

TEST(HostWindows, TheMonitorsUsableAreaAWindowsSizeHintsAndANewFrame) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    // A panel along the top keeps 30 pixels of the screen for itself.
    const xcb_window_t panel =
        desktop.make({.title = "Panel", .x = 0, .y = 0, .width = 1280, .height = 30, .type = "_NET_WM_WINDOW_TYPE_DOCK"});
    ASSERT_NE(panel, XCB_WINDOW_NONE);
    desktop.setProperty(panel, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, 32, bytesOf({0, 0, 30, 0, 0, 0, 0, 0, 0, 1279, 0, 0}));
    const xcb_window_t sheet = desktop.make({.title = "Sheet", .pid = 503, .x = 100, .y = 100, .width = 400, .height = 300});
    ASSERT_NE(sheet, XCB_WINDOW_NONE);
    // Its program takes no less than 300 x 212 and sizes in steps of 8 x 16 from 4 x 4.
    std::vector<uint32_t> hints(18, 0);
    hints[0] = 1 | 2 | 16 | 64 | 256;  // USPosition, USSize, PMinSize, PResizeInc, PBaseSize
    hints[5] = 300;  // 4 + 37 steps
    hints[6] = 212;  // 4 + 13 steps
    hints[9] = 8;
    hints[10] = 16;
    hints[15] = hints[16] = 4;
    desktop.setProperty(sheet, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS, 32, bytesOf(hints));
    auto windows = std::make_shared<EwmhHostWindows>(desktop.display());

    std::vector<FrameScreen> screens;
    EXPECT_TRUE(waitUntil([&] {
        screens = windows->screens();
        return screens.size() == 1 && screens[0].usable.y == 30;
    }));
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].bounds, (PixelRect{0, 0, 1280, 800}));
    EXPECT_EQ(screens[0].usable, (PixelRect{0, 30, 1280, 770}));

    const auto sizing = windows->sizing(sheet);
    ASSERT_TRUE(sizing);
    EXPECT_EQ(sizing->minWidth, 300);
    EXPECT_EQ(sizing->minHeight, 212);
    EXPECT_EQ(sizing->widthStep, 8);
    EXPECT_EQ(sizing->heightStep, 16);
    EXPECT_EQ(sizing->baseWidth, 4);
    EXPECT_GT(sizing->top, 0) << "the title bar";
    EXPECT_FALSE(sizing->fullScreen);
    EXPECT_EQ(windows->sizing(0x7fffff0), std::nullopt);

    // The client gets the frame asked for, its decorations around it.
    const PixelRect wanted{sizing->left + 40, 30 + sizing->top, 4 + 8 * 60, 4 + 16 * 25};
    ASSERT_TRUE(windows->requestFrame(sheet, wanted, *sizing));
    EXPECT_TRUE(waitUntil([&] { return windows->describe(sheet)->frame == wanted; })) << windows->describe(sheet)->frame.x;
    // Below its least size it keeps that.
    ASSERT_TRUE(windows->requestFrame(sheet, {wanted.x, wanted.y, 100, 100}, *sizing));
    EXPECT_TRUE(waitUntil([&] { return windows->describe(sheet)->frame == PixelRect{wanted.x, wanted.y, 300, 212}; }))
        << windows->describe(sheet)->frame.width << "x" << windows->describe(sheet)->frame.height;

    // The screen split into two monitors, the panel over the left one only: the right one keeps its height,
    // though the manager's one work area is still cut by the panel.
    desktop.setProperty(panel, "_NET_WM_STRUT_PARTIAL", XCB_ATOM_CARDINAL, 32, bytesOf({0, 0, 30, 0, 0, 0, 0, 0, 0, 639, 0, 0}));
    ASSERT_EQ(std::system(("DISPLAY=" + desktop.display() + " xrandr --setmonitor Left 640/170x800/210+0+0 screen " +
                           "--setmonitor Right 640/170x800/210+640+0 none >/dev/null 2>&1")
                              .c_str()),
              0);
    EXPECT_TRUE(waitUntil([&] {
        screens = windows->screens();
        return screens.size() == 2;
    }));
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].usable, (PixelRect{0, 30, 640, 770}));
    EXPECT_EQ(screens[1].usable, (PixelRect{640, 0, 640, 800}));
}

TEST(HostWindows, EachMonitorKeepsWhatThePanelsOnItLeave) {
    const PixelRect left{0, 0, 1280, 800}, right{1280, 0, 1920, 1080};
    // A 30-pixel panel along the top of the left monitor only; a 40-pixel one at the bottom of the right one.
    const ReservedEdges topLeft{.top = 30, .topStartX = 0, .topEndX = 1279};
    const ReservedEdges bottomRight{.bottom = 40, .bottomStartX = 1280, .bottomEndX = 3199};
    const ReservedEdges dockLeft{.left = 64, .leftStartY = 0, .leftEndY = 799};
    struct Case {
        const char* name;
        std::vector<PixelRect> monitors;
        std::optional<PixelRect> workArea;
        std::vector<ReservedEdges> reserved;
        std::vector<PixelRect> usable;
    } cases[] = {
        {"one monitor: its work area", {left}, PixelRect{0, 30, 1280, 770}, {topLeft}, {{0, 30, 1280, 770}}},
        {"one monitor without a work area", {left}, std::nullopt, {topLeft}, {left}},
        {"two: each its own panels", {left, right}, PixelRect{0, 30, 3200, 770}, {topLeft, bottomRight},
         {{0, 30, 1280, 770}, {1280, 0, 1920, 1040}}},
        {"two: a dock along the left edge", {left, right}, std::nullopt, {dockLeft}, {{64, 0, 1216, 800}, right}},
    };
    for (const auto& c : cases) EXPECT_EQ(monitorWorkAreas(c.monitors, c.workArea, c.reserved, 3200, 1080), c.usable) << c.name;
}

// A window's own icon list (any client may write any values there): the picture nearest the asked side,
// the smallest at least that large, else the largest; empty, oversized and cut-short pictures never come
// out, nor a list of another type or format. The windows are left unmanaged: the manager puts an icon of its
// own on a managed window whose list it cannot read.
TEST(HostWindows, AWindowsOwnIconIsThePictureNearestTheSideAsked) {
    WindowDesktop desktop;
    ASSERT_TRUE(desktop.ready());
    const xcb_window_t window = desktop.make({.title = "Icons", .x = 100, .y = 100, .overrideRedirect = true});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    auto windows = std::make_shared<EwmhHostWindows>(desktop.display());
    // A picture of w x h (or of `pixels` values, for one cut short) whose every pixel tells its size.
    const auto picture = [](uint32_t w, uint32_t h, std::optional<uint32_t> pixels = std::nullopt) {
        std::vector<uint32_t> values{w, h};
        values.resize(2 + pixels.value_or(w * h), 0xFF000000u | w << 12 | h);
        return values;
    };
    const auto list = [](std::initializer_list<std::vector<uint32_t>> pictures) {
        std::string bytes;
        for (const auto& p : pictures) bytes.append(reinterpret_cast<const char*>(p.data()), p.size() * 4);
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        xcb_atom_t type;
        int side;
        std::optional<std::pair<int, int>> chosen;
    } cases[] = {
        {"the smallest at least as large", list({picture(16, 16), picture(256, 256), picture(128, 128), picture(48, 48)}),
         XCB_ATOM_CARDINAL, 96, std::pair(128, 128)},
        {"none as large: the largest", list({picture(16, 16), picture(48, 32), picture(32, 32)}), XCB_ATOM_CARDINAL, 96, std::pair(48, 32)},
        {"empty and oversized pictures are passed over", list({picture(0, 5, 0), picture(2048, 1, 2048), picture(24, 24)}),
         XCB_ATOM_CARDINAL, 96, std::pair(24, 24)},
        {"a picture cut short ends the list", list({picture(32, 32), picture(128, 128, 100)}), XCB_ATOM_CARDINAL, 96, std::pair(32, 32)},
        {"only a picture cut short", list({picture(64, 64, 10)}), XCB_ATOM_CARDINAL, 96, std::nullopt},
        {"not cardinals", list({picture(32, 32)}), XCB_ATOM_INTEGER, 96, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.setProperty(window, "_NET_WM_ICON", c.type, 32, c.bytes);
        const auto icon = windows->icon(window, c.side);
        ASSERT_EQ(icon.has_value(), c.chosen.has_value());
        if (!icon) continue;
        EXPECT_EQ(std::pair(icon->width, icon->height), *c.chosen);
        ASSERT_EQ(icon->argb.size(), size_t(icon->width * icon->height));
        const uint32_t expected = 0xFF000000u | uint32_t(icon->width) << 12 | uint32_t(icon->height);
        EXPECT_EQ(icon->argb.front(), expected);
        EXPECT_EQ(icon->argb.back(), expected);
    }
    const xcb_window_t plain = desktop.make({.title = "No icon", .overrideRedirect = true});
    EXPECT_FALSE(windows->icon(plain, 96).has_value());
}

}  // namespace
}  // namespace velkora
