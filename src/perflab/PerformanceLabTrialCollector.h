#pragma once
// One lab trial's gathering: from the sender recorder's latest completed window, handed over on every
// tick of the trial, it takes the windows that belong to the trial (each once, at most the scenario's
// count), notes gaps, expected restarts and changes of the sender's window series, and attributes the
// receiver's summaries that ride inside those windows, each receiver window once, by the start markers
// the receiver reports. A value held by the run controller on the main thread; no I/O, no locks.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsPeerSummary.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "foundation/WireEnum.h"
#include "perflab/PerformanceLabScenario.h"

namespace velkora {

struct PerformanceLabTrialRecord;
struct PerformanceLabFixtureRecord;

enum class PerformanceLabTrialIssue {
    missingWindows, windowGap, unexpectedRestart, noReceiverSummary, noSession, diagnosticsOff, stalled,
    cancelledByOperator, fixtureNotOpen, notStarted, senderRecorderChanged,
};
template <>
struct WireEnumTraits<PerformanceLabTrialIssue> {
    static constexpr std::array<std::string_view, 11> raw{
        "missingWindows", "windowGap",           "unexpectedRestart", "noReceiverSummary", "noSession",
        "diagnosticsOff", "stalled",             "cancelledByOperator", "fixtureNotOpen",  "notStarted",
        "senderRecorderChanged"};
};

enum class PerformanceLabTrialStatus { complete, incomplete, failed, cancelled };
template <>
struct WireEnumTraits<PerformanceLabTrialStatus> {
    static constexpr std::array<std::string_view, 4> raw{"complete", "incomplete", "failed", "cancelled"};
};

// One receiver summary attributed to a trial, with when it was seen after the trial's first window began.
struct PerformanceLabReceiverObservation {
    double offsetSeconds = 0;
    StreamDiagnosticsPeerSummary summary;
    bool operator==(const PerformanceLabReceiverObservation&) const = default;
    nlohmann::ordered_json toJSON() const;
    static std::optional<PerformanceLabReceiverObservation> fromJSON(const nlohmann::json& value);
};

struct PerformanceLabTrialCollector {
    static constexpr double kWindowJoinToleranceMs = 1;
    static constexpr double kUnmarkedSummaryDelayMs = 10000;

    // A receiver window: its series and sequence as its summary states them (-0 is 0).
    struct ReceiverWindowKey {
        double series = 0;
        double sequence = 0;
        auto operator<=>(const ReceiverWindowKey&) const = default;
    };
    // Where the trial's windows of one sender series begin (the lowest start marker a receiver window
    // must reach to count) and the last one taken.
    struct SenderSpan {
        uint64_t threshold = 0;
        uint64_t last = 0;
    };

    PerformanceLabScenario scenario;
    int64_t trialIndex = 1;
    bool synthetic = false;
    double armedAtMs = 0;
    std::vector<StreamDiagnosticsCompletedWindow> windows;
    std::set<PerformanceLabTrialIssue> issues;
    std::vector<PerformanceLabReceiverObservation> observations;
    std::optional<uint64_t> lastSequence;
    std::optional<std::pair<uint64_t, double>> lastWindowEnd;  // the last warm-up window: sequence, end
    std::optional<uint32_t> lastSenderSeries;
    bool senderSeriesSeen = false;
    bool senderSeriesChangePending = false;
    std::map<std::optional<uint32_t>, SenderSpan> senderSpans;
    double lastProgressMs = 0;
    std::set<ReceiverWindowKey> keptReceiverWindows;
    std::map<size_t, ReceiverWindowKey> markerKeys;  // observation index: its receiver window
    std::map<ReceiverWindowKey, double> receiverArrivals;
    std::set<ReceiverWindowKey> receiverWindowsAfterTrial;
    std::optional<double> latestReceiverSeries;
    std::optional<StreamDiagnosticsPeerSummary> lastLegacyPeer;
    bool receiverUnaligned = false;
    bool receiverLegacy = false;
    bool receiverReportsMarkers = false;
    bool receiverMovedOn = false;
    std::optional<double> doneAtMs;
    int64_t expectedRestartCount = 0;
    double restartUnmeasuredMs = 0;

    // A trial armed at `armedAtMs` (the end of its warm-up as planned).
    static PerformanceLabTrialCollector armed(PerformanceLabScenario scenario, int64_t trialIndex, bool synthetic,
                                              double armedAtMs);

    // The recorder's latest completed window (none before its first), on one tick at `nowMs`.
    void ingest(const std::optional<StreamDiagnosticsCompletedWindow>& window, double nowMs);
    bool holdsAllWindows() const { return int64_t(windows.size()) >= scenario.trialWindows; }

    // The trial's record: the receiver summaries kept and the receiver windows counted, the windows'
    // counters, gap counts and merged stage histograms, each window's verdict, the issues only the whole
    // trial shows, and the status (`status`, or complete or incomplete by the issues).
    PerformanceLabTrialRecord makeTrialRecord(std::optional<PerformanceLabTrialStatus> status,
                                              std::optional<PerformanceLabFixtureRecord> fixture) const;
    // Receiver windows missing among the counted ones, series by series; the trial-end series (given only
    // when the trial took all its windows) reaches up to one past the latest sequence that arrived in
    // time, unless that window is known to have begun after the trial.
    static int64_t receiverWindowsMissed(const std::set<ReceiverWindowKey>& counted,
                                         const std::map<double, double>& latestArrived,
                                         const std::set<ReceiverWindowKey>& afterTrial,
                                         std::optional<double> trialEndSeries);

private:
    void consider(const StreamDiagnosticsCompletedWindow& window, const std::optional<uint32_t>& series, double nowMs);
    void lookAtSummary(const std::optional<StreamDiagnosticsPeerSummary>& summary, const std::optional<uint32_t>& series,
                       double atMs);
};

}  // namespace velkora
