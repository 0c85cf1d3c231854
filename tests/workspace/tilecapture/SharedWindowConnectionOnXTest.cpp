// The window captures of one X server on their one shared connection, on a bare Xvfb of plain windows:
// each capture hears only of its own window, a still window costs nothing, pacing holds however often a
// window is drawn, the connection closes with its last capture, and the server going away ends them all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Executor.h"
#include "platform/linux/x11/capture/XCompositeWindowCapture.h"
#include "support/TestXServer.h"
#include "XPictureWaits.h"

namespace velkora {
namespace {

using testing::eventually;
using testing::TestXServer;
using namespace std::chrono_literals;

// Sockets this process holds open: each X connection is one.
int openSockets() {
    int sockets = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (auto* entry = readdir(fds)) {
            struct stat info {};
            if (entry->d_name[0] != '.' &&
                stat(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
                ++sockets;
        }
        closedir(fds);
    }
    return sockets;
}

// What one stream sent: its samples by status, the times of its complete ones, and how it ended.
struct Recording {
    std::mutex lock;
    int samples = 0, complete = 0, idle = 0;
    std::vector<std::chrono::steady_clock::time_point> completeAt;
    std::vector<std::string> stops;
    std::vector<int> stopCodes;

    WindowCaptureOutput output() {
        return {[this](WindowCaptureSample sample) {
                    std::lock_guard guard(lock);
                    ++samples;
                    if (sample.info.status == WindowFrameStatus::complete) {
                        ++complete;
                        completeAt.push_back(std::chrono::steady_clock::now());
                    }
                    if (sample.info.status == WindowFrameStatus::idle) ++idle;
                },
                [this](Error error) {
                    std::lock_guard guard(lock);
                    stops.push_back(error.message);
                    stopCodes.push_back(error.code);
                }};
    }
    template <class F>
    auto read(F&& f) {
        std::lock_guard guard(lock);
        return f();
    }
};

class SharedWindowConnectionOnX : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        c = xcb_connect(server.display().c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(c));
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    }
    // The streams stop, and what they had already handed the output queue is delivered, before the
    // recordings the samples go to are gone.
    void TearDown() override {
        for (const auto& stream : streams) stream->stop();
        std::promise<void> drained;
        output->post([&drained] { drained.set_value(); });
        drained.get_future().wait();
        streams.clear();
        if (c) xcb_disconnect(c);
    }
    // A recording that outlives every stream of the test.
    Recording& newRecording() { return recordings.emplace_back(); }

    // A mapped plain window (no manager: it is its own top-level window).
    xcb_window_t makeWindow(int x) {
        const xcb_window_t window = xcb_generate_id(c);
        const uint32_t values[] = {screen->black_pixel};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), 10, 160, 120, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_map_window(c, window);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        return window;
    }
    void paint(xcb_window_t window, uint32_t colour) {
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &colour);
        const xcb_rectangle_t all{0, 0, 160, 120};
        xcb_poly_fill_rectangle(c, window, gc, 1, &all);
        xcb_free_gc(c, gc);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    std::shared_ptr<ScreenCaptureStream> start(xcb_window_t window, Recording& recording, double interval,
                                               bool picturesOnServer = false) {
        ScreenCaptureConfiguration configuration;
        configuration.minimumFrameInterval = interval;
        configuration.picturesOnServer = picturesOnServer;
        configuration.queueDepth = 2;
        auto stream = service->makeWindowStream(window, configuration, recording.output(), output);
        std::mutex lock;
        std::optional<std::optional<Error>> started;
        stream->start([&](std::optional<Error> error) {
            std::lock_guard guard(lock);
            started = error;
        });
        EXPECT_TRUE(eventually([&] {
            std::lock_guard guard(lock);
            return started.has_value();
        }));
        std::lock_guard guard(lock);
        EXPECT_TRUE(started && !*started);
        streams.push_back(stream);
        return stream;
    }
    // The stream's first frame is in and the report that its window has been still since.
    static bool settles(Recording& recording) {
        return eventually([&] { return recording.read([&] { return recording.complete >= 1 && recording.idle >= 1; }); });
    }

    TestXServer server = TestXServer::xvfb(800, 400);
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    std::shared_ptr<SerialQueue> output = std::make_shared<SerialQueue>("test.samples");
    std::shared_ptr<X11WindowCaptureService> service = std::make_shared<X11WindowCaptureService>(server.display());
    std::deque<Recording> recordings;  // before the streams: destroyed after them
    std::vector<std::shared_ptr<ScreenCaptureStream>> streams;
};

TEST_F(SharedWindowConnectionOnX, EachCaptureHearsOnlyOfItsOwnWindowAndAStillOneSendsNothing) {
    const xcb_window_t left = makeWindow(10), right = makeWindow(300);
    Recording& leftSamples = newRecording();
    Recording& rightSamples = newRecording();
    start(left, leftSamples, 0.02);
    start(right, rightSamples, 0.02);
    ASSERT_TRUE(settles(leftSamples));
    ASSERT_TRUE(settles(rightSamples));
    const int rightBefore = rightSamples.read([&] { return rightSamples.samples; });
    const int leftBefore = leftSamples.read([&] { return leftSamples.complete; });

    for (int i = 0; i < 10; ++i) {
        paint(left, 0x100000u * uint32_t(i + 1));
        std::this_thread::sleep_for(40ms);
    }
    ASSERT_TRUE(eventually([&] { return leftSamples.read([&] { return leftSamples.complete >= leftBefore + 5; }); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rightSamples.read([&] { return rightSamples.samples; }), rightBefore)
        << "the still window's capture sent samples while the other window was drawn";

    const int leftSettled = leftSamples.read([&] { return leftSamples.samples; });
    paint(right, 0x00ff00);
    ASSERT_TRUE(eventually([&] { return rightSamples.read([&] { return rightSamples.complete >= 2; }); }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(leftSamples.read([&] { return leftSamples.samples; }), leftSettled)
        << "the other window's drawing reached this capture";
}

TEST_F(SharedWindowConnectionOnX, AFloodOfDrawingIsReadAtMostOnceAnInterval) {
    const xcb_window_t window = makeWindow(10);
    Recording& samples = newRecording();
    constexpr double kInterval = 0.1;
    start(window, samples, kInterval);
    ASSERT_TRUE(settles(samples));

    const int before = samples.read([&] { return samples.complete; });
    const auto from = std::chrono::steady_clock::now();
    uint32_t colour = 0;
    while (std::chrono::steady_clock::now() - from < 1s) paint(window, colour += 0x010101);
    const double span = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    std::this_thread::sleep_for(200ms);
    const int read = samples.read([&] { return samples.complete; }) - before;
    // Ticks keep to a grid of intervals: one late tick does not let the next come early, so a span holds
    // no more reads than its intervals, and one more for a read at its very start.
    EXPECT_LE(read, int(span / kInterval) + 2) << "reads in " << span << " s";
    EXPECT_GE(read, int(span / kInterval) / 2) << "the drawn window was read too seldom";
}

// The server serves its clients in no set order: the request that clears a capture's damage may run
// after a paint another client sent later. While the test grabs the server, the capture's requests wait
// and the test's run: a frame told before its clearing ran lets the paint that follows be cleared with
// the damage before it, and never told.
TEST_F(SharedWindowConnectionOnX, APaintTheServerRunsBeforeACapturesClearingOfItsDamageIsStillTold) {
    for (const bool onServer : {false, true}) {
        SCOPED_TRACE(onServer ? "pictures on the server" : "pixels read");
        const xcb_window_t window = makeWindow(10);
        Recording& samples = newRecording();
        auto stream = start(window, samples, 0.02, onServer);
        ASSERT_TRUE(settles(samples));
        const int settled = samples.read([&] { return samples.complete; });

        xcb_grab_server(c);
        paint(window, 0xff0000);
        // Time enough for a capture that does not wait for its clearing to tell of the first paint.
        const auto from = std::chrono::steady_clock::now();
        while (samples.read([&] { return samples.complete; }) == settled && std::chrono::steady_clock::now() - from < 1s)
            std::this_thread::sleep_for(10ms);
        paint(window, 0x00ff00);
        const int told = samples.read([&] { return samples.complete; });
        xcb_ungrab_server(c);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

        EXPECT_TRUE(eventually([&] { return samples.read([&] { return samples.complete > told; }); }))
            << "the paint after the last frame told was never told (" << told - settled << " told in the grab)";
        stream->stop();
        xcb_destroy_window(c, window);
    }
}

TEST_F(SharedWindowConnectionOnX, TheConnectionIsSharedAndClosesWithItsLastCapture) {
    const xcb_window_t first = makeWindow(10), second = makeWindow(300);
    const int before = openSockets();
    Recording& firstSamples = newRecording();
    Recording& secondSamples = newRecording();
    auto a = start(first, firstSamples, 0.02);
    auto b = start(second, secondSamples, 0.02);
    ASSERT_TRUE(settles(firstSamples));
    ASSERT_TRUE(settles(secondSamples));
    EXPECT_EQ(openSockets(), before + 1) << "two captures of one server, one connection";

    a->stop();
    EXPECT_EQ(openSockets(), before + 1) << "the other capture still holds the connection";
    paint(second, 0xff0000);
    EXPECT_TRUE(eventually([&] { return secondSamples.read([&] { return secondSamples.complete >= 2; }); }))
        << "the capture left on the connection no longer hears of its window";
    b->stop();
    EXPECT_EQ(openSockets(), before) << "the connection outlived its last capture";

    // A capture started afterwards opens a connection of its own again.
    Recording& again = newRecording();
    start(first, again, 0.02);
    EXPECT_TRUE(settles(again));
    EXPECT_EQ(openSockets(), before + 1);
}

TEST_F(SharedWindowConnectionOnX, TheServerGoingAwayEndsEveryCaptureOnTheConnection) {
    const xcb_window_t first = makeWindow(10), second = makeWindow(300);
    Recording& firstSamples = newRecording();
    Recording& secondSamples = newRecording();
    start(first, firstSamples, 0.02);
    start(second, secondSamples, 0.02);
    ASSERT_TRUE(settles(firstSamples));
    ASSERT_TRUE(settles(secondSamples));
    // The server dies at once: a server asked to end would first destroy the windows, and the captures
    // would rightly stop for their windows being gone.
    server.crash();
    for (Recording* recording : {&firstSamples, &secondSamples}) {
        ASSERT_TRUE(eventually([&] { return recording->read([&] { return !recording->stops.empty(); }); }));
        EXPECT_EQ(recording->read([&] { return recording->stops; }),
                  std::vector<std::string>{"the X server connection was lost"});
        EXPECT_EQ(recording->read([&] { return recording->stopCodes; }), std::vector<int>{ECONNRESET}) << "not a window gone";
    }
}

}  // namespace
}  // namespace velkora
