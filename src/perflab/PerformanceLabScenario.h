#pragma once
// The lab's fixed catalogue of measurement scenarios (and the synthetic self-test, made when asked for)
// and the run plan that names one with its number of trials. Plans are written into every run's
// manifest, so their JSON form is a file format. Pure values.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/WireEnum.h"
#include "perflab/PerformanceLabWorkload.h"

namespace velkora {

enum class PerformanceLabMode { mirror, extend, window };
enum class PerformanceLabPaneLayout { none, single, multiple, floating };
enum class PerformanceLabStepTiming { beforeRun, beforeEachTrial, duringTrial };
enum class PerformanceLabAnalysisMetric {
    sourceUniqueFPS, captureCompleteFPS, submittedFPS, encodedFPS, sentFPS, duplicateSubmitFPS,
    captureIntervalP95, submitIntervalP50, submitIntervalP95, submitIntervalP99, submitGapsOver100,
    submitGapsOver250, submitGapsOver500, sourceAgeP95, encodeP50, encodeP95, encodeP99, sendP95,
    encoderBusyHolds, sendBackpressureDrops, payloadMbps, composeP95, compositesFPS, receiverArrivalFPS,
    receiverArrivalP95, receiverGapsOver250, receiverEnqueueFPS, presenterQueueAgeP95, frameIDUniqueFPS,
    frameIDSkipped, frameIDDuplicates, frameIDUnreadable, frameIDUnexamined, frameIDIntervalP95,
    fixtureDrawnFPS, senderCPUPercentMedian, senderMemoryMBMax, senderMemoryMBDelta, generationResets,
    restartFrameGapMax, routeChanges,
};

template <>
struct WireEnumTraits<PerformanceLabMode> {
    static constexpr std::array<std::string_view, 3> raw{"mirror", "extend", "window"};
};
template <>
struct WireEnumTraits<PerformanceLabPaneLayout> {
    static constexpr std::array<std::string_view, 4> raw{"none", "single", "multiple", "floating"};
};
template <>
struct WireEnumTraits<PerformanceLabStepTiming> {
    static constexpr std::array<std::string_view, 3> raw{"beforeRun", "beforeEachTrial", "duringTrial"};
};
template <>
struct WireEnumTraits<PerformanceLabAnalysisMetric> {
    static constexpr std::array<std::string_view, 41> raw{
        "source_unique_fps", "capture_complete_fps", "submitted_fps", "encoded_fps", "sent_fps",
        "duplicate_submit_fps", "capture_interval_p95_ms", "submit_interval_p50_ms", "submit_interval_p95_ms",
        "submit_interval_p99_ms", "submit_gaps_over_100ms", "submit_gaps_over_250ms", "submit_gaps_over_500ms",
        "source_age_p95_ms", "encode_p50_ms", "encode_p95_ms", "encode_p99_ms", "send_p95_ms",
        "encoder_busy_holds", "send_backpressure_drops", "payload_mbps", "compose_p95_ms", "composites_fps",
        "receiver_arrival_fps", "receiver_arrival_p95_ms", "receiver_gaps_over_250ms", "receiver_enqueue_fps",
        "presenter_queue_age_p95_ms", "frame_id_unique_fps", "frame_id_skipped", "frame_id_duplicates",
        "frame_id_unreadable", "frame_id_unexamined", "frame_id_interval_p95_ms", "fixture_drawn_fps",
        "sender_cpu_percent_median", "sender_memory_mb_max", "sender_memory_mb_delta", "generation_resets",
        "restart_frame_gap_max_ms", "route_changes"};
};

struct PerformanceLabOperatorStep {
    PerformanceLabStepTiming timing = PerformanceLabStepTiming::beforeRun;
    std::optional<double> atSecond;  // during a trial: seconds after its measurement began (none: 0)
    std::string instruction;
    bool operator==(const PerformanceLabOperatorStep&) const = default;

    nlohmann::ordered_json toJSON() const;
    static std::optional<PerformanceLabOperatorStep> fromJSON(const nlohmann::json& value);
};

struct PerformanceLabScenario {
    static constexpr const char* kSyntheticID = "synthetic.self-test";
    static constexpr int64_t kCatalogVersion = 1;

    std::string id;
    int64_t version = 1;
    std::string caption;
    std::string purpose;
    PerformanceLabMode mode = PerformanceLabMode::mirror;
    PerformanceLabPaneLayout panes = PerformanceLabPaneLayout::none;
    PerformanceLabWorkloadID workload = PerformanceLabWorkloadID::frameCounter;
    double warmUpSeconds = 0;
    int64_t trialWindows = 0;
    std::vector<PerformanceLabAnalysisMetric> primaryMetrics;
    std::vector<PerformanceLabOperatorStep> steps;
    bool expectsRestarts = false;

    bool operator==(const PerformanceLabScenario&) const = default;

    // The fourteen measurement scenarios, in the panel's order.
    static const std::vector<PerformanceLabScenario>& catalog();
    // The scenario of this exact identifier; the synthetic self-test is made anew.
    static std::optional<PerformanceLabScenario> find(std::string_view id);
    std::vector<PerformanceLabOperatorStep> stepsAt(PerformanceLabStepTiming timing) const;

    nlohmann::ordered_json toJSON() const;
    // None unless all twelve keys are present with values of their kinds.
    static std::optional<PerformanceLabScenario> fromJSON(const nlohmann::json& value);
};

struct PerformanceLabRunPlan {
    static constexpr int64_t kMinimumTrials = 3, kMaximumTrials = 20;
    static constexpr size_t kVariantLength = 24;

    struct TooFewTrials {
        int64_t minimum = kMinimumTrials;
        bool operator==(const TooFewTrials&) const = default;
    };
    struct TooManyTrials {
        int64_t maximum = kMaximumTrials;
        bool operator==(const TooManyTrials&) const = default;
    };
    struct UnknownScenario {
        bool operator==(const UnknownScenario&) const = default;
    };
    using ValidationError = std::variant<TooFewTrials, TooManyTrials, UnknownScenario>;

    PerformanceLabScenario scenario;
    int64_t trials = 0;
    bool synthetic = false;
    std::optional<std::string> variant;

    bool operator==(const PerformanceLabRunPlan&) const = default;

    // The plan, or why it is refused: the scenario is looked up first, then the trials are checked.
    static std::variant<PerformanceLabRunPlan, ValidationError> validated(std::string_view scenarioID, int64_t trials,
                                                                          const std::optional<std::string>& variant);
    // Lower-cased, only a-z, 0-9 and "-" kept, at most 24 of them; none when nothing is left.
    static std::optional<std::string> normalizedVariant(std::string_view text);

    nlohmann::ordered_json toJSON() const;
    // Decoding applies none of the validation rules.
    static std::optional<PerformanceLabRunPlan> fromJSON(const nlohmann::json& value);
};

}  // namespace velkora
