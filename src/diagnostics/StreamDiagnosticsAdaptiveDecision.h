#pragma once
// One adaptive-streaming decision as the stream diagnostics keep it: when (seconds at one decimal), what
// and why, the point chosen and the evidence. The sender's adaptive loop makes one for each decision and
// hands it to the session's recorder.
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "adaptive/AdaptiveStreamingModel.h"

namespace velkora {

struct StreamDiagnosticsAdaptiveDecision {
    double atSeconds = 0;
    AdaptiveStreamingDecision::Action action = AdaptiveStreamingDecision::Action::hold;
    AdaptiveStreamingDecision::Reason reason = AdaptiveStreamingDecision::Reason::insufficientData;
    AdaptiveStreamingDecision::Cause cause = AdaptiveStreamingDecision::Cause::none;
    std::vector<AdaptiveStreamingDecision::Dimension> changed;
    std::optional<double> rasterScale;
    std::optional<double> bitrateMbps;
    std::optional<int> fps;
    AdaptiveStreamingEvidence evidence;
    bool operator==(const StreamDiagnosticsAdaptiveDecision&) const = default;

    // `uptimeMs` becomes seconds rounded to one decimal, halves away from zero.
    static StreamDiagnosticsAdaptiveDecision make(const AdaptiveStreamingDecision& decision, double uptimeMs);
    nlohmann::ordered_json toJSON() const;
    // None without the six keys always written, or with a key of the wrong kind; unknown keys are ignored.
    static std::optional<StreamDiagnosticsAdaptiveDecision> fromJSON(const nlohmann::json& object);
};

}  // namespace velkora
