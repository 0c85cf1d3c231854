// A receiver's adaptive hello keys and "stats" telemetry as a sender reads them from a peer, and the
// evidence and decision records the diagnostics read back, and a receiver's "maxFPSRequest" preference: whatever arrives, a decoded value re-encodes
// to JSON that decodes to the same value, and no number written is non-finite.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "adaptive/AdaptiveReceiverReports.h"
#include "adaptive/AdaptiveStreamingModel.h"
#include "diagnostics/StreamDiagnosticsAdaptiveDecision.h"
#include "wire/StreamStateMessages.h"

namespace {

void abortOnNonFinite(const nlohmann::ordered_json& value) {
    if (value.is_number_float() && !std::isfinite(value.get<double>())) std::abort();
    if (value.is_structured())
        for (const auto& element : value) abortOnNonFinite(element);
}

template <class Record>
void abortUnlessRecordRoundTrips(const nlohmann::json& message) {
    auto record = Record::fromJSON(message);
    if (!record) return;
    const auto encoded = record->toJSON();
    abortOnNonFinite(encoded);
    if (Record::fromJSON(nlohmann::json::parse(encoded.dump())) != record) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace velkora;
    auto message = fuzzing::controlMessage(data, size);
    if (message.is_discarded()) return 0;

    const auto hello = AdaptiveHelloFields::decode(message);
    const auto helloKeys = hello.encode();
    abortOnNonFinite(helloKeys);
    if (AdaptiveHelloFields::decode(nlohmann::json::parse(helloKeys.dump())) != hello) std::abort();

    if (auto telemetry = AdaptiveReceiverTelemetry::decode(message)) {
        const auto keys = telemetry->encode();
        abortOnNonFinite(keys);
        // The round trip keeps every field but the round trip time (sent as the message's own "rtt"),
        // each real number at one decimal.
        auto again = AdaptiveReceiverTelemetry::decode(nlohmann::json::parse(keys.dump()));
        if (!again) std::abort();
        auto expected = *telemetry;
        expected.rttMs.reset();
        expected.windowSeconds = AdaptiveReceiverTelemetry::wireDecimal(expected.windowSeconds);
        for (auto* field : {&expected.deliveredFPS, &expected.decodedFPS, &expected.enqueuedFPS, &expected.decodeP95Ms,
                            &expected.presentationAgeMs, &expected.jitterMs})
            if (*field) *field = AdaptiveReceiverTelemetry::wireDecimal(**field);
        if (*again != expected) std::abort();
        if (again->encode() != keys) std::abort();
    }

    abortUnlessRecordRoundTrips<velkora::AdaptiveStreamingEvidence>(message);
    abortUnlessRecordRoundTrips<velkora::StreamDiagnosticsAdaptiveDecision>(message);
    abortUnlessRecordRoundTrips<velkora::AdaptiveOperatingPoint>(message);
    abortUnlessRecordRoundTrips<velkora::AdaptiveReceiverDisplay>(message);
    if (auto preference = ReceiverMaxFPSPreference::parse(message)) {
        if (preference->maxFPS < 1) std::abort();
        if (ReceiverMaxFPSPreference::parse(nlohmann::json::parse(preference->toJSON().dump())) != preference) std::abort();
    }
    return 0;
}
