// The receiver's diagnostics exchange: its summary rides in every "stats" while diagnostics are on, and the
// sender's summary from its "ping" is kept beside the receiver's own windows.
#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticsRouteClass.h"
#include "diagnostics/PeerSummaryFromSnapshot.h"
#include "receiver/session/StreamReceiver.h"

namespace velkora {

void StreamReceiver::addDiagnosticsSummary(nlohmann::ordered_json& stats) {
    if (!diagnostics_->enabled()) return;
    const auto transport = transportState_->snapshot();
    StreamDiagnosticsContext context;
    context.route = diagnosticsRouteClass(connectionRouteFromRaw(transport.value));
    if (transport.cost) {
        context.pathExpensive = transport.cost->expensive;
        context.pathConstrained = transport.cost->constrained;
    }
    // Pictures are decoded here and the window paints what was decoded, each of them handed over where the
    // frame-ID probe reads it: the decoded-frame ("metal") path.
    context.presentationPath = DiagnosticsPresentationPath::metal;
    context.clockOffsetKnown = dispatcher_->clockOffset().offsetMs().has_value();
    const double now = diagnosticsNowMs();
    diagnostics_->updateContext(context, now);
    const nlohmann::json summary = encodePeerSummary(makePeerSummary(diagnostics_->snapshot(now)));
    stats["diag"] = summary;
}

void StreamReceiver::noteSenderDiagnostics(const nlohmann::json& ping) {
    if (!ping.is_object()) return;
    auto diag = ping.find("diag");
    if (diag == ping.end()) return;
    if (auto summary = decodePeerSummary(&*diag, StreamDiagnosticsSide::sender))
        diagnostics_->setPeerSummary(*summary, diagnosticsNowMs());
}

}  // namespace velkora
