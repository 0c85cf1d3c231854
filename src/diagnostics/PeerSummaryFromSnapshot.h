#pragma once
// The compact record of a side's latest window, read from that side's snapshot of it: counters turned into
// rates over the window, stage values only where samples were taken.
#include "diagnostics/StreamDiagnosticsPeerSummary.h"
#include "diagnostics/StreamDiagnosticsSnapshot.h"

namespace velkora {

StreamDiagnosticsPeerSummary makePeerSummary(const StreamDiagnosticsSnapshot& snapshot);

}  // namespace velkora
