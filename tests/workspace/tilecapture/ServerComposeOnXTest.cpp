// Window tiles composed by the X server on a real desktop: the server's canvas against what our CPU
// draws from the same window's pixels, frames handed on after the pass without its waiting, a still
// window that asks for no pass, and a closed window's tile against the CPU path's.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "foundation/Executor.h"
#include "platform/linux/x11/capture/XCompositeWindowCapture.h"
#include "support/PixelCaptureService.h"
#include "support/RecordingSessionHelpers.h"
#include "support/WindowDesktop.h"
#include "XPictureWaits.h"
#include "../ShrunkStrokes.h"
#include "workspace/engine/compose/ServerWorkspaceCompositor.h"
#include "workspace/engine/capture/WindowTileCapture.h"
#include "workspace/engine/WindowWorkspaceEngine.h"
#include "workspace/engine/compose/WorkspaceCompositor.h"

namespace velkora {
namespace {

using testing::eventually;
using testing::pixelAt;
using testing::WindowDesktop;
using namespace std::chrono_literals;

constexpr int kCanvasWidth = 640, kCanvasHeight = 400;
constexpr int kWindowWidth = 320, kWindowHeight = 200;

// The colour of the block of 40 x 40 at a window pixel: changes along both axes, so a picture placed
// wrong, scaled wrong or turned wrong shows other colours.
uint32_t blockColour(int x, int y) {
    const int bx = x / 40, by = y / 40;
    return uint32_t(30 + bx * 28) << 16 | uint32_t(40 + by * 40) << 8 | uint32_t((bx * 53 + by * 91) % 200 + 30);
}

void paintBlocks(xcb_connection_t* c, xcb_window_t window) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    for (int y = 0; y < kWindowHeight; y += 40)
        for (int x = 0; x < kWindowWidth; x += 40) {
            const uint32_t colour = blockColour(x, y);
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t block{int16_t(x), int16_t(y), 40, 40};
            xcb_poly_fill_rectangle(c, window, gc, 1, &block);
        }
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Pixels of two pictures of one size whose colours differ by more than `tolerance` in a channel.
int differingPixels(const PixelBuffer& a, const PixelBuffer& b, int tolerance) {
    int differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint32_t p = pixelAt(a, x, y), q = pixelAt(b, x, y);
            for (int shift = 0; shift < 24; shift += 8)
                if (std::abs(int(p >> shift & 0xff) - int(q >> shift & 0xff)) > tolerance) {
                    ++differing;
                    break;
                }
        }
    return differing;
}

// The fine strokes painted into `window`, `width` x `height`, a band of rows per request.
void paintStrokes(xcb_connection_t* c, xcb_window_t window, int width, int height) {
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    constexpr int kBand = 16;
    std::vector<uint8_t> rows(size_t(width) * kBand * 4);
    for (int y0 = 0; y0 < height; y0 += kBand) {
        const int count = std::min(kBand, height - y0);
        for (int y = 0; y < count; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* p = rows.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
                p[0] = p[1] = p[2] = testing::strokeShade(x, y0 + y);
                p[3] = 0xff;
            }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(width), uint16_t(count), 0, int16_t(y0), 0, 24,
                      uint32_t(size_t(width) * size_t(count) * 4), rows.data());
    }
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

std::shared_ptr<WindowTileCapture> startCapture(const std::shared_ptr<WindowCaptureService>& service, uint32_t window,
                                                bool onServer, std::function<void()> onFrame = {}) {
    auto capture = WindowTileCapture::create("tile-1", window, 1, {SystemClock::shared(), {}, {}, {}, onServer});
    capture->setCallbacks({std::move(onFrame), {}, {}});
    testing::startAndWait(*capture, WindowTileCapture::windowSource(service, window), 30);
    return capture;
}

class ServerComposeOnX : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(desktop.ready()); }

    WindowDesktop desktop{1024, 700};
    std::shared_ptr<X11WindowCaptureService> service = std::make_shared<X11WindowCaptureService>(desktop.display());
};

TEST_F(ServerComposeOnX, ATilesPixelsAreItsCoveredWindowsAsOurCpuDrawsThemForEachPlacement) {
    const xcb_window_t window =
        desktop.make({.title = "blocks", .x = 40, .y = 40, .width = kWindowWidth, .height = kWindowHeight, .colour = 0});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    auto xterm = desktop.run({"xterm", "-geometry", "40x20+120+60"}, "XTerm");
    ASSERT_NE(xterm.window, XCB_WINDOW_NONE);
    ASSERT_TRUE(desktop.raise(xterm.window));

    auto pixels = startCapture(service, window, false);
    auto onServer = startCapture(service, window, true);
    ASSERT_TRUE(eventually([&] { return onServer->latest().has_value(); }));
    const int64_t before = onServer->health().completeFrames;
    // Drawn while both captures hold the window redirected, so that its pixmap keeps what the xterm covers.
    paintBlocks(desktop.connection(), window);
    auto painted = [&](const WindowTileCapture::Frame& frame) {
        return pixelAt(frame.pixels, int(frame.content.x) + 150, int(frame.content.y) + 70) == blockColour(150, 70) &&
               pixelAt(frame.pixels, int(frame.content.maxX()) - 1, int(frame.content.maxY()) - 1) ==
                   blockColour(kWindowWidth - 1, kWindowHeight - 1);
    };
    ASSERT_TRUE(eventually([&] {
        const auto frame = pixels->latest();
        return frame && painted(*frame);
    })) << "the painted blocks never reached the pixel capture";
    ASSERT_TRUE(eventually([&] { return onServer->health().completeFrames > before; }));
    const auto reference = *pixels->latest();
    const auto server = *onServer->latest();
    ASSERT_TRUE(server.serverPicture);
    EXPECT_TRUE(server.pixels.isEmpty()) << "the server keeps the picture; no pixels are read";
    EXPECT_EQ(server.content, reference.content);
    const auto read = server.picture();
    ASSERT_TRUE(read) << "a still asks the server for the pixels";
    EXPECT_TRUE(painted(WindowTileCapture::Frame{*read, server.content, {}, 0, {}, {}}));

    struct Case {
        const char* name;
        WorkspaceRect tile;  // in canvas pixels
        int64_t degrees;
        bool dimmed;
        bool ours;    // the pixels sent to the server, as a capture that reads them gives them
        int allowed;  // pixels that may differ: a turned picture's edges are blended, ours are cut
    };
    const Case cases[] = {
        {"1:1", {10, 20, 320, 200}, 0, false, false, 0},
        {"half size", {100, 50, 160, 100}, 0, false, false, 0},
        {"half size, dimmed", {100, 50, 160, 100}, 0, true, false, 0},
        {"a third", {100, 50, 107, 67}, 0, false, false, 0},
        {"our pixels, a fifth", {100, 50, 64, 40}, 0, false, true, 0},
        {"enlarged 1.5 times", {0, 0, 480, 300}, 0, false, false, 0},
        {"a quarter turn", {0, 0, 200, 320}, 90, false, false, 0},
        {"turned 30 degrees", {0, 0, 600, 400}, 30, false, false, 2 * (600 + 400)},
        {"our pixels, enlarged 1.5 times", {0, 0, 480, 300}, 0, false, true, 0},
        {"our pixels, turned 30 degrees", {0, 0, 600, 400}, 30, true, true, 2 * (600 + 400)},
    };
    ServerWorkspaceCompositor serverCompositor(service->makeServerCanvas());
    WorkspaceCompositor cpuCompositor;
    serverCompositor.preparePool(kCanvasWidth, kCanvasHeight);
    cpuCompositor.preparePool(kCanvasWidth, kCanvasHeight);
    for (const auto& c : cases) {
        CompositeItem item;
        item.rect = {c.tile.x / kCanvasWidth, c.tile.y / kCanvasHeight, c.tile.width / kCanvasWidth,
                     c.tile.height / kCanvasHeight};
        TileContentTransform placement;
        placement.tile = c.tile;
        placement.source = {kWindowWidth, kWindowHeight};
        placement.rotation = WorkspaceRotation{c.degrees};
        item.transform = placement;
        item.dimmed = c.dimmed;
        CompositeItem cpuItem = item, serverItem = item;
        cpuItem.frame = reference.pixels;
        cpuItem.content = reference.content;
        serverItem.frame = c.ours ? reference.pixels : server.pixels;
        serverItem.content = server.content;
        if (!c.ours) serverItem.serverPicture = server.serverPicture;
        const auto drawn = serverCompositor.renderComposite({serverItem});
        const auto expected = cpuCompositor.renderComposite({cpuItem});
        ASSERT_TRUE(drawn && expected) << c.name;
        ASSERT_EQ(drawn->width, kCanvasWidth);
        ASSERT_EQ(drawn->height, kCanvasHeight);
        EXPECT_LE(differingPixels(*drawn, *expected, 2), c.allowed) << c.name;
    }
}

// The server keeps a window's fine strokes when it shrinks the window into a smaller pane: below one half
// it halves the window by an exact 2:1 box before the bilinear, as our CPU does.
TEST_F(ServerComposeOnX, AShrunkWindowKeepsItsFineStrokes) {
    constexpr int kWidth = testing::kStrokesWidth, kHeight = testing::kStrokesHeight;
    const xcb_window_t window = desktop.make({.title = "strokes", .x = 20, .y = 20, .width = kWidth, .height = kHeight, .colour = 0});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    auto onServer = startCapture(service, window, true);
    ASSERT_TRUE(eventually([&] { return onServer->latest().has_value(); }));
    const int64_t before = onServer->health().completeFrames;
    paintStrokes(desktop.connection(), window, kWidth, kHeight);
    ASSERT_TRUE(eventually([&] { return onServer->health().completeFrames > before; }));
    ASSERT_TRUE(eventually([&] {
        const auto frame = onServer->latest();
        const auto read = frame ? frame->picture() : std::nullopt;
        return read && pixelAt(*read, int(frame->content.x) + 7, int(frame->content.y) + 3) == 0x141414u &&
               pixelAt(*read, int(frame->content.x) + kWidth - 1, int(frame->content.y) + kHeight - 1) ==
                   uint32_t(testing::strokeShade(kWidth - 1, kHeight - 1)) * 0x010101u;
    })) << "the painted strokes never reached the capture";
    const auto server = *onServer->latest();
    for (const auto& c : testing::kShrinkCases) {
        ServerWorkspaceCompositor compositor(service->makeServerCanvas());
        compositor.preparePool(c.paneWidth, c.paneHeight);
        CompositeItem item;
        item.rect = {0, 0, 1, 1};
        TileContentTransform placement;
        placement.tile = {0, 0, double(c.paneWidth), double(c.paneHeight)};
        placement.source = {kWidth, kHeight};
        item.transform = placement;
        item.frame = server.pixels;
        item.content = server.content;
        item.serverPicture = server.serverPicture;
        const auto drawn = compositor.renderComposite({item});
        ASSERT_TRUE(drawn) << c.name;
        EXPECT_GE(testing::shrunkStrokesPsnr(*drawn, placement, kWidth, kHeight), c.least) << c.name;
    }
}

TEST_F(ServerComposeOnX, FramesFinishedBackToBackComeLaterFromAnotherThreadInOrderAndWhole) {
    constexpr int kWidth = 1920, kHeight = 1080, kFrames = 5;
    auto canvas = service->makeServerCanvas();
    ASSERT_TRUE(canvas);
    struct Arrival {
        std::optional<PixelBuffer> frame;
        std::thread::id thread;
    };
    std::mutex lock;
    std::vector<Arrival> arrivals;
    const auto caller = std::this_thread::get_id();
    auto colourOf = [](int round, int i) { return uint8_t(40 + round * 100 + i * 15); };
    // Two rounds, so that the second draws into buffers that already hold the first round's frames: a
    // frame handed on before the server wrote it shows the colour of an older one (or none).
    for (int round = 0; round < 2; ++round) {
        {
            std::lock_guard guard(lock);
            arrivals.clear();  // the buffers go back to the canvas
        }
        for (int i = 0; i < kFrames; ++i) {
            bool kept = false;
            ASSERT_TRUE(canvas->begin(kWidth, kHeight, kept)) << round << " " << i;
            const uint8_t c = colourOf(round, i);
            canvas->fill({0, 0, kWidth, kHeight}, c, uint8_t(c / 2), uint8_t(255 - c));
            canvas->finishThen([&](std::optional<PixelBuffer> frame) {
                std::lock_guard guard(lock);
                arrivals.push_back({std::move(frame), std::this_thread::get_id()});
            });
        }
        ASSERT_TRUE(eventually([&] {
            std::lock_guard guard(lock);
            return arrivals.size() == size_t(kFrames);
        })) << "round " << round;
        std::lock_guard guard(lock);
        for (int i = 0; i < kFrames; ++i) {
            const auto& arrival = arrivals[size_t(i)];
            EXPECT_NE(arrival.thread, caller) << "the frame was awaited by the pass";
            ASSERT_TRUE(arrival.frame) << round << " " << i;
            const uint8_t c = colourOf(round, i);
            const uint32_t expected = uint32_t(255 - c) << 16 | uint32_t(c / 2) << 8 | c;
            for (const auto& [x, y] : {std::pair{0, 0}, {kWidth / 2, kHeight / 2}, {kWidth - 1, kHeight - 1}})
                EXPECT_EQ(pixelAt(*arrival.frame, x, y), expected) << "round " << round << " frame " << i << " at " << x << "," << y;
        }
    }
    canvas.reset();  // waits for nothing more: every read-back was answered
}

// A frame finished in a job of the shared pool (as the engine's pass finishes it) is awaited once that job
// is over: no thread of the canvas's own is woken to wait beside it, and the frame is whole.
TEST_F(ServerComposeOnX, AFrameFinishedInAPoolJobIsAwaitedOnceThatJobIsOver) {
    auto canvas = service->makeServerCanvas();
    ASSERT_TRUE(canvas);
    SerialQueue pass("test.pass");
    std::atomic<bool> over{false};
    struct Seen {
        bool wasOver = false;
        std::optional<PixelBuffer> frame;
    };
    auto seen = std::make_shared<std::promise<Seen>>();
    pass.post([&, seen] {
        bool kept = false;
        if (!canvas->begin(kCanvasWidth, kCanvasHeight, kept)) return seen->set_value({});
        canvas->fill({0, 0, kCanvasWidth, kCanvasHeight}, 0x30, 0x60, 0x90);
        canvas->finishThen([&over, seen](std::optional<PixelBuffer> frame) { seen->set_value({over.load(), std::move(frame)}); });
        // A reader of its own would have the server's reply well within this.
        std::this_thread::sleep_for(100ms);
        over = true;
    });
    auto arrival = seen->get_future();
    ASSERT_EQ(arrival.wait_for(20s), std::future_status::ready);
    const Seen got = arrival.get();
    ASSERT_TRUE(got.frame) << "no frame was begun or read back";
    EXPECT_TRUE(got.wasOver) << "the frame was awaited beside the job that finished it";
    for (const auto& [x, y] : {std::pair{0, 0}, {kCanvasWidth - 1, kCanvasHeight - 1}})
        EXPECT_EQ(pixelAt(*got.frame, x, y), 0x906030u) << x << "," << y;
    pass.sync([] {});
}

// A canvas whose frames are held for a while, so that each frame lands in a buffer that held some older
// one: every frame shows all of the canvas as drawn so far, and one that drew a little of it asked the
// server only for what its buffer lacked; the first, and one that drew most of it, for all of it. Each
// frame says what it drew over the frame before it.
TEST_F(ServerComposeOnX, AFrameReadsBackOnlyWhatItsBufferLacksAndShowsTheWholeCanvas) {
    constexpr int kWidth = 640, kHeight = 400, kSteps = 14;
    constexpr int64_t kWhole = int64_t(kWidth) * kHeight * 4;
    auto canvas = service->makeServerCanvas();
    ASSERT_TRUE(canvas);
    std::vector<uint32_t> model(size_t(kWidth) * kHeight, 0);
    auto fill = [&](const CanvasRect& r, uint32_t rgb) {
        canvas->fill(r, uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16));
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x) model[size_t(y) * kWidth + size_t(x)] = rgb;
    };
    std::deque<PixelBuffer> held;
    struct {
        uint64_t run = 0, sequence = 0;
        std::vector<uint32_t> model;
    } before;
    for (int step = 0; step < kSteps; ++step) {
        SCOPED_TRACE(step);
        bool kept = false;
        ASSERT_TRUE(canvas->begin(kWidth, kHeight, kept));
        EXPECT_EQ(kept, step > 0);
        const bool last = step == kSteps - 1;  // all but a strip along the bottom
        if (step == 0) fill({0, 0, kWidth, kHeight}, 0x102030);
        else if (last) fill({0, 0, kWidth, kHeight - 40}, 0x406080);
        else {
            fill({(step * 97) % (kWidth - 60), (step * 53) % (kHeight - 40), 60, 40}, uint32_t(0x300000 + step * 0x0b1713));
            if (step % 3 == 0) fill({(step * 31) % (kWidth - 30), (step * 71) % (kHeight - 30), 30, 30}, uint32_t(0x00a000 + step));
        }
        const auto frame = canvas->finish();
        ASSERT_TRUE(frame);
        int differing = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) differing += pixelAt(*frame, x, y) != model[size_t(y) * kWidth + size_t(x)];
        EXPECT_EQ(differing, 0) << "the frame does not show the canvas as drawn";
        // Each frame says what it drew over the one before: every pixel that differs lies in that.
        ASSERT_TRUE(frame->changes);
        if (step > 0) {
            EXPECT_EQ(frame->changes->run, before.run);
            EXPECT_EQ(frame->changes->sequence, before.sequence + 1);
            int outside = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const size_t at = size_t(y) * kWidth + size_t(x);
                    outside += model[at] != before.model[at] &&
                               std::none_of(frame->changes->changed.begin(), frame->changes->changed.end(), [&](const CanvasRect& r) {
                                   return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                               });
                }
            EXPECT_EQ(outside, 0) << "a pixel changed outside what the frame says it drew";
        }
        before = {frame->changes->run, frame->changes->sequence, model};
        // The first four frames are held, so that four buffers come to hold a frame (the three after the
        // first each read whole, their buffers new); after them up to three, a different number each
        // step, so that the buffers go round.
        if (step == 0 || last) {
            EXPECT_EQ(canvas->lastReadBackBytes(), kWhole);
        } else if (step >= 4) {
            EXPECT_LT(canvas->lastReadBackBytes(), kWhole / 5) << "more was read than the buffer lacked";
        }
        held.push_back(*frame);
        while (held.size() > size_t(step < 4 ? 3 : step % 4)) held.pop_front();
    }
}

TEST_F(ServerComposeOnX, AStillWindowTellsOfNoChangeAndAPaintedOneOfOne) {
    const xcb_window_t window =
        desktop.make({.title = "still", .width = kWindowWidth, .height = kWindowHeight, .colour = 0x204060});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    auto capture = startCapture(service, window, true);
    ASSERT_TRUE(eventually([&] { return capture->latest().has_value(); }));
    // One idle sample tells that the window has been still since its frame; then nothing comes at all.
    ASSERT_TRUE(eventually([&] { return capture->health().lastStatus == WindowFrameStatus::idle; }));
    const auto settled = capture->health();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(capture->health().lastAnyAt, settled.lastAnyAt) << "a still window gave samples";
    EXPECT_EQ(capture->health().completeFrames, settled.completeFrames);

    paintBlocks(desktop.connection(), window);
    ASSERT_TRUE(eventually([&] { return capture->health().completeFrames > settled.completeFrames; }));
}

// An engine of the desktop's windows whose canvas is one tile over a window (or a 2 x 2 grid of tiles over
// four), recording what it sends and whether each frame came from the engine's queue, its composites told
// to `diagnostics` when given.
struct EngineRun {
    std::shared_ptr<SerialQueue> queue = std::make_shared<SerialQueue>(WindowWorkspaceEngine::kQueueLabel);
    std::shared_ptr<testing::RecordingWindowBrowser> browser = std::make_shared<testing::RecordingWindowBrowser>("test");
    std::shared_ptr<WindowWorkspaceEngine> engine;
    std::mutex lock;
    std::vector<std::chrono::steady_clock::time_point> deliveries;
    size_t offQueue = 0;  // frames delivered from elsewhere than the engine's queue
    std::vector<uint8_t> lastFrame;
    std::vector<std::string> states;  // of tile w1, in the order sent

    EngineRun(std::shared_ptr<WindowCaptureService> captures, uint32_t window) : EngineRun(std::move(captures), std::vector<uint32_t>{window}) {}
    EngineRun(std::shared_ptr<WindowCaptureService> captures, const std::vector<uint32_t>& windows,
              std::shared_ptr<StreamDiagnosticsRecorder> diagnostics = nullptr) {
        browser->displays = {{1, "Test", {0, 0, double(kCanvasWidth), double(kCanvasHeight)}}};
        WindowWorkspaceEngine::Services services;
        services.browser = browser;
        services.windowCapture = std::move(captures);
        services.diagnostics = std::move(diagnostics);
        engine = WindowWorkspaceEngine::create(queue, {"test", kCanvasWidth, kCanvasHeight, 30, false}, std::move(services));
        WindowWorkspaceEngine::Callbacks callbacks;
        callbacks.deliverFrame = [this](const PixelBuffer& frame, bool) {
            std::lock_guard guard(lock);
            deliveries.push_back(std::chrono::steady_clock::now());
            offQueue += !queue->isCurrent();
            lastFrame.resize(size_t(frame.width) * size_t(frame.height) * 4);
            for (int y = 0; y < frame.height; ++y)
                std::copy_n(frame.base + size_t(y) * size_t(frame.bytesPerRow), size_t(frame.width) * 4,
                            lastFrame.data() + size_t(y) * size_t(frame.width) * 4);
        };
        callbacks.sendMessage = [this](const nlohmann::ordered_json& message) {
            if (message.value("type", "") != "workspaceState") return;
            std::lock_guard guard(lock);
            for (const auto& tile : message["tiles"])
                if (tile.value("id", "") == "w1") states.push_back(tile.value("state", ""));
        };
        engine->setCallbacks(std::move(callbacks));
        engine->start();
        queue->sync([] {});
        list(windows);
        nlohmann::json tiles = nlohmann::json::array();
        if (windows.size() == 1)
            tiles.push_back({{"id", "w1"}, {"window", windows[0]}, {"gen", 1}, {"x", 0}, {"y", 0}, {"w", 1}, {"h", 1}});
        else
            for (size_t i = 0; i < windows.size(); ++i)
                tiles.push_back({{"id", "w" + std::to_string(i + 1)}, {"window", windows[i]}, {"gen", 1},
                                 {"x", 0.5 * double(i % 2)}, {"y", 0.5 * double(i / 2)}, {"w", 0.5}, {"h", 0.5}});
        engine->handleEngineRequest("workspaceRequest", {{"type", "workspaceRequest"}, {"tiles", tiles}}, false, {});
        queue->sync([] {});
    }
    ~EngineRun() {
        std::mutex stopLock;
        bool stopped = false;
        engine->stop([&] {
            std::lock_guard guard(stopLock);
            stopped = true;
        });
        eventually([&] {
            std::lock_guard guard(stopLock);
            return stopped;
        });
    }
    void list(const std::vector<uint32_t>& windows) {
        WindowCatalogSnapshot snapshot;
        for (uint32_t window : windows)
            snapshot.windows.push_back({.windowID = window, .generation = 1, .pid = 4242, .bundleID = "test", .appName = "Test",
                                        .title = "Tile", .frame = {0, 0, double(kWindowWidth), double(kWindowHeight)}});
        browser->list(snapshot);
    }
    // Canvas (330, 210), which shows window pixel (165, 105): inside one block, so no sampling blends two.
    uint32_t centre() { return shownAt(330, 210); }
    uint32_t shownAt(int x, int y) {
        std::lock_guard guard(lock);
        if (lastFrame.empty()) return 0;
        const uint8_t* p = lastFrame.data() + (size_t(y) * kCanvasWidth + size_t(x)) * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    size_t delivered() {
        std::lock_guard guard(lock);
        return deliveries.size();
    }
    bool sentState(const std::string& state) {
        std::lock_guard guard(lock);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
};

TEST_F(ServerComposeOnX, AnEngineOverAStillWindowComposesOnlyTheStaticResendsUntilTheWindowChanges) {
    const xcb_window_t window =
        desktop.make({.title = "still", .width = kWindowWidth, .height = kWindowHeight, .colour = 0x336699});
    ASSERT_NE(window, XCB_WINDOW_NONE);
    EngineRun run(service, window);
    ASSERT_TRUE(eventually([&] { return run.centre() == 0x336699; })) << "the tile never showed its window";
    // Settled: the picture is there and the tile is live; from here only the one-second resends come.
    ASSERT_TRUE(eventually([&] { return run.sentState("live"); }));
    const size_t settled = run.delivered();
    ASSERT_TRUE(eventually([&] { return run.delivered() >= settled + 3; }));
    {
        std::lock_guard guard(run.lock);
        for (size_t i = settled + 1; i < run.deliveries.size(); ++i)
            EXPECT_GE(run.deliveries[i] - run.deliveries[i - 1], 900ms) << "a pass with nothing changed, after pass " << i;
    }
    paintBlocks(desktop.connection(), window);
    ASSERT_TRUE(eventually([&] { return run.centre() == blockColour(165, 105); }));
    std::lock_guard guard(run.lock);
    EXPECT_EQ(run.offQueue, 0u) << "frames read back were handed to the session from off the engine's queue";
}

// Four tiles of four windows, one of which is painted: the passes that follow read back from the server
// at most the painted tile's share of the canvas, as the stream diagnostics' compose stage tells, and the
// frame still shows all four.
TEST_F(ServerComposeOnX, APassAfterOneTileOfFourChangedReadsBackAboutThatTileAlone) {
    const uint32_t colours[] = {0x336699, 0x993366, 0x669933, 0x996633};
    std::vector<uint32_t> windows;
    for (const uint32_t colour : colours) {
        windows.push_back(desktop.make({.title = "tile", .x = 40 + 60 * int(windows.size()), .y = 40, .width = kWindowWidth,
                                        .height = kWindowHeight, .colour = colour}));
        ASSERT_NE(windows.back(), XCB_WINDOW_NONE);
    }
    StreamDiagnosticsSwitch diagnostics(false);
    auto recorder = std::make_shared<StreamDiagnosticsRecorder>(StreamDiagnosticsSide::sender, diagnostics, diagnosticsNowMs());
    EngineRun run(service, windows, recorder);
    // Tile i's middle on the canvas: (160 + 320 (i % 2), 100 + 200 (i / 2)).
    auto middleOf = [&](size_t i) { return run.shownAt(160 + 320 * int(i % 2), 100 + 200 * int(i / 2)); };
    ASSERT_TRUE(eventually([&] {
        for (size_t i = 0; i < 4; ++i)
            if (middleOf(i) != colours[i]) return false;
        return true;
    })) << "the tiles never showed their windows";
    // Settled once a static resend came: from then on only the painted window brings passes.
    const size_t shown = run.delivered();
    ASSERT_TRUE(eventually([&] { return run.delivered() >= shown + 2; }));
    diagnostics.setEnabled(true);
    paintBlocks(desktop.connection(), windows[2]);
    ASSERT_TRUE(eventually([&] { return middleOf(2) == blockColour(160, 100); })) << "the painted tile never changed";
    for (const size_t i : {0, 1, 3}) EXPECT_EQ(middleOf(i), colours[i]) << "tile " << i;
    {
        std::lock_guard guard(run.lock);
        EXPECT_EQ(run.offQueue, 0u) << "frames read back were handed to the session from off the engine's queue";
    }
    const auto snapshot = recorder->snapshot(diagnosticsNowMs());
    std::optional<StreamDiagnosticsGaugeSummary> share;
    for (const auto& gauge : snapshot.gauges)
        if (gauge.id == "sender.window.readback_share") share = gauge;
    ASSERT_TRUE(share) << snapshot.toJSON().dump();
    ASSERT_GE(share->samples, 1);
    EXPECT_GT(share->max, 0) << "the painted tile was never read back";
    EXPECT_LE(share->max, 30) << "a pass read back more than the painted tile";
}

TEST_F(ServerComposeOnX, AClosedWindowsTileShowsWhatTheCpuPathShows) {
    std::vector<uint8_t> shown[2];
    const std::shared_ptr<WindowCaptureService> paths[2] = {service, std::make_shared<testing::PixelCaptureService>(service)};
    for (int path = 0; path < 2; ++path) {
        const xcb_window_t window =
            desktop.make({.title = "closing", .width = kWindowWidth, .height = kWindowHeight, .colour = 0xc02020});
        ASSERT_NE(window, XCB_WINDOW_NONE);
        EngineRun run(paths[path], window);
        ASSERT_TRUE(eventually([&] { return run.centre() == 0xc02020; })) << "path " << path;
        desktop.destroy(window);
        run.list({});
        ASSERT_TRUE(eventually([&] { return run.sentState("closed"); })) << "path " << path;
        // The pass that follows the close, and the resend after it.
        const size_t closedAt = run.delivered();
        ASSERT_TRUE(eventually([&] { return run.delivered() >= closedAt + 2; })) << "path " << path;
        std::lock_guard guard(run.lock);
        shown[path] = run.lastFrame;
    }
    ASSERT_EQ(shown[0].size(), shown[1].size());
    ASSERT_FALSE(shown[0].empty());
    const PixelBuffer server{nullptr, shown[0].data(), kCanvasWidth, kCanvasHeight, kCanvasWidth * 4};
    const PixelBuffer cpu{nullptr, shown[1].data(), kCanvasWidth, kCanvasHeight, kCanvasWidth * 4};
    EXPECT_NE(pixelAt(cpu, kCanvasWidth / 2, kCanvasHeight / 2), 0xc02020u) << "the CPU path still shows the window";
    EXPECT_EQ(differingPixels(server, cpu, 1), 0);
}

}  // namespace
}  // namespace velkora
