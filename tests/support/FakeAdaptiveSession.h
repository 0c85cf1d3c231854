#pragma once
// A sender's session as its adaptive coordinator sees it: a receiver that said hello, a 60 fps refresh
// negotiation (30 or 60), no heat, no low power; the plans it was asked to apply and its log lines kept.
#include <string>
#include <string_view>
#include <vector>

#include "adaptive/AdaptiveStreamingCoordinator.h"

namespace velkora::testing {

class FakeAdaptiveSession final : public AdaptiveStreamingCoordinator::Host {
public:
    bool hasHello() const override { return true; }
    std::optional<AdaptiveReceiverDisplay> receiverDisplay() const override { return std::nullopt; }
    RefreshNegotiation::Result negotiate(int64_t, int64_t, std::optional<int>, std::optional<int>) const override {
        RefreshNegotiation::Result result;
        result.capabilityCeilingFPS = 60;
        result.initialTargetFPS = 60;
        result.allowedTargets = {30, 60};
        result.legacyFPS = 60;
        return result;
    }
    AdaptiveThermalLevel thermalLevel() const override { return AdaptiveThermalLevel::nominal; }
    bool lowPowerMode() const override { return false; }
    void applyAdaptivePlan(AdaptiveApplyPath path) override { applied.push_back(path); }
    void log(std::string_view line) override { lines.emplace_back(line); }

    std::vector<AdaptiveApplyPath> applied;
    std::vector<std::string> lines;
};

}  // namespace velkora::testing
