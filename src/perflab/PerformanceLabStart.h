#pragma once
// The launch-time check for a scripted performance-lab run. The launch arguments are read as an
// argument domain: "-performanceLabScenario NAME" and optionally "-performanceLabTrials N".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "perflab/PerformanceLabStartRequest.h"

namespace velkora {

struct PerformanceLabLaunchArguments {
    std::string scenario;
    std::optional<int64_t> trials;  // none: absent or not a decimal number
    bool operator==(const PerformanceLabLaunchArguments&) const = default;
};

// What the arguments ask for, or none.
std::optional<PerformanceLabLaunchArguments> performanceLabLaunchArguments(const std::vector<std::string>& arguments);

// A run the arguments ask for, as the start request "scenario=NAME;trials=N" (3 trials unless a number
// is given): ignored while streaming diagnostics are off, rejected when the request does not parse, else
// handed to `startRun`. Each outcome but a start is logged.
void checkPerformanceLabStart(const std::vector<std::string>& arguments, bool diagnosticsOn,
                              const std::function<void(const PerformanceLabStartRequest&)>& startRun);

}  // namespace velkora
