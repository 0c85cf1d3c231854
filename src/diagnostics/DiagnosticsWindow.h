#pragma once
// One measurement window of a recorder: a latency histogram per stage, the counters, the gauges and the
// gap counts of the interval stages. Fixed-size storage, changed in place; nothing allocates.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "diagnostics/StreamDiagnosticsDictionary.h"

namespace velkora {

struct DiagnosticsHistogram {
    static constexpr size_t kEdgeCount = 54;
    static constexpr size_t kBucketCount = kEdgeCount + 1;  // the last is open above 10 s
    static const std::array<double, kEdgeCount> bucketUpperBoundsMs;

    std::array<uint32_t, kBucketCount> buckets{};
    int64_t count = 0;
    double sum = 0;
    double max = 0;
    double min = std::numeric_limits<double>::infinity();

    // A value that is not finite is ignored; one at or below 0 counts as 0. Bucket counts saturate.
    void record(double valueMs);
    // The bucket `valueMs` falls into (values at or below 0 in the first).
    static size_t bucketIndex(double valueMs);
    // A bucket edge cut to the samples' range; none without samples. `q` is clamped to 0...1.
    std::optional<double> percentile(double q) const;
    bool operator==(const DiagnosticsHistogram& other) const;
};

struct DiagnosticsGaugeAccumulator {
    double last = 0;
    double max = 0;
    double sum = 0;
    int64_t samples = 0;
    // A value that is not finite is ignored.
    void record(double value);
    bool operator==(const DiagnosticsGaugeAccumulator& other) const;
};

struct DiagnosticsWindow {
    static constexpr std::array<double, 3> gapThresholdsMs{100, 250, 500};

    double startMs = 0;
    std::array<DiagnosticsHistogram, kDiagnosticsStageCount> histograms{};
    std::array<int64_t, kDiagnosticsCounterCount> counters{};
    std::array<DiagnosticsGaugeAccumulator, kDiagnosticsGaugeCount> gauges{};
    std::array<std::array<int64_t, 3>, kDiagnosticsStageCount> gaps{};

    explicit DiagnosticsWindow(double start = 0) : startMs(start) {}
    // Opens the window again at `start`, everything zeroed.
    void reset(double start) { *this = DiagnosticsWindow(start); }

    DiagnosticsHistogram& histogram(DiagnosticsStage stage) { return histograms[size_t(stage)]; }
    const DiagnosticsHistogram& histogram(DiagnosticsStage stage) const { return histograms[size_t(stage)]; }
    // Records one interval of an interval stage and counts the thresholds it strictly exceeds.
    void recordInterval(DiagnosticsStage stage, double intervalMs);
};

}  // namespace velkora
