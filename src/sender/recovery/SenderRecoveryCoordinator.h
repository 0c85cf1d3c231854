#pragma once
// Keeps a sender session alive across lost connections and decides when it ends. A loss invalidates the
// application-level session and redials, keeping capture, encoder and virtual display: before the first
// run with a growing delay (1, 2, 4, 8, then 10 s), after a run with a delay of 1, 2, 4, then 5 s for as
// long as the redial window lasts (a minute from the loss), refused dials and a withdrawn service
// included, so that a device whose program was killed and started again is dialled back. It
// moves the session to another transport on request, answers each class of QUIC failure (retry, TCP for
// the rest of the session with a ten-minute QUIC cooldown, a dropped discovery hint, or the end), counts
// refused dials, and reports the end of the session to the owner once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/Executor.h"
#include "sender/recovery/SenderRecovery.h"
#include "sender/recovery/SenderRecoveryHost.h"
#include "transport/policy/QUICCooldownStore.h"
#include "transport/policy/QUICDiscoveryHintStore.h"

namespace velkora {

class SenderRecoveryCoordinator final : public SenderRecovery,
                                        public std::enable_shared_from_this<SenderRecoveryCoordinator> {
public:
    // The longest wait between two redials of a session that had run.
    static constexpr int kRedialCeilingSeconds = 5;
    // Refused dials in a row after which the log says that the device's program is not running.
    static constexpr int kRefusalsNoted = 3;

    SenderRecoveryCoordinator(Scheduler& queue, SenderRecoveryHost& host, QUICCooldownStore& cooldowns,
                              QUICDiscoveryHintStore& hints);

    // SenderRecovery (queue).
    void invalidateSession(std::string_view reason) override;
    void handleConnectionLoss(std::string reason) override;
    void handleOrderlyEnd() override;
    void noteRequestAnswered() override { requestAnswered_ = true; }
    void applyReconnectPolicy(bool automaticRetry) override;
    void notePeerLeaving() override { peerLeaving_ = true; }
    void countDialRefusal() override;
    void reportGone(std::string reason) override;
    void switchTransport(const SenderTransport& transport) override;
    void applyQUICFailurePolicy(const QUICTransportFailure& failure) override;

    // The owner's operations (queue).
    void endWhenReceiverGone();
    void requestManualReconnect();
    void setAutoReconnectEnabled(bool enabled);

    // The device asked to be dialled while a redial waits: the wait ends now (queue).
    void redialNow();

    // A connection became ready: redials and refusals start counting afresh (queue).
    void noteConnectionReady();

    bool goneReported() const { return goneReported_; }
    bool autoReconnectEnabled() const { return autoReconnectEnabled_; }
    int redialAttempts() const { return redialAttempts_; }

private:
    bool graceExpired(Instant now) const;
    void startQUICCooldown(const SenderTransport& transport);

    Scheduler& queue_;
    SenderRecoveryHost& host_;
    QUICCooldownStore& cooldowns_;
    QUICDiscoveryHintStore& hints_;
    bool autoReconnectEnabled_ = true;
    bool goneReported_ = false;
    // The device said "closing" on the current connection; a connection that becomes ready clears it.
    bool peerLeaving_ = false;
    // A request of the device was answered on the current connection; a connection that becomes ready clears it.
    bool requestAnswered_ = false;
    int redialAttempts_ = 0;
    int consecutiveRefusals_ = 0;
    // The redial that waits, and the dial generation it dials under.
    Timer redialTimer_;
    uint64_t redialGeneration_ = 0;
};

}  // namespace velkora
