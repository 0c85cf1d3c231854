// Throughput of 256 KB frames over one pinned TLS 1.3 connection on loopback. Target: at least 500 MB/s.
// Its own program, so that the allocator state other benchmarks leave behind does not colour it.
#include <benchmark/benchmark.h>

#include "TlsBenchPair.h"

using namespace velkora;
using namespace velkora::bench;

namespace {

void BM_FrameThroughput256K(benchmark::State& state) {
    constexpr size_t kFrame = 256 * 1024;
    constexpr int kFramesPerIteration = 64;
    Pair pair;
    auto ends = pair.connect();
    auto client = ends.first, server = ends.second;
    if (!client) {
        state.SkipWithError("handshake failed");
        return;
    }
    const std::string frame(kFrame, '\x5a');
    const double cpuStart = processCpuMillis();
    for (auto _ : state) {
        // Frames come from the producer ready to send; making them is not the transport's cost.
        state.PauseTiming();
        std::vector<std::string> frames(kFramesPerIteration, frame);
        state.ResumeTiming();
        // The receiver reads frame by frame, as a session's receive loop does.
        std::promise<bool> received;
        std::function<void(int)> readFrom = [&](int remaining) {
            server->receive(kFrame, [&, remaining](Result<std::string> bytes) {
                if (!bytes.ok() || bytes->size() != kFrame) return received.set_value(false);
                if (remaining == 1) return received.set_value(true);
                readFrom(remaining - 1);
            });
        };
        readFrom(kFramesPerIteration);
        for (auto& f : frames) client->send(std::move(f), {});
        if (!received.get_future().get()) {
            state.SkipWithError("receive failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrame * kFramesPerIteration);
    const double megabytes = double(state.iterations()) * kFrame * kFramesPerIteration / 1e6;
    state.counters["cpu_ms_per_MB"] = (processCpuMillis() - cpuStart) / megabytes;
    client->cancel();
    server->cancel();
}
BENCHMARK(BM_FrameThroughput256K)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
