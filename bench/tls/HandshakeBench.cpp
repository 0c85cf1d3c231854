// Pinned TLS 1.3 handshakes over TCP on loopback: both sides present and check a pinned P-256 key.
// Target: median under 5 ms.
#include <benchmark/benchmark.h>

#include "TlsBenchPair.h"

using namespace velkora;
using namespace velkora::bench;

namespace {

// One Pair serves the whole run, so making the identities and opening the listener stay out of the
// samples and the CPU figure; each pass dials a new connection.
void BM_PinnedHandshake(benchmark::State& state) {
    Pair pair;
    std::vector<double> millis;
    const double cpuStart = processCpuMillis();
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto [client, server] = pair.connect();
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!client) {
            state.SkipWithError("handshake failed");
            break;
        }
        // Closing comes after the sample is taken, so it counts in cpu_ms_each and in the rate but
        // not in the median.
        client->cancel();
        server->cancel();
    }
    if (millis.empty()) return;
    state.counters["cpu_ms_each"] = (processCpuMillis() - cpuStart) / double(millis.size());
    std::sort(millis.begin(), millis.end());
    // With an even count this is the upper middle value: of 4 samples, the third.
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["handshakes/s"] = benchmark::Counter(double(millis.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PinnedHandshake)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
