// The workspace engine's compose pass over four or nine live windows: on a private 1920x1080 Xvfb the
// windows tile the screen 2x2 (960x540 each) or 3x3 (640x360 each), each redrawing its whole picture
// every 1/60 s (drawn by a child process, so that drawing costs this process nothing). The engine, its
// stream at 60 frames per second, captures each window through the X11 window capture at the rate its
// pacing gives that many tiles and composes them into a 1920x1080 canvas for 10 s: composed by our CPU
// from pixels the captures read (first argument 0), or by the X server from the windows' pixmaps (1, what
// the program does on X11); the second argument is the number of tiles. Then, alone over another 10 s,
// ffmpeg grabs the whole screen (x11grab, no cursor, copied to the null muxer) at that same rate, so both
// read the same pixels a second. The sides run one after the other so that the X server's CPU over each
// span is that side's (plus the painter's, measured alone over 10 s first).
// Measured once past their start: this process's CPU (every thread: the captures, the engine and its
// passes) per presented pass, and ffmpeg's CPU (the scheduler's count over all its threads, read the
// moment its progress reports a new frame count) per grabbed frame; the two CPU figures a second
// against each other; and both again with the X server's CPU over their spans added. Reports p50 and
// p99 per pass (the engine queue's timer jobs, which are the passes), p99 of its other jobs (among them
// sending each frame the server drew once its read-back is in), passes and grabs per second.
// Targets: p99 per pass under 8 ms; CPU per frame at most 1.5 times ffmpeg's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "../MovingWindow.h"
#include "../ProcessCpu.h"
#include "platform/linux/x11/capture/XCompositeWindowCapture.h"
#include "support/PixelCaptureService.h"
#include "support/FakeHostWindows.h"
#include "support/RecordingSessionHelpers.h"
#include "support/TestXServer.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/capture/TilePacing.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

extern char** environ;

namespace velkora {
namespace {

using nlohmann::json;

constexpr int kCanvasWidth = 1920, kCanvasHeight = 1080, kFrameRate = 60;
// The tiles of a square grid of `side` x `side` over the canvas.
struct Grid {
    int side = 3;
    int tiles() const { return side * side; }
    int width() const { return kCanvasWidth / side; }
    int height() const { return kCanvasHeight / side; }
};
constexpr int kMargin = 200;  // how far each window's picture moves
constexpr auto kRunTime = std::chrono::seconds(10);
constexpr auto kWarmUp = std::chrono::seconds(2);
constexpr const char* kPainterFlag = "--paint-windows";

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The child process: the grid's windows tiling the screen, each moving its whole picture every frame.
// Writes their ids on standard output, one a line, and draws until its standard input closes.
int paintWindows(const std::string& display, Grid grid) {
    std::vector<std::unique_ptr<bench::MovingWindow>> windows;
    for (int i = 0; i < grid.tiles(); ++i) {
        const bench::MovingWindow::Shape shape{(i % grid.side) * grid.width(), (i / grid.side) * grid.height(),
                                               grid.width(), grid.height(), kMargin, kFrameRate, false};
        windows.push_back(std::make_unique<bench::MovingWindow>(display, shape, [i](int x, int y, uint8_t* p) {
            const uint32_t h = uint32_t(x / 7 + i) * 2654435761u ^ uint32_t(y / 11) * 40503u;
            p[0] = uint8_t(h), p[1] = uint8_t(x / 3 + 25 * i), p[2] = uint8_t(y / 2), p[3] = 255;
        }));
    }
    for (auto& window : windows) std::printf("%u\n", unsigned(window->window()));
    std::fflush(stdout);
    for (auto& window : windows) window->start();
    char ignored[64];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    for (auto& window : windows) window->stop();
    return 0;
}

// CPU time of every thread of another process, in milliseconds: the scheduler's own count, exact to the
// nanosecond (the tick counts of /proc/PID/stat would round a light process's few milliseconds away).
double processCpuMillisOf(pid_t pid) {
    double nanoseconds = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::ifstream schedstat(task.path() / "schedstat");
        double onCpu = 0;
        if (schedstat >> onCpu) nanoseconds += onCpu;
    }
    return nanoseconds / 1e6;
}

// A child process this benchmark started, with pipes to its standard input and from its standard output.
struct Child {
    pid_t pid = -1;
    int input = -1, output = -1;
    Child() = default;
    Child(Child&& other) noexcept
        : pid(std::exchange(other.pid, -1)), input(std::exchange(other.input, -1)), output(std::exchange(other.output, -1)) {}
    Child& operator=(Child&& other) noexcept {
        std::swap(pid, other.pid), std::swap(input, other.input), std::swap(output, other.output);
        return *this;
    }
    std::optional<int> wait() {
        if (input >= 0) ::close(input);
        input = -1;
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid) return std::nullopt;
        pid = -1;
        if (output >= 0) ::close(output);
        output = -1;
        return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
    }
    ~Child() {
        if (pid > 0) kill(pid, SIGTERM);
        wait();
    }
};

std::optional<Child> spawn(const char* program, std::vector<std::string> args, const char* errorPath) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]), ::close(in[1]);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Child child;
    const int spawned = posix_spawnp(&child.pid, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]), ::close(out[1]);
    child.input = in[1], child.output = out[0];
    if (spawned != 0) {
        child.pid = -1;
        return std::nullopt;
    }
    return child;
}

// The engine's queue, timing each delayed job it runs (the compose and listing ticks) and each other job.
class TimedQueue final : public Scheduler {
public:
    void post(Task task) override {
        queue_.post([this, task = std::move(task)] { timed(task, jobs_); });
    }
    void postFromEnd(Task task) override {
        queue_.postFromEnd([this, task = std::move(task)] { timed(task, jobs_); });
    }
    Timer schedule(Duration after, Task task) override {
        return queue_.schedule(after, [this, task = std::move(task)] { timed(task, passes_); });
    }
    bool isCurrent() const override { return queue_.isCurrent(); }
    Instant now() const override { return queue_.now(); }
    void sync() { queue_.sync([] {}); }
    void record(bool on) {
        std::lock_guard lock(lock_);
        recording_ = on;
    }
    std::vector<double> passes() {
        std::lock_guard lock(lock_);
        return passes_;
    }
    std::vector<double> jobs() {
        std::lock_guard lock(lock_);
        return jobs_;
    }

private:
    void timed(const Task& task, std::vector<double>& into) {
        const auto start = std::chrono::steady_clock::now();
        task();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::lock_guard lock(lock_);
        if (recording_) into.push_back(ms);
    }

    SerialQueue queue_{WindowWorkspaceEngine::kQueueLabel};
    std::mutex lock_;
    bool recording_ = false;
    std::vector<double> passes_, jobs_;
};

// ffmpeg grabbing the screen, its progress written to a file a tenth of a second apart.
class ScreenGrab {
public:
    ScreenGrab(const testing::TestXServer& server, int64_t frameRate) {
        char path[] = "/tmp/velkora-bench-progress-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return;
        ::close(fd);
        progressPath_ = path;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(kWarmUp + kRunTime).count() + 3;
        child_ = spawn("ffmpeg",
                       {"ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-progress", progressPath_, "-stats_period",
                        "0.1", "-f", "x11grab", "-draw_mouse", "0", "-framerate", std::to_string(frameRate),
                        "-video_size", std::to_string(kCanvasWidth) + "x" + std::to_string(kCanvasHeight), "-i",
                        server.display() + "+0,0", "-t", std::to_string(seconds), "-c", "copy", "-f", "null", "-"},
                       "/dev/null");
    }
    ~ScreenGrab() {
        child_.reset();
        if (!progressPath_.empty()) unlink(progressPath_.c_str());
    }
    bool running() const { return child_ && child_->pid > 0; }

    struct Mark {
        double frames = 0;
        double cpuMs = 0;
        std::chrono::steady_clock::time_point at;
    };
    // Waits for the next progress report and reads ffmpeg's CPU right then: the two belong together.
    std::optional<Mark> mark() const {
        const double known = frames().value_or(-1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (const auto now = frames(); now && *now != known) return Mark{*now, processCpuMillisOf(child_->pid), std::chrono::steady_clock::now()};
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    bool endedCleanly() { return child_ && child_->wait() == 0; }

private:
    std::optional<double> frames() const {
        std::ifstream file(progressPath_);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto at = text.rfind("\nframe=");
        if (at == std::string::npos) return std::nullopt;
        return std::strtod(text.c_str() + at + 7, nullptr);
    }

    std::string progressPath_;
    std::optional<Child> child_;
};

// The window painter on `server`, its windows' ids in `windowIDs`; none when it did not start or made
// fewer windows than the grid has tiles.
std::optional<Child> startPainter(const testing::TestXServer& server, Grid grid, std::vector<uint32_t>& windowIDs) {
    auto painter = spawn("/proc/self/exe", {"bench_workspacecompose", kPainterFlag, server.display(), std::to_string(grid.side)},
                         "/dev/null");
    if (!painter) return std::nullopt;
    std::string text;
    char chunk[256];
    ssize_t n = 0;
    while (std::count(text.begin(), text.end(), '\n') < grid.tiles() && (n = ::read(painter->output, chunk, sizeof chunk)) > 0)
        text.append(chunk, size_t(n));
    for (size_t at = 0; at < text.size();) {
        windowIDs.push_back(uint32_t(std::strtoul(text.c_str() + at, nullptr, 10)));
        at = text.find('\n', at);
        at = at == std::string::npos ? text.size() : at + 1;
    }
    if (windowIDs.size() != size_t(grid.tiles())) return std::nullopt;
    return painter;
}

// The frame of tile `i` of the grid on the screen and on the canvas, in pixels.
WorkspaceRect gridFrame(Grid grid, int i) {
    return {double((i % grid.side) * grid.width()), double((i / grid.side) * grid.height()), double(grid.width()),
            double(grid.height())};
}

// Lists the painter's windows to the engine's browser and asks for one tile of each, where it lies.
void tileGrid(testing::RecordingWindowBrowser& browser, WindowWorkspaceEngine& engine, const std::vector<uint32_t>& windowIDs,
              Grid grid) {
    WindowCatalogSnapshot snapshot;
    json tiles = json::array();
    for (int i = 0; i < grid.tiles(); ++i) {
        snapshot.windows.push_back({.windowID = windowIDs[size_t(i)], .generation = 1, .pid = int32_t(1000 + i),
                                    .bundleID = "bench", .appName = "Bench", .title = "Tile", .frame = gridFrame(grid, i)});
        tiles.push_back({{"id", "t" + std::to_string(i)}, {"window", windowIDs[size_t(i)]}, {"gen", 1},
                         {"x", double(i % grid.side) / grid.side}, {"y", double(i / grid.side) / grid.side},
                         {"w", 1.0 / grid.side}, {"h", 1.0 / grid.side}});
    }
    browser.list(snapshot);
    engine.handleEngineRequest("workspaceRequest", {{"type", "workspaceRequest"}, {"tiles", tiles}}, false, {});
}

// Stops the engine and waits until its captures stopped.
void stopAndWait(WindowWorkspaceEngine& engine) {
    std::atomic<bool> stopped{false};
    engine.stop([&] { stopped = true; });
    while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Argument 0: our CPU composes (the captures read every changed window); 1: the X server composes.
// Argument 1: the tiles, 4 or 9.
void BM_ComposePassLiveTilesVersusFfmpeg(benchmark::State& state) {
    const bool serverComposes = state.range(0) == 1;
    const Grid grid{state.range(1) == 4 ? 2 : 3};
    const int tileCount = grid.tiles();
    auto server = testing::TestXServer::xvfb(kCanvasWidth, kCanvasHeight);
    if (server.display().empty()) return state.SkipWithError("no Xvfb");
    std::vector<uint32_t> windowIDs;
    auto painter = startPainter(server, grid, windowIDs);
    if (!painter) return state.SkipWithError("the window painter made no windows");
    const double seconds = std::chrono::duration<double>(kRunTime).count();

    // ffmpeg grabs the screen as often as the engine grabs each of the windows that tile it.
    WorkspaceTileAssignment tile;
    tile.tileID = "t0";
    const int64_t captureRate = tileFrameRate(tile, std::nullopt, {}, true, kFrameRate, tileCount);
    long frames = 0;
    double cpu = 0, serverCpuOurs = 0, serverCpuPainting = 0, serverCpuFfmpeg = 0;
    std::vector<double> passes, jobs;
    std::optional<ScreenGrab::Mark> grabStart, grabEnd;
    double serverAtGrabStart = 0, serverAtGrabEnd = 0;
    bool grabbed = false;
    bool composing = false;
    for (auto _ : state) {
        // The X server's own work for the painter alone, which both sides' spans below include.
        std::this_thread::sleep_for(kWarmUp);
        const double serverBefore = processCpuMillisOf(server.pid());
        std::this_thread::sleep_for(kRunTime);
        serverCpuPainting = processCpuMillisOf(server.pid()) - serverBefore;

        // Our side alone: the engine's captures and passes, and what the X server does for them.
        {
            auto queue = std::make_shared<TimedQueue>();
            auto browser = std::make_shared<testing::RecordingWindowBrowser>("bench");
            browser->displays = {{1, "Bench", {0, 0, double(kCanvasWidth), double(kCanvasHeight)}}};
            std::shared_ptr<WindowCaptureService> captures = std::make_shared<X11WindowCaptureService>(server.display());
            if (!serverComposes) captures = std::make_shared<testing::PixelCaptureService>(captures);
            WindowWorkspaceEngine::Services services;
            services.browser = browser;
            services.windowCapture = captures;
            auto engine = WindowWorkspaceEngine::create(queue, {"bench", kCanvasWidth, kCanvasHeight, kFrameRate, false},
                                                        std::move(services));
            std::atomic<long> delivered{0};
            WindowWorkspaceEngine::Callbacks callbacks;
            callbacks.deliverFrame = [&](const PixelBuffer&, bool) { delivered.fetch_add(1); };
            engine->setCallbacks(std::move(callbacks));
            engine->start();
            queue->sync();  // listening to the browser

            tileGrid(*browser, *engine, windowIDs, grid);
            queue->sync();

            std::this_thread::sleep_for(kWarmUp);  // the captures running
            const long before = delivered.load();
            const double cpuBefore = bench::processCpuMillis();
            const double serverOursBefore = processCpuMillisOf(server.pid());
            queue->record(true);
            {
                bench::ProfiledSpan profiled;
                std::this_thread::sleep_for(kRunTime);
            }
            queue->record(false);
            cpu = bench::processCpuMillis() - cpuBefore;
            serverCpuOurs = processCpuMillisOf(server.pid()) - serverOursBefore;
            frames = delivered.load() - before;
            passes = queue->passes();
            jobs = queue->jobs();
            composing = serverComposes;
            stopAndWait(*engine);
        }

        // ffmpeg's side alone, over the same length of time.
        ScreenGrab grab(server, captureRate);
        std::this_thread::sleep_for(kWarmUp);  // ffmpeg past its start, grabbing
        grabStart = grab.mark();
        serverAtGrabStart = processCpuMillisOf(server.pid());
        std::this_thread::sleep_for(kRunTime);
        grabEnd = grab.mark();
        serverAtGrabEnd = processCpuMillisOf(server.pid());
        serverCpuFfmpeg = serverAtGrabEnd - serverAtGrabStart;
        grabbed = grab.endedCleanly();
    }
    painter->wait();

    std::string label = std::to_string(tileCount) + (composing ? " tiles, the X server composes" : " tiles, our CPU composes");
    const double p99 = percentile(passes, 0.99);
    label += std::string("; p99 per pass < 8 ms ") + (p99 < 8 ? "MET" : "MISSED");
    state.SetLabel(label);
    state.counters["p50_ms"] = percentile(passes, 0.5);
    state.counters["p99_ms"] = percentile(passes, 0.99);
    state.counters["p99_job_ms"] = percentile(jobs, 0.99);
    state.counters["frames_per_s"] = double(frames) / seconds;
    state.counters["ours_cpu_per_frame_ms"] = frames > 0 ? cpu / double(frames) : 0;
    if (!grabbed || !grabStart || !grabEnd || !(grabEnd->frames > grabStart->frames))
        return state.SkipWithError("ffmpeg did not grab the screen");
    const double grabFrames = grabEnd->frames - grabStart->frames;
    const double grabCpu = grabEnd->cpuMs - grabStart->cpuMs;
    const double grabSeconds = std::chrono::duration<double>(grabEnd->at - grabStart->at).count();
    const double grabCpuPerFrame = grabCpu / grabFrames;
    state.counters["ffmpeg_cpu_per_frame_ms"] = grabCpuPerFrame;
    state.counters["ffmpeg_fps"] = grabFrames / grabSeconds;
    state.counters["capture_fps"] = double(captureRate);
    if (frames > 0 && grabCpuPerFrame > 0) {
        const double ratio = (cpu / double(frames)) / grabCpuPerFrame;
        state.counters["cpu_ratio"] = ratio;
        state.SetLabel(label + "; CPU per frame <= 1.5x ffmpeg's " + (ratio <= 1.5 ? "MET" : "MISSED"));
    }
    // Both grab the same pixels a second: their CPU a second compares the same work, however the
    // captures' frames fall into passes.
    state.counters["ours_cpu_ms_per_s"] = cpu / seconds;
    state.counters["ffmpeg_cpu_ms_per_s"] = grabCpu / grabSeconds;
    if (grabCpu > 0) state.counters["cpu_per_s_ratio"] = (cpu / seconds) / (grabCpu / grabSeconds);
    // The X server's CPU over each side's span (the painter's share, measured alone, is in both), and
    // each side's figures with it.
    state.counters["xserver_painter_ms_per_s"] = serverCpuPainting / seconds;
    state.counters["xserver_ours_ms_per_s"] = serverCpuOurs / seconds;
    state.counters["xserver_ffmpeg_ms_per_s"] = serverCpuFfmpeg / grabSeconds;
    const double oursWith = (cpu + serverCpuOurs) / seconds, ffmpegWith = (grabCpu + serverCpuFfmpeg) / grabSeconds;
    if (frames > 0 && grabFrames > 0)
        state.counters["with_xserver_cpu_ratio"] =
            ((cpu + serverCpuOurs) / double(frames)) / ((grabCpu + serverCpuFfmpeg) / grabFrames);
    if (ffmpegWith > 0) state.counters["with_xserver_cpu_per_s_ratio"] = oursWith / ffmpegWith;
}
BENCHMARK(BM_ComposePassLiveTilesVersusFfmpeg)
    ->ArgsProduct({{0, 1}, {4, 9}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Nine live tiles composed at 60 frames a second by the X server, as above, while presses on the first
// tile, whose window another window covers, each wait 250 ms for a window manager that brings the raised
// window forward that late (a stand-in window list; the pictures are the real captures). Reports p99 of
// the passes run during the waits, and the gaps between two composed frames then and between the waits.
// Target: p99 per pass during a raise wait under one frame interval (16.7 ms).
void BM_ComposePassWhileAPressWaitsForARaise(benchmark::State& state) {
    const Grid grid{3};
    constexpr auto kRaiseDelay = std::chrono::milliseconds(250);
    constexpr int kPresses = 12;
    constexpr uint32_t kCover = 1;  // the window over the first tile's
    auto server = testing::TestXServer::xvfb(kCanvasWidth, kCanvasHeight);
    if (server.display().empty()) return state.SkipWithError("no Xvfb");
    std::vector<uint32_t> windowIDs;
    auto painter = startPainter(server, grid, windowIDs);
    if (!painter) return state.SkipWithError("the window painter made no windows");

    auto windows = std::make_shared<testing::FakeHostWindows>();
    for (int i = 0; i < grid.tiles(); ++i) {
        const WorkspaceRect f = gridFrame(grid, i);
        windows->windows.push_back(testing::FakeHostWindows::window(windowIDs[size_t(i)], 1000 + i, int(f.x), int(f.y),
                                                                    int(f.width), int(f.height)));
    }
    const WorkspaceRect first = gridFrame(grid, 0);
    windows->windows.push_back(testing::FakeHostWindows::window(kCover, 999, 0, 0, int(first.width), int(first.height)));
    windows->active = kCover;
    std::vector<std::thread> managers;  // each brings one raised window forward, late
    windows->onActivate = [&](uint32_t id) {
        managers.emplace_back([windows, id, kRaiseDelay] {
            std::this_thread::sleep_for(kRaiseDelay);
            windows->raise(id);
        });
    };

    std::vector<double> passes, gaps, idleGaps;  // between two composed frames, during the waits and between them
    int delivered = 0;
    for (auto _ : state) {
        auto queue = std::make_shared<TimedQueue>();
        auto browser = std::make_shared<testing::RecordingWindowBrowser>("bench");
        browser->displays = {{1, "Bench", {0, 0, double(kCanvasWidth), double(kCanvasHeight)}}};
        WindowWorkspaceEngine::Services services;
        services.browser = browser;
        services.windowCapture = std::make_shared<X11WindowCaptureService>(server.display());
        services.windows = windows;
        auto engine = WindowWorkspaceEngine::create(queue, {"bench", kCanvasWidth, kCanvasHeight, kFrameRate, false},
                                                    std::move(services));
        std::mutex frameLock;
        bool waiting = false;
        std::optional<std::chrono::steady_clock::time_point> lastFrame;
        WindowWorkspaceEngine::Callbacks callbacks;
        callbacks.deliverFrame = [&](const PixelBuffer&, bool) {
            const auto at = std::chrono::steady_clock::now();
            std::lock_guard guard(frameLock);
            if (lastFrame) (waiting ? gaps : idleGaps).push_back(std::chrono::duration<double, std::milli>(at - *lastFrame).count());
            lastFrame = at;
        };
        engine->setCallbacks(std::move(callbacks));
        engine->start();
        queue->sync();
        tileGrid(*browser, *engine, windowIDs, grid);
        queue->sync();
        std::this_thread::sleep_for(kWarmUp);  // the captures running

        const InputTargetMapper::Point middle{0.5 / grid.side, 0.5 / grid.side};
        for (int press = 0; press < kPresses; ++press) {
            windows->raise(kCover);
            {
                std::lock_guard guard(frameLock);
                waiting = true;
            }
            queue->record(true);
            const auto landed = engine->targetPointer({InputTargetMapper::Phase::began, middle, std::nullopt});
            queue->record(false);
            {
                std::lock_guard guard(frameLock);
                waiting = false;
            }
            if (landed) ++delivered;
            engine->targetPointer({InputTargetMapper::Phase::ended, middle, std::nullopt});
            for (auto& manager : managers) manager.join();
            managers.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        passes = queue->passes();
        stopAndWait(*engine);
    }
    painter->wait();

    const double p99 = percentile(passes, 0.99);
    const double interval = 1000.0 / kFrameRate;
    state.SetLabel(std::string("9 tiles, presses waiting 250 ms on a raise; p99 per pass < 16.7 ms ") +
                   (p99 < interval ? "MET" : "MISSED"));
    state.counters["p50_ms"] = percentile(passes, 0.5);
    state.counters["p99_ms"] = p99;
    state.counters["passes"] = double(passes.size());
    state.counters["max_gap_ms"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    state.counters["p99_gap_ms"] = percentile(gaps, 0.99);
    state.counters["max_gap_between_waits_ms"] = idleGaps.empty() ? 0 : *std::max_element(idleGaps.begin(), idleGaps.end());
    state.counters["p99_gap_between_waits_ms"] = percentile(idleGaps, 0.99);
    state.counters["presses_delivered"] = delivered;
    state.counters["presses"] = kPresses;
}
BENCHMARK(BM_ComposePassWhileAPressWaitsForARaise)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkora

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], velkora::kPainterFlag) == 0)
        return velkora::paintWindows(argv[2], velkora::Grid{std::atoi(argv[3]) == 2 ? 2 : 3});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
