#pragma once
// The launch-time check for a scripted performance-lab run. The launch arguments are read as an
// argument domain: "-performanceLabScenario NAME" and optionally "-performanceLabTrials N".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velkora {

struct PerformanceLabStartRequest {
    std::string scenario;
    std::optional<int64_t> trials;
    bool operator==(const PerformanceLabStartRequest&) const = default;
};

// The request the arguments carry, or none.
std::optional<PerformanceLabStartRequest> performanceLabStartRequest(const std::vector<std::string>& arguments);

// Starts a scripted run when the arguments ask for one: `startRun` opens the lab's panel and runs it.
// Without a lab to run it, the request is logged as refused.
void checkPerformanceLabStart(const std::vector<std::string>& arguments,
                              const std::function<void(const PerformanceLabStartRequest&)>& startRun);

}  // namespace velkora
