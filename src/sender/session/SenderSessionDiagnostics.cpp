// The session's diagnostics exchange: its summary rides in every "ping" while diagnostics are on, and the
// receiver's summary from its "stats" is kept beside the session's own windows.
#include <nlohmann/json.hpp>

#include "diagnostics/DiagnosticsRouteClass.h"
#include "diagnostics/PeerSummaryFromSnapshot.h"
#include "sender/session/SenderSession.h"

namespace velkora {
namespace {

DiagnosticsDisplayMode diagnosticsMode(CaptureMode mode) {
    switch (mode) {
    case CaptureMode::mirror: return DiagnosticsDisplayMode::mirror;
    case CaptureMode::extend: return DiagnosticsDisplayMode::extend;
    case CaptureMode::window: return DiagnosticsDisplayMode::window;
    }
    return DiagnosticsDisplayMode::unknown;
}

}  // namespace

std::string SenderSession::diagnosticsPingFragment() {
    if (!diagnostics_->enabled()) return {};
    StreamDiagnosticsContext context;
    context.displayMode = diagnosticsMode(facts_.mode);
    media_->video().describeStream(context);
    if (connection_) {
        context.route = diagnosticsRouteClass(connection_->currentRoute());
        if (auto protocol = connection_->activeProtocol())
            context.networkProtocol =
                *protocol == NetworkTransportProtocol::quic ? DiagnosticsNetworkProtocol::quic : DiagnosticsNetworkProtocol::tcp;
        if (auto report = connection_->currentCostReport()) {
            context.pathExpensive = report->cost.cost == NetworkCost::Cost::expensive;
            context.pathConstrained = report->cost.cost == NetworkCost::Cost::constrained;
        }
    }
    const double now = diagnosticsNowMs();
    diagnostics_->updateContext(context, now);
    const auto wire = encodePeerSummary(makePeerSummary(diagnostics_->snapshot(now)));
    // Compact, with sorted keys.
    const nlohmann::json sorted = wire;
    return ",\"diag\":" + sorted.dump();
}

void SenderSession::noteReceiverDiagnostics(const nlohmann::json* diag) {
    if (auto summary = decodePeerSummary(diag, StreamDiagnosticsSide::receiver))
        diagnostics_->setPeerSummary(*summary, diagnosticsNowMs());
}

}  // namespace velkora
