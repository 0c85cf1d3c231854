#pragma once
// The compact record of one side's latest window that rides as "diag" in the sender's "ping" and the
// receiver's "stats": a version, short keys and numbers at one decimal. The reader is tolerant: anything
// it cannot use gives no summary, never an error.
#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsDictionary.h"

namespace velkora {

// The largest value the wire record carries either way.
inline constexpr double kPeerSummaryWireLimit = 1'000'000;

struct StreamDiagnosticsPeerSummary {
    using Field = std::optional<double>;
    StreamDiagnosticsSide side = StreamDiagnosticsSide::sender;
    Field windowSequence;
    // The sender's half.
    Field targetFPS;
    Field captureCompleteFPS;
    Field captureIdleShare;
    Field sourceRefreshHz;
    Field submitFPS;
    Field encodeP95Ms;
    Field sendP95Ms;
    Field encoderBusyShare;
    Field sendBackpressureShare;
    Field composeP95Ms;
    Field composeFPS;
    // The receiver's half.
    Field windowSeriesID;
    Field peerWindowSequenceAtStart;
    Field arrivalFPS;
    Field arrivalP50Ms;
    Field arrivalP95Ms;
    Field arrivalGapsOver250ms;
    Field enqueueFPS;
    Field presenterQueueAgeP95Ms;
    Field decodeP95Ms;
    Field decodeSamples;
    Field rttMs;
    Field rttJitterMs;
    Field frameIDUniqueFPS;
    Field frameIDDuplicates;
    Field frameIDMissing;
    Field frameIDUnreadable;
    Field frameIDUnexamined;
    Field frameIDIntervalP95Ms;
    bool operator==(const StreamDiagnosticsPeerSummary&) const = default;

    // The record's own JSON (field names as keys, "side" required) for reports.
    nlohmann::ordered_json toJSON() const;
    static std::optional<StreamDiagnosticsPeerSummary> fromJSON(const nlohmann::json& object);
};

using PeerSummaryWireKey = std::pair<std::string_view, StreamDiagnosticsPeerSummary::Field StreamDiagnosticsPeerSummary::*>;
const std::array<PeerSummaryWireKey, 12>& senderSummaryWireKeys();
const std::array<PeerSummaryWireKey, 19>& receiverSummaryWireKeys();

// {"v":1, ...}: the list of the summary's side, each finite value clamped to ±1,000,000 at one decimal.
nlohmann::ordered_json encodePeerSummary(const StreamDiagnosticsPeerSummary& summary);
// The value under "diag" of a message from `sender`; none when it is not a version 1 object or carries
// no usable key of that side.
std::optional<StreamDiagnosticsPeerSummary> decodePeerSummary(const nlohmann::json* value, StreamDiagnosticsSide sender);

}  // namespace velkora
