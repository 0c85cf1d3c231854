/*
 * Turns a receiver's adaptive hello fields and telemetry window into JSON keys and back. The
 * encoders leave out absent values, and the decoders read each key through a type or range check,
 * so one bad field is dropped without losing the others. Two keys act as gates: without a valid
 * "effHz" the telemetry flag stays false, and without a valid "win" the whole telemetry window is
 * refused. No state is kept between calls.
 */
#include "adaptive/AdaptiveReceiverReports.h"

#include <algorithm>
#include <cmath>

#include "foundation/NumericPayloadReaders.h"

namespace velkora {

namespace {

// The pointer refers into the given object and is valid only while that object lives unchanged.
const nlohmann::json* adaptiveMember(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<int64_t> adaptiveWholeNumber(const nlohmann::json& object, const char* key, int64_t min,
                                           int64_t max) {
    return numericIntValue(adaptiveMember(object, key), min, max, true);
}

}  // namespace

nlohmann::ordered_json AdaptiveHelloFields::encode() const {
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    if (effectiveRefreshHz) {
        keys["effHz"] = *effectiveRefreshHz;
        // The flag travels only with a refresh rate, matching decode, which ignores it when
        // "effHz" is absent.
        if (telemetry) keys["adaptiveTelemetry"] = 1;
    }
    if (cost) keys["cost"] = NetworkCost::helloCostObject(*cost);
    if (saveData) keys["saveData"] = std::string(NetworkCost::rawValue(*saveData));
    if (saveDataAnswer && *saveDataAnswer != NetworkCost::MeteredAnswer::unanswered)
        keys["saveDataAnswer"] = std::string(NetworkCost::rawValue(*saveDataAnswer));
    return keys;
}

AdaptiveHelloFields AdaptiveHelloFields::decode(const nlohmann::json& hello) {
    AdaptiveHelloFields fields;
    if (auto hz = adaptiveWholeNumber(hello, "effHz", 1, 240)) {
        fields.effectiveRefreshHz = int(*hz);
        // Any whole number from 1 to 10,000 turns telemetry on, not just the 1 that encode writes.
        fields.telemetry = adaptiveWholeNumber(hello, "adaptiveTelemetry", 1, 10'000).has_value();
    }
    if (auto* cost = adaptiveMember(hello, "cost")) fields.cost = NetworkCost::reportFromHelloCost(*cost);
    // The string check must come first, since get_ref throws on another JSON type.
    if (auto* saveData = adaptiveMember(hello, "saveData"); saveData && saveData->is_string())
        fields.saveData = NetworkCost::dataPreferenceFromRaw(saveData->get_ref<const std::string&>());
    if (auto* answer = adaptiveMember(hello, "saveDataAnswer"); answer && answer->is_string()) {
        auto parsed = NetworkCost::meteredAnswerFromRaw(answer->get_ref<const std::string&>());
        // An explicit "unanswered" reads as absent, just as encode leaves it out.
        if (parsed != NetworkCost::MeteredAnswer::unanswered) fields.saveDataAnswer = parsed;
    }
    return fields;
}

double AdaptiveReceiverTelemetry::wireDecimal(double v) {
    // Limiting comes before scaling: 2,000,000 becomes 1,000,000, while 16.66 becomes 166.6, then
    // 167, then 16.7.
    const double limited = std::clamp(v, -1'000'000.0, 1'000'000.0);
    return std::round(limited * 10) / 10;
}

nlohmann::ordered_json AdaptiveReceiverTelemetry::encode() const {
    nlohmann::ordered_json keys = nlohmann::ordered_json::object();
    auto put = [&keys](const char* key, std::optional<double> value) {
        // Non-finite values are dropped here, because the clamp would turn an infinity into a
        // plausible 1,000,000.
        if (value && std::isfinite(*value)) keys[key] = wireDecimal(*value);
    };
    put("win", windowSeconds);
    put("deliveredFps", deliveredFPS);
    put("decodedFps", decodedFPS);
    put("enqFps", enqueuedFPS);
    put("dec95", decodeP95Ms);
    put("presAge", presentationAgeMs);
    if (lateDrops) keys["late"] = *lateDrops;
    put("jit", jitterMs);
    if (thermal) keys["thermal"] = int(*thermal);
    if (lowPower) keys["lowPower"] = *lowPower;
    return keys;
}

std::optional<AdaptiveReceiverTelemetry> AdaptiveReceiverTelemetry::decode(const nlohmann::json& stats) {
    // The sender sees the rounded window: 0.46 s arrives as 0.5 and passes, 0.44 s arrives as 0.4
    // and is refused.
    auto window = numericDoubleValue(adaptiveMember(stats, "win"), 0.5, 30);
    if (!window) return std::nullopt;
    auto number = [&stats](const char* key, double max) {
        return numericDoubleValue(adaptiveMember(stats, key), 0, max);
    };
    AdaptiveReceiverTelemetry telemetry;
    telemetry.windowSeconds = *window;
    telemetry.deliveredFPS = number("deliveredFps", 1'000);
    telemetry.decodedFPS = number("decodedFps", 1'000);
    telemetry.enqueuedFPS = number("enqFps", 1'000);
    telemetry.decodeP95Ms = number("dec95", 60'000);
    telemetry.presentationAgeMs = number("presAge", 60'000);
    telemetry.lateDrops = adaptiveWholeNumber(stats, "late", 0, 100'000);
    telemetry.rttMs = number("rtt", 60'000);
    telemetry.jitterMs = number("jit", 60'000);
    // The range matches the enum's values 0 to 3, so the cast cannot give an unnamed level.
    if (auto level = adaptiveWholeNumber(stats, "thermal", 0, 3)) telemetry.thermal = AdaptiveThermalLevel(*level);
    if (auto* lowPower = adaptiveMember(stats, "lowPower"); lowPower && lowPower->is_boolean())
        telemetry.lowPower = lowPower->get<bool>();
    return telemetry;
}

}  // namespace velkora
