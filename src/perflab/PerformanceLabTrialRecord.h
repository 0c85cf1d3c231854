#pragma once
// What a lab run writes: one record per finished trial (its windows with their snapshots and verdicts,
// merged stage histograms, summed counters and gap counts, the receiver's summaries and the fixture's
// measurement) and the run's manifest. JSON keys are the field names; optional fields are left out when
// absent; non-finite numbers are the strings "inf", "-inf" and "nan".
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsExport.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "foundation/WireEnum.h"
#include "perflab/PerformanceLabFixtureRecord.h"
#include "perflab/PerformanceLabHistogramRecord.h"
#include "perflab/PerformanceLabScenario.h"
#include "perflab/PerformanceLabTrialCollector.h"

namespace velkora {

enum class PerformanceLabReceiverAlignment { aligned, partial };
template <>
struct WireEnumTraits<PerformanceLabReceiverAlignment> {
    static constexpr std::array<std::string_view, 2> raw{"aligned", "partial"};
};
enum class PerformanceLabReceiverCounting { perWindow, possiblyDoubleCounted };
template <>
struct WireEnumTraits<PerformanceLabReceiverCounting> {
    static constexpr std::array<std::string_view, 2> raw{"perWindow", "possiblyDoubleCounted"};
};

struct PerformanceLabWindowRecord {
    uint64_t sequence = 0;
    double offsetSeconds = 0;
    double durationSeconds = 0;
    StreamDiagnosticsSnapshot snapshot;
    nlohmann::json verdict;  // the classifier's verdict on the snapshot, in its own JSON form
    bool operator==(const PerformanceLabWindowRecord&) const = default;
    nlohmann::ordered_json toJSON() const;
    static std::optional<PerformanceLabWindowRecord> fromJSON(const nlohmann::json& value);
};

struct PerformanceLabTrialRecord {
    static constexpr const char* kFormat = "radevirozez-performance-lab-trial";

    std::string format = kFormat;
    int64_t schemaVersion = 1;
    bool synthetic = false;
    std::string scenarioID;
    int64_t trialIndex = 1;
    PerformanceLabTrialStatus status = PerformanceLabTrialStatus::incomplete;
    std::vector<PerformanceLabTrialIssue> issues;  // in declaration order, each once
    double warmUpSeconds = 0;
    int64_t requestedWindows = 0;
    double measuredSeconds = 0;
    std::vector<PerformanceLabWindowRecord> windows;
    std::vector<PerformanceLabHistogramRecord> stages;
    std::map<std::string, int64_t> counters;
    std::map<std::string, std::array<int64_t, 3>> gaps;  // over 100, 250 and 500 ms
    std::vector<PerformanceLabReceiverObservation> receiverSummaries;
    std::optional<PerformanceLabFixtureRecord> fixture;
    std::optional<PerformanceLabReceiverAlignment> receiverAlignment;
    std::optional<PerformanceLabReceiverCounting> receiverCounting;
    std::optional<int64_t> receiverWindowsMissed;
    std::optional<int64_t> expectedRestarts;
    std::optional<double> restartUnmeasuredSeconds;

    bool operator==(const PerformanceLabTrialRecord&) const = default;
    nlohmann::ordered_json toJSON() const;
    static std::optional<PerformanceLabTrialRecord> fromJSON(const nlohmann::json& value);
};

struct PerformanceLabEnvironment {
    StreamDiagnosticsBuildInfo sender;
    std::optional<std::string> commit;  // 7 to 40 lower-case hexadecimal digits
    std::optional<StreamDiagnosticsContext> context;
    bool operator==(const PerformanceLabEnvironment&) const = default;
    // The commit tag as recorded: trimmed, lower-cased, kept only when it is 7 to 40 hexadecimal digits.
    static std::optional<std::string> normalizedCommit(std::string_view text);
};

struct PerformanceLabTrialEntry {
    int64_t index = 1;
    PerformanceLabTrialStatus status = PerformanceLabTrialStatus::incomplete;
    std::vector<PerformanceLabTrialIssue> issues;
    bool operator==(const PerformanceLabTrialEntry&) const = default;
};

struct PerformanceLabMetricEntry {
    std::string id, unit;
    std::optional<std::string> side;
    std::string timebase, source, caveat;
    bool operator==(const PerformanceLabMetricEntry&) const = default;
    // One per entry of the metric dictionary, in its order.
    static std::vector<PerformanceLabMetricEntry> fromDictionary();
};

struct PerformanceLabRunManifest {
    static constexpr const char* kFormat = "radevirozez-performance-lab-run";

    std::string format = kFormat;
    int64_t schemaVersion = 1;
    bool synthetic = false;
    int64_t createdAtSeconds = 0;  // since 1970, a whole minute
    PerformanceLabRunPlan plan;
    int64_t minimumTrials = PerformanceLabRunPlan::kMinimumTrials;
    int64_t scenarioCatalogVersion = PerformanceLabScenario::kCatalogVersion;
    PerformanceLabWorkload workload;
    std::string workloadSignature;
    int64_t frameIDVersion = 1;
    PerformanceLabEnvironment environment;
    int64_t diagnosticsSchemaVersion = 1;
    int64_t metricDictionaryVersion = 2;
    double windowSeconds = 5.0;
    std::vector<double> histogramUpperEdgesMs = defaultEdges();
    std::vector<PerformanceLabTrialEntry> trials;
    std::vector<PerformanceLabMetricEntry> metrics = PerformanceLabMetricEntry::fromDictionary();
    std::map<std::string, double> classifierThresholds = defaultThresholds();
    std::vector<std::string> limitations = defaultLimitations();

    bool operator==(const PerformanceLabRunManifest&) const = default;

    // A run of `plan` written at `wallSeconds` (rounded down to the minute), with its finished trials.
    static PerformanceLabRunManifest make(const PerformanceLabRunPlan& plan, double wallSeconds, PerformanceLabEnvironment environment,
                                          const std::vector<PerformanceLabTrialRecord>& trials);
    // "perf-lab-<scenario>-<yyyyMMdd-HHmm>[-<variant>][-synthetic]".
    std::string folderName() const;

    nlohmann::ordered_json toJSON() const;
    // None unless every one of its nineteen keys is present and readable.
    static std::optional<PerformanceLabRunManifest> fromJSON(const nlohmann::json& value);

    static std::vector<double> defaultEdges();
    static std::map<std::string, double> defaultThresholds();
    static const std::vector<std::string>& defaultLimitations();
};

}  // namespace velkora
