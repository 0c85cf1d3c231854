#pragma once
// The "remoteEndpoints" control message, in which each side of an admitted session tells the other its own
// tailnet names and addresses, and the two throttles that hold it to about one report per session and
// direction.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/IntervalThrottle.h"

namespace velkora {

struct RemoteEndpoints {
    std::vector<std::string> names;
    std::vector<std::string> ips;
    bool operator==(const RemoteEndpoints&) const = default;
};

inline constexpr size_t kRemoteEndpointsMaxBytes = 1024;
// As any control message, a report nested deeper than this is refused before it is built.
inline constexpr int kRemoteEndpointsMaxDepth = 64;
inline constexpr size_t kRemoteEndpointsMaxEntries = 8;
inline constexpr size_t kRemoteEndpointsMaxEntryBytes = 253;
inline constexpr double kRemoteEndpointsSpacingSeconds = 10;

nlohmann::ordered_json makeRemoteEndpointsMessage(const std::vector<std::string>& names,
                                                  const std::vector<std::string>& ips);

// The filtered lists, or none for a payload over 1024 bytes, not a JSON object, of another type, or with a
// "names" or "ips" that is not a list of at most 8 strings of at most 253 bytes (a missing list is empty).
// Lists whose entries all fail the tailnet filter come back empty.
std::optional<RemoteEndpoints> parseRemoteEndpointsMessage(std::string_view payload,
                                                           const std::optional<std::string>& expectedSuffix = std::nullopt);

// Sending side: one report per connection, and none within 10 s of the last. Records the send when it
// says yes.
struct RemoteEndpointsOutbox {
    IntervalThrottle<double, double> spacing{kRemoteEndpointsSpacingSeconds};
    std::optional<uint64_t> lastConnection;
    bool shouldSend(uint64_t connection, double nowSeconds);
    bool operator==(const RemoteEndpointsOutbox&) const = default;
};

// Receiving side: a report is taken at most once in 10 s. Records the acceptance when it says yes.
struct RemoteEndpointsRateGate {
    IntervalThrottle<double, double> spacing{kRemoteEndpointsSpacingSeconds};
    bool admit(double nowSeconds) { return spacing.admit(nowSeconds); }
    bool operator==(const RemoteEndpointsRateGate&) const = default;
};

}  // namespace velkora
