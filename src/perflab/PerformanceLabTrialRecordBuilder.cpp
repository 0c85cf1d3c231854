// A trial's collector made into its record.
#include <algorithm>
#include <cmath>

#include "diagnostics/StreamDiagnosticsVerdict.h"
#include "perflab/PerformanceLabTrialCollector.h"
#include "perflab/PerformanceLabTrialRecord.h"

namespace velkora {

int64_t PerformanceLabTrialCollector::receiverWindowsMissed(const std::set<ReceiverWindowKey>& counted,
                                                            const std::map<double, double>& latestArrived,
                                                            const std::set<ReceiverWindowKey>& afterTrial,
                                                            std::optional<double> trialEndSeries) {
    std::map<double, std::vector<double>> bySeries;
    for (const auto& key : counted) bySeries[key.series].push_back(key.sequence);
    int64_t missed = 0;
    for (const auto& [series, sequences] : bySeries) {
        const double lo = *std::min_element(sequences.begin(), sequences.end());
        double hi = *std::max_element(sequences.begin(), sequences.end());
        if (trialEndSeries && *trialEndSeries == series)
            if (auto latest = latestArrived.find(series); latest != latestArrived.end()) {
                const double next = latest->second + 1;
                if (hi < next && !afterTrial.count({series, next})) hi = next;
            }
        const double span = std::floor(hi - lo) + 1 - double(sequences.size());
        if (span > 0 && span < 9.0e18) missed += int64_t(span);
    }
    return missed;
}

PerformanceLabTrialRecord PerformanceLabTrialCollector::makeTrialRecord(std::optional<PerformanceLabTrialStatus> status,
                                                                        std::optional<PerformanceLabFixtureRecord> fixture) const {
    PerformanceLabTrialRecord record;
    record.synthetic = synthetic;
    record.scenarioID = scenario.id;
    record.trialIndex = trialIndex;
    record.warmUpSeconds = scenario.warmUpSeconds;
    record.requestedWindows = scenario.trialWindows;
    record.fixture = std::move(fixture);

    // The latest receiver sequence of each series that had arrived when the trial's last window ended.
    std::map<double, double> latestArrived;
    if (!windows.empty()) {
        const double lastEnd = windows.back().startMs + windows.back().durationMs;
        for (const auto& [key, arrivedMs] : receiverArrivals) {
            if (arrivedMs > lastEnd) continue;
            auto [entry, fresh] = latestArrived.try_emplace(key.series, key.sequence);
            if (!fresh) entry->second = std::max(entry->second, key.sequence);
        }
    }
    // A window attributed by its start marker stays only when it had begun by the trial's end: at most one
    // past the latest that had arrived by then.
    std::set<ReceiverWindowKey> counted;
    for (size_t i = 0; i < observations.size(); ++i) {
        const auto& observation = observations[i];
        if (auto marked = markerKeys.find(i); marked != markerKeys.end()) {
            const auto latest = latestArrived.find(marked->second.series);
            if (latest == latestArrived.end() || marked->second.sequence > latest->second + 1) continue;
            counted.insert(marked->second);
        } else if (observation.summary.windowSeriesID && observation.summary.windowSequence) {
            counted.insert({*observation.summary.windowSeriesID + 0.0, *observation.summary.windowSequence + 0.0});
        }
        record.receiverSummaries.push_back(observation);
    }

    for (const auto& window : windows) {
        for (const auto& [id, value] : window.snapshot.counters) record.counters[id] += value;
        for (size_t s = 0; s < kDiagnosticsStageCount; ++s) {
            const auto& definition = StreamDiagnosticsMetricDefinition::forStage(DiagnosticsStage(s));
            if (definition.side != window.snapshot.side) continue;
            for (const auto& stage : window.snapshot.stages) {
                if (stage.id != definition.id || !stage.gapsOver100ms || !stage.gapsOver250ms || !stage.gapsOver500ms) continue;
                auto& gaps = record.gaps.try_emplace(stage.id, std::array<int64_t, 3>{}).first->second;
                gaps[0] += *stage.gapsOver100ms;
                gaps[1] += *stage.gapsOver250ms;
                gaps[2] += *stage.gapsOver500ms;
            }
        }
    }
    for (size_t s = 0; s < kDiagnosticsStageCount; ++s) {
        std::vector<DiagnosticsHistogram> histograms;
        histograms.reserve(windows.size());
        for (const auto& window : windows) histograms.push_back(window.histograms[s]);
        auto merged = PerformanceLabHistogramRecord::merging(StreamDiagnosticsMetricDefinition::forStage(DiagnosticsStage(s)).id,
                                                             histograms);
        if (merged.count >= 1) record.stages.push_back(std::move(merged));
    }

    auto found = issues;
    if (!holdsAllWindows()) found.insert(PerformanceLabTrialIssue::missingWindows);
    const auto resets = record.counters.find(StreamDiagnosticsMetricDefinition::forCounter(DiagnosticsCounter::generationResets).id);
    if (!scenario.expectsRestarts && resets != record.counters.end() && resets->second > 0)
        found.insert(PerformanceLabTrialIssue::unexpectedRestart);
    if (record.receiverSummaries.empty()) found.insert(PerformanceLabTrialIssue::noReceiverSummary);
    record.issues.assign(found.begin(), found.end());  // a set of the enumeration is in declaration order
    record.status = status.value_or(found.empty() ? PerformanceLabTrialStatus::complete : PerformanceLabTrialStatus::incomplete);

    double measuredMs = 0;
    for (const auto& window : windows) {
        measuredMs += window.durationMs;
        record.windows.push_back({window.sequence, (window.startMs - windows.front().startMs) / 1000, window.durationMs / 1000,
                                  window.snapshot, nlohmann::json(classifyBottleneck(deriveMetrics(window.snapshot)).toJSON())});
    }
    record.measuredSeconds = measuredMs / 1000;

    if (!record.receiverSummaries.empty()) {
        record.receiverAlignment = receiverUnaligned ? PerformanceLabReceiverAlignment::partial : PerformanceLabReceiverAlignment::aligned;
        if (receiverLegacy) {
            record.receiverCounting = PerformanceLabReceiverCounting::possiblyDoubleCounted;
        } else {
            record.receiverCounting = PerformanceLabReceiverCounting::perWindow;
            record.receiverWindowsMissed = receiverWindowsMissed(
                counted, latestArrived, receiverWindowsAfterTrial, holdsAllWindows() ? latestReceiverSeries : std::nullopt);
        }
    }
    if (expectedRestartCount >= 1) {
        record.expectedRestarts = expectedRestartCount;
        record.restartUnmeasuredSeconds = std::round(restartUnmeasuredMs / 100) / 10;
    }
    return record;
}

}  // namespace velkora
