#pragma once
// One stream of bytes carried by the program's own code and by a tool beside it: the throughput of each,
// their ratio, and how far the process's resident size grew while the program carried the bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace velkora::bench {

struct Carried {
    double mibps = 0;
    size_t bytes = 0;
    long rssGrowthKiB = 0;
};

inline double mibPerSecond(size_t bytes, std::chrono::steady_clock::duration took) {
    return double(bytes) / (1 << 20) / std::chrono::duration<double>(took).count();
}

// Reports `ours` (named `name`) against `tool` (named `toolName`), or an error when either fell short
// of `total` bytes.
inline void reportVersus(benchmark::State& state, const std::string& name, const Carried& ours, const std::string& toolName,
                         const Carried& tool, size_t total) {
    if (ours.bytes != total) return state.SkipWithError(("the " + name + " did not carry every byte").c_str());
    if (tool.bytes != total) return state.SkipWithError((toolName + " did not carry every byte").c_str());
    state.counters[name + "_MiB/s"] = ours.mibps;
    state.counters[toolName + "_MiB/s"] = tool.mibps;
    state.counters[name + "/" + toolName] = ours.mibps / tool.mibps;
    state.counters["rss_growth_KiB"] = double(ours.rssGrowthKiB);
}

}  // namespace velkora::bench
