// Any JSON as the "diag" a peer sends and as a stored snapshot: the summary reader gives a summary of the
// sender's side or nothing, never throws, and a summary it gives encodes to values it reads back the same
// (already clamped, at most one decimal away); a snapshot that decodes encodes to one that decodes equal.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../ControlMessage.h"
#include "diagnostics/StreamDiagnosticsPeerSummary.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"

namespace {

using velkora::StreamDiagnosticsPeerSummary;
using velkora::StreamDiagnosticsSide;

template <size_t N>
void checkSummary(const nlohmann::json& value, StreamDiagnosticsSide side,
                  const std::array<velkora::PeerSummaryWireKey, N>& keys) {
    const auto summary = velkora::decodePeerSummary(&value, side);
    if (!summary) return;
    if (summary->side != side) std::abort();
    const auto wire = velkora::encodePeerSummary(*summary);
    if (wire.size() > N + 1) std::abort();
    const auto wireRead = nlohmann::json::parse(wire.dump());
    const auto again = velkora::decodePeerSummary(&wireRead, side);
    if (!again) std::abort();
    for (const auto& [key, field] : keys) {
        const auto& first = (*summary).*field;
        const auto& second = (*again).*field;
        if (first.has_value() != second.has_value()) std::abort();
        if (first && (*first < 0 || *first > 1'000'000 || std::fabs(*first - *second) > 0.05 + 1e-9)) std::abort();
    }
    if (velkora::StreamDiagnosticsPeerSummary::fromJSON(nlohmann::json::parse(summary->toJSON().dump())) != summary)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto value = velkora::fuzzing::controlMessage(data, size);
    if (value.is_discarded()) return 0;
    checkSummary(value, StreamDiagnosticsSide::sender, velkora::senderSummaryWireKeys());
    checkSummary(value, StreamDiagnosticsSide::receiver, velkora::receiverSummaryWireKeys());
    if (auto snapshot = velkora::StreamDiagnosticsSnapshot::fromJSON(value)) {
        const auto again = velkora::StreamDiagnosticsSnapshot::fromJSON(nlohmann::json::parse(snapshot->toJSON().dump()));
        // NaN never compares equal, so a snapshot carrying one is only required to decode again.
        if (!again) std::abort();
        if (snapshot->toJSON().dump() != again->toJSON().dump()) std::abort();
    }
    return 0;
}
