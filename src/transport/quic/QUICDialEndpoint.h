#pragma once
// How an endpoint can be dialled over QUIC, and the address comparison used to tell whether the
// receiver is one of the path's gateways.
#include <cstdint>
#include <optional>
#include <vector>
#include "transport/ConnectionEndpoint.h"

namespace velkora {

struct QUICDialEndpoint {
    enum class Kind { direct, resolveService, unsupported };
    Kind kind = Kind::unsupported;
    std::optional<ConnectionEndpoint> endpoint;  // for `direct` and `resolveService`
    bool operator==(const QUICDialEndpoint&) const = default;

    // A host and port is dialled directly, a service is resolved first, anything else is unsupported.
    static QUICDialEndpoint from(const ConnectionEndpoint& endpoint);
};

// The 4 or 16 raw bytes of a host-and-port endpoint's address (link-local IPv6 normalised); nothing for
// other endpoints and for host names that are no address.
std::optional<std::vector<uint8_t>> endpointAddressBytes(const std::optional<ConnectionEndpoint>& endpoint);

// fe80::/10 addresses lose the interface index some stacks keep in bytes 2 and 3.
std::vector<uint8_t> normalizeLinkLocalIPv6(std::vector<uint8_t> bytes);

bool endpointMatchesAnyAddress(const ConnectionEndpoint& endpoint, const std::vector<ConnectionEndpoint>& list);

}  // namespace velkora
