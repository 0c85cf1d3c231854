/*
 * Builds the pipeline actor, runs its periodic checks and tears down connections that are stopped,
 * silent or revoked. Work started by timers or by enter reaches the actor through the queue and a
 * weak pointer, so it does nothing once the actor is gone. The ping, address and watchdog ticks
 * act on connection_, and the ping also serves a judged waiting sender. State is detached before
 * its connection is closed wherever a late end report could otherwise act on it twice.
 */
#include "receiver/session/ReceiverPipelineActor.h"

#include <algorithm>

#include "foundation/Log.h"
#include "transport/quic/QUICReceiverGroup.h"
#include "transport/quic/QUICReceiverGroupRegistry.h"

namespace velkora {

// Two steps are needed: the recovery callbacks want a weak pointer to the actor, which exists only
// after construction. Until recovery_ is set, stop and dropRevokedPeer would dereference null, so
// an actor has to come from here.
std::shared_ptr<ReceiverPipelineActor> ReceiverPipelineActor::make(
    Scheduler& queue, std::shared_ptr<SendTargetBox> sendTargets, std::shared_ptr<ReconnectContext> reconnect,
    UIEffects ui, HostControlEffects host, ReceiverRemoteRecovery::Effects recovery,
    std::shared_ptr<QUICReceiverGroupRegistry> quicGroups) {
    auto actor = std::make_shared<ReceiverPipelineActor>(queue, std::move(sendTargets), std::move(reconnect),
                                                         std::move(ui), std::move(host), std::move(quicGroups));
    // Weak, because the actor owns recovery_ and recovery_ is given these callbacks; a strong
    // pointer would keep both alive forever.
    std::weak_ptr<ReceiverPipelineActor> weak = actor;
    ReceiverRemoteRecovery::Session session;
    session.setStatus = [weak](const std::string& text) {
        auto self = weak.lock();
        if (self && self->ui_.setStatus) self->ui_.setStatus(text);
    };
    // Idle means no session connection and no quick reconnect run in progress; a destroyed actor
    // answers false.
    session.idle = [weak] {
        auto self = weak.lock();
        return self && !self->connection_ && self->state_.phase != ReceiverSessionPhase::reconnecting;
    };
    actor->recovery_ = std::make_shared<ReceiverRemoteRecovery>(queue, std::move(recovery), std::move(session));
    return actor;
}

ReceiverPipelineActor::ReceiverPipelineActor(Scheduler& queue, std::shared_ptr<SendTargetBox> sendTargets,
                                             std::shared_ptr<ReconnectContext> reconnect, UIEffects ui,
                                             HostControlEffects host,
                                             std::shared_ptr<QUICReceiverGroupRegistry> quicGroups)
    : queue_(queue), sendTargets_(std::move(sendTargets)), reconnect_(std::move(reconnect)), ui_(std::move(ui)),
      host_(std::move(host)), quicGroups_(std::move(quicGroups)) {}

void ReceiverPipelineActor::enter(std::function<void(ReceiverPipelineActor&)> body) {
    std::weak_ptr<ReceiverPipelineActor> weak = weak_from_this();
    queue_.post([weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

Timer ReceiverPipelineActor::after(Duration delay, std::function<void(ReceiverPipelineActor&)> body) {
    std::weak_ptr<ReceiverPipelineActor> weak = weak_from_this();
    return queue_.schedule(delay, [weak, body = std::move(body)] {
        if (auto self = weak.lock()) body(*self);
    });
}

// Counts from the epoch of the queue's clock, so use it for differences between two readings, not
// as a time of day.
int64_t ReceiverPipelineActor::uptimeMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(queue_.now().time_since_epoch()).count();
}

// ---- timers ------------------------------------------------------------------------------------------

void ReceiverPipelineActor::startTimers() {
    armRepeating(&ReceiverPipelineActor::pingTimer_, kPingPeriod, &ReceiverPipelineActor::pingTick);
    armRepeating(&ReceiverPipelineActor::addrWatchTimer_, kAddressWatchPeriod, &ReceiverPipelineActor::addressWatchTick);
    armRepeating(&ReceiverPipelineActor::watchdogTimer_, kWatchdogPeriod, &ReceiverPipelineActor::watchdogTick);
}

// The member pointer lets one routine serve three timers. An earlier timer in the field is
// cancelled first, so calling startTimers again restarts each chain instead of doubling it.
void ReceiverPipelineActor::armRepeating(Timer ReceiverPipelineActor::*field, Duration period,
                                         void (ReceiverPipelineActor::*tick)()) {
    if (auto old = std::exchange(this->*field, nullptr)) old->cancel();
    // Each tick arms the next deadline first, so one period always separates two ticks.
    this->*field = after(period, [field, period, tick](ReceiverPipelineActor& self) {
        self.armRepeating(field, period, tick);
        (self.*tick)();
    });
}

void ReceiverPipelineActor::pingTick() {
    // The waiting sender's connection stays open while the local user decides.
    if (held_ && held_->judged && host_.sendPingFrame) host_.sendPingFrame(held_->conn);
    if (connection_ && connection_->isReady() && host_.sendPing) host_.sendPing();
}

void ReceiverPipelineActor::addressWatchTick() {
    if (connection_ && connection_->isReady() && host_.checkAddressChangeAndSendHello)
        host_.checkAddressChangeAndSendHello(connection_);
}

void ReceiverPipelineActor::watchdogTick() {
    if (!host_.getReceiveLiveness) return;
    auto [generation, lastData] = host_.getReceiveLiveness();
    checkWatchdog(lastData, generation);
}

void ReceiverPipelineActor::checkWatchdog(Instant lastDataReceived, int64_t generation) {
    // After an adoption the pipeline may still report the previous generation; its old timestamp
    // must not end the new connection.
    if (generation != state_.generation) return;
    if (!connection_ || !connection_->isReady()) return;
    // Exactly five seconds still passes. With ticks at 2, 4 and 6 s and the last byte at 0.5 s,
    // the tick at 4 s sees 3.5 s and the one at 6 s sees 5.5 s and drops.
    if (queue_.now() - lastDataReceived <= kSilenceLimit) return;
    log("watchdog: nothing from the sender for >5s — dropping connection");
    // Cleared before closing, so that connectionFailed finds a different connection_ and does not
    // report the same loss again.
    auto silent = std::exchange(connection_, nullptr);
    silent->close(std::nullopt);
    reportSessionEvent(false, ReceiverSessionLossReason::transportLost);
}

void ReceiverPipelineActor::stop() {
    recovery_->stop("stopped");
    for (auto* field : {&pingTimer_, &addrWatchTimer_, &watchdogTimer_})
        if (auto timer = std::exchange(*field, nullptr)) timer->cancel();
    closePendingConnections();
}

void ReceiverPipelineActor::closePendingConnections() {
    // The list is emptied before the first close, so nothing reached from a close can change what
    // the loop walks over.
    for (auto& conn : std::exchange(parked_, {})) conn->close(std::nullopt);
    dropWaitingSender(std::nullopt);
}

// A pending connection whose peer no longer resolves is treated as the revoked one, since its pin
// may already have been removed.
void ReceiverPipelineActor::dropRevokedPeer(const std::string& peer, bool forgotten) {
    auto resolve = [this](const Link& conn) {
        return host_.resolvePinnedPeerID ? host_.resolvePinnedPeerID(*conn) : std::nullopt;
    };
    std::vector<Link> collected;
    for (const auto& conn : parked_) {
        auto resolved = resolve(conn);
        if (!resolved || *resolved == peer) collected.push_back(conn);
    }
    // Done in a second pass because removeParked changes the vector the first loop iterates.
    for (const auto& conn : collected) {
        conn->close(QUICApplicationError::peerRevoked);
        removeParked(conn);
    }
    if (held_) {
        auto resolved = resolve(held_->conn);
        if (!resolved || *resolved == peer) dropWaitingSender(QUICApplicationError::peerRevoked);
    }
    // A group without a control connection cannot be tied to a sender here, so all such groups are
    // closed, whoever opened them.
    if (quicGroups_)
        for (const auto& group : quicGroups_->snapshot())
            if (!group->control()) group->close(QUICApplicationError::peerRevoked);
    if (!collected.empty())
        log("reconnectDebug: cancelled " + std::to_string(collected.size()) + " parked candidate(s) for revoked peer=" +
            peer);
    if (recoveryPeerID_ == peer) recoveryPeerID_.reset();
    if (recovery_->peer() == peer) recovery_->stop("sender forgotten or blocked");
    // Three outcomes: a session resolved to this peer is dropped, one resolved to another peer is
    // left alone, and with an unresolved or absent session dropConnection runs only when the
    // sender was forgotten, not when it was blocked.
    std::optional<std::string> sessionPeer = connection_ ? resolve(connection_) : std::nullopt;
    if (connection_ && sessionPeer == peer) return dropConnection(ReceiverSessionLossReason::explicitDisconnect);
    if (connection_ && sessionPeer) return;
    if (forgotten) dropConnection(ReceiverSessionLossReason::explicitDisconnect);
}

}  // namespace velkora
