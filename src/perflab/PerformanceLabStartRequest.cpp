/*
 * Splits the request text into a map of fields, then converts each field and builds a plan from
 * them. The split checks only form and key names; the scenario and the number of trials are judged
 * by the plan's own validation. The first broken rule ends the parse with none.
 */
#include "perflab/PerformanceLabStartRequest.h"

#include <charconv>
#include <map>

#include "foundation/text/Graphemes.h"
#include "foundation/text/TextTrim.h"
#include "perflab/PerformanceLabTrialRecord.h"

namespace velkora {

namespace {

// The whole text must be one number: "+7" gives 7, while "7x", "+-7" and an empty text give none.
std::optional<int64_t> decimal(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<PerformanceLabStartRequest> PerformanceLabStartRequest::parse(std::string_view text) {
    // The limit counts graphemes, not bytes, so text beyond ASCII may take more than 256 bytes.
    if (graphemeCount(text) > kMaximumLength) return std::nullopt;
    std::map<std::string, std::string> fields;
    size_t start = 0;
    // With "a=1;" the start reaches 4, the size, and yields one last empty field, which is
    // skipped; the next start is 5 and ends the loop.
    while (start <= text.size()) {
        const size_t end = std::min(text.find(';', start), text.size());
        const std::string_view field = text.substr(start, end - start);
        start = end + 1;
        if (field.empty()) continue;
        const size_t equals = field.find('=');
        std::string_view key = field.substr(0, equals);
        std::string_view value = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
        // A piece left empty by the split is dropped, so the field must keep both.
        if (equals == std::string_view::npos || key.empty() || value.empty()) return std::nullopt;
        // Trimming comes after the check for empty pieces, so "trials= " gets this far with an
        // empty value and is refused by decimal.
        key = trimmedView(key, TrimSet::spacesAndTab);
        value = trimmedView(value, TrimSet::spacesAndTab);
        if (key != "scenario" && key != "trials" && key != "variant" && key != "commit") return std::nullopt;
        // Keys are compared once trimmed, so "trials=3; trials=4" is a duplicate and refuses the
        // request.
        if (!fields.emplace(std::string(key), std::string(value)).second) return std::nullopt;
    }
    const auto scenario = fields.find("scenario");
    if (scenario == fields.end()) return std::nullopt;
    int64_t trials = PerformanceLabRunPlan::kMinimumTrials;
    if (auto given = fields.find("trials"); given != fields.end()) {
        auto number = decimal(given->second);
        if (!number) return std::nullopt;
        trials = *number;
    }
    std::optional<std::string> commit;
    if (auto given = fields.find("commit"); given != fields.end())
        if (!(commit = PerformanceLabEnvironment::normalizedCommit(given->second))) return std::nullopt;
    std::optional<std::string> variant;
    if (auto given = fields.find("variant"); given != fields.end()) variant = given->second;
    auto plan = PerformanceLabRunPlan::validated(scenario->second, trials, variant);
    if (!std::holds_alternative<PerformanceLabRunPlan>(plan)) return std::nullopt;
    return PerformanceLabStartRequest{std::move(std::get<PerformanceLabRunPlan>(plan)), std::move(commit)};
}

}  // namespace velkora
