#include "receiver/control/SenderStatistics.h"

#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "receiver/control/ReceivedJson.h"

namespace velkora {
namespace {

using received::integerAt;
using received::numberAt;

int64_t saturatingSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

}  // namespace

void SenderStatistics::apply(const nlohmann::json& ping) {
    if (auto value = integerAt(ping, "encDrops"))
        encDrops = *value;
    else if (auto legacy = integerAt(ping, "drops"))
        encDrops = *legacy;
    if (auto value = integerAt(ping, "netDrops")) netDrops = *value;
    drops = saturatingSum(encDrops, netDrops);
    if (auto value = integerAt(ping, "pending")) pending = *value;
    if (auto value = numberAt(ping, "inp50")) inputP50 = *value;
    if (auto value = numberAt(ping, "inp95")) inputP95 = *value;
    if (auto value = integerAt(ping, "capFps")) captureFps = *value;
}

}  // namespace velkora
