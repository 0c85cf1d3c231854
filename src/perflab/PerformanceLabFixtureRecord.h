#pragma once
// What the fixture measured over one trial: the workload it drew, for how long, how many pictures and the
// intervals between them. `PerformanceLabFixtureMeasuring` is how a lab run reaches the fixture.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "perflab/PerformanceLabHistogramRecord.h"

namespace velkora {

struct PerformanceLabFixtureRecord {
    std::string workloadSignature;
    double seconds = 0;
    int64_t drawnFrames = 0;
    PerformanceLabHistogramRecord drawInterval;  // id "fixture.draw_interval_ms"

    bool operator==(const PerformanceLabFixtureRecord&) const = default;
    nlohmann::ordered_json toJSON() const;
    static std::optional<PerformanceLabFixtureRecord> fromJSON(const nlohmann::json& value);
};

class PerformanceLabFixtureMeasuring {
public:
    virtual ~PerformanceLabFixtureMeasuring() = default;
    // Starts counting drawn pictures and their intervals, when a fixture is open.
    virtual void startMeasuring() = 0;
    // What was measured since the start, once; none when no fixture is open or it was not measuring.
    virtual std::optional<PerformanceLabFixtureRecord> stopMeasuring() = 0;
};

}  // namespace velkora
