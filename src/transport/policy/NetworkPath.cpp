/*
 * Builds path snapshots and answers questions about their interfaces. A path made by overInterface
 * lists exactly one interface and keeps the default satisfied status; it does not follow later
 * changes.
 */
#include "transport/policy/NetworkPath.h"

namespace velkora {

bool NetworkPath::usesInterfaceType(InterfaceType type) const {
    for (const auto& i : availableInterfaces)
        if (i.type == type) return true;
    return false;
}

std::vector<std::string> NetworkPath::interfaceNames() const {
    std::vector<std::string> names;
    for (const auto& i : availableInterfaces) names.push_back(i.name);
    return names;
}

NetworkPath NetworkPath::overInterface(const std::string& interfaceName, std::optional<ConnectionEndpoint> remote,
                                       const NetworkInterfaces& interfaces, MeteredStatusReader& metered) {
    NetworkPath path;
    path.availableInterfaces.push_back({interfaceName, interfaces.type(interfaceName)});
    path.remoteEndpoint = std::move(remote);
    // Gateways come without a port here, so 0 fills that field.
    for (const auto& gateway : interfaces.defaultGateways(interfaceName)) path.gateways.push_back(ConnectionEndpoint::hostPort(gateway, 0));
    // One reading feeds both cost flags, so they describe the same moment.
    MeteredState state = metered.metered();
    path.isExpensive = isMetered(state);
    path.costKnown = state != MeteredState::unknown;
    return path;
}

}  // namespace velkora
