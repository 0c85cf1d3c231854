/*
 * Works out the network path of a connection from its socket addresses, and adapts a QUIC control
 * stream to the sender's connection interface. The path queries share one chain: socketAddresses
 * gives the raw addresses, boundAddresses replaces a wildcard local address, and localInterface
 * finds the interface that bears it. Nothing is cached here, so each query looks at the interfaces
 * as they are at that moment.
 */
#include "transport/sender/SenderTransportConnection.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "transport/policy/LinkLocalFilters.h"

namespace velkora {
namespace {

bool isWildcard(const std::string& address) {
    return address == "0.0.0.0" || address == "::";
}

}  // namespace

std::optional<SocketPathConnection::LocalInterface> SocketPathConnection::localInterface(
    const TlsConnection::SocketAddresses& socket) const {
    const auto* addresses = &socket;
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
    // The same link-local address can exist on several interfaces, so the bytes alone may match
    // the wrong one. Index 0 means no scope; then, or when the index has no name, the first
    // interface with the address is taken.
    if (addresses->localScopeIndex != 0) scopeName = interfaces_.nameOfIndex(addresses->localScopeIndex);
    for (const auto& entry : interfaces_.addresses()) {
        if (!entry.ipv6 || std::memcmp(entry.ipv6->data(), v6.s6_addr, 16) != 0) continue;
        if (scopeName && entry.name != *scopeName) continue;
        return LocalInterface{entry.name, entry.up && entry.running};
    }
    return std::nullopt;
}

std::optional<TlsConnection::SocketAddresses> SocketPathConnection::boundAddresses() const {
    auto addresses = socketAddresses();
    // A socket bound to no particular address reports a wildcard, which matches no interface. The
    // source address the system would use toward the remote stands in for it, while the local port
    // stays. If no source is found, the wildcard is returned as it is.
    if (!addresses || !isWildcard(addresses->localAddress)) return addresses;
    if (auto source = interfaces_.sourceAddressToward(addresses->remoteAddress, addresses->remoteScopeIndex)) {
        addresses->localAddress = source->address;
        addresses->localScopeIndex = source->scopeIndex;
    }
    return addresses;
}

std::optional<NetworkPath> SocketPathConnection::currentPath() const {
    auto addresses = boundAddresses();
    if (!addresses) return std::nullopt;
    auto local = localInterface(*addresses);
    std::optional<ConnectionEndpoint> remote;
    if (auto address = IPAddress::parse(addresses->remoteAddress)) {
        if (addresses->remoteScopeIndex != 0) address->interfaceName = interfaces_.nameOfIndex(addresses->remoteScopeIndex);
        remote = ConnectionEndpoint::address(*address, addresses->remotePort);
    }
    // The socket still has a local address but no interface bears it, for example after a cable
    // was pulled. The path is then unsatisfied and keeps its remote endpoint, unlike the empty
    // result for a socket without addresses.
    if (!local) {
        NetworkPath path;
        path.status = NetworkPath::Status::unsatisfied;
        path.remoteEndpoint = remote;
        return path;
    }
    NetworkPath path = NetworkPath::overInterface(local->name, remote, interfaces_, metered_);
    // The interface's own state overrides whatever status overInterface gave: an address on an
    // interface that is down carries no traffic.
    if (!local->running) path.status = NetworkPath::Status::unsatisfied;
    return path;
}

std::optional<std::string> SocketPathConnection::localEndpointText() const {
    auto addresses = boundAddresses();
    if (!addresses) return std::nullopt;
    auto address = IPAddress::parse(addresses->localAddress);
    if (!address) return std::nullopt;
    if (addresses->localScopeIndex != 0) address->interfaceName = interfaces_.nameOfIndex(addresses->localScopeIndex);
    return ConnectionEndpoint::address(*address, addresses->localPort).description();
}

bool SocketPathConnection::isViable() const {
    auto addresses = boundAddresses();
    if (!addresses) return true;  // not connected yet: nothing says otherwise
    auto local = localInterface(*addresses);
    // Uses the same test as currentPath: no interface with the local address, or one that is not
    // both up and running, means not viable.
    return local && local->running;
}

bool QUICControlStreamConnection::send(std::string bytes, SendCompletion completion) {
    stream_->send(std::move(bytes), false, [completion = std::move(completion)](std::optional<Error> error) {
        if (!completion) return;
        completion(error ? std::optional<std::string>(error->message) : std::nullopt);
    });
    // True says only that the stream was given the bytes; a failed send shows up in the
    // completion, as the error's message.
    return true;
}

void QUICControlStreamConnection::receive(size_t count, ReceiveCompletion completion) {
    // With minimum and maximum both set to count, one call stands for one whole read, and the
    // caller need not join pieces.
    stream_->receive(count, count, [count, completion = std::move(completion)](std::string data, bool,
                                                                              std::optional<Error> error) {
        // Tested before the error, so a full read is delivered even if an error came with it. A
        // short one is discarded: 5 bytes when 8 were asked for end as a failure, not as data.
        if (data.size() == count) return completion(std::move(data));
        // Code 0 means the end of the stream to the reader; a failure always carries a code.
        if (error) return completion(failure(error->message, error->code != 0 ? error->code : ECONNABORTED));
        // Fewer bytes than asked come only with the end of the stream.
        completion(failure("the receiver finished the control stream", 0));
    });
}

std::optional<TlsConnection::SocketAddresses> QUICControlStreamConnection::socketAddresses() const {
    // Without a group there are no addresses, which the path queries treat as not connected yet,
    // so the connection counts as viable.
    auto addresses = group_ ? group_->socketAddresses() : std::nullopt;
    if (!addresses) return std::nullopt;
    return TlsConnection::SocketAddresses{addresses->localAddress,  addresses->localPort,
                                          addresses->localScopeIndex, addresses->remoteAddress,
                                          addresses->remotePort,    addresses->remoteScopeIndex};
}

}  // namespace velkora
