#include "views/perflab/PerformanceLabScriptedStart.h"

#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "foundation/Log.h"
#include "perflab/PerformanceLabScenario.h"
#include "views/perflab/PerformanceLabFixtureWindow.h"

namespace velkora {

void startScriptedPerformanceLab(const PerformanceLabStartRequest& request) {
    if (!StreamDiagnosticsSwitch::shared().isEnabled()) {
        log("performance lab: start request ignored, streaming diagnostics are off");
        return;
    }
    const auto scenario = PerformanceLabScenario::find(request.scenario);
    if (!scenario) {
        log("performance lab: start request rejected (unknown scenario or bad fields)");
        return;
    }
    PerformanceLabFixtureWindow::shared().open(PerformanceLabWorkload::workload(scenario->workload));
}

}  // namespace velkora
