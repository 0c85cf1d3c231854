#include "perflab/PerformanceLabStart.h"

#include <charconv>

#include "foundation/Log.h"

namespace velkora {

namespace {
// The value that follows "-key" in an argument domain; the last occurrence wins.
std::optional<std::string> argumentValue(const std::vector<std::string>& arguments, const std::string& key) {
    std::optional<std::string> found;
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-" + key) found = arguments[i + 1];
    return found;
}
}  // namespace

std::optional<PerformanceLabStartRequest> performanceLabStartRequest(const std::vector<std::string>& arguments) {
    auto scenario = argumentValue(arguments, "performanceLabScenario");
    if (!scenario || scenario->empty()) return std::nullopt;
    PerformanceLabStartRequest request{*scenario, std::nullopt};
    if (auto trials = argumentValue(arguments, "performanceLabTrials")) {
        int64_t n = 0;
        auto [end, ec] = std::from_chars(trials->data(), trials->data() + trials->size(), n);
        if (ec == std::errc() && end == trials->data() + trials->size()) request.trials = n;
    }
    return request;
}

void checkPerformanceLabStart(const std::vector<std::string>& arguments,
                              const std::function<void(const PerformanceLabStartRequest&)>& startRun) {
    auto request = performanceLabStartRequest(arguments);
    if (!request) return;
    if (!startRun) {
        log("ERROR: performance lab run for scenario " + request->scenario + " requested, but this build has no performance lab");
        return;
    }
    startRun(*request);
}

}  // namespace velkora
