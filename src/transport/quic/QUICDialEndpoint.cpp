/*
 * Sorts endpoints by how they can be dialled and compares host-and-port endpoints by their address
 * bytes. Both sides of a comparison go through endpointAddressBytes, so different spellings of one
 * address meet as the same bytes. An endpoint that yields no address matches nothing, not even an
 * identical host name.
 */
#include "transport/quic/QUICDialEndpoint.h"

#include <arpa/inet.h>

namespace velkora {

QUICDialEndpoint QUICDialEndpoint::from(const ConnectionEndpoint& endpoint) {
    if (endpoint.asHostPort()) return {Kind::direct, endpoint};
    if (endpoint.asService()) return {Kind::resolveService, endpoint};
    return {Kind::unsupported, std::nullopt};
}

std::vector<uint8_t> normalizeLinkLocalIPv6(std::vector<uint8_t> bytes) {
    // Only the top two bits of the second byte belong to the /10 prefix, so fe80 and febf qualify
    // and fec0 does not.
    if (bytes.size() == 16 && bytes[0] == 0xFE && bytes[1] >= 0x80 && bytes[1] <= 0xBF) bytes[2] = bytes[3] = 0;
    return bytes;
}

std::optional<std::vector<uint8_t>> endpointAddressBytes(const std::optional<ConnectionEndpoint>& endpoint) {
    if (!endpoint) return std::nullopt;
    const auto* hp = endpoint->asHostPort();
    if (!hp) return std::nullopt;
    if (const auto* address = std::get_if<IPAddress>(&hp->host)) {
        auto raw = address->rawBytes();
        return address->family == IPAddress::Family::v6 ? normalizeLinkLocalIPv6(raw) : raw;
    }
    std::string name = std::get<std::string>(hp->host);
    // inet_pton takes neither brackets nor a zone, so "[fe80::1%en0]" loses its brackets here and
    // becomes "fe80::1" at the cut below.
    auto first = name.find_first_not_of("[]");
    auto last = name.find_last_not_of("[]");
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    name = name.substr(0, name.find('%'));
    std::vector<uint8_t> v4(4), v6(16);
    if (inet_pton(AF_INET, name.c_str(), v4.data()) == 1) return v4;
    if (inet_pton(AF_INET6, name.c_str(), v6.data()) == 1) return normalizeLinkLocalIPv6(v6);
    return std::nullopt;
}

bool endpointMatchesAnyAddress(const ConnectionEndpoint& endpoint, const std::vector<ConnectionEndpoint>& list) {
    auto mine = endpointAddressBytes(endpoint);
    if (!mine) return false;
    for (const auto& other : list) {
        auto theirs = endpointAddressBytes(other);
        if (theirs && *theirs == *mine) return true;
    }
    return false;
}

}  // namespace velkora
