/*
 * Builds endpoints, classifying the host text by trying to parse it as an address, and reads the
 * TLS settings from whichever route a transport holds.
 */
#include "transport/TLSSessionConfig.h"

#include <arpa/inet.h>

namespace velkora {

NetworkEndpoint NetworkEndpoint::hostPort(std::string host, uint16_t port) {
    NetworkEndpoint endpoint;
    endpoint.kind = Kind::hostPort;
    endpoint.port = port;
    unsigned char buffer[16];
    // inet_pton rejects a scope suffix, so "fe80::1%en0" is tested as "fe80::1". The stored host
    // keeps the suffix, which the dial needs to choose the interface.
    std::string bare = host.substr(0, host.find('%'));
    if (inet_pton(AF_INET, host.c_str(), buffer) == 1) endpoint.hostKind = HostKind::ipv4;
    else if (inet_pton(AF_INET6, bare.c_str(), buffer) == 1) endpoint.hostKind = HostKind::ipv6;
    else endpoint.hostKind = HostKind::name;
    endpoint.host = std::move(host);
    return endpoint;
}

NetworkEndpoint NetworkEndpoint::service(std::string name, std::string type, std::string domain) {
    NetworkEndpoint endpoint;
    endpoint.kind = Kind::service;
    endpoint.host = std::move(name);
    endpoint.serviceType = std::move(type);
    endpoint.serviceDomain = std::move(domain);
    return endpoint;
}

const TLSSessionConfig& SenderTransport::tls() const {
    return std::visit([](const auto& r) -> const TLSSessionConfig& { return r.tls; }, route);
}

}  // namespace velkora
