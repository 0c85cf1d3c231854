// Tile streams on a real X desktop: a solid window half under an xterm, captured through Composite on
// its own; its statuses as it is iconified, restored and destroyed; and a monitor as a display tile.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Executor.h"
#include "platform/linux/x11/capture/XCompositeWindowCapture.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "support/WindowDesktop.h"
#include "XPictureWaits.h"
#include "workspace/engine/capture/WindowTileCapture.h"

namespace velkora {
namespace {

using testing::eventually;
using testing::pixelAt;
using testing::WindowDesktop;
using namespace std::chrono_literals;

// What a capture's callbacks reported, read by the test thread.
struct Reports {
    // Held for every write the callbacks make and for every look the test takes through read(),
    // because both touch the counter and the vectors.
    std::mutex lock;
    int frames = 0;
    std::vector<WindowFrameStatus> statuses;
    std::vector<int> stops;

    // The three entries go by position: a new frame, a stop with its code, a status. Each captures
    // `this`, so the Reports object must stay in place and outlive any capture that can still call
    // back.
    WindowTileCapture::Callbacks callbacks() {
        return {[this] {
                    std::lock_guard guard(lock);
                    ++frames;
                },
                [this](int code) {
                    std::lock_guard guard(lock);
                    stops.push_back(code);
                },
                [this](WindowFrameStatus status) {
                    std::lock_guard guard(lock);
                    statuses.push_back(status);
                }};
    }
    // Runs `f` under the lock and returns its result by value, so a vector returned from it is a
    // copy that can be compared after the lock is gone. The mutex is not recursive: `f` must not
    // call read() again.
    template <class F>
    auto read(F&& f) {
        std::lock_guard guard(lock);
        return f();
    }
};

class TileCaptureOnX : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can take the desktop as
    // ready.
    void SetUp() override { ASSERT_TRUE(desktop.ready()); }
    // Stops the captures while the desktop, the service and the reports they use are still alive.
    void TearDown() override {
        for (auto& capture : captures) capture->stop();
    }

    // The callbacks are set before the start, so that the first frame or status is counted too.
    // The size asked for is 320 x 200, whatever the source.
    std::shared_ptr<WindowTileCapture> startCapture(const WindowTileCapture::StreamMaker& source, int64_t fps) {
        auto capture = WindowTileCapture::create("tile-1", 1, 1, {SystemClock::shared(), {}, {}, {}});
        capture->setCallbacks(reports.callbacks());
        testing::startAndWait(*capture, source, fps);
        captures.push_back(capture);
        return capture;
    }

    // The order of these members matters: the service is built from the desktop's display, and
    // destruction runs in reverse, releasing the captures before the reports their callbacks point
    // to.
    WindowDesktop desktop;
    std::shared_ptr<X11WindowCaptureService> service = std::make_shared<X11WindowCaptureService>(desktop.display());
    Reports reports;
    std::vector<std::shared_ptr<WindowTileCapture>> captures;
};

TEST_F(TileCaptureOnX, ACoveredWindowsFirstFrameIsItsOwnPictureOverItsContent) {
    const xcb_window_t red = desktop.make({.title = "red", .x = 40, .y = 40, .width = 320, .height = 200, .colour = 0xff0000});
    ASSERT_NE(red, XCB_WINDOW_NONE);
    auto xterm = desktop.run({"xterm", "-geometry", "40x20+200+20"}, "XTerm");
    ASSERT_NE(xterm.window, XCB_WINDOW_NONE);
    // Without the raise the red window could lie on top, and a plain read of the screen would pass
    // the test as well.
    ASSERT_TRUE(desktop.raise(xterm.window));

    auto capture = startCapture(WindowTileCapture::windowSource(service, red), 30);
    ASSERT_TRUE(eventually([&] { return capture->latest().has_value(); }));
    const auto frame = *capture->latest();
    EXPECT_EQ(frame.content.width, 320);
    EXPECT_EQ(frame.content.height, 200);
    EXPECT_GT(frame.pixels.width, 320) << "the picture is the manager's frame with its decorations";
    int wrong = 0;
    // `content` is a rectangle within the picture, so the scan starts at its corner and not at
    // 0,0. For 320 x 200 it looks at 64,000 pixels, and counting the wrong ones gives one failure
    // with a number instead of one for each pixel.
    for (int y = int(frame.content.y); y < int(frame.content.maxY()); ++y)
        for (int x = int(frame.content.x); x < int(frame.content.maxX()); ++x)
            if (pixelAt(frame.pixels, x, y) != 0xff0000) ++wrong;
    EXPECT_EQ(wrong, 0) << "pixels of the content that are not the window's red";
    EXPECT_GE(capture->health().completeFrames, 1);
}

TEST_F(TileCaptureOnX, AStillWindowIsIdleAHiddenOneSuspendedAndAGoneOneStopsTheStream) {
    const xcb_window_t green = desktop.make({.title = "green", .width = 200, .height = 100, .colour = 0x00ff00});
    ASSERT_NE(green, XCB_WINDOW_NONE);
    auto capture = startCapture(WindowTileCapture::windowSource(service, green), 30);
    // Searches all the statuses so far, so an idle that another status has already followed still
    // counts.
    ASSERT_TRUE(eventually([&] {
        return reports.read([&] { return std::find(reports.statuses.begin(), reports.statuses.end(),
                                                   WindowFrameStatus::idle) != reports.statuses.end(); });
    }));
    EXPECT_TRUE(capture->latest());

    ASSERT_TRUE(desktop.iconify(green));
    ASSERT_TRUE(eventually([&] { return capture->health().lastStatus == WindowFrameStatus::suspended; }));
    // Counted only once the capture is suspended, so the wait below needs a frame from after the
    // window is mapped again: with 3 frames here, it ends at 4.
    const int framesWhileHidden = reports.read([&] { return reports.frames; });
    ASSERT_TRUE(desktop.map(green));
    ASSERT_TRUE(eventually([&] { return reports.read([&] { return reports.frames > framesWhileHidden; }); }));

    desktop.destroy(green);
    ASSERT_TRUE(eventually([&] { return reports.read([&] { return !reports.stops.empty(); }); }));
    // Compares the whole list, so a second stop reported by now would fail as well as a different
    // code.
    EXPECT_EQ(reports.read([&] { return reports.stops; }), std::vector<int>{ENOENT}) << "the stream says its window is gone";
    EXPECT_TRUE(capture->hasStream()) << "the engine decides what follows";
}

TEST_F(TileCaptureOnX, AMonitorIsADisplayTileOfItsWholePicture) {
    auto monitors = RandrMonitorList(desktop.display()).monitors();
    ASSERT_TRUE(monitors.ok());
    ASSERT_FALSE(monitors->empty());
    auto capture = startCapture(WindowTileCapture::displaySource(service, monitors->front().displayID), 2);
    ASSERT_TRUE(eventually([&] { return capture->latest().has_value(); }));
    const auto frame = *capture->latest();
    // A display has no decorations around its content: a picture of 1920 x 1080 must give the
    // content {0, 0, 1920, 1080}.
    EXPECT_EQ(frame.content, (WorkspaceRect{0, 0, double(frame.pixels.width), double(frame.pixels.height)}));
    EXPECT_EQ(frame.pixels.width, monitors->front().pixels.width);
}

// Starts the capture by hand, because startAndWait() treats an error as a test failure, and here
// the error is the expected answer.
TEST_F(TileCaptureOnX, AWindowThatDoesNotExistFailsTheStart) {
    auto capture = WindowTileCapture::create("tile-1", 1, 1, {SystemClock::shared(), {}, {}, {}});
    std::mutex lock;
    // The outer optional says whether the start has answered, the inner one whether it failed:
    // empty means no answer yet, holding an empty one means success.
    std::optional<std::optional<Error>> started;
    capture->start(WindowTileCapture::windowSource(service, 0x7fffff), 1, 10, 10, [&](std::optional<Error> error) {
        std::lock_guard guard(lock);
        started = error;
    });
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return started.has_value();
    }));
    std::lock_guard guard(lock);
    EXPECT_TRUE(*started);
    // This capture is not in `captures`, so TearDown() does not stop it.
    capture->stop();
}

}  // namespace
}  // namespace velkora
