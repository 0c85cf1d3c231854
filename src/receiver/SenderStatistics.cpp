/*
 * Merges a ping's counters into the running statistics. A key that is absent or unusable leaves
 * the previous value in place, so a partial ping updates only what it carries; the total is worked
 * out afresh each time.
 */
#include "receiver/SenderStatistics.h"

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

namespace velkora {
namespace {

std::optional<int64_t> statisticInteger(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end()) return std::nullopt;
    // Unsigned values get a range check, as those above the int64_t maximum would come out
    // negative. Floats, even 3.0, are refused further down.
    if (found->is_number_unsigned()) {
        const auto value = found->get<uint64_t>();
        if (value > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return int64_t(value);
    }
    if (found->is_number_integer()) return found->get<int64_t>();
    return std::nullopt;
}

std::optional<double> statisticNumber(const nlohmann::json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

int64_t saturatingSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    // Overflow needs two operands of the same sign, so the sign of a alone tells which limit to
    // return.
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

}  // namespace

void SenderStatistics::apply(const nlohmann::json& ping) {
    // The drops key is read only when encDrops yields no integer. With encDrops 3 and netDrops 4
    // the total becomes 7.
    if (auto value = statisticInteger(ping, "encDrops"))
        encDrops = *value;
    else if (auto legacy = statisticInteger(ping, "drops"))
        encDrops = *legacy;
    if (auto value = statisticInteger(ping, "netDrops")) netDrops = *value;
    drops = saturatingSum(encDrops, netDrops);
    if (auto value = statisticInteger(ping, "pending")) pending = *value;
    if (auto value = statisticNumber(ping, "inp50")) inputP50 = *value;
    if (auto value = statisticNumber(ping, "inp95")) inputP95 = *value;
    if (auto value = statisticInteger(ping, "capFps")) captureFps = *value;
}

}  // namespace velkora
