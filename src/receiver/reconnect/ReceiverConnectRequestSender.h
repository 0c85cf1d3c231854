#pragma once
// Asks a paired sender to dial this receiver: one knock, a short pinned TLS connection to the sender's
// connect-request port at its saved remote address carrying {"type":"remoteConnectRequest","intent":...}.
// Without the sender's pinned key or this receiver's identity, or without an address to knock on, nothing
// is sent and the request is reported failed. The completion runs once.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Executor.h"
#include "pairing/remote/RemoteKnock.h"
#include "pairing/trust/TrustStore.h"

namespace velkora {

// Where a sender can be knocked on from outside the local network.
struct RemoteKnockEndpoint {
    std::string host;
    int port = 9003;
};

class ReceiverConnectRequestSender {
public:
    using EndpointLookup = std::function<std::optional<RemoteKnockEndpoint>(const std::string& peer)>;

    // Knock connections run on `network`, their time limits on `timers`.
    ReceiverConnectRequestSender(SerialQueue& network, Scheduler& timers, TrustStore& trust, EndpointLookup endpoints);

    bool hasEndpoint(const std::string& peer) const { return endpoints_ && endpoints_(peer).has_value(); }
    void send(const std::string& peer, SessionInvitationIntent intent, std::function<void(RemoteKnockResult)> completion);

private:
    SerialQueue& network_;
    Scheduler& timers_;
    TrustStore& trust_;
    EndpointLookup endpoints_;
};

}  // namespace velkora
