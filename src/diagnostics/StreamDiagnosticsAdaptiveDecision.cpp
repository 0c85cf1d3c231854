/*
 * Builds the diagnostics record of one adaptive decision and carries it to JSON and back. make
 * copies the decision and converts its units, toJSON writes the record, and fromJSON accepts an
 * object whole or not at all. An optional figure that is unset is left out when writing and stays
 * unset when its key is missing on reading.
 */
#include "diagnostics/StreamDiagnosticsAdaptiveDecision.h"

#include <cmath>
#include <limits>

#include "foundation/NumericPayloadReaders.h"

namespace velkora {
namespace {

// Returns a pointer into the object, valid only while the object lives unchanged; anything but an
// object acts as one without the key.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A present key must be a finite number; a missing one is absent.
bool readOptionalDouble(const nlohmann::json& object, const char* key, std::optional<double>& out) {
    const auto* value = member(object, key);
    if (!value) return true;
    out = numericDoubleValue(value, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    return out.has_value();
}

template <class E>
std::optional<E> readEnum(const nlohmann::json& object, const char* key) {
    const auto* value = member(object, key);
    // The kind is checked first because get_ref throws on a value that is not a string.
    if (!value || !value->is_string()) return std::nullopt;
    return enumFromRaw<E>(value->get_ref<const std::string&>());
}

}  // namespace

StreamDiagnosticsAdaptiveDecision StreamDiagnosticsAdaptiveDecision::make(const AdaptiveStreamingDecision& decision,
                                                                          double uptimeMs) {
    StreamDiagnosticsAdaptiveDecision record;
    // 12345 ms is 123.45 tenths, rounded to 123 and stored as 12.3; 12350 ms gives 12.4.
    record.atSeconds = std::round(uptimeMs / 100) / 10;
    record.action = decision.action;
    record.reason = decision.reason;
    record.cause = decision.cause;
    record.changed = decision.changed;
    record.evidence = decision.evidence;
    // Without a point the scale, bitrate and frame rate stay unset; with one, a bitrate of 8000000
    // becomes 8 Mbps.
    if (decision.point) {
        record.rasterScale = decision.point->rasterScale;
        record.bitrateMbps = double(decision.point->bitrate) / 1'000'000.0;
        record.fps = decision.point->fps;
    }
    return record;
}

nlohmann::ordered_json StreamDiagnosticsAdaptiveDecision::toJSON() const {
    nlohmann::ordered_json object;
    object["atSeconds"] = std::isfinite(atSeconds) ? atSeconds : 0.0;
    object["action"] = std::string(rawValue(action));
    object["reason"] = std::string(rawValue(reason));
    object["cause"] = std::string(rawValue(cause));
    // Created as an array up front, since fromJSON requires the key even when nothing changed.
    object["changed"] = nlohmann::ordered_json::array();
    for (auto dimension : changed) object["changed"].push_back(std::string(rawValue(dimension)));
    if (rasterScale && std::isfinite(*rasterScale)) object["rasterScale"] = *rasterScale;
    if (bitrateMbps && std::isfinite(*bitrateMbps)) object["bitrateMbps"] = *bitrateMbps;
    if (fps) object["fps"] = *fps;
    object["evidence"] = evidence.toJSON();
    return object;
}

std::optional<StreamDiagnosticsAdaptiveDecision> StreamDiagnosticsAdaptiveDecision::fromJSON(const nlohmann::json& object) {
    using Decision = AdaptiveStreamingDecision;
    StreamDiagnosticsAdaptiveDecision record;
    std::optional<double> at;
    auto action = readEnum<Decision::Action>(object, "action");
    auto reason = readEnum<Decision::Reason>(object, "reason");
    auto cause = readEnum<Decision::Cause>(object, "cause");
    const auto* changed = member(object, "changed");
    const auto* evidence = member(object, "evidence");
    // readOptionalDouble also succeeds on a missing key, so the separate check for atSeconds is
    // what guarantees that `at` holds a value below.
    if (!member(object, "atSeconds") || !readOptionalDouble(object, "atSeconds", at) || !action || !reason || !cause ||
        !changed || !changed->is_array() || !evidence)
        return std::nullopt;
    record.atSeconds = *at;
    record.action = *action;
    record.reason = *reason;
    record.cause = *cause;
    for (const auto& element : *changed) {
        auto dimension = element.is_string() ? enumFromRaw<Decision::Dimension>(element.get_ref<const std::string&>())
                                             : std::nullopt;
        // One unknown dimension rejects the whole record instead of being dropped from the list.
        if (!dimension) return std::nullopt;
        record.changed.push_back(*dimension);
    }
    auto readEvidence = AdaptiveStreamingEvidence::fromJSON(*evidence);
    if (!readEvidence) return std::nullopt;
    record.evidence = *readEvidence;
    if (!readOptionalDouble(object, "rasterScale", record.rasterScale) ||
        !readOptionalDouble(object, "bitrateMbps", record.bitrateMbps))
        return std::nullopt;
    if (const auto* fps = member(object, "fps")) {
        // The bounds passed are those of int, so the narrowing below loses nothing.
        auto read = numericIntValue(fps, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), true);
        if (!read) return std::nullopt;
        record.fps = int(*read);
    }
    return record;
}

}  // namespace velkora
