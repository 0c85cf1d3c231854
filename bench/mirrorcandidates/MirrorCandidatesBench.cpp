// The mirror display choices of eight monitors (1920 x 1080 each, four across and two down) on a private
// Xorg with the dummy driver, listed through the program's own display backends as the settings window
// and a Mirror session ask for them. Every run first drops the cached listing, as a change of the
// monitors does, so each one reads the server afresh. 200 runs. Reports, in milliseconds, p50, p99 and
// the longest of the time to the listed choices, and of the time the asking thread is held by the ask
// itself (the settings window asks from the GUI thread, which must never wait for the listing).
// Target: p99 under 50 ms to the choices; the asking thread is never held while the server is read.
// VELKORA_BENCH_LOG=1 prints the monitors the server lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/X11SenderPlatform.h"
#include "sender/mirror/MirrorDisplayCandidate.h"
#include "support/TestXServer.h"

namespace velkora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 200;
constexpr int kAcross = 4, kDown = 2, kWide = 1920, kHigh = 1080;

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[at];
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Eight RandR monitors tiling the screen, the first primary and on the dummy driver's one output (in
// place of that output's own monitor).
bool addMonitors(const std::string& display) {
    std::string command = "DISPLAY=" + display + " xrandr";
    for (int row = 0; row < kDown; ++row)
        for (int column = 0; column < kAcross; ++column) {
            const int n = row * kAcross + column + 1;
            command += " --setmonitor " + std::string(n == 1 ? "'*" : "'") + "BENCH-" + std::to_string(n) + "' " +
                       std::to_string(kWide) + "/508x" + std::to_string(kHigh) + "/286+" + std::to_string(column * kWide) +
                       "+" + std::to_string(row * kHigh) + (n == 1 ? " DUMMY0" : " none");
        }
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void BM_MirrorCandidatesOfEightMonitors(benchmark::State& state) {
    testing::TestXServer server = testing::TestXServer::dummyXorg(kAcross * kWide, kDown * kHigh);
    if (server.display().empty()) return state.SkipWithError("the dummy Xorg did not start");
    if (!addMonitors(server.display())) return state.SkipWithError("xrandr could not add the monitors");
    if (std::getenv("VELKORA_BENCH_LOG")) std::system(("DISPLAY=" + server.display() + " xrandr --listmonitors").c_str());
    auto platform = X11SenderPlatform::open(server.display(), {});
    if (!platform || !platform->content()) return state.SkipWithError("no display backends");
    const MirrorCandidateListing list = platform->mirrorCandidates();

    std::vector<double> listed, held;
    size_t fewer = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRuns; ++i) {
            platform->content()->invalidate();
            std::mutex lock;
            std::condition_variable changed;
            bool done = false;
            size_t count = 0;
            Clock::time_point finished;
            const auto asked = Clock::now();
            list([&](std::vector<MirrorDisplayCandidate> candidates) {
                const auto at = Clock::now();
                std::lock_guard guard(lock);
                count = candidates.size();
                finished = at;
                done = true;
                changed.notify_all();
            });
            held.push_back(millisecondsBetween(asked, Clock::now()));
            std::unique_lock guard(lock);
            if (!changed.wait_for(guard, 10s, [&] { return done; })) return state.SkipWithError("no listing came");
            listed.push_back(millisecondsBetween(asked, finished));
            if (count != size_t(kAcross * kDown)) {
                if (!fewer) std::printf("a listing of %zu choices\n", count);
                ++fewer;
            }
            guard.unlock();
            std::this_thread::sleep_for(5ms);
        }
    }
    if (fewer) return state.SkipWithError(("listings without all eight monitors: " + std::to_string(fewer)).c_str());
    state.counters["runs"] = double(listed.size());
    state.counters["p50_ms"] = percentile(listed, 0.5);
    state.counters["p99_ms"] = percentile(listed, 0.99);
    state.counters["max_ms"] = *std::max_element(listed.begin(), listed.end());
    state.counters["held_p99_ms"] = percentile(held, 0.99);
    state.counters["held_max_ms"] = *std::max_element(held.begin(), held.end());
    std::printf("8 monitors: choices listed after p50 %.2f ms, p99 %.2f ms, max %.2f ms (target p99 < 50 ms); "
                "the asking thread held p99 %.3f ms, max %.3f ms\n",
                percentile(listed, 0.5), percentile(listed, 0.99), *std::max_element(listed.begin(), listed.end()),
                percentile(held, 0.99), *std::max_element(held.begin(), held.end()));
}

BENCHMARK(BM_MirrorCandidatesOfEightMonitors)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velkora

BENCHMARK_MAIN();
