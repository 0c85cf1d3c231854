// Cost of one log() call on the caller's thread, and redaction throughput on lines with nothing to
// redact (with and without the characters that send a line through the expressions).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "foundation/Log.h"
#include "foundation/loglines/LogRedaction.h"

namespace {

// Standard output goes to /dev/null while the log benchmark runs, as for a program started from a
// desktop entry; the file writer runs on its own queue as usual.
struct QuietStdout {
    int saved = dup(STDOUT_FILENO);
    QuietStdout() {
        fflush(stdout);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDOUT_FILENO);
        close(devnull);
    }
    ~QuietStdout() {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void logCall(benchmark::State& state, const char* message) {
    std::vector<double> samples;
    samples.reserve(1 << 20);
    {
        QuietStdout quiet;
        for (auto _ : state) {
            auto start = std::chrono::steady_clock::now();
            velkora::log(message);
            samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
            if (samples.size() % 50000 == 0) {
                state.PauseTiming();
                velkora::logging::flush();  // keep the file writer's backlog bounded
                state.ResumeTiming();
            }
        }
        velkora::logging::flush();
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ns"] = samples[samples.size() / 2];
    state.counters["p99_ns"] = samples[samples.size() * 99 / 100];
}
// A typical line: a topic and numbers, nothing to redact.
void BM_LogCall(benchmark::State& state) { logCall(state, "sessionDebug: video frame 48213 sent, 3120 bytes in 4 ms"); }
BENCHMARK(BM_LogCall)->Iterations(200000)->UseRealTime();

// A line with a peer identifier and an address, both redacted.
void BM_LogCallWithAddress(benchmark::State& state) {
    logCall(state, "sessionDebug: video frame sent to peer 6F9619FF-8B86-D011-B42D-00C04FD430C8 via 192.168.1.20");
}
BENCHMARK(BM_LogCallWithAddress)->Iterations(200000)->UseRealTime();

// The console write alone, for comparison: the floor of any log call on this machine.
void BM_ConsoleWriteOnly(benchmark::State& state) {
    QuietStdout quiet;
    const std::string line = "[12:00:00.000] sessionDebug: video frame 48213 sent, 3120 bytes in 4 ms\n";
    for (auto _ : state) benchmark::DoNotOptimize(write(STDOUT_FILENO, line.data(), line.size()));
}
BENCHMARK(BM_ConsoleWriteOnly);

void redactLines(benchmark::State& state, const std::string& line) {
    std::string text;
    while (text.size() < (1 << 20)) text += line;
    size_t bytes = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < text.size(); at += line.size()) {
            benchmark::DoNotOptimize(velkora::LogRedaction::redact(std::string_view(text).substr(at, line.size())));
        }
        bytes += text.size();
    }
    state.SetBytesProcessed(int64_t(bytes));
}

void BM_RedactPlainLine(benchmark::State& state) {
    redactLines(state, "sessionDebug encoder produced frame 48213 of 3120 bytes after 4 ms in queue sender video\n");
}
BENCHMARK(BM_RedactPlainLine);

void BM_RedactLineWithSeparators(benchmark::State& state) {
    redactLines(state, "sessionDebug: frame 48213 of 3120 bytes - took 4.2 ms, queue=sender.video, fps=59.94\n");
}
BENCHMARK(BM_RedactLineWithSeparators);

}  // namespace

int main(int argc, char** argv) {
    char templ[] = "/tmp/velkora-bench-XXXXXX";
    std::filesystem::path dir = mkdtemp(templ);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
