#pragma once
// Every text the diagnostics panel shows, built from one snapshot: the header, the verdict with its
// evidence, one row per measured stage of the snapshot's side, the window's counters and the resource
// sample; with the rules that format their numbers. Pure functions, any thread.
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/StreamDiagnosticsDictionary.h"
#include "diagnostics/StreamDiagnosticsVerdict.h"

namespace velkora {

struct StreamDiagnosticsResourceSample;
struct StreamDiagnosticsSnapshot;

struct StreamDiagnosticsRow {
    std::string id;
    std::string label;
    std::string count;
    std::string rate;
    std::string p50;
    std::string p95;
    std::string p99;
    std::string max;
    std::optional<std::string> note;  // the gap counts of an interval stage that had gaps
    bool operator==(const StreamDiagnosticsRow&) const = default;

    // "count · rate · p50 / p95 / p99 / max".
    std::string figures() const;
};

std::string displayLabel(DiagnosticsStage stage);
std::string displayTitle(StreamBottleneckCause cause);
std::string displayText(StreamVerdictReason reason);

// 100 and more without decimals, anything else (not-a-number too) with one.
std::string formatMilliseconds(double value);
// A verdict figure by what its metric measures: a share in percent, a rate per second, or milliseconds.
std::string formatEvidenceValue(const std::string& metric, double value);

// "Last 5.0 s", with " (partial window)" while the window is still open.
std::string panelHeader(const StreamDiagnosticsSnapshot& snapshot);
inline constexpr const char* kStageColumnCaption = "stage \u00b7 count \u00b7 rate \u00b7 p50 / p95 / p99 / max ms";

// Only the stages of the snapshot's side that have samples, in stage order.
std::vector<StreamDiagnosticsRow> stageRows(const StreamDiagnosticsSnapshot& snapshot);
// The title line first, then the reason, the frame budget, the evidence and the alternatives.
std::vector<std::string> verdictLines(const StreamDiagnosticsVerdict& verdict);
std::vector<std::string> counterLines(const StreamDiagnosticsSnapshot& snapshot);
std::optional<std::string> resourceLine(const std::optional<StreamDiagnosticsResourceSample>& sample);
inline constexpr const char* kColourGroupTitle = "Colour metadata";
inline constexpr const char* kColourGroupNote =
    "Read-only: what the system attached or the stream declares. Not a colour accuracy check. Sampled once per stream "
    "generation or format change.";

}  // namespace velkora
