#pragma once
// What stream diagnostics measure: the two sides, the 19 timed stages, the 43 counters and the 8 gauges
// every recorder window holds, and the dictionary that says of each metric what it counts or times, in
// which unit, on which side and against which clock. Everything here is constant.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/WireEnum.h"

namespace velkora {

enum class StreamDiagnosticsSide { sender, receiver };
template <>
struct WireEnumTraits<StreamDiagnosticsSide> {
    static constexpr std::array<std::string_view, 2> raw{"sender", "receiver"};
};

// Indexes a window's histograms and a snapshot's stage summaries.
enum class DiagnosticsStage {
    captureInterval,
    sourceAgeAtSubmit,
    encode,
    submitInterval,
    send,
    compose,
    composeInterval,
    restartSubmitGap,
    arrivalInterval,
    wireSubmitToSend,
    mappedSubmitToReceive,
    decode,
    presenterQueueAge,
    presentationEnqueueInterval,
    observedSubmitToGlass,
    rtt,
    restartArrivalGap,
    frameIDUniqueInterval,
    presentationShownAge,
};
inline constexpr size_t kDiagnosticsStageCount = 19;
// None outside 0...18.
std::optional<DiagnosticsStage> diagnosticsStageFromRaw(int raw);
// The six stages measured between successive events (they keep gap counts).
bool isIntervalStage(DiagnosticsStage stage);

enum class DiagnosticsCounter {
    captureComplete,
    captureIdle,
    captureOtherStatus,
    admissionAdmitted,
    admissionHeldRateLimit,
    admissionHeldEncoderBusy,
    admissionHeldRetry,
    admissionDroppedPendingSends,
    submitLive,
    submitHeldRetry,
    submitDropReplay,
    submitReconnectReplay,
    submitWindowComposite,
    submitSourceUnique,
    submitDuplicate,
    submitUniquenessUnknown,
    encodeCompleted,
    encodeFailed,
    encodeStaleDiscarded,
    encodeBytes,
    encodeKeyframes,
    sendCompleted,
    sendErrors,
    sendBytes,
    windowComposites,
    windowStaticResends,
    routeChanges,
    generationResets,
    colourSamples,
    arrivalFrames,
    arrivalBytes,
    presentationEnqueued,
    presentationStaleDiscarded,
    presentationObserved,
    presentationLayerFlushes,
    frameIDRead,
    frameIDUnique,
    frameIDDuplicate,
    frameIDSkipped,
    frameIDUnreadable,
    frameIDUnexamined,
    frameIDDiscontinuity,
    presentationFreezes,
};
inline constexpr size_t kDiagnosticsCounterCount = 43;

enum class DiagnosticsGauge {
    encodePending,
    sendPending,
    presenterQueueDepth,
    windowTiles,
    windowFloats,
    windowDimmedTiles,
    windowTilesWithFrame,
    windowReadBackShare,
};
inline constexpr size_t kDiagnosticsGaugeCount = 8;

// Which clock the two ends of a measured span were read from.
enum class StreamDiagnosticsTimebase {
    localMonotonic,
    localWallClock,
    senderHostClock,
    senderWallClock,
    wallClockMapped,
    none,
    sampled,
};
template <>
struct WireEnumTraits<StreamDiagnosticsTimebase> {
    static constexpr std::array<std::string_view, 7> raw{"localMonotonic",  "localWallClock", "senderHostClock",
                                                         "senderWallClock", "wallClockMapped", "none",
                                                         "sampled"};
};

// The snapshot shows round-trip jitter only once the session has this many round trips.
inline constexpr int kMinimumRoundTripsForJitter = 8;

struct StreamDiagnosticsMetricDefinition {
    std::string id;
    std::string unit;
    std::optional<StreamDiagnosticsSide> side;  // none: either side reports it
    std::string source;
    StreamDiagnosticsTimebase timebase = StreamDiagnosticsTimebase::none;
    std::string caveat;
    bool operator==(const StreamDiagnosticsMetricDefinition&) const = default;

    static const StreamDiagnosticsMetricDefinition& forStage(DiagnosticsStage stage);
    static const StreamDiagnosticsMetricDefinition& forCounter(DiagnosticsCounter counter);
    static const StreamDiagnosticsMetricDefinition& forGauge(DiagnosticsGauge gauge);
    // The round-trip jitter and the five resource metrics.
    static const std::vector<StreamDiagnosticsMetricDefinition>& sessionMetrics();
    // All 76: stages, counters, gauges, then the session metrics, each in its own order.
    static std::vector<StreamDiagnosticsMetricDefinition> dictionary();
};

// The version of the dictionary's identifiers and texts that exported reports name.
inline constexpr int kStreamDiagnosticsDictionaryVersion = 2;

}  // namespace velkora
