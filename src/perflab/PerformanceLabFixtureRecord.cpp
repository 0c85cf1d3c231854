/*
 * Writes a fixture record as JSON and reads it back all or nothing: one missing or unreadable
 * field rejects the whole record, so defaults never fill in for lost measurements.
 */
#include "perflab/PerformanceLabFixtureRecord.h"

#include "foundation/WireJSON.h"

namespace velkora {

nlohmann::ordered_json PerformanceLabFixtureRecord::toJSON() const {
    nlohmann::ordered_json out;
    out["workloadSignature"] = workloadSignature;
    out["seconds"] = seconds;
    out["drawnFrames"] = drawnFrames;
    out["drawInterval"] = drawInterval.toJSON();
    return out;
}

std::optional<PerformanceLabFixtureRecord> PerformanceLabFixtureRecord::fromJSON(const nlohmann::json& value) {
    auto signature = wire::readString(value, "workloadSignature");
    auto seconds = wire::readDouble(value, "seconds");
    auto drawn = wire::readInteger(value, "drawnFrames");
    const auto* interval = wire::member(value, "drawInterval");
    if (!signature || !seconds || !drawn || !interval) return std::nullopt;
    auto histogram = PerformanceLabHistogramRecord::fromJSON(*interval);
    if (!histogram) return std::nullopt;
    // The values follow the struct's declaration order, so reordering its fields means reordering
    // them here.
    return PerformanceLabFixtureRecord{*signature, *seconds, *drawn, std::move(*histogram)};
}

}  // namespace velkora
