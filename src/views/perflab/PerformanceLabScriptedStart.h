#pragma once
// A lab run asked for by the launch arguments: with streaming diagnostics on and a scenario of the
// catalogue, the fixture for the scenario's workload opens on the primary screen; otherwise the request is
// logged and dropped. Main thread.
#include "perflab/PerformanceLabStart.h"

namespace velkora {

void startScriptedPerformanceLab(const PerformanceLabStartRequest& request);

}  // namespace velkora
