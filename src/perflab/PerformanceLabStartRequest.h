#pragma once
// The text that asks for a scripted lab run: fields "key=value" separated by ";", the keys "scenario"
// (required), "trials" (3 to 20, 3 when absent), "variant" and "commit", each at most once, at most 256
// characters in all. It comes from the launch arguments or from the user's own defaults.
#include <optional>
#include <string>
#include <string_view>

#include "perflab/PerformanceLabScenario.h"

namespace velkora {

struct PerformanceLabStartRequest {
    static constexpr size_t kMaximumLength = 256;

    PerformanceLabRunPlan plan;
    std::optional<std::string> commit;  // normalised
    bool operator==(const PerformanceLabStartRequest&) const = default;

    // The request, or none when the text breaks any rule (no reason is given).
    static std::optional<PerformanceLabStartRequest> parse(std::string_view text);
};

}  // namespace velkora
