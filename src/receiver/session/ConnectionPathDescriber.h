#pragma once
// Works out how the session connection reaches the sender (USB, AWDL, LAN, Remote or Relay), whether a
// LAN route runs over a direct host-to-host cable, and what the path costs; records it in the transport
// state and writes one "connection path from …" line. A loopback connection is a relay tunnel when its
// port is in the relay registry, else the USB bridge. Runs on the receiver's queue.
#include <memory>

#include "receiver/session/ReceiverTransportState.h"
#include "transport/policy/ConnectionRoute.h"
#include "transport/policy/RelayRoutes.h"

namespace velkora {

class ConnectionPathDescriber {
public:
    ConnectionPathDescriber(std::shared_ptr<ReceiverTransportState> state, RelayRoutes& relays,
                            const HostToHostCableInterfaceChecking& cables)
        : state_(std::move(state)), relays_(relays), cables_(cables) {}

    void describe(const ReceiverSessionLink& connection, const NetworkPath& path) const;
    // As `describe`, for a path read again after a network change: nothing is recorded or written when
    // route and cost are as recorded. Answers whether the path changed.
    bool describeIfChanged(const ReceiverSessionLink& connection, const NetworkPath& path) const;

private:
    bool describe(const ReceiverSessionLink& connection, const NetworkPath& path, bool onlyWhenChanged) const;

    std::shared_ptr<ReceiverTransportState> state_;
    RelayRoutes& relays_;
    const HostToHostCableInterfaceChecking& cables_;
};

}  // namespace velkora
