#pragma once
// What the recovery coordinator reads and does in its session: the session's identity and transport,
// the application-level session it invalidates, the input it releases, the send state it resets, the
// dial it starts and the reports it gives the owner. Every call is made on the sender queue.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Clock.h"
#include "transport/tls/TLSSessionConfig.h"
#include "transport/policy/TransportProtocolSelector.h"

namespace velkora {

class SenderConnectionControl;

class SenderRecoveryHost {
public:
    virtual ~SenderRecoveryHost() = default;

    virtual bool stopped() const = 0;
    virtual const std::string& endpointName() const = 0;
    virtual std::optional<SenderTransport> transport() const = 0;
    virtual void setTransport(SenderTransport transport) = 0;
    virtual NetworkTransportPreference networkPreference() const = 0;
    virtual TransportProtocolSelector& protocolSelector() = 0;
    // The transport controller; none in a session without one.
    virtual SenderConnectionControl* connection() = 0;
    virtual bool quicDialUsedDiscoveryHint() const = 0;
    virtual void forgetDiscoveryHintUse() = 0;

    // The application-level session once ran, and since when it is disconnected (none while connected).
    virtual bool everConnected() const = 0;
    virtual std::optional<Instant> disconnectedSince() const = 0;
    virtual void setDisconnectedSince(std::optional<Instant> since) = 0;

    // Ends what connection `generation` admitted: the authenticated generation moves on when it is that
    // one (or none is live), the authorization forgets its generations and the connection's resources
    // (lock-screen view, input grant) are released.
    virtual uint64_t activeConnectionGeneration() const = 0;
    virtual void endAdmittedSession(uint64_t generation) = 0;
    // The computer is no longer kept awake for the session that was just ready.
    virtual void releaseWakeStabilization() = 0;
    // Everything the device holds on this computer goes up.
    virtual void releaseHeldInput() = 0;
    // The USB bridge of a USB connection stops without being waited for, and is forgotten.
    virtual void dropUSBBridge() = 0;
    // In-flight sends and encodes no longer count; sends of the old connection are stale.
    virtual void resetSendState() = 0;
    virtual void dial() = 0;
    // Dials again unless another dial started since `dialGeneration` or the session stopped.
    virtual void redialIfCurrent(uint64_t dialGeneration) = 0;
    // The two ends that never fall back to another transport.
    virtual void endOnCertificateRejected() = 0;
    virtual void endOnQUICProtocolViolation(const std::string& detail) = 0;

    // Reports to the owner, each a task on the main actor.
    virtual void postStatus(std::string text) = 0;
    virtual void reportDisconnected() = 0;
    virtual void clearTransportPath() = 0;
    virtual void log(std::string_view line) = 0;
};

}  // namespace velkora
