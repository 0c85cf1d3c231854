/*
 * Builds the ping text by appending figures to fixed JSON pieces, and derives the latency and
 * frame rate figures that can go into it. The functions keep no state.
 */
#include "sender/recovery/SenderPing.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace velkora {
namespace {

void appendInteger(std::string& text, int64_t value) { text += std::to_string(value); }

// One decimal, never the process locale's separator.
void appendDecimal(std::string& text, double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    text.append(buffer, result.ptr);
}

}  // namespace

std::string makePingText(const PingFigures& f) {
    std::string text = R"({"type":"ping","drops":)";
    appendInteger(text, f.drops);
    text += R"(,"encDrops":)";
    appendInteger(text, f.encDrops);
    text += R"(,"netDrops":)";
    appendInteger(text, f.netDrops);
    text += R"(,"pending":)";
    appendInteger(text, f.pending);
    text += R"(,"inp50":)";
    appendDecimal(text, f.inp50);
    text += R"(,"inp95":)";
    appendDecimal(text, f.inp95);
    text += R"(,"capFps":)";
    appendInteger(text, f.capFps);
    // The fragment brings its own leading comma and is appended unescaped, so it must already be
    // valid JSON.
    text += f.diagFragment;
    if (f.adaptive) text += R"(,"adaptive":1)";
    text += '}';
    return text;
}

InputLatencyPercentiles inputLatencyPercentiles(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    size_t n = samples.size();
    // With 10 samples the median is index 5 and 9.5 truncates to index 9, the largest; with 100 it
    // is index 95. The bound keeps the index inside the list.
    size_t i95 = std::min(n - 1, size_t(double(n) * 0.95));
    return {std::round(samples[n / 2]), std::round(samples[i95])};
}

int64_t captureFramesPerSecond(int64_t frames, double elapsedSeconds) {
    // Written as a negation so that NaN also gives 0.
    if (!(elapsedSeconds > 0)) return 0;
    // The fraction is cut off: 119 frames in 2 s give 59.
    return int64_t(double(frames) / elapsedSeconds);
}

}  // namespace velkora
