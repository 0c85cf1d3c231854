// Any bytes as a stored start request: it parses to a plan within the rules or to nothing, never throws;
// taken by the trigger from the defaults, it is removed whatever it held and starts a run only when it
// parses.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../MemoryStores.h"
#include "../PrivateFolders.h"
#include "perflab/PerformanceLabStart.h"
#include "perflab/PerformanceLabStartRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const auto folders = velkora::fuzzing::usePrivateFolders("perflab-start");  // the log's lines go here
    (void)folders;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto request = velkora::PerformanceLabStartRequest::parse(text);

    // The stored text reaches the store only as valid UTF-8, as the defaults file holds it.
    const auto stored = nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto value = nlohmann::json::parse(stored);
    velkora::fuzzing::MemoryDefaults defaults;
    defaults.set(velkora::kPerformanceLabStartRequestKey, value);
    int starts = 0;
    velkora::handlePerformanceLabStartRequest(defaults, true, [&](const velkora::PerformanceLabStartRequest& started) {
        ++starts;
        if (started != velkora::PerformanceLabStartRequest::parse(value.get<std::string>())) std::abort();
    });
    if (defaults.contains(velkora::kPerformanceLabStartRequestKey)) std::abort();
    if (starts != (velkora::PerformanceLabStartRequest::parse(value.get<std::string>()) ? 1 : 0)) std::abort();

    if (!request) return 0;
    const auto& plan = request->plan;
    if (plan.trials < 3 || plan.trials > 20) std::abort();
    if (velkora::PerformanceLabScenario::find(plan.scenario.id) != plan.scenario) std::abort();
    if (plan.synthetic != (plan.scenario.id == "synthetic.self-test")) std::abort();
    if (plan.variant && (plan.variant->empty() || plan.variant->size() > 24)) std::abort();
    if (request->commit && (request->commit->size() < 7 || request->commit->size() > 40)) std::abort();
    return 0;
}
