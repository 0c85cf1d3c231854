/*
 * Merges diagnostics histograms into one record, estimates its percentiles, and carries the record
 * to and from JSON. Merging adds up buckets, counts and sums first, because the estimates walk the
 * merged buckets against the merged count. Reading takes the percentiles as stored and does not
 * work them out again.
 */
#include "perflab/PerformanceLabHistogramRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/WireJSON.h"

namespace velkora {

PerformanceLabHistogramRecord PerformanceLabHistogramRecord::merging(std::string id,
                                                                     std::span<const DiagnosticsHistogram> histograms) {
    PerformanceLabHistogramRecord record;
    record.id = std::move(id);
    double low = std::numeric_limits<double>::infinity(), high = 0;
    for (const auto& histogram : histograms) {
        // An empty histogram's min and max describe no sample, so they must not reach the
        // extremes.
        if (histogram.count <= 0) continue;
        for (size_t i = 0; i < record.buckets.size(); ++i) record.buckets[i] += histogram.buckets[i];
        record.count += histogram.count;
        record.sum += histogram.sum;
        high = std::max(high, histogram.max);
        low = std::min(low, histogram.min);
    }
    // Returning before `low` is stored keeps its starting infinity, which JSON cannot hold as a
    // number, out of `min`.
    if (record.count == 0) {
        record.sum = 0;
        return record;
    }
    record.min = low;
    record.max = high;
    // Finds the bucket holding the sample of rank ceil(q * count). With 10 samples in buckets 4,
    // 3, 3, p50 has target 5 and stops in the second bucket (4, then 7); p95 has target 10 and
    // stops in the third.
    auto estimate = [&](double q) {
        const int64_t target = std::max<int64_t>(int64_t(std::ceil(q * double(record.count))), 1);
        int64_t running = 0;
        for (size_t i = 0; i < record.buckets.size(); ++i) {
            running += record.buckets[i];
            if (running < target) continue;
            // A bucket past the last edge has no upper bound, so the largest sample stands in. The
            // clamp below keeps an estimate within the samples seen: an edge of 50 with a max of
            // 42 gives 42.
            const double upper = i < DiagnosticsHistogram::kEdgeCount ? DiagnosticsHistogram::bucketUpperBoundsMs[i] : high;
            return std::max(std::min(upper, high), low);
        }
        return high;
    };
    record.p50 = estimate(0.5);
    record.p95 = estimate(0.95);
    record.p99 = estimate(0.99);
    return record;
}

nlohmann::ordered_json PerformanceLabHistogramRecord::toJSON() const {
    nlohmann::ordered_json out;
    out["id"] = id;
    out["count"] = count;
    out["sum"] = sum;
    out["min"] = min;
    out["max"] = max;
    out["buckets"] = buckets;
    out["p50"] = p50;
    out["p95"] = p95;
    out["p99"] = p99;
    return out;
}

std::optional<PerformanceLabHistogramRecord> PerformanceLabHistogramRecord::fromJSON(const nlohmann::json& value) {
    PerformanceLabHistogramRecord record;
    auto id = wire::readString(value, "id");
    auto count = wire::readInteger(value, "count");
    auto sum = wire::readDouble(value, "sum"), min = wire::readDouble(value, "min"), max = wire::readDouble(value, "max");
    auto p50 = wire::readDouble(value, "p50"), p95 = wire::readDouble(value, "p95"), p99 = wire::readDouble(value, "p99");
    const auto* buckets = wire::member(value, "buckets");
    // One missing field or another number of buckets rejects the whole record, so a caller never
    // gets one partly filled.
    if (!id || !count || !sum || !min || !max || !p50 || !p95 || !p99 || !buckets || !buckets->is_array() ||
        buckets->size() != record.buckets.size())
        return std::nullopt;
    for (size_t i = 0; i < record.buckets.size(); ++i) {
        auto n = wire::integerValue((*buckets)[i]);
        if (!n) return std::nullopt;
        record.buckets[i] = *n;
    }
    record.id = *id;
    record.count = *count;
    record.sum = *sum;
    record.min = *min;
    record.max = *max;
    record.p50 = *p50;
    record.p95 = *p95;
    record.p99 = *p99;
    return record;
}

}  // namespace velkora
