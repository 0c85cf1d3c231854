#pragma once
// Asks a paired sender to dial this receiver: one knock, a short pinned TLS connection to the sender's
// connect-request port at its saved remote address carrying {"type":"remoteConnectRequest","intent":...}.
// Where the relay is on, a sender without a saved address, or one whose address could not be reached, is
// knocked on through a relay tunnel to its knock service instead. Without the sender's pinned key or this
// receiver's identity, or with neither an address nor the relay, nothing is sent and the request is
// reported failed. Every result is logged; the completion runs once.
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

// A relay tunnel to a sender's knock service, or why there is none.
struct RelayKnockTunnel {
    std::optional<uint16_t> localPort;      // the tunnel listens on 127.0.0.1 here
    std::function<bool(uint16_t sourcePort)> expectCaller;  // carries only the connection from there
    std::function<void()> close;
    std::string failure;                    // the relay's reason, when there is no tunnel
};

class ReceiverConnectRequestSender {
public:
    using EndpointLookup = std::function<std::optional<RemoteKnockEndpoint>(const std::string& peer)>;
    // Dials the peer's knock service through the relay; false when no dial started (the relay is off, or
    // the peer has no key it could be dialled by). `done` may run on any thread.
    using RelayDial = std::function<bool(const std::string& peer, std::function<void(RelayKnockTunnel)> done)>;

    // Knock connections and the relay's answers run on `network`, their time limits on `timers`.
    ReceiverConnectRequestSender(SerialQueue& network, Scheduler& timers, TrustStore& trust, EndpointLookup endpoints,
                                 RelayDial relay = {});

    bool hasEndpoint(const std::string& peer) const { return endpoints_ && endpoints_(peer).has_value(); }
    void send(const std::string& peer, SessionInvitationIntent intent, std::function<void(RemoteKnockResult)> completion);

private:
    struct Knock;
    // Knocks through the relay when it is on; false when no dial started.
    bool knockThroughRelay(const std::shared_ptr<Knock>& knock, std::optional<RemoteKnockResult> earlier);
    void relayDialed(const std::shared_ptr<Knock>& knock, std::optional<RemoteKnockResult> earlier, RelayKnockTunnel tunnel);
    void knockAt(const std::shared_ptr<Knock>& knock, const std::string& host, int port, int boundSocket,
                 std::function<void(RemoteKnockResult)> ended);
    static void report(const Knock& knock, RemoteKnockResult result);

    SerialQueue& network_;
    Scheduler& timers_;
    TrustStore& trust_;
    EndpointLookup endpoints_;
    RelayDial relay_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace velkora
