// Any bytes as a stored start request: it parses to a plan within the rules or to nothing, never throws.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "perflab/PerformanceLabStartRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto request = velkora::PerformanceLabStartRequest::parse(text);
    if (!request) return 0;
    const auto& plan = request->plan;
    if (plan.trials < 3 || plan.trials > 20) std::abort();
    if (velkora::PerformanceLabScenario::find(plan.scenario.id) != plan.scenario) std::abort();
    if (plan.synthetic != (plan.scenario.id == "synthetic.self-test")) std::abort();
    if (plan.variant && (plan.variant->empty() || plan.variant->size() > 24)) std::abort();
    if (request->commit && (request->commit->size() < 7 || request->commit->size() > 40)) std::abort();
    return 0;
}
