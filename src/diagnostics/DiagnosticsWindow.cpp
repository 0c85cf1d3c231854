/*
 * Accumulates latency samples and gauge readings in fixed storage and answers percentiles from
 * bucket counts. DiagnosticsWindow::recordInterval feeds the stage's histogram and its gap
 * counters together; recording straight into the histogram leaves the gap counters untouched.
 */
#include "diagnostics/DiagnosticsWindow.h"

#include <algorithm>
#include <cmath>

namespace velkora {

const std::array<double, DiagnosticsHistogram::kEdgeCount> DiagnosticsHistogram::bucketUpperBoundsMs{
    0.25, 0.5, 0.75, 1,  1.5, 2,  2.5, 3,  3.5, 4,  5,   6,   7,   8,   9,   10,   11,   12,
    13,   14,  15,   16, 17,  18, 20,  22, 25,  28, 30,  33,  36,  40,  45,  50,   60,   70,
    80,   90,  100,  125, 150, 175, 200, 250, 300, 400, 500, 750, 1000, 1500, 2000, 3000, 5000, 10000};

size_t DiagnosticsHistogram::bucketIndex(double valueMs) {
    const auto& edges = bucketUpperBoundsMs;
    // lower_bound finds the first edge not below the value: 4 lands in the bucket ending at 4, 4.1
    // in the one ending at 5, and 10001 in the open last one.
    return size_t(std::lower_bound(edges.begin(), edges.end(), valueMs) - edges.begin());
}

void DiagnosticsHistogram::record(double valueMs) {
    if (!std::isfinite(valueMs)) return;
    const double value = valueMs > 0 ? valueMs : 0;
    auto& bucket = buckets[bucketIndex(value)];
    if (bucket != std::numeric_limits<uint32_t>::max()) ++bucket;
    ++count;
    sum += value;
    if (value > max) max = value;
    if (value < min) min = value;
}

std::optional<double> DiagnosticsHistogram::percentile(double q) const {
    if (count < 1) return std::nullopt;
    const double fraction = std::clamp(std::isnan(q) ? 0.0 : q, 0.0, 1.0);
    // Samples 3.2, 7.1 and 12.4 at q 0.5 give rank 2 and the edge 8; at q 0.95 they give rank 3
    // and the edge 13, cut to 12.4.
    const int64_t rank = std::max<int64_t>(int64_t(std::ceil(double(count) * fraction)), 1);
    int64_t running = 0;
    for (size_t i = 0; i < kBucketCount; ++i) {
        running += buckets[i];
        if (running < rank) continue;
        const double upper = i < kEdgeCount ? bucketUpperBoundsMs[i] : max;
        return std::max(std::min(max, upper), min);
    }
    // Reached when saturated buckets add up to less than the rank.
    return max;
}

bool DiagnosticsHistogram::operator==(const DiagnosticsHistogram& other) const {
    return buckets == other.buckets && count == other.count && sum == other.sum && max == other.max &&
           min == other.min;
}

void DiagnosticsGaugeAccumulator::record(double value) {
    if (!std::isfinite(value)) return;
    last = value;
    // The first reading replaces the initial 0, so an all-negative series keeps its true maximum.
    if (samples == 0 || value > max) max = value;
    sum += value;
    ++samples;
}

bool DiagnosticsGaugeAccumulator::operator==(const DiagnosticsGaugeAccumulator& other) const {
    return last == other.last && max == other.max && sum == other.sum && samples == other.samples;
}

void DiagnosticsWindow::recordInterval(DiagnosticsStage stage, double intervalMs) {
    histogram(stage).record(intervalMs);
    auto& counts = gaps[size_t(stage)];
    // An interval of 300 ms counts under both 100 and 250; exactly 250 counts only under 100.
    for (size_t i = 0; i < gapThresholdsMs.size(); ++i)
        if (intervalMs > gapThresholdsMs[i]) ++counts[i];
}

}  // namespace velkora
