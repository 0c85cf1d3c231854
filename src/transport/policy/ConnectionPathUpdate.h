#pragma once
// What one path update of a live connection yields for its owner (the sender's transport controller or
// the receiver session): the route, the direct-cable flag and the cost report, in that order of deciding.
#include <optional>
#include <string>
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/NetworkCost.h"

namespace velkora {

struct ConnectionPathUpdate {
    std::string remoteHost;  // the text the route was classified from
    ConnectionPathDescription description;
    NetworkCost::EndpointReport cost;
    bool operator==(const ConnectionPathUpdate&) const = default;

    // `connectionEndpoint` stands in when the path has no remote endpoint.
    static ConnectionPathUpdate evaluate(const NetworkPath& path, const std::optional<ConnectionEndpoint>& connectionEndpoint,
                                         bool isUSB, bool isRelay, bool peerIsComputer,
                                         const HostToHostCableInterfaceChecking& checker);
};

// The receiver's USB test: a loopback path or a loopback host text, unless the connection is a relay tunnel.
bool receiverConnectionIsUSB(const NetworkPath& path, const std::string& remoteHost, bool isRelay);

}  // namespace velkora
