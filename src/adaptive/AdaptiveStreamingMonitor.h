#pragma once
// What a running session's adaptive streaming shows in the settings window: the data sent, the average
// bit rate, the plan in force, the data policy and the reason of the last decision. The session's
// coordinator is the only writer; any thread reads a snapshot. Every access holds the monitor's lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "adaptive/AdaptiveStreamingModel.h"
#include "adaptive/AdaptiveStreamingPlan.h"
#include "transport/policy/NetworkCost.h"

namespace velkora {

class AdaptiveStreamingMonitor {
public:
    struct Snapshot {
        int64_t bytes = 0;
        std::optional<double> averageBitsPerSecond;  // once a second has passed since the first payload
        std::optional<AdaptiveStreamingPlan> plan;
        NetworkCost::DataPolicy dataPolicy = NetworkCost::DataPolicy::normal;
        std::optional<AdaptiveStreamingDecision::Reason> lastReason;
        bool operator==(const Snapshot&) const = default;
    };

    // The payload handed over by an evaluation tick.
    void addPayload(int64_t bytes, double firstPayloadAt);
    // What a replan settled on.
    void notePlan(const std::optional<AdaptiveStreamingPlan>& plan, NetworkCost::DataPolicy dataPolicy,
                  std::optional<AdaptiveStreamingDecision::Reason> lastReason);
    // `now` in uptime seconds.
    Snapshot snapshot(double now) const;
    int64_t writes() const;

private:
    mutable std::mutex lock_;
    int64_t bytes_ = 0;
    std::optional<double> firstSendAt_;
    std::optional<AdaptiveStreamingPlan> plan_;
    NetworkCost::DataPolicy dataPolicy_ = NetworkCost::DataPolicy::normal;
    std::optional<AdaptiveStreamingDecision::Reason> lastReason_;
    int64_t writes_ = 0;
};

// The usage rows: "12.3 MB · 4.5 Mbit/s average", and "Adaptive: 75% · 12 Mbit/s · up to 60 fps" (none
// without a plan).
std::string adaptiveDataSentText(const AdaptiveStreamingMonitor::Snapshot& usage);
std::optional<std::string> adaptiveOperatingPointText(const AdaptiveStreamingMonitor::Snapshot& usage);

}  // namespace velkora
