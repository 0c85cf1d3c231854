// The workspace engine's compose pass at 60 frames per second: nine window tiles in a 3x3 workspace,
// each capture delivering a new 640x360 picture before every pass, composed into a 1920x1080 canvas for
// 10 s. In the same run ffmpeg grabs the whole 1920x1080 screen of a private Xvfb (x11grab, no cursor,
// copied to the null muxer) for as long. Reports p50 and p99 per pass (the engine queue's timer jobs,
// which are the passes), passes per second, and CPU per frame of each.
// Targets: p99 per pass under 8 ms; CPU per frame at most 1.5 times ffmpeg's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../FfmpegRun.h"
#include "../ProcessCpu.h"
#include "support/RecordingSessionHelpers.h"
#include "support/TestXServer.h"
#include "workspace/catalog/WindowCatalog.h"
#include "workspace/engine/WindowWorkspaceEngine.h"


namespace velkora {
namespace {

using nlohmann::json;

constexpr int kCanvasWidth = 1920, kCanvasHeight = 1080, kFrameRate = 60;
constexpr int kTileWidth = 640, kTileHeight = 360;
constexpr auto kRunTime = std::chrono::seconds(10);

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// The engine's queue, timing each delayed job it runs (the compose and listing ticks).
class TimedQueue final : public Scheduler {
public:
    void post(Task task) override { queue_.post(std::move(task)); }
    Timer schedule(Duration after, Task task) override {
        return queue_.schedule(after, [this, task = std::move(task)] {
            const auto start = std::chrono::steady_clock::now();
            task();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            std::lock_guard lock(lock_);
            if (recording_) passes_.push_back(ms);
        });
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

private:
    SerialQueue queue_{WindowWorkspaceEngine::kQueueLabel};
    std::mutex lock_;
    bool recording_ = false;
    std::vector<double> passes_;
};

// Streams that start at once; the bench hands each a new picture before every pass.
struct FedStream final : ScreenCaptureStream {
    WindowCaptureOutput output;
    std::shared_ptr<Executor> executor;
    void start(Completion done) override { executor->post([done = std::move(done)] { done(std::nullopt); }); }
    void updateConfiguration(const ScreenCaptureConfiguration&, Completion done) override {
        executor->post([done = std::move(done)] { done(std::nullopt); });
    }
    void stop() override {}
};

struct FedStreams final : WindowCaptureService {
    std::mutex lock;
    std::vector<std::shared_ptr<FedStream>> made;
    std::shared_ptr<ScreenCaptureStream> makeWindowStream(uint32_t, const ScreenCaptureConfiguration&, WindowCaptureOutput o,
                                                          std::shared_ptr<Executor> e) override {
        auto stream = std::make_shared<FedStream>();
        stream->output = std::move(o);
        stream->executor = std::move(e);
        std::lock_guard guard(lock);
        made.push_back(stream);
        return stream;
    }
    std::shared_ptr<ScreenCaptureStream> makeDisplayStream(uint32_t, const ScreenCaptureConfiguration&, WindowCaptureOutput,
                                                           std::shared_ptr<Executor>) override {
        return nullptr;
    }
};

struct Figures {
    bool ok = false;
    double frames = 0;
    double cpuPerFrameMs = 0;
};

Figures grabScreen(const testing::TestXServer& server) {
    const auto ran = bench::runFfmpeg({"-hide_banner", "-nostdin", "-f", "x11grab", "-draw_mouse", "0", "-framerate",
                                       std::to_string(kFrameRate), "-video_size",
                                       std::to_string(kCanvasWidth) + "x" + std::to_string(kCanvasHeight), "-i",
                                       server.display() + "+0,0", "-t", std::to_string(kRunTime.count()), "-c", "copy",
                                       "-f", "null", "-"});
    const auto frames = ran ? ran->frames() : std::nullopt;
    if (!ran || !ran->exitedCleanly || !frames || !(*frames > 0)) return {};
    return Figures{true, *frames, ran->cpuMs / *frames};
}

void BM_ComposePassNineLiveTilesVersusFfmpeg(benchmark::State& state) {
    auto server = testing::TestXServer::xvfb(kCanvasWidth, kCanvasHeight);
    if (server.display().empty()) return state.SkipWithError("no Xvfb");
    auto queue = std::make_shared<TimedQueue>();
    auto browser = std::make_shared<testing::RecordingWindowBrowser>("bench");
    browser->displays = {{1, "Bench", {0, 0, double(kCanvasWidth), double(kCanvasHeight)}}};
    auto streams = std::make_shared<FedStreams>();
    auto output = std::make_shared<SerialQueue>(WindowTileCapture::kQueueLabel);
    auto engine = WindowWorkspaceEngine::create(queue, {"bench", kCanvasWidth, kCanvasHeight, kFrameRate, false},
                                                {browser, nullptr, nullptr, {}, streams, output, {}});
    std::atomic<long> delivered{0};
    WindowWorkspaceEngine::Callbacks callbacks;
    callbacks.deliverFrame = [&](const PixelBuffer&) { delivered.fetch_add(1); };
    engine->setCallbacks(std::move(callbacks));
    engine->start();
    queue->sync();  // listening to the browser

    WindowCatalogSnapshot snapshot;
    json tiles = json::array();
    for (uint32_t i = 0; i < 9; ++i) {
        snapshot.windows.push_back({.windowID = 100 + i, .generation = 1, .pid = int32_t(1000 + i), .bundleID = "bench",
                                    .appName = "Bench", .title = "Tile", .frame = {0, 0, kTileWidth, kTileHeight}});
        tiles.push_back({{"id", "t" + std::to_string(i)}, {"window", 100 + i}, {"gen", 1}, {"x", (i % 3) / 3.0},
                         {"y", (i / 3) / 3.0}, {"w", 1 / 3.0}, {"h", 1 / 3.0}});
    }
    browser->list(snapshot);
    engine->handleEngineRequest("workspaceRequest", {{"type", "workspaceRequest"}, {"tiles", tiles}}, false, {});
    // Two pictures per tile, handed in turn: each pass finds every tile changed.
    std::vector<PixelBuffer> pictures;
    for (int shade = 0; shade < 2; ++shade) {
        uint8_t* bytes = nullptr;
        pictures.push_back(PixelBuffer::allocate(kTileWidth, kTileHeight, &bytes));
        std::memset(bytes, 60 + 120 * shade, size_t(kTileWidth) * kTileHeight * 4);
    }
    queue->sync();
    {
        std::lock_guard lock(streams->lock);
        if (streams->made.size() != 9) return state.SkipWithError("the tiles' captures did not start");
    }
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (long round = 0; feeding; ++round) {
            std::vector<std::shared_ptr<FedStream>> made;
            {
                std::lock_guard lock(streams->lock);
                made = streams->made;
            }
            for (auto& stream : made) {
                WindowCaptureSample sample;
                sample.info.status = WindowFrameStatus::complete;
                sample.pixels = pictures[round % 2];
                stream->executor->post([out = stream->output, sample] { out.onSample(sample); });
            }
            std::this_thread::sleep_for(std::chrono::microseconds(1'000'000 / kFrameRate));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));

    Figures ffmpeg;
    for (auto _ : state) {
        const long before = delivered.load();
        const double cpuBefore = bench::processCpuMillis();
        queue->record(true);
        std::thread grab([&] { ffmpeg = grabScreen(server); });
        std::this_thread::sleep_for(kRunTime);
        queue->record(false);
        const double cpu = bench::processCpuMillis() - cpuBefore;
        grab.join();
        const double frames = double(delivered.load() - before);
        const auto passes = queue->passes();
        state.counters["p50_ms"] = percentile(passes, 0.5);
        state.counters["p99_ms"] = percentile(passes, 0.99);
        state.counters["frames_per_s"] = frames / double(kRunTime.count());
        state.counters["ours_cpu_per_frame_ms"] = frames > 0 ? cpu / frames : 0;
        state.counters["ffmpeg_cpu_per_frame_ms"] = ffmpeg.cpuPerFrameMs;
        state.counters["ffmpeg_fps"] = ffmpeg.frames / double(kRunTime.count());
        if (frames > 0 && ffmpeg.ok) state.counters["cpu_ratio"] = (cpu / frames) / ffmpeg.cpuPerFrameMs;
    }
    feeding = false;
    feeder.join();
    bool stopped = false;
    engine->stop([&] { stopped = true; });
    while (!stopped) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!ffmpeg.ok) state.SkipWithError("ffmpeg did not grab the screen");
}
BENCHMARK(BM_ComposePassNineLiveTilesVersusFfmpeg)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
