/*
 * Both public calls end in one private overload, which works out the remote host, classes the
 * route, compares the result with the recorded state if asked, then stores and logs it. The
 * comparison comes before the first write, so an unchanged path leaves the state as it was.
 */
#include "receiver/session/ConnectionPathDescriber.h"

#include "foundation/Log.h"
#include "transport/policy/ConnectionPathUpdate.h"

namespace velkora {

void ConnectionPathDescriber::describe(const ReceiverSessionLink& connection, const NetworkPath& path) const {
    describe(connection, path, false);
}

bool ConnectionPathDescriber::describeIfChanged(const ReceiverSessionLink& connection, const NetworkPath& path) const {
    return describe(connection, path, true);
}

bool ConnectionPathDescriber::describe(const ReceiverSessionLink& connection, const NetworkPath& path,
                                       bool onlyWhenChanged) const {
    const auto endpoint = connection.endpoint();
    // The path's own remote endpoint wins and the connection's fills in; with neither, the host
    // stays empty.
    const auto& remote = path.remoteEndpoint ? path.remoteEndpoint : endpoint;
    const std::string host = remote ? remote->description() : std::string();
    const auto port = RelayRoutes::loopbackPort(host);
    const bool relay = port && relays_.entry(*port).has_value();
    const bool usb = receiverConnectionIsUSB(path, host, relay);
    const auto update = ConnectionPathUpdate::evaluate(path, endpoint, usb, relay, /*peerIsComputer=*/true, cables_);

    const ReceiverTransportState::PathCost cost{path.isExpensive, path.isConstrained};
    // A difference in any one of description, cost flags or cost report counts as a change and
    // records all of them.
    if (onlyWhenChanged) {
        const auto was = state_->snapshot();
        if (was.path == update.description && was.cost == cost && was.pathReport == update.cost) return false;
    }
    state_->setPath(update.description.route, update.description.isDirectCable, &connection);
    state_->setCost(cost, update.cost);

    std::string names;
    // The comma goes in front of every name but the first: "en0,en5".
    for (const auto& name : path.interfaceNames()) names += (names.empty() ? "" : ",") + name;
    const std::string label = *connectionRouteDisplayLabel(update.description.route, update.description);
    log("connection path from " + host + ": " + names + " route=" + std::string(rawValue(update.description.route)) +
        " label=" + label);
    return true;
}

}  // namespace velkora
