#pragma once
// What the sender reports about itself in its "ping": frames it dropped while encoding and on the
// network (their sum saturates), frames pending, its capture rate and its input latency percentiles.
// A value of the wrong kind, out of range or not finite leaves the field as it was. Receiver queue only.
#include <cstdint>

#include <nlohmann/json_fwd.hpp>

namespace velkora {

struct SenderStatistics {
    int64_t encDrops = 0;
    int64_t netDrops = 0;
    int64_t drops = 0;  // encDrops + netDrops, saturating
    int64_t pending = 0;
    int64_t captureFps = 0;
    double inputP50 = 0;
    double inputP95 = 0;

    void apply(const nlohmann::json& ping);
};

}  // namespace velkora
