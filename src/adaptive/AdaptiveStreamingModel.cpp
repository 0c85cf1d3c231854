/*
 * Moves operating points, evidence and receiver displays to JSON and back, holds the one shared
 * default ladder and threshold set, and turns scaled sizes into even pixel sizes. The readers are
 * all-or-nothing: one missing required key or one value of the wrong kind yields none for the
 * whole value, and whatever was parsed before it is discarded. They share the small lookup helpers
 * at the top, which keep "key absent" apart from "key present but wrong". The writers and readers
 * list their keys separately, so a new field has to be added on both sides to survive a round
 * trip.
 */
#include "adaptive/AdaptiveStreamingModel.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "foundation/NumericPayloadReaders.h"

namespace velkora {

namespace {

// The pointer leads into `object`, so it is good only while that JSON value lives unchanged. A key
// holding JSON null still gives a pointer; only a missing key or a non-object gives nullptr.
const nlohmann::json* modelMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A present key must be a finite number; a missing one is absent.
bool readModelDouble(const nlohmann::json& object, const char* key, std::optional<double>& out) {
    const auto* value = modelMember(object, key);
    // True means "nothing wrong", not "value found": `out` stays as it was. A caller that needs
    // the key must test `modelMember` itself before dereferencing `out`.
    if (!value) return true;
    out = numericDoubleValue(value, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
    return out.has_value();
}

// Half the 64-bit range on each side leaves room to add or subtract two accepted values without
// overflow.
std::optional<int64_t> modelInteger(const nlohmann::json& object, const char* key) {
    return numericIntValue(modelMember(object, key), std::numeric_limits<int64_t>::min() / 2,
                           std::numeric_limits<int64_t>::max() / 2, true);
}

}  // namespace

std::string AdaptiveOperatingPoint::text() const {
    // A huge raster prints hundreds of digits with %.3f; snprintf then cuts the text to 95
    // characters and a terminator instead of running past the buffer.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.3f\u00d7/%.1fMbps/%dfps", rasterScale, double(bitrate) / 1'000'000.0, fps);
    return buffer;
}

nlohmann::ordered_json AdaptiveOperatingPoint::toJSON() const {
    nlohmann::ordered_json object;
    // A raster that is NaN or infinite keeps its key and is written as null, unlike in the
    // evidence, where such a value drops its key.
    object["rasterScale"] = std::isfinite(rasterScale) ? nlohmann::ordered_json(rasterScale) : nlohmann::ordered_json();
    object["bitrate"] = bitrate;
    object["fps"] = fps;
    return object;
}

std::optional<AdaptiveOperatingPoint> AdaptiveOperatingPoint::fromJSON(const nlohmann::json& object) {
    std::optional<double> raster;
    // Presence is tested separately because `readModelDouble` accepts a missing key, and `*raster`
    // below would then read an empty optional.
    if (!modelMember(object, "rasterScale") || !readModelDouble(object, "rasterScale", raster)) return std::nullopt;
    auto bitrate = modelInteger(object, "bitrate");
    // The limits are those of int, so the narrowing cast below cannot change the number.
    auto fps = numericIntValue(modelMember(object, "fps"), std::numeric_limits<int>::min(),
                               std::numeric_limits<int>::max(), true);
    if (!bitrate || !fps) return std::nullopt;
    return AdaptiveOperatingPoint{*raster, *bitrate, int(*fps)};
}

const AdaptiveStreamingLadder& AdaptiveStreamingLadder::standard() {
    // Built once, on the first call; C++ makes that initialization thread-safe, and the returned
    // reference stays good until the program ends.
    static const AdaptiveStreamingLadder ladder = [] {
        AdaptiveStreamingLadder built;
        built.rasterSteps = {0.5, 0.625, 0.75, 0.875, 1.0};
        built.startRaster = 1.0;
        built.startBitrate = 18'000'000;
        // Pushed in the order listed, which is what keeps `bitrateSteps` ascending. Steps above
        // the start rate are left out: with 18,000,000 all nine stay and the last equals the
        // start, while a start of 10,000,000 would end the list at its sixth step.
        for (int64_t step : {2'000'000, 3'000'000, 4'000'000, 6'000'000, 8'000'000, 10'000'000, 12'000'000, 15'000'000,
                             18'000'000})
            if (step <= built.startBitrate) built.bitrateSteps.push_back(step);
        // The saver's raster and bit-rate tops are themselves steps of the lists above, so capping
        // at them lands on a rung.
        built.saverRasterTop = 0.75;
        built.saverBitrateTop = 6'000'000;
        built.saverFPSTop = 60;
        return built;
    }();
    return ladder;
}

const AdaptiveStreamingThresholds& AdaptiveStreamingThresholds::standard() {
    // The values come from the member initializers in the header. `restartSpacingSeconds` and
    // `telemetryLossLimitSeconds` read this same object, giving 20 and 5 * 6 = 30 seconds.
    static const AdaptiveStreamingThresholds thresholds;
    return thresholds;
}

nlohmann::ordered_json AdaptiveStreamingEvidence::toJSON() const {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // The output is ordered JSON, so the sequence of these calls is the sequence of the keys.
    auto put = [&object](const char* key, const std::optional<double>& value) {
        if (value && std::isfinite(*value)) object[key] = *value;
    };
    put("windowSeconds", windowSeconds);
    put("expectedFPS", expectedFPS);
    put("deliveredUniqueFPS", deliveredUniqueFPS);
    put("sourceUniqueFPS", sourceUniqueFPS);
    put("rttMs", rttMs);
    put("baselineRttMs", baselineRttMs);
    put("jitterMs", jitterMs);
    put("sendBackpressure", sendBackpressure);
    put("encodeQueueAgeMs", encodeQueueAgeMs);
    put("decodeTimeP95Ms", decodeTimeP95Ms);
    put("presentationQueueAgeMs", presentationQueueAgeMs);
    put("networkDropFraction", networkDropFraction);
    put("encoderDropFraction", encoderDropFraction);
    // Stored as the enumerator's number, not its name, so renumbering the levels would change what
    // stored evidence means.
    if (thermal) object["thermal"] = int(*thermal);
    object["badStreak"] = badStreak;
    object["healthyStreak"] = healthyStreak;
    put("rasterFloor", rasterFloor);
    if (ceilingFPS) object["ceilingFPS"] = *ceilingFPS;
    if (dataPolicy) object["dataPolicy"] = std::string(NetworkCost::rawValue(*dataPolicy));
    return object;
}

std::optional<AdaptiveStreamingEvidence> AdaptiveStreamingEvidence::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    AdaptiveStreamingEvidence evidence;
    // Pairs each key with the address of its field in the local `evidence`, so one loop can fill
    // them all. These keys are optional: a missing one leaves its field empty.
    const std::pair<const char*, std::optional<double>*> reals[] = {
        {"windowSeconds", &evidence.windowSeconds},
        {"expectedFPS", &evidence.expectedFPS},
        {"deliveredUniqueFPS", &evidence.deliveredUniqueFPS},
        {"sourceUniqueFPS", &evidence.sourceUniqueFPS},
        {"rttMs", &evidence.rttMs},
        {"baselineRttMs", &evidence.baselineRttMs},
        {"jitterMs", &evidence.jitterMs},
        {"sendBackpressure", &evidence.sendBackpressure},
        {"encodeQueueAgeMs", &evidence.encodeQueueAgeMs},
        {"decodeTimeP95Ms", &evidence.decodeTimeP95Ms},
        {"presentationQueueAgeMs", &evidence.presentationQueueAgeMs},
        {"networkDropFraction", &evidence.networkDropFraction},
        {"encoderDropFraction", &evidence.encoderDropFraction},
        {"rasterFloor", &evidence.rasterFloor},
    };
    for (const auto& [key, field] : reals)
        if (!readModelDouble(object, key, *field)) return std::nullopt;
    if (modelMember(object, "thermal")) {
        // The range is checked before the cast because the cast itself would accept a number that
        // matches no level.
        auto level = numericIntValue(modelMember(object, "thermal"), 0, 3, true);
        if (!level) return std::nullopt;
        evidence.thermal = AdaptiveThermalLevel(*level);
    }
    // Unlike the measurements above, both streaks are required, as `toJSON` writes them every
    // time.
    auto bad = modelInteger(object, "badStreak");
    auto healthy = modelInteger(object, "healthyStreak");
    if (!bad || !healthy) return std::nullopt;
    evidence.badStreak = *bad;
    evidence.healthyStreak = *healthy;
    if (const auto* ceiling = modelMember(object, "ceilingFPS")) {
        auto fps = numericIntValue(ceiling, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), true);
        if (!fps) return std::nullopt;
        evidence.ceilingFPS = int(*fps);
    }
    if (const auto* policy = modelMember(object, "dataPolicy")) {
        if (!policy->is_string()) return std::nullopt;
        evidence.dataPolicy = NetworkCost::dataPolicyFromRaw(policy->get_ref<const std::string&>());
        // An unknown policy name fails the whole evidence instead of passing for an absent policy.
        if (!evidence.dataPolicy) return std::nullopt;
    }
    return evidence;
}

std::string decisionSummary(const AdaptiveStreamingDecision& decision) {
    return std::string(rawValue(decision.action)) + "/" + std::string(rawValue(decision.reason)) +
           " cause=" + std::string(rawValue(decision.cause));
}

std::pair<int64_t, int64_t> evenScaledSize(int64_t width, int64_t height, double scale) {
    auto side = [scale](int64_t length) {
        const double product = double(length) * scale;
        // Checked before the conversion, since converting a double outside the int64_t range is
        // undefined behaviour. The limit lies just under 2^63, about 9.223e18.
        if (!std::isfinite(product) || std::fabs(product) >= 9.2e18)
            throw std::logic_error("evenScaledSize: the scaled size is outside the integer range");
        // The cast drops the fraction and the mask clears the lowest bit: 1179 * 0.875 = 1031.625
        // becomes 1031, then 1030.
        const int64_t even = int64_t(product) & ~int64_t{1};
        // Lifts 0 and negative results to 2: a length of 3 at 0.5 gives 1.5, then 1, then 0, and
        // so 2.
        return even < 3 ? int64_t{2} : even;
    };
    return {side(width), side(height)};
}

nlohmann::ordered_json AdaptiveReceiverDisplay::toJSON() const {
    nlohmann::ordered_json object;
    object["pointsWide"] = pointsWide;
    object["pointsHigh"] = pointsHigh;
    object["scale"] = std::isfinite(scale) ? nlohmann::ordered_json(scale) : nlohmann::ordered_json();
    object["sizeClass"] = std::string(rawValue(sizeClass));
    return object;
}

std::optional<AdaptiveReceiverDisplay> AdaptiveReceiverDisplay::fromJSON(const nlohmann::json& object) {
    auto wide = modelInteger(object, "pointsWide");
    auto high = modelInteger(object, "pointsHigh");
    std::optional<double> scale;
    const auto* sizeClass = modelMember(object, "sizeClass");
    // The order matters: `sizeClass` is tested for null before `is_string` is called on it, and
    // "scale" must be present before `*scale` is read.
    if (!wide || !high || !modelMember(object, "scale") || !readModelDouble(object, "scale", scale) || !sizeClass ||
        !sizeClass->is_string())
        return std::nullopt;
    auto parsed = enumFromRaw<SizeClass>(sizeClass->get_ref<const std::string&>());
    if (!parsed) return std::nullopt;
    return AdaptiveReceiverDisplay{*wide, *high, *scale, *parsed};
}

std::optional<AdaptiveReceiverDisplay> AdaptiveReceiverDisplay::fromHello(int64_t pixelsWide, int64_t pixelsHigh,
                                                                          double scale, const std::string& deviceKind) {
    // The finite test is needed on its own, as NaN would pass both range comparisons. The lower
    // limit of 0.5 also keeps the divisions below away from zero.
    if (!std::isfinite(scale) || scale < 0.5 || scale > 8 || pixelsWide < 1 || pixelsHigh < 1) return std::nullopt;
    // Pixels divided by scale give points: 1179 x 2556 at scale 3 is 393 x 852. The bounds are
    // applied before the casts at the end, which drop any fraction, so 1000 pixels at scale 3
    // become 333 points.
    const double wide = double(pixelsWide) / scale, high = double(pixelsHigh) / scale;
    if (wide < 1 || wide > 100'000 || high < 1 || high > 100'000) return std::nullopt;
    std::optional<SizeClass> sizeClass;
    // The match is exact and case-sensitive; any other kind leaves `sizeClass` empty and yields
    // none.
    if (deviceKind == "iPhone") sizeClass = SizeClass::phone;
    else if (deviceKind == "iPad") sizeClass = SizeClass::tablet;
    else if (deviceKind == "Mac") sizeClass = SizeClass::desktop;
    if (!sizeClass) return std::nullopt;
    return AdaptiveReceiverDisplay{int64_t(wide), int64_t(high), scale, *sizeClass};
}

}  // namespace velkora
