#pragma once
// What a sender session's connection handling asks of its transport controller besides sending. The
// controller lives on the sender queue; every call is made there.
#include <cstdint>
#include <memory>
#include <optional>

#include "transport/TLSSessionConfig.h"
#include "transport/TransportProtocolSelector.h"

namespace velkora {

class SenderTransportConnection;

class SenderConnectionControl {
public:
    virtual ~SenderConnectionControl() = default;
    // Whether `connection` (compared by identity) is the controller's current connection.
    virtual bool isCurrentConnection(const void* connection) const = 0;
    // Closes any QUIC session without an application error code and cancels the current connection.
    virtual void closeQUICAndCancelConnection() = 0;
    // The live path is a direct cable link.
    virtual bool currentPathDirectLink() const = 0;

    // Closes any QUIC session and makes `connection` the current one (the previous one is released).
    virtual void adopt(std::shared_ptr<SenderTransportConnection> connection) = 0;
    // Advanced by every USB dial and every teardown for a redial.
    virtual uint64_t dialGeneration() const = 0;
    virtual uint64_t advanceDialGeneration() = 0;
    // The connection reached ready: the controller continues the session on it (and starts its control
    // receive loop) when it is still the current one.
    virtual void handleConnectionReady(const std::shared_ptr<SenderTransportConnection>& connection,
                                       const SenderTransport& transport) = 0;
    // QUIC when a QUIC session carries the live connection, TCP for another live one, none without one.
    virtual std::optional<NetworkTransportProtocol> activeProtocol() const = 0;
};

}  // namespace velkora
