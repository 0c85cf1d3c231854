#pragma once
// The two ways a script starts a performance-lab run: at launch by the arguments (read as an argument
// domain: "-performanceLabScenario NAME" and optionally "-performanceLabTrials N"), and at any time by
// storing a start request under "performanceLabStartRequest" in the user's defaults and then calling
// the program's trigger, which reads and removes it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "perflab/PerformanceLabStartRequest.h"

namespace velkora {

class UserDefaults;

inline constexpr const char* kPerformanceLabStartRequestKey = "performanceLabStartRequest";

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

// The trigger: takes the stored request again from the store and removes it before anything else is
// checked (so it is used once, even when it is then ignored or rejected); then as above. Nothing stored:
// nothing happens.
void handlePerformanceLabStartRequest(UserDefaults& defaults, bool diagnosticsOn,
                                      const std::function<void(const PerformanceLabStartRequest&)>& startRun);

}  // namespace velkora
