#pragma once
// What the frame-rate negotiation of a session settled on: every limit on the rate as a stage, the
// smallest of them as the capability ceiling, the targets below it and the rate to start at. The
// negotiation itself runs in the sender; adaptive streaming only reads its result.
#include <string_view>
#include <vector>

namespace velkora::RefreshNegotiation {

enum class Stage {
    productCeiling,
    profile,
    source,
    receiverMaximum,
    receiverEffective,
    senderEncoder,
    receiverDecoder,
    userLimit
};
std::string_view rawValue(Stage stage);

struct StageLimit {
    Stage stage = Stage::productCeiling;
    int fps = 0;
    bool operator==(const StageLimit&) const = default;
};

struct Result {
    bool isLegacy = false;
    int capabilityCeilingFPS = 0;
    int initialTargetFPS = 0;
    std::vector<int> allowedTargets;  // ascending
    Stage limitingStage = Stage::productCeiling;
    std::vector<StageLimit> stageLimits;
    int legacyFPS = 0;
    bool operator==(const Result&) const = default;
};

}  // namespace velkora::RefreshNegotiation
