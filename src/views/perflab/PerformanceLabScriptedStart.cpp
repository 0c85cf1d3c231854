/*
 * Hands the workload behind the request's planned scenario to the one shared fixture window, which
 * then opens it.
 */
#include "views/perflab/PerformanceLabScriptedStart.h"

#include "views/perflab/PerformanceLabFixtureWindow.h"

namespace velkora {

void startScriptedPerformanceLab(const PerformanceLabStartRequest& request) {
    PerformanceLabFixtureWindow::shared().open(PerformanceLabWorkload::workload(request.plan.scenario.workload));
}

}  // namespace velkora
