#pragma once
// The read-only picture of one side's diagnostics at a moment: one window's stage summaries, counters and
// gauges, the session totals, the stream's context, the other side's latest summary and the recent
// adaptive decisions; with its strict JSON form (a missing key, a wrong type or an unknown enumeration
// string fails the whole record).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticsCodec.h"
#include "diagnostics/DiagnosticsWindow.h"
#include "diagnostics/StreamDiagnosticsAdaptiveDecision.h"
#include "diagnostics/StreamDiagnosticsDictionary.h"
#include "diagnostics/StreamDiagnosticsPeerSummary.h"
#include "diagnostics/StreamDiagnosticsResourceSampler.h"
#include "diagnostics/colour/DiagnosticsColourStore.h"

namespace velkora {

enum class DiagnosticsDisplayMode { mirror, extend, window, unknown };
enum class DiagnosticsRouteClass { usb, awdl, lan, remote, unknown };
enum class DiagnosticsNetworkProtocol { tcp, quic, unknown };
enum class DiagnosticsPresentationPath { displayLayer, metal, unknown };
template <>
struct WireEnumTraits<DiagnosticsDisplayMode> {
    static constexpr std::array<std::string_view, 4> raw{"mirror", "extend", "window", "unknown"};
};
template <>
struct WireEnumTraits<DiagnosticsRouteClass> {
    static constexpr std::array<std::string_view, 5> raw{"usb", "awdl", "lan", "remote", "unknown"};
};
template <>
struct WireEnumTraits<DiagnosticsNetworkProtocol> {
    static constexpr std::array<std::string_view, 3> raw{"tcp", "quic", "unknown"};
};
template <>
struct WireEnumTraits<DiagnosticsPresentationPath> {
    static constexpr std::array<std::string_view, 3> raw{"displayLayer", "metal", "unknown"};
};

// Stream settings and path facts. The sender fills everything up to `pathConstrained`; the receiver the
// route, the two path marks, its presentation path and whether it knows the clock offset.
struct StreamDiagnosticsContext {
    DiagnosticsDisplayMode displayMode = DiagnosticsDisplayMode::unknown;
    DiagnosticsCodec codec = DiagnosticsCodec::unknown;
    int64_t rasterWidth = 0;
    int64_t rasterHeight = 0;
    int64_t targetFPS = 0;
    std::optional<double> sourceRefreshHz;
    std::optional<int64_t> encoderInFlightLimit;
    DiagnosticsRouteClass route = DiagnosticsRouteClass::unknown;
    DiagnosticsNetworkProtocol networkProtocol = DiagnosticsNetworkProtocol::unknown;
    std::optional<bool> pathExpensive;
    std::optional<bool> pathConstrained;
    DiagnosticsPresentationPath presentationPath = DiagnosticsPresentationPath::unknown;
    std::optional<bool> clockOffsetKnown;
    bool operator==(const StreamDiagnosticsContext&) const = default;

    nlohmann::ordered_json toJSON() const;
    static std::optional<StreamDiagnosticsContext> fromJSON(const nlohmann::json& object);
};

struct StreamDiagnosticsStageSummary {
    std::string id;
    int64_t count = 0;
    double ratePerSecond = 0;
    double p50 = 0;
    double p95 = 0;
    double p99 = 0;
    double max = 0;
    double mean = 0;
    // Interval stages only.
    std::optional<int64_t> gapsOver100ms;
    std::optional<int64_t> gapsOver250ms;
    std::optional<int64_t> gapsOver500ms;
    bool operator==(const StreamDiagnosticsStageSummary&) const = default;

    nlohmann::ordered_json toJSON() const;
    static std::optional<StreamDiagnosticsStageSummary> fromJSON(const nlohmann::json& object);
};

struct StreamDiagnosticsGaugeSummary {
    std::string id;
    double last = 0;
    double max = 0;
    double mean = 0;
    int64_t samples = 0;
    bool operator==(const StreamDiagnosticsGaugeSummary&) const = default;

    nlohmann::ordered_json toJSON() const;
    static std::optional<StreamDiagnosticsGaugeSummary> fromJSON(const nlohmann::json& object);
};

struct StreamDiagnosticsSnapshot {
    StreamDiagnosticsSide side = StreamDiagnosticsSide::sender;
    double windowSeconds = 0;
    bool windowIsPartial = true;
    std::vector<StreamDiagnosticsStageSummary> stages;
    std::map<std::string, int64_t> counters;
    std::map<std::string, int64_t> sessionCounters;
    std::vector<StreamDiagnosticsGaugeSummary> gauges;
    std::optional<double> rttJitterMs;
    StreamDiagnosticsContext context;
    std::optional<StreamDiagnosticsPeerSummary> peer;
    std::optional<StreamDiagnosticsResourceSample> resources;
    // What each stage of the stream says of its colours; written, never read back.
    std::optional<StreamDiagnosticsColourSection> colour;
    std::optional<std::vector<StreamDiagnosticsAdaptiveDecision>> adaptiveDecisions;
    std::optional<uint32_t> windowSeriesID;
    std::optional<uint64_t> windowSequence;
    std::optional<uint64_t> peerWindowSequenceAtStart;
    bool operator==(const StreamDiagnosticsSnapshot&) const = default;

    // 0 when the counter's identifier is missing.
    int64_t counterValue(DiagnosticsCounter counter) const;
    const StreamDiagnosticsStageSummary* stageSummary(DiagnosticsStage stage) const;

    // Non-finite numbers are written as the strings "inf", "-inf" and "nan" and read back from them.
    nlohmann::ordered_json toJSON() const;
    static std::optional<StreamDiagnosticsSnapshot> fromJSON(const nlohmann::json& object);
};

// A completed window as the performance lab keeps it: its snapshot and its raw histograms.
struct StreamDiagnosticsCompletedWindow {
    uint64_t sequence = 0;
    double startMs = 0;
    double durationMs = 0;
    std::array<DiagnosticsHistogram, kDiagnosticsStageCount> histograms{};
    StreamDiagnosticsSnapshot snapshot;
    std::optional<double> peerUpdatedMs;
    bool operator==(const StreamDiagnosticsCompletedWindow&) const = default;
};

}  // namespace velkora
