#include "perflab/PerformanceLabWorkload.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "foundation/WireJSON.h"

namespace velkora {

namespace {

constexpr std::array<std::string_view, 30> kSyllables{"ka", "lo", "mi", "ne", "su", "ta", "ri", "po", "fe", "du",
                                                      "an", "el", "or", "is", "um", "ve", "zo", "ba", "chi", "ren",
                                                      "tal", "mos", "pir", "len", "dor", "sa", "qu", "ex", "ny", "gra"};
constexpr std::array<char, 5> kPunctuation{'.', ',', ';', ':', '?'};

PerformanceLabWorkload builtIn(PerformanceLabWorkloadID id, std::vector<PerformanceLabSegment> cycle) {
    return PerformanceLabWorkload{id, 1, PerformanceLabWorkload::labSeed, std::move(cycle)};
}

// A whole number of seconds for the signature; a duration that has none is a fault of the catalogue.
int64_t wholeSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds >= 9.2e18 || seconds <= -9.2e18) std::abort();
    return int64_t(seconds);
}

}  // namespace

const std::vector<PerformanceLabWorkload>& PerformanceLabWorkload::catalog() {
    using K = PerformanceLabSegmentKind;
    using I = PerformanceLabWorkloadID;
    static const std::vector<PerformanceLabWorkload> workloads{
        builtIn(I::frameCounter, {{K::counter, 60}}),
        builtIn(I::staticToMotion, {{K::still, 4}, {K::highMotion, 4}}),
        builtIn(I::scrollingText, {{K::scrollingText, 60}}),
        builtIn(I::highMotion, {{K::highMotion, 60}}),
        builtIn(I::cursorTarget, {{K::cursorTarget, 60}}),
        builtIn(I::idle, {{K::still, 60}}),
    };
    return workloads;
}

const PerformanceLabWorkload& PerformanceLabWorkload::workload(PerformanceLabWorkloadID id) {
    for (const auto& entry : catalog())
        if (entry.id == id) return entry;
    std::abort();  // every identifier has its entry
}

PerformanceLabFramePlan PerformanceLabWorkload::plan(double seconds) const {
    PerformanceLabFramePlan plan;
    if (cycle.empty()) return plan;
    const double t = seconds >= 0 ? seconds : 0;  // a NaN fails the test too
    double total = 0;
    for (const auto& segment : cycle) total += segment.seconds;
    // An untimed cycle, or a time whose count of cycles would not fit the ordinal, shows the first segment.
    const double cycles = total > 0 && std::isfinite(total) && std::isfinite(t) ? std::floor(t / total) : -1;
    const bool timed = cycles >= 0 && cycles < 9.0e18 / double(cycle.size());
    if (!timed) return PerformanceLabFramePlan{0, cycle[0].kind, cycle[0].kind != PerformanceLabSegmentKind::still, 0, 0.5, 0.5};
    double remainder = t - cycles * total;
    size_t i = 0;
    while (i + 1 < cycle.size() && remainder >= cycle[i].seconds) {
        remainder -= cycle[i].seconds;
        ++i;
    }
    plan.segmentOrdinal = int64_t(cycles) * int64_t(cycle.size()) + int64_t(i);
    plan.kind = cycle[i].kind;
    plan.animates = plan.kind != PerformanceLabSegmentKind::still;
    if (plan.kind == PerformanceLabSegmentKind::scrollingText) plan.scrollOffsetPoints = remainder * 120;
    if (plan.kind == PerformanceLabSegmentKind::cursorTarget && std::isfinite(t)) {
        const double quarter = t / 4;
        const double theta = 2 * std::numbers::pi * (quarter - std::floor(quarter));
        plan.targetX = 0.5 + 0.4 * std::sin(theta);
        plan.targetY = 0.5 + 0.4 * std::sin(2 * theta + std::numbers::pi / 4);
    }
    return plan;
}

std::string PerformanceLabWorkload::signature() const {
    std::string text = std::string(rawValue(id)) + "@" + std::to_string(version) + ":";
    for (size_t i = 0; i < cycle.size(); ++i) {
        if (i > 0) text += ",";
        text += std::string(rawValue(cycle[i].kind)) + "/" + std::to_string(wholeSeconds(cycle[i].seconds));
    }
    return text;
}

std::vector<std::string> PerformanceLabWorkload::makeTextLines(int count, int wordsPerLine) {
    std::vector<std::string> lines;
    if (count <= 0) return lines;
    lines.reserve(size_t(count));
    PerformanceLabGenerator generator{labSeed};
    for (int n = 0; n < count; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%04d  ", n);
        std::string line = number;
        for (int w = 0; w < wordsPerLine; ++w) {
            const uint64_t syllables = generator.next() % 3 + 1;
            std::string word;
            for (uint64_t s = 0; s < syllables; ++s) word += kSyllables[generator.next() % kSyllables.size()];
            if (w == 0) word[0] = char(word[0] - 'a' + 'A');
            if (w > 0) line += ' ';
            line += word;
        }
        line += kPunctuation[generator.next() % kPunctuation.size()];
        lines.push_back(std::move(line));
    }
    return lines;
}

nlohmann::ordered_json PerformanceLabWorkload::toJSON() const {
    nlohmann::ordered_json out;
    out["id"] = std::string(rawValue(id));
    out["version"] = version;
    out["seed"] = seed;
    auto segments = nlohmann::ordered_json::array();
    for (const auto& segment : cycle) {
        nlohmann::ordered_json one;
        one["kind"] = std::string(rawValue(segment.kind));
        one["seconds"] = segment.seconds;
        segments.push_back(std::move(one));
    }
    out["cycle"] = std::move(segments);
    return out;
}

std::optional<PerformanceLabWorkload> PerformanceLabWorkload::fromJSON(const nlohmann::json& value) {
    auto id = wire::readEnum<PerformanceLabWorkloadID>(value, "id");
    auto version = wire::readInteger(value, "version");
    const auto* seed = wire::member(value, "seed");
    const auto* cycle = wire::member(value, "cycle");
    if (!id || !version || !seed || !seed->is_number_unsigned() || !cycle || !cycle->is_array() || cycle->empty())
        return std::nullopt;
    PerformanceLabWorkload workload{*id, *version, seed->get<uint64_t>(), {}};
    for (const auto& entry : *cycle) {
        auto kind = wire::readEnum<PerformanceLabSegmentKind>(entry, "kind");
        auto seconds = wire::readDouble(entry, "seconds");
        if (!kind || !seconds) return std::nullopt;
        workload.cycle.push_back({*kind, *seconds});
    }
    return workload;
}

}  // namespace velkora
