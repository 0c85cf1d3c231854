// Stills of windows and monitors on a desktop of solid-colour windows that openbox manages, the screen
// split into two monitors: a window's still shows its own colour where another window covers it, and a
// monitor's still shows what lies under a window it leaves out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/capture/XCompositeStillCapture.h"
#include "support/WindowDesktop.h"

namespace velkora::testing {
namespace {

constexpr uint32_t kRed = 0xD02020, kGreen = 0x20C040, kBlue = 0x2040E0;

uint32_t pixelAt(const PixelBuffer& picture, int x, int y) {
    const uint8_t* p = picture.base + size_t(y) * size_t(picture.bytesPerRow) + size_t(x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

Result<PixelBuffer> await(const std::function<void(StillCapture::Done)>& ask) {
    std::promise<Result<PixelBuffer>> answer;
    ask([&](Result<PixelBuffer> picture) { answer.set_value(std::move(picture)); });
    return answer.get_future().get();
}

struct TwoMonitors : ::testing::Test {
    WindowDesktop desktop;
    uint32_t left = 0, right = 0;

    void SetUp() override {
        ASSERT_TRUE(desktop.ready());
        const std::string xrandr = "DISPLAY=" + desktop.display() + " xrandr ";
        ASSERT_EQ(std::system((xrandr + "--setmonitor Left 640/170x800/210+0+0 none >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(std::system((xrandr + "--setmonitor Right 640/170x800/210+640+0 none >/dev/null 2>&1").c_str()), 0);
        auto monitors = RandrMonitorList::read(desktop.connection(), desktop.root());
        ASSERT_TRUE(monitors.ok());
        for (const auto& monitor : *monitors) {
            if (monitor.pixels == PixelRect{0, 0, 640, 800}) left = monitor.displayID;
            if (monitor.pixels == PixelRect{640, 0, 640, 800}) right = monitor.displayID;
        }
        ASSERT_NE(left, 0u);
        ASSERT_NE(right, 0u);
    }
};

TEST_F(TwoMonitors, AWindowsStillShowsItsOwnPixelsWhereAnotherWindowCoversIt) {
    const xcb_window_t covered = desktop.make({.title = "Covered", .x = 100, .y = 100, .width = 200, .height = 150, .colour = kRed});
    const xcb_window_t cover = desktop.make({.title = "Cover", .x = 60, .y = 60, .width = 400, .height = 300, .colour = kBlue});
    ASSERT_NE(covered, XCB_WINDOW_NONE);
    ASSERT_NE(cover, XCB_WINDOW_NONE);
    XCompositeStillCapture stills(desktop.display());
    auto picture = await([&](auto done) { stills.captureWindow(covered, std::move(done)); });
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    // The frame with openbox's decorations around the client.
    EXPECT_GE(picture->width, 200);
    EXPECT_GE(picture->height, 150);
    EXPECT_EQ(pixelAt(*picture, picture->width / 2, picture->height - 20), kRed);

    // Gone or never shown: an error, never a picture.
    desktop.destroy(covered);
    desktop.sync();
    EXPECT_FALSE(await([&](auto done) { stills.captureWindow(covered, std::move(done)); }).ok());
    EXPECT_FALSE(await([&](auto done) { stills.captureWindow(0x7ffffff, std::move(done)); }).ok());
}

TEST_F(TwoMonitors, AMonitorsStillLeavesOutTheWindowsItIsToldOf) {
    const xcb_window_t below = desktop.make({.title = "Below", .x = 740, .y = 200, .width = 300, .height = 200, .colour = kGreen});
    const xcb_window_t above = desktop.make({.title = "Above", .x = 700, .y = 150, .width = 400, .height = 320, .colour = kBlue});
    const xcb_window_t elsewhere = desktop.make({.title = "Left", .x = 100, .y = 100, .width = 200, .height = 200, .colour = kRed});
    ASSERT_NE(below, XCB_WINDOW_NONE);
    ASSERT_NE(above, XCB_WINDOW_NONE);
    ASSERT_NE(elsewhere, XCB_WINDOW_NONE);
    XCompositeStillCapture stills(desktop.display());
    // The middle of the window below, in the right monitor's picture.
    const int x = 740 + 150 - 640, y = 200 + 100;

    auto shown = await([&](auto done) { stills.captureDisplay(right, {}, std::move(done)); });
    ASSERT_TRUE(shown.ok()) << shown.error().message;
    EXPECT_EQ(shown->width, 640);
    EXPECT_EQ(shown->height, 800);
    EXPECT_EQ(pixelAt(*shown, x, y), kBlue);

    auto leftOut = await([&](auto done) { stills.captureDisplay(right, {above}, std::move(done)); });
    ASSERT_TRUE(leftOut.ok()) << leftOut.error().message;
    EXPECT_EQ(pixelAt(*leftOut, x, y), kGreen);

    // The other monitor shows its own window, and nothing of the right one.
    auto other = await([&](auto done) { stills.captureDisplay(left, {above}, std::move(done)); });
    ASSERT_TRUE(other.ok()) << other.error().message;
    EXPECT_EQ(pixelAt(*other, 200, 250), kRed);
    EXPECT_FALSE(await([&](auto done) { stills.captureDisplay(12345, {}, std::move(done)); }).ok());
}

}  // namespace
}  // namespace velkora::testing
