/*
 * Turns launch arguments or a stored text into a start request and hands it to the caller's
 * callback. Launch arguments are first rewritten as request text, so both ways go through the same
 * diagnostics check and then the same parser. The stored request is read and removed before that
 * shared step.
 */
#include "perflab/PerformanceLabStart.h"

#include <charconv>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace velkora {

namespace {
// The value that follows "-key" in an argument domain; the last occurrence wins.
std::optional<std::string> argumentValue(const std::vector<std::string>& arguments, const std::string& key) {
    std::optional<std::string> found;
    // The bound leaves out a key that is the last argument and has no value. Whatever follows a
    // key is taken as its value, even another "-key".
    for (size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == "-" + key) found = arguments[i + 1];
    return found;
}

void startFromText(const std::string& text, bool diagnosticsOn, const std::function<void(const PerformanceLabStartRequest&)>& startRun) {
    if (!diagnosticsOn) {
        log("performance lab: start request ignored, streaming diagnostics are off");
        return;
    }
    const auto request = PerformanceLabStartRequest::parse(text);
    if (!request) {
        log("performance lab: start request rejected (unknown scenario or bad fields)");
        return;
    }
    if (startRun) startRun(*request);
}
}  // namespace

std::optional<PerformanceLabLaunchArguments> performanceLabLaunchArguments(const std::vector<std::string>& arguments) {
    auto scenario = argumentValue(arguments, "performanceLabScenario");
    if (!scenario || scenario->empty()) return std::nullopt;
    PerformanceLabLaunchArguments request{*scenario, std::nullopt};
    if (auto trials = argumentValue(arguments, "performanceLabTrials")) {
        std::string_view digits = *trials;
        // from_chars reads a minus but no plus, so one plus is dropped: "+5" gives 5. "+-5" keeps
        // its plus and fails instead of being read as -5.
        if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
        int64_t n = 0;
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Text that is not wholly a number, such as "5x", leaves the trials unset, and the launch
        // check then uses 3. The range is not checked here: 50 is passed on for the parser to
        // refuse.
        if (ec == std::errc() && end == digits.data() + digits.size()) request.trials = n;
    }
    return request;
}

void checkPerformanceLabStart(const std::vector<std::string>& arguments, bool diagnosticsOn,
                              const std::function<void(const PerformanceLabStartRequest&)>& startRun) {
    auto asked = performanceLabLaunchArguments(arguments);
    if (!asked) return;
    startFromText("scenario=" + asked->scenario + ";trials=" + std::to_string(asked->trials.value_or(3)), diagnosticsOn, startRun);
}

void handlePerformanceLabStartRequest(UserDefaults& defaults, bool diagnosticsOn,
                                      const std::function<void(const PerformanceLabStartRequest&)>& startRun) {
    defaults.synchronize(kPerformanceLabStartRequestKey);
    if (!defaults.contains(kPerformanceLabStartRequestKey)) return;
    const auto text = defaults.optionalString(kPerformanceLabStartRequestKey);
    defaults.remove(kPerformanceLabStartRequestKey);
    // A stored value that is not text is refused like text that does not parse.
    startFromText(text.value_or(""), diagnosticsOn, startRun);
}

}  // namespace velkora
