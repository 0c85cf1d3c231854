#include "perflab/PerformanceLabStartRequest.h"

#include <charconv>
#include <map>

#include "foundation/Graphemes.h"
#include "perflab/PerformanceLabTrialRecord.h"

namespace velkora {

namespace {

// Spaces and tabs (not line breaks) at either end: ASCII space and tab, no-break space, the spaces
// U+2000 to U+200A, narrow no-break space, medium mathematical space, ideographic space, Ogham space mark.
std::string_view trimmed(std::string_view text) {
    auto spaceAt = [](std::string_view s, size_t at) -> size_t {  // bytes of a space starting at `at`, or 0
        const auto byte = [&](size_t i) { return i < s.size() ? uint8_t(s[i]) : 0; };
        if (byte(at) == ' ' || byte(at) == '\t') return 1;
        if (byte(at) == 0xC2 && byte(at + 1) == 0xA0) return 2;
        if (byte(at) == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;
        if (byte(at) == 0xE2 && byte(at + 1) == 0x80 && (byte(at + 2) <= 0x8A || byte(at + 2) == 0xAF) && byte(at + 2) >= 0x80)
            return 3;
        if (byte(at) == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) return 3;
        if (byte(at) == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
        return 0;
    };
    for (size_t n; !text.empty() && (n = spaceAt(text, 0)) > 0;) text.remove_prefix(n);
    for (bool cut = true; cut && !text.empty();) {
        cut = false;
        for (size_t n : {size_t(1), size_t(2), size_t(3)})
            if (text.size() >= n && spaceAt(text, text.size() - n) == n) {
                text.remove_suffix(n);
                cut = true;
                break;
            }
    }
    return text;
}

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
    if (graphemeCount(text) > kMaximumLength) return std::nullopt;
    std::map<std::string, std::string> fields;
    size_t start = 0;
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
        key = trimmed(key);
        value = trimmed(value);
        if (key != "scenario" && key != "trials" && key != "variant" && key != "commit") return std::nullopt;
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
