#pragma once
// The statistics ping a sender session sends every two seconds. Its text is built from fixed pieces, so
// its member order never changes and it carries no spaces.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velkora {

struct PingFigures {
    int64_t drops = 0;     // encoder and network drops since the pipeline began
    int64_t encDrops = 0;  // since the previous ping
    int64_t netDrops = 0;
    int64_t pending = 0;   // video sends in flight
    double inp50 = 0;      // input latency, ms, already rounded
    double inp95 = 0;
    int64_t capFps = 0;
    std::string diagFragment;  // "" or ,"diag":{...}
    bool adaptive = false;     // adaptive streaming on, in its automatic mode
};

std::string makePingText(const PingFigures& figures);

struct InputLatencyPercentiles {
    double p50 = 0;
    double p95 = 0;
};
// The upper median and the 95th percentile of the samples (index n/2 and min(n-1, n*0.95) of a sorted
// copy), each rounded to a whole number with halves away from zero; zero without samples.
InputLatencyPercentiles inputLatencyPercentiles(std::vector<double> samples);

// Whole frames per second over `elapsedSeconds`; 0 when no time passed.
int64_t captureFramesPerSecond(int64_t frames, double elapsedSeconds);

}  // namespace velkora
