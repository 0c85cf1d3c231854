#pragma once
// The recovery steps a session's connection handling hands its outcomes to: ending the admitted session
// on a connection, reacting to a lost connection, the reconnect policy, the count of refused dials and
// the end of the session. The session's recovery owner implements them on the sender queue.
#include <string>
#include <string_view>

#include "transport/quic/QUICTransportSession.h"
#include "transport/tls/TLSSessionConfig.h"

namespace velkora {

class SenderRecovery {
public:
    virtual ~SenderRecovery() = default;
    // Ends what the current connection admitted; the reason names why ("controlEOF", ...).
    virtual void invalidateSession(std::string_view reason) = 0;
    // A lost cable link ends the session; anything else goes to the reconnect policy.
    virtual void handleConnectionLoss(std::string reason) = 0;
    // The device ended the control stream in order (TLS close_notify, the stream's end) without saying
    // "closing" first: its program closed the connection itself, which a killed or cut-off one cannot.
    virtual void handleOrderlyEnd() { handleConnectionLoss("control EOF"); }
    // An answer to one of the device's requests (its files requests) went out on the current connection.
    virtual void noteRequestAnswered() {}
    virtual void applyReconnectPolicy(bool automaticRetry) = 0;
    // The device said it is closing: the end of its connection that follows is its leave, not a loss.
    virtual void notePeerLeaving() = 0;
    // Refused dials in a row after a connection had existed (logged; the redial window decides the end).
    virtual void countDialRefusal() = 0;
    // Reports the end of the session once.
    virtual void reportGone(std::string reason) = 0;
    // Tears the live connection down and dials again with `transport`.
    virtual void switchTransport(const SenderTransport& transport) = 0;
    // A QUIC dial or session failed (reported once per failure); the recovery decides what follows.
    virtual void applyQUICFailurePolicy(const QUICTransportFailure& failure) = 0;
};

}  // namespace velkora
