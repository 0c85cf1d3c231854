#pragma once
// What a connection's network path looks like at one moment: its status, the interfaces it may use (in
// order, each with its type), the remote endpoint, the gateways and the cost flags. On Linux the path of a connected
// socket is built from the interface it leaves through.
#include <optional>
#include <string>
#include <vector>
#include "platform/network/MeteredStatus.h"
#include "platform/network/NetworkInterfaces.h"
#include "transport/ConnectionEndpoint.h"

namespace velkora {

struct PathInterface {
    std::string name;
    InterfaceType type = InterfaceType::other;
    bool operator==(const PathInterface&) const = default;
};

struct NetworkPath {
    enum class Status { satisfied, unsatisfied, requiresConnection };
    Status status = Status::satisfied;
    bool localNetworkDenied = false;  // unsatisfied because local network access is refused
    std::vector<PathInterface> availableInterfaces;
    std::optional<ConnectionEndpoint> remoteEndpoint;
    std::vector<ConnectionEndpoint> gateways;  // of the default routes through the path's interface
    bool isExpensive = false;
    bool isConstrained = false;
    bool costKnown = true;  // false when the system cannot tell whether the network is metered

    bool usesInterfaceType(InterfaceType type) const;
    std::vector<std::string> interfaceNames() const;

    // The path of a connection that leaves through `interfaceName` towards `remote`.
    static NetworkPath overInterface(const std::string& interfaceName, std::optional<ConnectionEndpoint> remote,
                                     const NetworkInterfaces& interfaces, MeteredStatusReader& metered);
};

}  // namespace velkora
