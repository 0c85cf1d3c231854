// The X11 capture layer against a private Xvfb: the monitor listing, changed and still ticks, the buffer
// pool, the cursor and the sound of the default output.
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <unistd.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>

#include "foundation/Executor.h"
#include "platform/displays/DisplayUUID.h"
#include "platform/linux/pulse/PulseMonitorAudioCapture.h"
#include "platform/linux/x11/displays/RandrMonitorList.h"
#include "platform/linux/x11/capture/WindowPixmapGrabber.h"
#include "platform/linux/x11/capture/X11ShareableContent.h"
#include "platform/linux/x11/capture/XShmScreenCapture.h"
#include "support/ScreenSampleRecorder.h"
#include "support/TestPulseServer.h"
#include "support/TestXServer.h"
#include "support/XPainter.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using testing::TestXServer;
using testing::XPainter;

using Recorder = testing::ScreenSampleRecorder;

uint32_t pixelAt(const PixelBuffer& buffer, int x, int y) {
    const uint8_t* p = buffer.base + size_t(y) * size_t(buffer.bytesPerRow) + size_t(x) * 4;
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// The sockets this process holds open: a stream's X connection is one of them.
int openSockets() {
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).string().starts_with("socket:")) ++count;
    }
    return count;
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server.display().empty());
        painter = std::make_unique<XPainter>(server.display(), 640, 480);
        ASSERT_TRUE(painter->ok());
        auto monitors = RandrMonitorList(server.display()).monitors();
        ASSERT_TRUE(monitors.ok()) << monitors.error().message;
        ASSERT_EQ(monitors->size(), 1u);
        displayID = monitors->front().displayID;
    }

    std::shared_ptr<ScreenCaptureStream> startStream(ScreenCaptureConfiguration configuration,
                                                     SystemAudioCaptureFactory audio = {}) {
        auto stream = std::make_shared<XShmScreenCapture>(server.display(), displayID, configuration,
                                                          recorder.output(), outputQueue, std::move(audio));
        stream->start(recorder.onStart());
        EXPECT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
        EXPECT_FALSE(recorder.started && *recorder.started) << (*recorder.started)->message;
        return stream;
    }

    // A stream that leaves `excluded` out from its first frame on.
    std::shared_ptr<ScreenCaptureStream> startLeavingOut(std::vector<uint32_t> excluded) {
        auto stream = std::make_shared<XShmScreenCapture>(server.display(), displayID,
                                                          ScreenCaptureConfiguration{.minimumFrameInterval = 0.01},
                                                          recorder.output(), outputQueue, SystemAudioCaptureFactory{});
        std::optional<std::optional<Error>> filtered;
        stream->updateExcludedWindows(std::move(excluded), [&](std::optional<Error> error) {
            recorder.push([&] { filtered = error; });
        });
        stream->start(recorder.onStart());
        EXPECT_TRUE(recorder.waitFor([&] { return recorder.started.has_value() && filtered.has_value(); }));
        EXPECT_FALSE(recorder.started && *recorder.started) << (*recorder.started)->message;
        EXPECT_FALSE(filtered && *filtered);
        return stream;
    }

    // Frames until one shows `rgb` at (182, 182), a painted pattern's centre (none within the limit: nothing).
    std::optional<ScreenSample> frameShowing(uint32_t rgb) {
        for (int i = 0; i < 20; ++i) {
            auto frame = recorder.nextComplete();
            if (!frame || !frame->pixels) return std::nullopt;
            if (pixelAt(*frame->pixels, 182, 182) == rgb) return frame;
        }
        return std::nullopt;
    }

    TestXServer server = TestXServer::xvfb(640, 480);
    std::unique_ptr<XPainter> painter;
    uint32_t displayID = 0;
    std::shared_ptr<SerialQueue> outputQueue = std::make_shared<SerialQueue>("test.output");
    Recorder recorder;
};

TEST_F(ScreenCaptureTest, ListsTheScreenAsOnePrimaryMonitorAtTheOrigin) {
    auto monitors = RandrMonitorList(server.display()).monitors();
    ASSERT_TRUE(monitors.ok());
    const auto& monitor = monitors->front();
    EXPECT_EQ(monitor.pixels, (PixelRect{0, 0, 640, 480}));
    EXPECT_EQ(monitor.bounds, (PixelRect{0, 0, 640, 480}));
    EXPECT_NE(monitor.displayID, 0u);
}

TEST_F(ScreenCaptureTest, AChangeIsGrabbedOnceAndAStillScreenDeliversNothing) {
    auto stream = startStream(ScreenCaptureConfiguration{.minimumFrameInterval = 0.01});
    auto first = recorder.nextComplete();
    ASSERT_TRUE(first && first->pixels);
    EXPECT_EQ(first->pixels->width, 640);
    EXPECT_EQ(first->pixels->height, 480);
    EXPECT_EQ(pixelAt(*first->pixels, 10, 10), 0x202020u);

    painter->fill(200, 100, 64, 64, 0xff0000);
    auto painted = recorder.nextComplete();
    ASSERT_TRUE(painted && painted->pixels);
    EXPECT_EQ(pixelAt(*painted->pixels, 232, 132), 0xff0000u);
    EXPECT_EQ(pixelAt(*painted->pixels, 190, 132), 0x202020u);

    // Nothing changes: no tick runs, so nothing at all follows (after a grab the paint may still have
    // been damaging when the first one ran).
    std::this_thread::sleep_for(100ms);
    {
        std::lock_guard guard(recorder.lock);
        recorder.samples.clear();
    }
    std::this_thread::sleep_for(200ms);
    {
        std::lock_guard guard(recorder.lock);
        EXPECT_TRUE(recorder.samples.empty()) << recorder.samples.size() << " samples of a still screen";
    }

    painter->move(200, 100, 300, 200, 64, 0xff0000);
    auto moved = recorder.nextComplete();
    ASSERT_TRUE(moved && moved->pixels);
    EXPECT_EQ(pixelAt(*moved->pixels, 332, 232), 0xff0000u);
    EXPECT_EQ(pixelAt(*moved->pixels, 232, 132), 0x202020u);
    stream->stop();
}

// A fill of a painter's window that the server takes a long time over: one request of many
// full-screen rectangles, as many as take the server about the time asked for.
class SlowFill {
public:
    SlowFill(XPainter& painter, int width, int height) : painter_(painter), width_(width), height_(height) {
        gc_ = xcb_generate_id(painter.connection());
        xcb_create_gc(painter.connection(), gc_, painter.window(), 0, nullptr);
    }
    // Measures how many rectangles take the server about `seconds`.
    void calibrate(double seconds) {
        const auto start = std::chrono::steady_clock::now();
        send(1000, 0x404040);
        painter_.sync();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint32_t most = std::max<uint32_t>(1000, xcb_get_maximum_request_length(painter_.connection()) / 2 - 4);
        rectangles_ = uint32_t(std::clamp(1000 * seconds / std::max(took, 1e-6), 1000.0, double(most)));
    }
    // Sends the slow fill without waiting for it.
    void send(uint32_t rgb) { send(rectangles_, rgb); }

private:
    void send(uint32_t count, uint32_t rgb) {
        xcb_change_gc(painter_.connection(), gc_, XCB_GC_FOREGROUND, &rgb);
        std::vector<xcb_rectangle_t> rectangles(count, xcb_rectangle_t{0, 0, uint16_t(width_), uint16_t(height_)});
        xcb_poly_fill_rectangle(painter_.connection(), painter_.window(), gc_, count, rectangles.data());
        xcb_flush(painter_.connection());
    }

    XPainter& painter_;
    int width_, height_;
    xcb_gcontext_t gc_ = 0;
    uint32_t rectangles_ = 1000;
};

bool samePicture(const PixelBuffer& a, const PixelBuffer& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (int y = 0; y < a.height; ++y)
        if (std::memcmp(a.base + size_t(y) * size_t(a.bytesPerRow), b.base + size_t(y) * size_t(b.bytesPerRow),
                        size_t(a.width) * 4) != 0)
            return false;
    return true;
}

// A drawing the server finishes just before it takes a grab's requests is in that grab; the damage it
// reported, which reaches the capture only with the grab's reply, brings no second grab of the same
// picture. Here the drawing runs from before the grab's slot until after it.
TEST_F(ScreenCaptureTest, DrawingFinishedBeforeAGrabIsNotGrabbedAgain) {
    XPainter top(server.display(), 640, 480);  // over the fixture's painter
    ASSERT_TRUE(top.ok());
    SlowFill slow(top, 640, 480);
    slow.calibrate(0.4);
    const auto interval = 300ms;
    auto stream = startStream(ScreenCaptureConfiguration{.minimumFrameInterval = seconds(interval)});
    auto first = recorder.nextComplete();
    ASSERT_TRUE(first && first->pixels);
    // The next grab waits for the slot an interval after the first one.
    const Instant slot = Instant(fromSeconds(first->presentationSeconds)) + interval;
    top.fill(10, 10, 20, 20, 0xff0000);  // a change that waits for that slot
    std::this_thread::sleep_until(slot - 100ms);
    slow.send(0x00ff00);
    top.sync();
    std::vector<ScreenSample> frames{*first};
    // The grab at the slot waits behind the fill, so the fill shows however long the server takes over it.
    while (frames.size() < 10 && pixelAt(*frames.back().pixels, 320, 240) != 0x00ff00u) {
        auto frame = recorder.nextComplete(20s);
        if (!frame) break;
        frames.push_back(*frame);
    }
    ASSERT_EQ(pixelAt(*frames.back().pixels, 320, 240), 0x00ff00u) << "the fill never showed";
    // A second grab of the same picture would follow within an interval of it.
    while (auto frame = recorder.nextComplete(3 * interval)) frames.push_back(*frame);
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_FALSE(samePicture(*frames[i - 1].pixels, *frames[i].pixels))
            << "grab " << i << " of " << frames.size() << " repeats the picture before it";
    stream->stop();
}

TEST_F(ScreenCaptureTest, StopClosesTheConnectionBeforeItReturns) {
    const int before = openSockets();
    auto stream = startStream(ScreenCaptureConfiguration{.minimumFrameInterval = 0.01});
    ASSERT_TRUE(recorder.nextComplete());
    ASSERT_EQ(openSockets(), before + 1) << "the stream's own connection";
    stream->stop();
    EXPECT_EQ(openSockets(), before) << "a server that goes now finds nobody still writing to it";
}

TEST_F(ScreenCaptureTest, AnEmptyPoolSkipsTicksUntilABufferComesBack) {
    auto stream = startStream(ScreenCaptureConfiguration{.minimumFrameInterval = 0.01, .queueDepth = 2});
    auto first = recorder.nextComplete();
    painter->fill(0, 0, 10, 10, 0x00ff00);
    auto second = recorder.nextComplete();
    ASSERT_TRUE(first && second);
    // Both buffers are held: a change is not grabbed, and the skipped ticks deliver nothing.
    painter->fill(0, 0, 10, 10, 0x0000ff);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(recorder.nextComplete(100ms));
    {
        std::lock_guard guard(recorder.lock);
        recorder.samples.clear();
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(recorder.idleCount(), 0);
    first.reset();
    auto third = recorder.nextComplete();
    ASSERT_TRUE(third && third->pixels);
    EXPECT_EQ(pixelAt(*third->pixels, 5, 5), 0x0000ffu);
    stream->stop();
}

TEST_F(ScreenCaptureTest, TheCursorIsDrawnInAndItsMovesCountAsChangesOnlyWhenShown) {
    auto warp = [&](int x, int y) {
        xcb_warp_pointer(painter->connection(), XCB_NONE, xcb_setup_roots_iterator(xcb_get_setup(painter->connection())).data->root,
                         0, 0, 0, 0, int16_t(x), int16_t(y));
        painter->sync();
    };
    warp(100, 100);
    auto hidden = startStream(ScreenCaptureConfiguration{.minimumFrameInterval = 0.01});
    ASSERT_TRUE(recorder.nextComplete());
    warp(300, 300);
    EXPECT_FALSE(recorder.nextComplete(300ms));
    hidden->stop();

    Recorder shownRecorder;
    auto shown = std::make_shared<XShmScreenCapture>(
        server.display(), displayID, ScreenCaptureConfiguration{.minimumFrameInterval = 0.01, .showsCursor = true},
        shownRecorder.output(), outputQueue, SystemAudioCaptureFactory{});
    shown->start(shownRecorder.onStart());
    auto withCursor = shownRecorder.nextComplete();
    ASSERT_TRUE(withCursor && withCursor->pixels);
    // Somewhere around the pointer the picture differs from the background.
    bool drawn = false;
    for (int dy = -16; dy <= 16 && !drawn; ++dy)
        for (int dx = -16; dx <= 16 && !drawn; ++dx)
            drawn = pixelAt(*withCursor->pixels, 300 + dx, 300 + dy) != 0x202020u;
    EXPECT_TRUE(drawn);
    warp(400, 200);
    EXPECT_TRUE(shownRecorder.nextComplete());
    shown->stop();
}

// A client window inside a frame window of its own, as a window manager shows it: the frame's border
// in one colour, the client in another. Mapped on top of everything else.
struct FramedWindow {
    FramedWindow(xcb_connection_t* connection, int x, int y, int width, int height, uint32_t frameRGB,
                 uint32_t clientRGB)
        : connection(connection) {
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        frame = xcb_generate_id(connection);
        const uint32_t frameValues[] = {frameRGB, 1};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, frame, screen->root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, frameValues);
        client = xcb_generate_id(connection);
        const uint32_t clientValues[] = {clientRGB};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, client, frame, 10, 10, uint16_t(width - 20),
                          uint16_t(height - 20), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL, clientValues);
        xcb_map_window(connection, client);
        xcb_map_window(connection, frame);
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_connection_t* connection;
    xcb_window_t frame = 0;
    xcb_window_t client = 0;
};

TEST_F(ScreenCaptureTest, LeftOutWindowsAndTheirFramesShowWhatIsBeneathAndCanBeLetInAgain) {
    painter->fill(150, 150, 64, 64, 0xff0000);  // the pattern, under the shield
    FramedWindow shield(painter->connection(), 100, 100, 200, 150, 0x0000ff, 0x00ff00);
    auto stream = startLeavingOut({shield.client});
    ASSERT_FALSE(HasFailure());

    struct Probe {
        int x, y;
        uint32_t withoutShield, withShield;
    };
    const Probe probes[] = {
        {182, 182, 0xff0000, 0x00ff00},  // the pattern under the client
        {120, 120, 0x202020, 0x00ff00},  // the background under the client
        {103, 103, 0x202020, 0x0000ff},  // the background under the frame's edge
        {400, 400, 0x202020, 0x202020},  // away from the shield
    };
    // Turning the filter on redirects the windows, which asks their clients to paint again (the painter
    // does so only when told).
    ASSERT_TRUE(recorder.nextComplete());
    painter->fill(150, 150, 64, 64, 0xff0000);
    auto first = frameShowing(0xff0000);
    ASSERT_TRUE(first);
    for (const auto& probe : probes)
        EXPECT_EQ(pixelAt(*first->pixels, probe.x, probe.y), probe.withoutShield) << probe.x << "," << probe.y;

    // Changes beneath the shield still reach the picture.
    painter->fill(150, 150, 64, 64, 0xffff00);
    auto changed = frameShowing(0xffff00);
    ASSERT_TRUE(changed);
    EXPECT_EQ(pixelAt(*changed->pixels, 120, 120), 0x202020u);

    // An empty list gives the whole display again, on the same stream.
    std::optional<std::optional<Error>> cleared;
    stream->updateExcludedWindows({}, [&](std::optional<Error> error) { recorder.push([&] { cleared = error; }); });
    ASSERT_TRUE(recorder.waitFor([&] { return cleared.has_value(); }));
    ASSERT_FALSE(*cleared);
    auto whole = frameShowing(0x00ff00);
    ASSERT_TRUE(whole);
    for (const auto& probe : probes)
        EXPECT_EQ(pixelAt(*whole->pixels, probe.x, probe.y), probe.withShield) << probe.x << "," << probe.y;
    stream->stop();
}

// Beside the left-out window another one shows over part of the screen: the picture is composed from
// the window beneath, that one and the root, and still leaves the shield out.
TEST_F(ScreenCaptureTest, AWindowBesideALeftOutOneIsComposedWithWhatIsBeneath) {
    painter->fill(150, 150, 64, 64, 0xff0000);
    FramedWindow shield(painter->connection(), 100, 100, 200, 150, 0x0000ff, 0x00ff00);
    FramedWindow beside(painter->connection(), 420, 40, 160, 100, 0xff00ff, 0x00ffff);
    auto stream = startLeavingOut({shield.client});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(recorder.nextComplete());
    painter->fill(150, 150, 64, 64, 0xff0000);
    auto frame = frameShowing(0xff0000);
    ASSERT_TRUE(frame);
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {{120, 120, 0x202020}, {500, 90, 0x00ffff}, {423, 43, 0xff00ff}, {400, 400, 0x202020}};
    for (const auto& probe : probes)
        EXPECT_EQ(pixelAt(*frame->pixels, probe.x, probe.y), probe.rgb) << probe.x << "," << probe.y;
    stream->stop();
}

// With no window beneath it, a left-out window shows the root's own background where it lies, as the
// screen would without it: a plain colour, or a picture of the screen's size in place.
TEST_F(ScreenCaptureTest, ALeftOutWindowOverTheBareRootShowsTheRootsBackground) {
    auto* connection = painter->connection();
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    xcb_unmap_window(connection, painter->window());
    // The picture: its left half one colour, its right half another.
    const xcb_pixmap_t picture = xcb_generate_id(connection);
    xcb_create_pixmap(connection, screen->root_depth, picture, screen->root, 640, 480);
    const xcb_gcontext_t pen = xcb_generate_id(connection);
    xcb_create_gc(connection, pen, picture, 0, nullptr);
    for (const auto& [x, rgb] : {std::pair{0, 0x204060u}, std::pair{320, 0x604020u}}) {
        xcb_change_gc(connection, pen, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t half{int16_t(x), 0, 320, 480};
        xcb_poly_fill_rectangle(connection, picture, pen, 1, &half);
    }
    struct Case {
        const char* name;
        uint32_t mask, value;
        uint32_t left, right;  // the background at (260, 120) and (400, 120)
    };
    const Case cases[] = {{"colour", XCB_CW_BACK_PIXEL, 0x204060, 0x204060, 0x204060},
                          {"picture", XCB_CW_BACK_PIXMAP, picture, 0x204060, 0x604020}};
    for (const auto& c : cases) {
        xcb_change_window_attributes(connection, screen->root, c.mask, &c.value);
        xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
        FramedWindow shield(connection, 250, 100, 200, 150, 0x0000ff, 0x00ff00);
        FramedWindow beside(connection, 480, 300, 120, 100, 0xff00ff, 0x00ffff);
        auto stream = startLeavingOut({shield.client});
        ASSERT_FALSE(HasFailure()) << c.name;
        std::optional<ScreenSample> frame;
        for (int i = 0; i < 20 && !(frame && frame->pixels && pixelAt(*frame->pixels, 540, 350) == 0x00ffff); ++i)
            frame = recorder.nextComplete();
        ASSERT_TRUE(frame && frame->pixels) << c.name;
        struct Probe {
            int x, y;
            uint32_t rgb;
        };
        const Probe probes[] = {{260, 120, c.left}, {400, 120, c.right}, {253, 103, c.left}, {100, 400, c.left},
                                {540, 350, 0x00ffff}};
        for (const auto& probe : probes)
            EXPECT_EQ(pixelAt(*frame->pixels, probe.x, probe.y), probe.rgb) << c.name << " " << probe.x << "," << probe.y;
        stream->stop();
        xcb_destroy_window(connection, shield.frame);
        xcb_destroy_window(connection, beside.frame);
        painter->sync();
        std::lock_guard guard(recorder.lock);
        recorder.samples.clear();
    }
}

// While a window is left out, a drawing that shows on the screen is grabbed once, with the drawing in
// it: after the server has painted the window's change onto the screen, not before.
TEST_F(ScreenCaptureTest, EachDrawingBesideALeftOutWindowIsGrabbedOnce) {
    FramedWindow shield(painter->connection(), 100, 100, 200, 150, 0x0000ff, 0x00ff00);
    auto stream = startLeavingOut({shield.client});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(recorder.nextComplete());
    std::this_thread::sleep_for(200ms);  // whatever the redirection made the windows paint again
    for (uint32_t rgb : {0xff0000u, 0x00ffffu, 0xffff00u, 0xff00ffu, 0x00ff00u, 0xffffffu}) {
        {
            std::lock_guard guard(recorder.lock);
            recorder.samples.clear();
        }
        painter->fill(400, 300, 64, 64, rgb);
        auto grabbed = recorder.nextComplete();
        ASSERT_TRUE(grabbed && grabbed->pixels) << std::hex << rgb;
        EXPECT_EQ(pixelAt(*grabbed->pixels, 432, 332), rgb);
        EXPECT_EQ(pixelAt(*grabbed->pixels, 182, 182), 0x202020u);  // beneath the shield
        std::this_thread::sleep_for(150ms);
        std::lock_guard guard(recorder.lock);
        const auto again = std::count_if(recorder.samples.begin(), recorder.samples.end(), [](const ScreenSample& sample) {
            return sample.status == ScreenSampleStatus::complete;
        });
        EXPECT_EQ(again, 0) << "grabs of the same drawing in " << std::hex << rgb;
    }
    stream->stop();
}

// A stream that only carries sound (Window mode's carrier) takes its first picture, and then nothing drawn
// wakes it, on the plain screen and beside a window left out alike; asked for pictures again, it grabs the
// next drawing.
TEST_F(ScreenCaptureTest, AStreamThatOnlyCarriesSoundGrabsItsFirstPictureAndNoDrawingAfterIt) {
    for (const bool leavingOut : {false, true}) {
        SCOPED_TRACE(leavingOut ? "beside a window left out" : "the plain screen");
        std::optional<FramedWindow> shield;
        if (leavingOut) shield.emplace(painter->connection(), 100, 100, 200, 150, 0x0000ff, 0x00ff00);
        const ScreenCaptureConfiguration soundOnly{.minimumFrameInterval = 0.01, .soundOnly = true};
        auto stream = std::make_shared<XShmScreenCapture>(server.display(), displayID, soundOnly, recorder.output(), outputQueue,
                                                          SystemAudioCaptureFactory{});
        if (shield) stream->updateExcludedWindows({shield->client}, [](std::optional<Error>) {});
        stream->start(recorder.onStart());
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
        ASSERT_FALSE(*recorder.started);
        ASSERT_TRUE(recorder.nextComplete()) << "the first picture";
        std::this_thread::sleep_for(200ms);  // whatever the redirection made the windows do
        {
            std::lock_guard guard(recorder.lock);
            recorder.samples.clear();
        }
        for (uint32_t rgb : {0xff0000u, 0x00ffffu, 0xffff00u}) {
            painter->fill(400, 300, 64, 64, rgb);
            std::this_thread::sleep_for(60ms);
        }
        {
            std::lock_guard guard(recorder.lock);
            EXPECT_TRUE(std::none_of(recorder.samples.begin(), recorder.samples.end(),
                                     [](const ScreenSample& sample) { return sample.status == ScreenSampleStatus::complete; }))
                << "a drawing was grabbed";
        }

        std::optional<std::optional<Error>> updated;
        stream->updateConfiguration(ScreenCaptureConfiguration{.minimumFrameInterval = 0.01},
                                    [&](std::optional<Error> error) { recorder.push([&] { updated = error; }); });
        ASSERT_TRUE(recorder.waitFor([&] { return updated.has_value(); }));
        {
            std::lock_guard guard(recorder.lock);
            recorder.samples.clear();
        }
        painter->fill(400, 300, 64, 64, 0x00ff00);
        bool grabbed = false;
        for (int i = 0; i < 20 && !grabbed; ++i) {
            auto frame = recorder.nextComplete();
            if (!frame) break;
            grabbed = frame->pixels && pixelAt(*frame->pixels, 432, 332) == 0x00ff00u;
        }
        EXPECT_TRUE(grabbed) << "the drawing after pictures were asked for again";
        stream->stop();
        std::lock_guard guard(recorder.lock);
        recorder.samples.clear();
        recorder.started.reset();
    }
}

// Which windows show in an area: none beneath the topmost one that covers it all; that one alone is the
// picture when nothing shows above it.
TEST(WindowPixmapGrabberTest, WindowsBeneathOneThatCoversTheAreaDoNotShow) {
    using Stacked = WindowPixmapGrabber::StackedWindow;
    const PixelRect second{1920, 0, 1280, 1024};  // a second monitor, right of the first
    struct Case {
        const char* name;
        std::vector<Stacked> drawn;  // bottom first
        std::vector<xcb_window_t> shown;
        std::optional<xcb_window_t> sole;
    };
    const Case cases[] = {
        {"no window", {}, {}, std::nullopt},
        {"none covers it", {{1, {1900, 0, 400, 400}}, {2, {2000, 500, 400, 400}}}, {1, 2}, std::nullopt},
        {"one covers it, beneath one that does not", {{1, {1920, 0, 1280, 1024}}, {2, {2000, 0, 10, 10}}}, {1, 2}, std::nullopt},
        {"a full-screen window hides those beneath", {{1, {1900, 0, 400, 400}}, {2, {0, 0, 3200, 1024}}}, {2}, 2u},
        {"one pixel short of covering", {{1, {1920, 0, 1280, 1023}}}, {1}, std::nullopt},
        {"the topmost of two that cover", {{1, {1920, 0, 1280, 1024}}, {2, {1910, -5, 1300, 1040}}}, {2}, 2u},
    };
    for (const auto& c : cases) {
        std::vector<xcb_window_t> shown;
        for (const auto& window : WindowPixmapGrabber::shownIn(second, c.drawn)) shown.push_back(window.id);
        EXPECT_EQ(shown, c.shown) << c.name;
        const auto sole = WindowPixmapGrabber::soleCover(second, c.drawn);
        EXPECT_EQ(sole ? std::optional<xcb_window_t>(sole->id) : std::nullopt, c.sole) << c.name;
    }
}

// A window left out while it is hidden (as the privacy shield's covers are until they cover) is left out
// as soon as it shows, and the picture keeps up after it hides again.
TEST_F(ScreenCaptureTest, AHiddenLeftOutWindowIsLeftOutOnceItShows) {
    painter->fill(150, 150, 64, 64, 0xff0000);
    FramedWindow shield(painter->connection(), 100, 100, 200, 150, 0x0000ff, 0x00ff00);
    xcb_unmap_window(painter->connection(), shield.frame);
    free(xcb_get_input_focus_reply(painter->connection(), xcb_get_input_focus(painter->connection()), nullptr));
    auto stream = startLeavingOut({shield.client});
    ASSERT_FALSE(HasFailure());
    // The painter paints only when told, so each step paints anew on the connection that maps and unmaps:
    // the server has handled the map or unmap before the new colour exists.
    struct Step {
        bool shown;
        uint32_t pattern;
    };
    const Step steps[] = {{false, 0x00ffff}, {true, 0xffff00}, {false, 0xff00ff}};
    for (const auto& step : steps) {
        if (step.shown)
            xcb_map_window(painter->connection(), shield.frame);
        else
            xcb_unmap_window(painter->connection(), shield.frame);
        painter->fill(150, 150, 64, 64, step.pattern);
        auto frame = frameShowing(step.pattern);
        ASSERT_TRUE(frame) << "shown=" << step.shown;
        EXPECT_EQ(pixelAt(*frame->pixels, 120, 120), 0x202020u) << "shown=" << step.shown;  // never the shield
        EXPECT_EQ(pixelAt(*frame->pixels, 400, 400), 0x202020u) << "shown=" << step.shown;
    }
    stream->stop();
}

// While the windows left out are hidden the picture is the screen's own: drawing into a window beneath
// another, which shows nowhere on the screen, wakes no grab (a clock's window replaced each second over a
// page brought two grabs of an unchanged screen after each tick).
TEST_F(ScreenCaptureTest, DrawingThatShowsNowhereWakesNoGrabWhileTheLeftOutWindowsAreHidden) {
    xcb_connection_t* c = painter->connection();
    FramedWindow shield(c, 100, 100, 200, 150, 0x0000ff, 0x00ff00);
    xcb_unmap_window(c, shield.frame);
    FramedWindow beneath(c, 400, 250, 120, 120, 0x808080, 0x404040);
    FramedWindow over(c, 380, 230, 160, 160, 0xc0c0c0, 0xe0e0e0);
    auto stream = startLeavingOut({shield.client});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(recorder.nextComplete());
    std::this_thread::sleep_for(200ms);  // whatever the redirection made the windows paint again
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, beneath.client, 0, nullptr);
    for (uint32_t rgb : {0xff0000u, 0x00ffffu, 0xffff00u}) {
        {
            std::lock_guard guard(recorder.lock);
            recorder.samples.clear();
        }
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t all{0, 0, 100, 100};
        xcb_poly_fill_rectangle(c, beneath.client, gc, 1, &all);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        std::this_thread::sleep_for(150ms);
        std::lock_guard guard(recorder.lock);
        const auto grabs = std::count_if(recorder.samples.begin(), recorder.samples.end(), [](const ScreenSample& sample) {
            return sample.status == ScreenSampleStatus::complete;
        });
        EXPECT_EQ(grabs, 0) << "grabs of a drawing beneath another window, " << std::hex << rgb;
    }
    xcb_free_gc(c, gc);
    // What does show is still grabbed.
    painter->fill(150, 150, 64, 64, 0xff00ff);
    EXPECT_TRUE(frameShowing(0xff00ff));
    stream->stop();
}

TEST_F(ScreenCaptureTest, AStreamForAnUnlistedDisplayFailsToStart) {
    auto stream = std::make_shared<XShmScreenCapture>(server.display(), displayID + 12345, ScreenCaptureConfiguration{},
                                                      recorder.output(), outputQueue, SystemAudioCaptureFactory{});
    stream->start(recorder.onStart());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
    ASSERT_TRUE(*recorder.started);
    EXPECT_NE((*recorder.started)->message.find("is not listed"), std::string::npos);
}

TEST_F(ScreenCaptureTest, SoundOfTheDefaultOutputArrivesAsFloatStereoAt48kHz) {
    testing::TestPulseServer pulse;
    ASSERT_FALSE(pulse.server().empty());
    auto stream = startStream(ScreenCaptureConfiguration{.minimumFrameInterval = 0.05, .capturesAudio = true},
                              [] { return std::make_unique<PulseMonitorAudioCapture>(); });
    // A 1 kHz tone played into the null sink.
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "tone", PA_STREAM_PLAYBACK, nullptr, "tone", &spec, nullptr, nullptr, &error);
    ASSERT_NE(player, nullptr) << error;
    std::vector<float> tone(4800 * 2);
    for (size_t i = 0; i < 4800; ++i) tone[2 * i] = tone[2 * i + 1] = 0.5f * float(std::sin(2 * M_PI * 1000 * double(i) / 48000));
    float loudest = 0;
    for (int round = 0; round < 30 && loudest < 0.25f; ++round) {
        pa_simple_write(player, tone.data(), tone.size() * sizeof(float), &error);
        std::lock_guard guard(recorder.lock);
        for (const auto& block : recorder.audio) {
            EXPECT_EQ(block.sampleRate, 48000);
            EXPECT_EQ(block.channelCount, 2);
            EXPECT_EQ(block.data.size(), block.frameCount * 8);
            const auto* samples = reinterpret_cast<const float*>(block.data.data());
            for (size_t i = 0; i < block.frameCount * 2; ++i) loudest = std::max(loudest, std::fabs(samples[i]));
        }
    }
    pa_simple_free(player);
    EXPECT_GT(loudest, 0.25f);
    stream->stop();
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

// Lists through an X11ShareableContent and counts its reconfiguration reports.
struct ListingProbe {
    explicit ListingProbe(const std::string& display) : source(display) {
        source.watch([this] { recorder.push([this] { ++reconfigurations; }); });
    }
    std::vector<MonitorDescription> list() {
        std::optional<Result<ShareableContentSnapshot>> listed;
        source.list([&](Result<ShareableContentSnapshot> result) { recorder.push([&] { listed = std::move(result); }); });
        EXPECT_TRUE(recorder.waitFor([&] { return listed.has_value(); }));
        EXPECT_TRUE(listed && listed->ok());
        return listed && listed->ok() ? (*listed)->displays : std::vector<MonitorDescription>{};
    }
    X11ShareableContent source;
    Recorder recorder;
    int reconfigurations = 0;
};

// A client connection that speaks RandR 1.5 (the server ignores 1.5 requests of older clients).
xcb_connection_t* randrClient(const std::string& display, xcb_window_t& root) {
    auto* c = xcb_connect(display.c_str(), nullptr);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    return c;
}

// The windows the window manager lists, bottom first, each with the process and class it names; a window
// that names neither is listed with none.
TEST(X11ShareableContentTest, WindowsComeInStackingOrderWithTheirProcessAndClass) {
    auto server = testing::TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty());
    xcb_connection_t* c = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto atom = [c](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t found = reply->atom;
        free(reply);
        return found;
    };
    struct Shown {
        int16_t x, y;
        uint16_t width, height;
        std::optional<uint32_t> pid;
        std::string wmClass;  // instance, NUL, class, NUL; empty: none
    };
    const std::vector<Shown> shown = {
        {10, 20, 200, 100, 4242, std::string("editor\0Editor\0", 14)},
        {50, 60, 120, 80, std::nullopt, ""},
        {0, 0, 640, 480, 7, std::string("viewer\0Image Viewer\0", 20)},
    };
    std::vector<xcb_window_t> stacking;
    for (const auto& w : shown) {
        const xcb_window_t window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, w.x, w.y, w.width, w.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        if (w.pid) xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*w.pid);
        if (!w.wmClass.empty())
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(w.wmClass.size()),
                                w.wmClass.data());
        xcb_map_window(c, window);
        stacking.push_back(window);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, screen->root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32,
                        uint32_t(stacking.size()), stacking.data());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    X11ShareableContent source(server.display());
    Recorder recorder;
    std::optional<Result<ShareableContentSnapshot>> listed;
    source.list([&](Result<ShareableContentSnapshot> result) { recorder.push([&] { listed = std::move(result); }); });
    ASSERT_TRUE(recorder.waitFor([&] { return listed.has_value(); }));
    ASSERT_TRUE(listed->ok()) << listed->error().message;
    // Mapped, untitled, of no kind of their own and not hidden by a window manager (there is none): on screen.
    const auto mapped = [](ListedWindow window) {
        window.onScreen = true;
        return window;
    };
    const std::vector<ListedWindow> expected = {
        mapped({stacking[0], 4242, "editor", "Editor", PixelRect{10, 20, 200, 100}}),
        // A window that names no process goes by the one the server says owns it: this test's.
        mapped({stacking[1], int32_t(getpid()), "", "", PixelRect{50, 60, 120, 80}}),
        mapped({stacking[2], 7, "viewer", "Image Viewer", PixelRect{0, 0, 640, 480}}),
    };
    EXPECT_EQ((*listed)->windows, expected);
    source.stop();
    xcb_disconnect(c);
}

TEST(X11ShareableContentTest, AGrowingScreenIsReported) {
    // Xorg on the dummy driver: its screen can grow, which RandR reports.
    auto server = testing::TestXServer::dummyXorg(1024, 768);
    ASSERT_FALSE(server.display().empty());
    ListingProbe probe(server.display());
    auto before = probe.list();
    ASSERT_EQ(before.size(), 1u);
    EXPECT_EQ(before.front().bounds, (PixelRect{0, 0, 1024, 768}));
    std::this_thread::sleep_for(300ms);  // the watcher has selected its events
    xcb_window_t root = 0;
    auto* c = randrClient(server.display(), root);
    auto* error = xcb_request_check(c, xcb_randr_set_screen_size_checked(c, root, 2048, 768, 541, 203));
    EXPECT_EQ(error, nullptr);
    free(error);
    xcb_disconnect(c);
    EXPECT_TRUE(probe.recorder.waitFor([&] { return probe.reconfigurations > 0; }));
    probe.source.stop();
}

TEST(X11ShareableContentTest, EachListedMonitorCarriesAUUIDFromItsEDIDElseItsOutput) {
    auto server = testing::TestXServer::xvfb(640, 480);
    ASSERT_FALSE(server.display().empty());
    xcb_window_t root = 0;
    auto* c = randrClient(server.display(), root);
    auto* resources = xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr);
    ASSERT_TRUE(resources && xcb_randr_get_screen_resources_current_outputs_length(resources) > 0);
    const xcb_randr_output_t output = xcb_randr_get_screen_resources_current_outputs(resources)[0];
    free(resources);
    auto* info = xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr);
    ASSERT_TRUE(info);
    const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info)),
                           size_t(xcb_randr_get_output_info_name_length(info)));
    free(info);

    // Without an EDID: the output's name, the same in every listing.
    ListingProbe probe(server.display());
    auto listed = probe.list();
    ASSERT_EQ(listed.size(), 1u);
    const std::string byName = persistentDisplayUUID("output", {reinterpret_cast<const uint8_t*>(name.data()), name.size()});
    EXPECT_EQ(listed.front().persistentID, byName);
    EXPECT_EQ(byName.size(), 36u);
    EXPECT_EQ(ListingProbe(server.display()).list().front().persistentID, byName);

    // An EDID names the screen itself, whichever output it hangs on.
    const std::vector<uint8_t> edid = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x4c, 0x2d, 0x10, 0x7f};
    auto* atomReply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "EDID"), nullptr);
    ASSERT_TRUE(atomReply);
    auto* error = xcb_request_check(c, xcb_randr_change_output_property_checked(c, output, atomReply->atom, XCB_ATOM_INTEGER, 8,
                                                                                XCB_PROP_MODE_REPLACE, uint32_t(edid.size()),
                                                                                edid.data()));
    free(atomReply);
    EXPECT_EQ(error, nullptr);
    free(error);
    xcb_disconnect(c);
    EXPECT_EQ(probe.list().front().persistentID, persistentDisplayUUID("edid", edid));
    probe.source.stop();
}

}  // namespace
}  // namespace velkora
