// Window tile capture and the workspace compose. On a private 1920x1080 Xvfb a 1280x720 window redraws
// its whole picture every frame; the tile capture reads it at 60 frames per second for 10 s, and in the
// same run ffmpeg grabs the same region (x11grab, no cursor, copied to the null muxer). Reports frames
// per second and CPU per captured frame for each (own process less what drawing the window costs it, and
// the X server's share). Then nine
// windows are composed as a 3x3 workspace into a 1920x1080 canvas, the compose pinned to one core, once
// with frames of the size the capture sizing asks for and once at the windows' full 1280x720: p50 and
// p99 per frame and heap allocations per frame once the pool is warm.
// Targets: CPU per captured frame at most ffmpeg's; compose p99 under 4 ms; no allocation per frame.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../AllocationCount.h"
#include "../FfmpegRun.h"
#include "../MovingWindow.h"
#include "../ProcessCpu.h"
#include "foundation/Executor.h"
#include "platform/linux/x11/capture/XCompositeWindowCapture.h"
#include "support/TestXServer.h"
#include "workspace/engine/capture/WindowTileCapture.h"
#include "workspace/engine/capture/WorkspaceCaptureSizing.h"
#include "workspace/engine/compose/WorkspaceCompositor.h"



namespace velkora {
namespace {

constexpr int kScreenWidth = 1920, kScreenHeight = 1080;
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kLeft = 100, kTop = 100;
constexpr int kMargin = 400;
constexpr int kFrameRate = 60;
constexpr auto kRunTime = std::chrono::seconds(10);

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

double cpuMs(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}


struct Run {
    bool ok = false;
    double fps = 0;
    double cpuPerFrameMs = 0;
    double serverCpuPerFrameMs = 0;
};

// CPU this process spends per second while only the mover runs: taken off our capture's figure, since
// ffmpeg's process does not draw the window.
double moverCpuMsPerSecond() {
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    getrusage(RUSAGE_SELF, &after);
    return (cpuMs(after) - cpuMs(before)) / 5;
}

Run runOurs(const testing::TestXServer& server, xcb_window_t window) {
    const double moverCpu = moverCpuMsPerSecond();
    auto service = std::make_shared<X11WindowCaptureService>(server.display());
    auto capture = WindowTileCapture::create("bench", window, 1, {SystemClock::shared(), {}, {}, {}});
    std::atomic<long> frames{0};
    capture->setCallbacks({[&] { frames.fetch_add(1); }, {}, {}});
    std::atomic<int> started{0};
    capture->start(WindowTileCapture::windowSource(service, window), kFrameRate, kWidth, kHeight,
                   [&](std::optional<Error> error) { started = error ? 2 : 1; });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (started == 2) return {};
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the first frames
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const double serverBefore = bench::childProcessCpuMillis(server.pid());
    const long framesBefore = frames.load();
    std::this_thread::sleep_for(kRunTime);
    getrusage(RUSAGE_SELF, &after);
    const double serverAfter = bench::childProcessCpuMillis(server.pid());
    const double captured = double(frames.load() - framesBefore);
    capture->stop();
    Run run;
    run.ok = captured > 0;
    run.fps = captured / double(kRunTime.count());
    run.cpuPerFrameMs = (cpuMs(after) - cpuMs(before) - moverCpu * double(kRunTime.count())) / captured;
    run.serverCpuPerFrameMs = (serverAfter - serverBefore) / captured;
    return run;
}

Run runFfmpeg(const testing::TestXServer& server) {
    const double serverBefore = bench::childProcessCpuMillis(server.pid());
    const auto ran = bench::runFfmpeg({"-hide_banner", "-nostdin", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                                       std::to_string(kFrameRate), "-video_size",
                                       std::to_string(kWidth) + "x" + std::to_string(kHeight), "-i",
                                       server.display() + "+" + std::to_string(kLeft) + "," + std::to_string(kTop), "-t",
                                       std::to_string(kRunTime.count()), "-c", "copy", "-f", "null", "-"});
    const double serverAfter = bench::childProcessCpuMillis(server.pid());
    const auto frames = ran ? ran->frames() : std::nullopt;
    if (!ran || !ran->exitedCleanly || !frames) return {};
    Run run;
    run.ok = *frames > 0;
    run.fps = *frames / double(kRunTime.count());
    run.cpuPerFrameMs = ran->cpuMs / *frames;
    run.serverCpuPerFrameMs = (serverAfter - serverBefore) / *frames;
    return run;
}

void BM_WindowTile720pOursVersusFfmpeg(benchmark::State& state) {
    auto server = testing::TestXServer::xvfb(kScreenWidth, kScreenHeight);
    if (server.display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // A top-level window whose whole picture moves every frame.
    bench::MovingWindow mover(server.display(), {kLeft, kTop, kWidth, kHeight, kMargin, kFrameRate, false},
                              [](int x, int y, uint8_t* p) {
                                  const uint32_t h = uint32_t(x / 7) * 2654435761u ^ uint32_t(y / 11) * 40503u;
                                  p[0] = uint8_t(h), p[1] = uint8_t(x / 6), p[2] = uint8_t(y / 5), p[3] = 255;
                              });
    mover.start();
    Run ours, ffmpeg;
    for (auto _ : state) {
        ours = runOurs(server, mover.window());
        ffmpeg = runFfmpeg(server);
    }
    mover.stop();
    if (!ours.ok || !ffmpeg.ok) {
        state.SkipWithError(!ours.ok ? "our capture failed" : "the ffmpeg run failed (is ffmpeg installed?)");
        return;
    }
    state.counters["ours_fps"] = ours.fps;
    state.counters["ffmpeg_fps"] = ffmpeg.fps;
    std::printf("1280x720 window redrawn at 60 fps, %lld s each\n", static_cast<long long>(kRunTime.count()));
    for (const auto& [name, run] : {std::pair<const char*, const Run&>{"ours  ", ours}, {"ffmpeg", ffmpeg}})
        std::printf("%s %.1f fps | CPU %.3f ms/frame (+ X server %.3f ms/frame)\n", name, run.fps, run.cpuPerFrameMs,
                    run.serverCpuPerFrameMs);
    std::printf("ratios ours/ffmpeg: CPU per frame %.2fx, incl. X server %.2fx (target <= 1.0x)\n",
                ours.cpuPerFrameMs / ffmpeg.cpuPerFrameMs,
                (ours.cpuPerFrameMs + ours.serverCpuPerFrameMs) / (ffmpeg.cpuPerFrameMs + ffmpeg.serverCpuPerFrameMs));
}
BENCHMARK(BM_WindowTile720pOursVersusFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

PixelBuffer busyFrame(int width, int height, int seed) {
    uint8_t* bytes = nullptr;
    auto buffer = PixelBuffer::allocate(width, height, &bytes);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = bytes + (size_t(y) * width + x) * 4;
            p[0] = uint8_t(x * 3 + seed), p[1] = uint8_t(y * 5), p[2] = uint8_t((x ^ y) + seed), p[3] = 255;
        }
    return buffer;
}

// Nine 1280x720 windows as a 3x3 workspace; each frame is `frameWidth` x `frameHeight`, the size its
// stream delivers.
void composeNine(benchmark::State& state, int frameWidth, int frameHeight) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
    WorkspaceCompositor compositor;
    compositor.preparePool(kScreenWidth, kScreenHeight);
    std::vector<WorkspaceCompositor::Item> items;
    for (int i = 0; i < 9; ++i) {
        const double col = i % 3, row = i / 3;
        WorkspaceCompositor::Item item;
        item.rect = {col / 3, row / 3, 1.0 / 3, 1.0 / 3};
        TileContentTransform transform;
        transform.tile = {col * 640, row * 360, 640, 360};
        transform.source = {kWidth, kHeight};
        if (i == 4) transform.rotation = WorkspaceRotation{90};
        if (i == 8) transform.zoom = WorkspacePaneZoom::clamped(2, 0.4, 0.6);
        item.transform = transform;
        item.frame = busyFrame(frameWidth, frameHeight, i * 17);
        item.content = WorkspaceRect{0, 0, double(frameWidth), double(frameHeight)};
        item.dimmed = i == 2;
        items.push_back(item);
    }
    for (int i = 0; i < 20; ++i) compositor.renderComposite(items);  // the pool warms
    std::vector<double> costs;
    costs.reserve(2000);
    long allocated = 0, frames = 0;
    for (auto _ : state) {
        const long before = bench::heapAllocations();
        const auto started = std::chrono::steady_clock::now();
        auto frame = compositor.renderComposite(items);
        benchmark::DoNotOptimize(frame);
        frame.reset();
        const auto ended = std::chrono::steady_clock::now();
        allocated += bench::heapAllocations() - before;
        ++frames;
        if (costs.size() < costs.capacity())
            costs.push_back(std::chrono::duration<double, std::milli>(ended - started).count());
    }
    const double p50 = percentile(costs, 0.5), p99 = percentile(costs, 0.99);
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = p99;
    state.counters["allocs_per_frame"] = frames ? double(allocated) / double(frames) : 0;
    std::printf("compose 9 tiles of %dx%d frames -> 1920x1080 on one core: p50 %.2f ms p99 %.2f ms, %.2f allocations "
                "per frame (targets: p99 < 4 ms, 0)\n",
                frameWidth, frameHeight, p50, p99, frames ? double(allocated) / double(frames) : 0.0);
}

// The size the engine's capture sizing asks of each stream for a 640x360 tile (what it draws).
void BM_ComposeNineTilesInto1080p(benchmark::State& state) {
    const auto size = WorkspaceCaptureSizing::captureSize(kWidth, kHeight, 0.5, 1);
    composeNine(state, int(size.width), int(size.height));
}
BENCHMARK(BM_ComposeNineTilesInto1080p)->Iterations(500)->Unit(benchmark::kMillisecond);

// Frames at the windows' full size, each scaled down by half while drawn.
void BM_ComposeNineFullSizeTilesInto1080p(benchmark::State& state) { composeNine(state, kWidth, kHeight); }
BENCHMARK(BM_ComposeNineFullSizeTilesInto1080p)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
