/*
 * Answers path questions about a live TLS connection by matching its socket addresses to the
 * machine's network interfaces. The path, the viability check and the endpoint text each read the
 * socket addresses anew, so their answers follow interface changes and nothing is cached here. The
 * last function translates a dial endpoint into the form used for connections.
 */
#include "transport/SenderTransportConnection.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

#include "transport/LinkLocalFilters.h"

namespace velkora {

TlsTransportConnection::TlsTransportConnection(std::shared_ptr<TlsConnection> connection,
                                               std::optional<ConnectionEndpoint> endpoint,
                                               const NetworkInterfaces& interfaces, MeteredStatusReader& metered)
    : connection_(std::move(connection)), endpoint_(std::move(endpoint)), interfaces_(interfaces), metered_(metered) {}

std::optional<TlsTransportConnection::LocalInterface> TlsTransportConnection::localInterface() const {
    auto addresses = connection_->socketAddresses();
    if (!addresses) return std::nullopt;
    in_addr v4{};
    if (inet_pton(AF_INET, addresses->localAddress.c_str(), &v4) == 1) {
        const uint32_t wanted = ntohl(v4.s_addr);
        for (const auto& entry : interfaces_.addresses())
            if (entry.ipv4 == wanted) return LocalInterface{entry.name, entry.up && entry.running};
        return std::nullopt;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, addresses->localAddress.c_str(), &v6) != 1) return std::nullopt;
    std::optional<std::string> scopeName;
    // The same link-local IPv6 address can exist on several interfaces, so a non-zero scope index
    // narrows the match to one name. Without a scope, or when its index has no name, the first
    // interface with the address wins.
    if (addresses->localScopeIndex != 0) scopeName = interfaces_.nameOfIndex(addresses->localScopeIndex);
    for (const auto& entry : systemInterfaceAddresses()) {
        if (entry.family != AF_INET6 || std::memcmp(entry.ipv6.data(), v6.s6_addr, 16) != 0) continue;
        if (scopeName && entry.name != *scopeName) continue;
        return LocalInterface{entry.name, (entry.flags & IFF_UP) && (entry.flags & IFF_RUNNING)};
    }
    return std::nullopt;
}

std::optional<NetworkPath> TlsTransportConnection::currentPath() const {
    auto addresses = connection_->socketAddresses();
    if (!addresses) return std::nullopt;
    auto local = localInterface();
    std::optional<ConnectionEndpoint> remote;
    if (auto address = IPAddress::parse(addresses->remoteAddress)) {
        if (addresses->remoteScopeIndex != 0) address->interfaceName = interfaces_.nameOfIndex(addresses->remoteScopeIndex);
        remote = ConnectionEndpoint::address(*address, addresses->remotePort);
    }
    // The local address is on no interface any more, for example after a network was left. The
    // path is reported as unsatisfied but keeps the remote endpoint.
    if (!local) {
        NetworkPath path;
        path.status = NetworkPath::Status::unsatisfied;
        path.remoteEndpoint = remote;
        return path;
    }
    NetworkPath path = NetworkPath::overInterface(local->name, remote, interfaces_, metered_);
    // An interface that still holds the address but is down cannot carry traffic, so it overrides
    // the status worked out from the interface.
    if (!local->running) path.status = NetworkPath::Status::unsatisfied;
    return path;
}

std::optional<std::string> TlsTransportConnection::localEndpointText() const {
    auto addresses = connection_->socketAddresses();
    if (!addresses) return std::nullopt;
    auto address = IPAddress::parse(addresses->localAddress);
    if (!address) return std::nullopt;
    if (addresses->localScopeIndex != 0) address->interfaceName = interfaces_.nameOfIndex(addresses->localScopeIndex);
    return ConnectionEndpoint::address(*address, addresses->localPort).description();
}

// Once connected, viable means that the local address is still on an interface that is both up and
// running.
bool TlsTransportConnection::isViable() const {
    if (!connection_->socketAddresses()) return true;  // not connected yet: nothing says otherwise
    auto local = localInterface();
    return local && local->running;
}

ConnectionEndpoint connectionEndpointOf(const NetworkEndpoint& endpoint) {
    if (endpoint.kind == NetworkEndpoint::Kind::service)
        return ConnectionEndpoint::service(endpoint.host, endpoint.serviceType, endpoint.serviceDomain);
    // UNIX paths and URLs have no port or service fields to carry over, so only their text is
    // passed on.
    if (endpoint.kind != NetworkEndpoint::Kind::hostPort) return ConnectionEndpoint::other(endpoint.host);
    return ConnectionEndpoint::hostPort(endpoint.host, endpoint.port);
}

}  // namespace velkora
