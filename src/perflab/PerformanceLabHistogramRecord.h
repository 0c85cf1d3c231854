#pragma once
// A latency histogram as run records keep it: diagnostics histograms merged bucket by bucket under one
// metric id, with the median, 95th and 99th percentile estimates by the recorder's own rule.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticsWindow.h"

namespace velkora {

struct PerformanceLabHistogramRecord {
    std::string id;
    int64_t count = 0;
    double sum = 0;
    double min = 0;  // 0 without samples
    double max = 0;
    std::array<int64_t, DiagnosticsHistogram::kBucketCount> buckets{};
    double p50 = 0, p95 = 0, p99 = 0;

    bool operator==(const PerformanceLabHistogramRecord&) const = default;

    // Histograms without samples are skipped; none at all give an empty record.
    static PerformanceLabHistogramRecord merging(std::string id, std::span<const DiagnosticsHistogram> histograms);

    nlohmann::ordered_json toJSON() const;
    static std::optional<PerformanceLabHistogramRecord> fromJSON(const nlohmann::json& value);
};

}  // namespace velkora
