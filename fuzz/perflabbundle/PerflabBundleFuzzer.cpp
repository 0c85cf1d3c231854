// Any bytes as a stored run plan, run manifest or trial record: each decodes or is refused, nothing
// throws, and what decodes is written again as a file and read back as the same value.
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "diagnostics/DiagnosticsReportJSON.h"
#include "perflab/PerformanceLabScenario.h"
#include "perflab/PerformanceLabTrialRecord.h"

namespace {

template <class T>
void roundTrip(const nlohmann::json& value) {
    const auto decoded = T::fromJSON(value);
    if (!decoded) return;
    const auto text = velkora::encodeReportDocument(decoded->toJSON());
    if (!text) return;  // text that is not UTF-8 is refused by the writer, not thrown
    const auto again = T::fromJSON(nlohmann::json::parse(*text));
    if (!again) std::abort();
    // NaN never compares equal: a value carrying one need only write the same text again.
    if (velkora::encodeReportDocument(again->toJSON()) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The program writes these files and reads none of them back; what in them comes from a peer (the
    // receiver's summaries and snapshots) arrives in control messages, so the input is read as one is.
    const auto value = velkora::fuzzing::controlMessage(data, size);
    if (value.is_discarded()) return 0;
    roundTrip<velkora::PerformanceLabRunPlan>(value);
    roundTrip<velkora::PerformanceLabRunManifest>(value);
    roundTrip<velkora::PerformanceLabTrialRecord>(value);
    return 0;
}
