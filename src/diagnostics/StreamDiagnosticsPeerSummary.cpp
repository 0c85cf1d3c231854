/*
 * Converts a stream summary to and from two JSON forms. The wire form uses short keys, a separate
 * table for each side and a version number; the report form uses the long field names and states
 * the side. Tables of member pointers drive both directions, so reading and writing share one list
 * of keys. The wire form is lossy and lenient: it rounds, clamps and skips what it cannot use. The
 * report form keeps values as they are and refuses a summary with an unreadable field. In both, a
 * field without a value is simply left out.
 */
#include "diagnostics/StreamDiagnosticsPeerSummary.h"

#include <algorithm>
#include <cmath>

#include "foundation/NumericPayloadReaders.h"

namespace velkora {
namespace {

using Summary = StreamDiagnosticsPeerSummary;

constexpr double kWireLimit = kPeerSummaryWireLimit;

// Used by both toJSON and fromJSON, so a field missing here is lost from reports. The size must
// match the number of entries: a larger one still compiles and leaves null member pointers at the
// end, which the loops would then follow.
const std::array<std::pair<std::string_view, Summary::Field Summary::*>, 30> kFieldNames{{
    {"windowSequence", &Summary::windowSequence},
    {"targetFPS", &Summary::targetFPS},
    {"captureCompleteFPS", &Summary::captureCompleteFPS},
    {"captureIdleShare", &Summary::captureIdleShare},
    {"sourceRefreshHz", &Summary::sourceRefreshHz},
    {"submitFPS", &Summary::submitFPS},
    {"encodeP95Ms", &Summary::encodeP95Ms},
    {"sendP95Ms", &Summary::sendP95Ms},
    {"encoderBusyShare", &Summary::encoderBusyShare},
    {"sendBackpressureShare", &Summary::sendBackpressureShare},
    {"composeP95Ms", &Summary::composeP95Ms},
    {"composeFPS", &Summary::composeFPS},
    {"windowSeriesID", &Summary::windowSeriesID},
    {"peerWindowSequenceAtStart", &Summary::peerWindowSequenceAtStart},
    {"arrivalFPS", &Summary::arrivalFPS},
    {"arrivalP50Ms", &Summary::arrivalP50Ms},
    {"arrivalP95Ms", &Summary::arrivalP95Ms},
    {"arrivalGapsOver250ms", &Summary::arrivalGapsOver250ms},
    {"enqueueFPS", &Summary::enqueueFPS},
    {"presenterQueueAgeP95Ms", &Summary::presenterQueueAgeP95Ms},
    {"decodeP95Ms", &Summary::decodeP95Ms},
    {"decodeSamples", &Summary::decodeSamples},
    {"rttMs", &Summary::rttMs},
    {"rttJitterMs", &Summary::rttJitterMs},
    {"frameIDUniqueFPS", &Summary::frameIDUniqueFPS},
    {"frameIDDuplicates", &Summary::frameIDDuplicates},
    {"frameIDMissing", &Summary::frameIDMissing},
    {"frameIDUnreadable", &Summary::frameIDUnreadable},
    {"frameIDUnexamined", &Summary::frameIDUnexamined},
    {"frameIDIntervalP95Ms", &Summary::frameIDIntervalP95Ms},
}};

// The order here is the order in which encodePeerSummary adds the keys. "wseq" stands in both
// tables and means the same field, windowSequence.
const std::array<PeerSummaryWireKey, 12> kSenderKeys{{
    {"wseq", &Summary::windowSequence},
    {"tgt", &Summary::targetFPS},
    {"capU", &Summary::captureCompleteFPS},
    {"idle", &Summary::captureIdleShare},
    {"hz", &Summary::sourceRefreshHz},
    {"sub", &Summary::submitFPS},
    {"enc95", &Summary::encodeP95Ms},
    {"snd95", &Summary::sendP95Ms},
    {"busy", &Summary::encoderBusyShare},
    {"bp", &Summary::sendBackpressureShare},
    {"cmp95", &Summary::composeP95Ms},
    {"cmpFps", &Summary::composeFPS},
}};

// The names must stay as the other end expects them: decodeKeys ignores a key it does not know, so
// a renamed one is lost without an error.
const std::array<PeerSummaryWireKey, 19> kReceiverKeys{{
    {"wid", &Summary::windowSeriesID},
    {"wseq", &Summary::windowSequence},
    {"wps", &Summary::peerWindowSequenceAtStart},
    {"arrFps", &Summary::arrivalFPS},
    {"arr50", &Summary::arrivalP50Ms},
    {"arr95", &Summary::arrivalP95Ms},
    {"gap250", &Summary::arrivalGapsOver250ms},
    {"enqFps", &Summary::enqueueFPS},
    {"qAge95", &Summary::presenterQueueAgeP95Ms},
    {"dec95", &Summary::decodeP95Ms},
    {"decN", &Summary::decodeSamples},
    {"rtt", &Summary::rttMs},
    {"jit", &Summary::rttJitterMs},
    {"fidU", &Summary::frameIDUniqueFPS},
    {"fidDup", &Summary::frameIDDuplicates},
    {"fidSkip", &Summary::frameIDMissing},
    {"fidBad", &Summary::frameIDUnreadable},
    {"fidUnx", &Summary::frameIDUnexamined},
    {"fid95", &Summary::frameIDIntervalP95Ms},
}};

// One decimal, halves away from zero.
double wireDecimal(double value) {
    // Clamped before scaling, so the multiplication works on a bounded number. 16.25 becomes
    // 162.5, rounds to 163 and gives 16.3; 0.04 gives 0, which is still sent as a value.
    return std::round(std::clamp(value, -kWireLimit, kWireLimit) * 10) / 10;
}

}  // namespace

// These hand out the very tables that encoding and decoding use, so a list of keys taken from here
// matches what is sent.
const std::array<PeerSummaryWireKey, 12>& senderSummaryWireKeys() { return kSenderKeys; }
const std::array<PeerSummaryWireKey, 19>& receiverSummaryWireKeys() { return kReceiverKeys; }

namespace {

template <size_t N>
void encodeKeys(const Summary& summary, const std::array<PeerSummaryWireKey, N>& keys, nlohmann::ordered_json& out) {
    for (const auto& [key, field] : keys) {
        const auto& value = summary.*field;
        // Values that are not finite are dropped, since JSON has no number for them and the wire
        // form, unlike toJSON, has no text for them either.
        if (!value || !std::isfinite(*value)) continue;
        out[std::string(key)] = wireDecimal(*value);
    }
}

// Fills the fields whose keys hold usable numbers and tells whether there was at least one. An
// entry of another type is skipped on its own and leaves its field without a value.
template <size_t N>
bool decodeKeys(const nlohmann::json& object, const std::array<PeerSummaryWireKey, N>& keys, Summary& summary) {
    bool any = false;
    for (const auto& [key, field] : keys) {
        auto it = object.find(std::string(key));
        if (it == object.end() || !it->is_number()) continue;
        const double value = it->get<double>();
        if (!std::isfinite(value)) continue;
        // A negative number is raised to 0, not skipped: -3 is stored as 0 and counts as a value
        // found.
        summary.*field = std::clamp(value, 0.0, kWireLimit);
        any = true;
    }
    return any;
}

}  // namespace

nlohmann::ordered_json encodePeerSummary(const StreamDiagnosticsPeerSummary& summary) {
    nlohmann::ordered_json out;
    out["v"] = 1;
    // The side itself is not written, so the reader has to know it. A value set in a field that
    // belongs only to the other side's table is not sent.
    if (summary.side == StreamDiagnosticsSide::receiver)
        encodeKeys(summary, kReceiverKeys, out);
    else
        encodeKeys(summary, kSenderKeys, out);
    return out;
}

// `sender` is the side that wrote the summary, not necessarily StreamDiagnosticsSide::sender. It
// chooses the key table and becomes the result's side, so passing the wrong one would look for the
// wrong keys.
std::optional<StreamDiagnosticsPeerSummary> decodePeerSummary(const nlohmann::json* value, StreamDiagnosticsSide sender) {
    if (!value || !value->is_object()) return std::nullopt;
    auto version = value->find("v");
    if (version == value->end() || numericIntValue(&*version, 0, 1'000'000, true) != 1) return std::nullopt;
    Summary summary;
    summary.side = sender;
    const bool any = sender == StreamDiagnosticsSide::receiver ? decodeKeys(*value, kReceiverKeys, summary)
                                                               : decodeKeys(*value, kSenderKeys, summary);
    // A summary without one usable value counts as none: {"v":1}, which encodePeerSummary writes
    // when no field is set, decodes to nothing.
    if (!any) return std::nullopt;
    return summary;
}

nlohmann::ordered_json StreamDiagnosticsPeerSummary::toJSON() const {
    nlohmann::ordered_json out;
    out["side"] = std::string(rawValue(side));
    // Goes through all fields whatever the side is, and writes values unrounded and unclamped.
    for (const auto& [name, field] : kFieldNames) {
        const auto& value = this->*field;
        if (!value) continue;
        if (std::isfinite(*value))
            out[std::string(name)] = *value;
        else
            out[std::string(name)] = std::isnan(*value) ? "nan" : (*value > 0 ? "inf" : "-inf");
    }
    return out;
}

std::optional<StreamDiagnosticsPeerSummary> StreamDiagnosticsPeerSummary::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    auto side = object.find("side");
    if (side == object.end() || !side->is_string()) return std::nullopt;
    auto readSide = enumFromRaw<StreamDiagnosticsSide>(side->get_ref<const std::string&>());
    if (!readSide) return std::nullopt;
    Summary summary;
    summary.side = *readSide;
    for (const auto& [name, field] : kFieldNames) {
        auto it = object.find(std::string(name));
        if (it == object.end()) continue;
        // Stricter than decodeKeys: a field that is present but unreadable rejects the whole
        // summary. An absent one just stays unset, so an object with only a valid "side" is
        // accepted.
        auto number = jsonReportNumber(*it);
        if (!number) return std::nullopt;
        summary.*field = *number;
    }
    return summary;
}

}  // namespace velkora
