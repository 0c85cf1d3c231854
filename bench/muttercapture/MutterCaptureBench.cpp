// Captures GNOME's compositor without a screen (1920x1080) while the Wayland test client changes its whole
// picture at every frame, with the Mutter backend (screen cast, PipeWire, pictures lent out in the
// producer's buffers or copied into the pixel pool, ticks at 60 per second) and, on a screen-cast session
// of its own of the same monitor, with
// `gst-launch-1.0 pipewiresrc path=<node> ! video/x-raw,format=BGRx ! fakesink` (without a caps filter
// pipewiresrc offers the compositor any caps, agrees on none and stays paused). Reports frames delivered
// per second over 10 s and CPU per frame of each consumer (ours: this process; gst: its own process, its
// frames counted from the line fakesink prints for each), then the CPU of our capture over 10 s of a
// still screen as a share of one core.
// Targets: no more CPU per frame than gst's consumer; a still screen under 1% of a core.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "../PrivateBenchHome.h"
#include "../ProcessCpu.h"
#include "foundation/Executor.h"
#include "platform/linux/mutter/MutterCastSession.h"
#include "platform/linux/mutter/MutterDisplayState.h"
#include "platform/linux/mutter/MutterScreenCapture.h"
#include "platform/linux/dbus/SystemBus.h"
#include "support/ChildProcess.h"
#include "support/HeadlessMutter.h"

namespace velkora {
namespace {

constexpr auto kRunTime = std::chrono::seconds(10);

struct Counted {
    std::atomic<uint64_t> complete{0};
    std::atomic<uint64_t> idle{0};
    ScreenCaptureOutput output() {
        ScreenCaptureOutput out;
        out.onScreen = [this](ScreenSample sample) {
            (sample.status == ScreenSampleStatus::complete ? complete : idle).fetch_add(1);
        };
        return out;
    }
};

void setSessionEnvironment(const testing::HeadlessMutter& desktop) {
    for (const auto& [name, value] : desktop.environment()) setenv(name.c_str(), value.c_str(), 1);
}

void measure(benchmark::State& state, const std::filesystem::path& home);

void MutterCapture(benchmark::State& state) {
    auto home = bench::usePrivateBenchHome("/tmp/velkora-muttercapture-XXXXXX", "");
    if (!home) return state.SkipWithError("no private home");
    unsetenv("DISPLAY");
    measure(state, *home);
    std::error_code ignored;
    std::filesystem::remove_all(*home, ignored);
}

void measure(benchmark::State& state, const std::filesystem::path& home) {
    testing::HeadlessMutter desktop(home / "desktop");
    if (!desktop.up()) return state.SkipWithError("mutter --headless did not start");
    setSessionEnvironment(desktop);
    auto bus = platform::linux_bus::openSessionBus();
    auto displays = MutterDisplayState::read(bus->get());
    if (!displays || displays->descriptions().empty()) return state.SkipWithError("no monitor listed");
    const uint32_t displayID = displays->descriptions()[0].displayID;
    const std::string connector = displays->monitor(displayID)->connector;
    auto queue = std::make_shared<SerialQueue>("bench.output");

    for (auto _ : state) {
        // A picture that changes at every frame.
        testing::ChildProcess moving({WAYLAND_TEST_CLIENT, "--moving"}, desktop.environment());
        if (!moving.waitForOutput("ready 1920x1080", std::chrono::seconds(10))) return state.SkipWithError("client failed");
        std::this_thread::sleep_for(std::chrono::seconds(1));

        Counted ours;
        ScreenCaptureConfiguration configuration;
        configuration.width = 1920;
        configuration.height = 1080;
        configuration.minimumFrameInterval = 1.0 / 60;
        MutterScreenCaptureService service;
        auto stream = service.makeDisplayStream(displayID, configuration, ours.output(), queue);
        std::atomic<bool> started{false};
        stream->start([&](std::optional<Error> error) { started = !error; });
        for (int i = 0; i < 100 && !started; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!started) return state.SkipWithError("capture did not start");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const uint64_t framesBefore = ours.complete.load();
        const double cpuBefore = bench::processCpuMillis();
        std::this_thread::sleep_for(kRunTime);
        const double oursCpu = bench::processCpuMillis() - cpuBefore;
        const uint64_t oursFrames = ours.complete.load() - framesBefore;
        stream->stop();

        // gst's consumer of a screen-cast session of the same monitor.
        MutterCastRequest request;
        request.connector = connector;
        auto cast = MutterCastSession::start(request);
        if (!cast) return state.SkipWithError(cast.error().message.c_str());
        testing::ChildProcess gst({"/usr/bin/gst-launch-1.0", "-v", "pipewiresrc", "path=" + std::to_string((*cast)->nodeID()),
                                   "!", "video/x-raw,format=BGRx", "!", "fakesink", "sync=false", "silent=false"},
                                  desktop.environment());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (gst.waitForExit(std::chrono::milliseconds(0)))
            return state.SkipWithError(("gst-launch-1.0 ended: " + gst.output()).c_str());
        // fakesink's line for each buffer it takes: "... chain ******* (fakesink0:sink) ...".
        const auto gstFramesSoFar = [&gst] {
            gst.waitForOutput(std::string(1, '\0'), std::chrono::milliseconds(100));  // reads what is there
            const std::string out = gst.output();
            uint64_t count = 0;
            for (size_t at = out.find("chain "); at != std::string::npos; at = out.find("chain ", at + 1)) ++count;
            return count;
        };
        const uint64_t gstFramesBefore = gstFramesSoFar();
        const double gstBefore = bench::childProcessCpuMillis(gst.pid());
        std::this_thread::sleep_for(kRunTime);
        const double gstCpu = bench::childProcessCpuMillis(gst.pid()) - gstBefore;
        const uint64_t gstFrames = gstFramesSoFar() - gstFramesBefore;
        gst.signal(SIGINT);
        gst.waitForExit(std::chrono::seconds(5));
        cast->reset();

        // A still screen.
        moving.signal(SIGTERM);
        moving.waitForExit(std::chrono::seconds(5));
        testing::ChildProcess still({WAYLAND_TEST_CLIENT, "--counter", "7"}, desktop.environment());
        still.waitForOutput("ready 1920x1080", std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Counted idle;
        auto quiet = service.makeDisplayStream(displayID, configuration, idle.output(), queue);
        quiet->start([](std::optional<Error>) {});
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double idleBefore = bench::processCpuMillis();
        const uint64_t stillFramesBefore = idle.complete.load();
        std::this_thread::sleep_for(kRunTime);
        const double idleCpu = bench::processCpuMillis() - idleBefore;
        state.counters["still_frames"] = double(idle.complete.load() - stillFramesBefore);
        quiet->stop();

        const double seconds = std::chrono::duration<double>(kRunTime).count();
        state.counters["ours_fps"] = double(oursFrames) / seconds;
        state.counters["ours_cpu_ms_per_frame"] = oursFrames ? oursCpu / double(oursFrames) : 0;
        state.counters["gst_fps"] = double(gstFrames) / seconds;
        state.counters["gst_cpu_ms_per_frame"] = gstFrames ? gstCpu / double(gstFrames) : 0;
        state.counters["gst_cpu_percent"] = gstCpu / seconds / 10.0;
        state.counters["ours_cpu_percent"] = oursCpu / seconds / 10.0;
        state.counters["still_cpu_percent_of_core"] = idleCpu / seconds / 10.0;
        std::printf("ours: %.1f frames/s, %.2f ms CPU per frame (%.1f%% of a core); gst pipewiresrc ! fakesink: %.1f "
                    "frames/s, %.2f ms CPU per frame (%.1f%% of a core); still screen: %.2f%% of a core\n",
                    double(oursFrames) / seconds, oursFrames ? oursCpu / double(oursFrames) : 0, oursCpu / seconds / 10.0,
                    double(gstFrames) / seconds, gstFrames ? gstCpu / double(gstFrames) : 0, gstCpu / seconds / 10.0,
                    idleCpu / seconds / 10.0);
    }
}
BENCHMARK(MutterCapture)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
