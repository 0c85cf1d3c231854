#pragma once
// The class of a connection's route as the diagnostics context names it (a relay counts as remote).
#include <optional>

#include "diagnostics/StreamDiagnosticsSnapshot.h"
#include "transport/policy/ConnectionRoute.h"

namespace velkora {

DiagnosticsRouteClass diagnosticsRouteClass(std::optional<ConnectionRoute> route);

}  // namespace velkora
