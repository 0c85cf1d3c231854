/*
 * Turns one path snapshot into the route, the cable flag and the cost. The route is settled first
 * because both the cable test and the cost report take it as input, and all steps fall back to the
 * same connection endpoint when the path names no remote.
 */
#include "transport/policy/ConnectionPathUpdate.h"

namespace velkora {

ConnectionPathUpdate ConnectionPathUpdate::evaluate(const NetworkPath& path,
                                                    const std::optional<ConnectionEndpoint>& connectionEndpoint,
                                                    bool isUSB, bool isRelay, bool peerIsComputer,
                                                    const HostToHostCableInterfaceChecking& checker) {
    ConnectionPathUpdate update;
    const auto& remote = path.remoteEndpoint ? path.remoteEndpoint : connectionEndpoint;
    std::optional<std::string> host;
    if (remote) host = remote->description();
    update.remoteHost = host.value_or("");
    // `host` goes in as an optional, so a missing endpoint skips the host tests, while remoteHost
    // shows it as an empty text.
    const ConnectionRoute route = classifyConnectionRoute(isUSB, isRelay, path.interfaceNames(), host);
    const auto evidence = ConnectionPathEvidence::fromPath(path, connectionEndpoint, peerIsComputer);
    update.description = {route, ConnectionPathEvidence::isDirectCable(route, evidence, checker)};
    update.cost = NetworkCost::reportForPath(path, route);
    return update;
}

bool receiverConnectionIsUSB(const NetworkPath& path, const std::string& remoteHost, bool isRelay) {
    if (isRelay) return false;
    if (path.usesInterfaceType(InterfaceType::loopback)) return true;
    for (const char* prefix : {"127.0.0.1", "::1", "localhost", "[::1]"})
        if (remoteHost.rfind(prefix, 0) == 0) return true;
    return false;
}

}  // namespace velkora
