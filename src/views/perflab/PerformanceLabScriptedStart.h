#pragma once
// A lab run the launch arguments asked for, accepted: the fixture for its scenario's workload opens on the
// primary screen. Main thread.
#include "perflab/PerformanceLabStart.h"

namespace velkora {

void startScriptedPerformanceLab(const PerformanceLabStartRequest& request);

}  // namespace velkora
