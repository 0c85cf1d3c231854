#pragma once
// What a receiver tells the sender for adaptive streaming, inside messages both roles already speak: the
// keys it adds to its "hello" (effective refresh rate, telemetry flag, path cost, use-less-data choice)
// and the telemetry window it adds to its "stats". The receiver writes them with `encode`; the sender
// reads them back with `decode`, which refuses booleans, non-finite and out-of-range numbers field by
// field. Pure values; callable from any thread.
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "transport/policy/NetworkCost.h"

namespace velkora {

enum class AdaptiveThermalLevel { nominal = 0, fair = 1, serious = 2, critical = 3 };

struct AdaptiveHelloFields {
    std::optional<int> effectiveRefreshHz;  // none: an older receiver
    bool telemetry = false;
    std::optional<NetworkCost::EndpointReport> cost;
    std::optional<NetworkCost::DataPreference> saveData;
    std::optional<NetworkCost::MeteredAnswer> saveDataAnswer;  // only saveData or keepQuality travel
    bool operator==(const AdaptiveHelloFields&) const = default;

    // The keys to merge into the hello, in wire order: "effHz", "adaptiveTelemetry", "cost", "saveData",
    // "saveDataAnswer".
    nlohmann::ordered_json encode() const;
    // Always a value; a key that is missing or wrong reads as absent (and telemetry as false).
    static AdaptiveHelloFields decode(const nlohmann::json& hello);
};

struct AdaptiveReceiverTelemetry {
    double windowSeconds = 0;
    std::optional<double> deliveredFPS;
    std::optional<double> decodedFPS;
    std::optional<double> enqueuedFPS;
    std::optional<double> decodeP95Ms;
    std::optional<double> presentationAgeMs;
    std::optional<int64_t> lateDrops;
    std::optional<double> rttMs;  // read from the "stats" message's own "rtt", never written here
    std::optional<double> jitterMs;
    std::optional<AdaptiveThermalLevel> thermal;
    std::optional<bool> lowPower;
    bool operator==(const AdaptiveReceiverTelemetry&) const = default;

    // The keys to merge into "stats"; each real number is limited to ±1,000,000 and written with one
    // decimal.
    nlohmann::ordered_json encode() const;
    // None unless "win" is a number in 0.5...30 s.
    static std::optional<AdaptiveReceiverTelemetry> decode(const nlohmann::json& stats);

    // v limited to ±1,000,000 and rounded to one decimal, halves away from zero.
    static double wireDecimal(double v);
};

}  // namespace velkora
