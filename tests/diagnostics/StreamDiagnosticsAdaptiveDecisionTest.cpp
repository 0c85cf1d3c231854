#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsAdaptiveDecision.h"

namespace velkora {
namespace {

TEST(StreamDiagnosticsAdaptiveDecision, RecordOfADecision) {
    using Decision = AdaptiveStreamingDecision;
    for (const auto& [uptimeMs, seconds] : {std::pair{12'345.4, 12.3}, {12'350.0, 12.4}, {12'349.9, 12.3}})
        EXPECT_EQ(StreamDiagnosticsAdaptiveDecision::make({}, uptimeMs).atSeconds, seconds) << uptimeMs;

    Decision decision;
    decision.action = Decision::Action::downshift;
    decision.reason = Decision::Reason::networkBitrateDown;
    decision.cause = Decision::Cause::network;
    decision.changed = {Decision::Dimension::bitrate, Decision::Dimension::fps};
    decision.point = AdaptiveOperatingPoint{0.75, 18'000'000, 30};
    decision.evidence.badStreak = 2;
    const auto record = StreamDiagnosticsAdaptiveDecision::make(decision, 1000);
    EXPECT_EQ(record.toJSON().dump(),
              R"({"atSeconds":1.0,"action":"downshift","reason":"networkBitrateDown","cause":"network",)"
              R"("changed":["bitrate","fps"],"rasterScale":0.75,"bitrateMbps":18.0,"fps":30,)"
              R"("evidence":{"badStreak":2,"healthyStreak":0}})");
    EXPECT_EQ(StreamDiagnosticsAdaptiveDecision::fromJSON(nlohmann::json::parse(record.toJSON().dump())), record);

    decision.point.reset();
    const auto pointless = StreamDiagnosticsAdaptiveDecision::make(decision, 0);
    const auto encoded = pointless.toJSON();
    EXPECT_FALSE(encoded.contains("rasterScale") || encoded.contains("bitrateMbps") || encoded.contains("fps"));
    EXPECT_EQ(StreamDiagnosticsAdaptiveDecision::fromJSON(nlohmann::json::parse(encoded.dump())), pointless);

    auto missingCause = nlohmann::json::parse(encoded.dump());
    missingCause.erase("cause");
    EXPECT_FALSE(StreamDiagnosticsAdaptiveDecision::fromJSON(missingCause));
    auto badDimension = nlohmann::json::parse(encoded.dump());
    badDimension["changed"] = {"size"};
    EXPECT_FALSE(StreamDiagnosticsAdaptiveDecision::fromJSON(badDimension));
}

}  // namespace
}  // namespace velkora
