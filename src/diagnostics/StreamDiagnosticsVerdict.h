#pragma once
// Which stage most likely limits a stream, and the evidence for it, in two pure steps over one side's
// snapshot: `deriveMetrics` condenses the snapshot's own window and the other side's latest summary into
// one record covering the whole pipeline, and `classifyBottleneck` judges that record against a fixed
// table of thresholds. The panel, the export and every other reader call both steps in this order on the
// same snapshot, so they all show the same verdict for the same window. Both run on any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/WireEnum.h"

namespace velkora {

struct StreamDiagnosticsSnapshot;

// Declaration order is the classifier's tie-break order.
enum class StreamBottleneckCause {
    senderCaptureLimited,
    sourceRefreshLimited,
    windowCompositionLimited,
    encoderOverloaded,
    networkDeliveryLimited,
    receiverDecoderOverloaded,
    presentationSchedulingLimited,
    noBottleneckEvident,
    unknownInsufficientData,
};
template <>
struct WireEnumTraits<StreamBottleneckCause> {
    static constexpr std::array<std::string_view, 9> raw{
        "senderCaptureLimited",      "sourceRefreshLimited",          "windowCompositionLimited",
        "encoderOverloaded",         "networkDeliveryLimited",        "receiverDecoderOverloaded",
        "presentationSchedulingLimited", "noBottleneckEvident",       "unknownInsufficientData"};
};

enum class StreamVerdictConfidence { none, low, medium, high };
template <>
struct WireEnumTraits<StreamVerdictConfidence> {
    static constexpr std::array<std::string_view, 4> raw{"none", "low", "medium", "high"};
};

enum class StreamVerdictReason {
    windowTooShort,
    noTargetFrameRate,
    tooFewSamples,
    sourceIdle,
    conflictingEvidence,
    peerMissing,
    sourceDemandUnknown,
};
template <>
struct WireEnumTraits<StreamVerdictReason> {
    static constexpr std::array<std::string_view, 7> raw{"windowTooShort", "noTargetFrameRate", "tooFewSamples",
                                                         "sourceIdle",     "conflictingEvidence", "peerMissing",
                                                         "sourceDemandUnknown"};
};

struct StreamVerdictEvidence {
    enum class Comparison { atLeast, below };
    std::string metric;
    double value = 0;
    Comparison comparison = Comparison::atLeast;
    double threshold = 0;  // already multiplied out
    bool met = false;
    bool fromPeer = false;  // the figure is the other side's and came from its summary
    bool operator==(const StreamVerdictEvidence&) const = default;

    nlohmann::ordered_json toJSON() const;
};
template <>
struct WireEnumTraits<StreamVerdictEvidence::Comparison> {
    static constexpr std::array<std::string_view, 2> raw{"atLeast", "below"};
};

struct StreamDiagnosticsVerdict {
    StreamBottleneckCause cause = StreamBottleneckCause::unknownInsufficientData;
    StreamVerdictConfidence confidence = StreamVerdictConfidence::none;
    std::optional<StreamVerdictReason> reason;
    std::vector<StreamVerdictEvidence> evidence;  // the chosen cause's items, met or not, in rule order
    std::vector<StreamBottleneckCause> alternatives;  // the other causes that qualified, best first
    std::optional<double> frameBudgetMs;  // 1000 / target frame rate
    bool operator==(const StreamDiagnosticsVerdict&) const = default;

    // "reason" and "frameBudgetMs" only when present; non-finite numbers as "inf", "-inf", "nan".
    nlohmann::ordered_json toJSON() const;

    // The classifier's thresholds, by name, in their fixed order.
    static const std::array<std::pair<std::string_view, double>, 13>& classifierThresholds();
    // What no figure of a report can tell.
    static const std::array<std::string_view, 6>& limitations();
};

// Both halves of the pipeline as one side sees them. Counts are never absent (0 when unknown).
struct StreamDiagnosticsDerivedMetrics {
    double windowSeconds = 0;
    double targetFPS = 0;
    bool isWindowMode = false;
    std::optional<double> sourceRefreshHz;
    std::optional<double> captureCompleteFPS;
    int64_t captureSamples = 0;
    std::optional<double> captureIdleShare;
    std::optional<double> submitFPS;
    std::optional<double> encodeP95Ms;
    int64_t encodeSamples = 0;
    std::optional<double> encoderBusyShare;
    std::optional<double> sendBackpressureShare;
    int64_t admittedFrames = 0;
    std::optional<double> sendP95Ms;
    int64_t sendSamples = 0;
    std::optional<double> composeP50Ms;
    std::optional<double> composeP95Ms;
    int64_t composeSamples = 0;
    std::optional<double> arrivalFPS;
    std::optional<double> arrivalP50Ms;
    std::optional<double> arrivalP95Ms;
    int64_t arrivalSamples = 0;
    std::optional<double> enqueueFPS;
    std::optional<double> presenterQueueAgeP95Ms;
    int64_t presenterQueueSamples = 0;
    std::optional<double> decodeP95Ms;
    int64_t decodeSamples = 0;
    std::optional<double> rttJitterMs;
    bool senderFromPeer = false;
    bool receiverFromPeer = false;
    bool operator==(const StreamDiagnosticsDerivedMetrics&) const = default;
};

// The other side's half comes from the snapshot's peer summary, when it is the other side's. A summary
// without a window sequence describes a window still open: its rates and times are taken, but the counts
// made from them are 0, so none of its sample-gated evidence counts.
StreamDiagnosticsDerivedMetrics deriveMetrics(const StreamDiagnosticsSnapshot& snapshot);
StreamDiagnosticsVerdict classifyBottleneck(const StreamDiagnosticsDerivedMetrics& metrics);
// Both steps, as every reader takes them.
StreamDiagnosticsVerdict verdictOf(const StreamDiagnosticsSnapshot& snapshot);

}  // namespace velkora
