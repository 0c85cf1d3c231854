/*
 * Decides what follows when a session's connection fails: redial, change protocol or end the
 * session. Losses and QUIC failures mostly lead into applyReconnectPolicy, which invalidates the
 * admitted session, cancels the connection and plans one delayed redial; reportGone is the common
 * way out. The host holds the transport, the start of the loss and the connection, while the
 * coordinator keeps the redial timer, the counters and the flags for a leaving peer. A connection
 * that becomes ready must be noted here, since that cancels the timer and resets the counters.
 */
#include "sender/recovery/SenderRecoveryCoordinator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "sender/connection/SenderConnectionControl.h"
#include "sender/recovery/SenderWatchdog.h"

namespace velkora {
namespace {

enum class EndpointKind { usb, service, other };

// Sorts routes for two decisions: whether a switch resets the protocol selector and whether a QUIC
// cooldown counts as remote. A TCP endpoint that is not a service counts as other, as does having
// no transport.
EndpointKind endpointKind(const std::optional<SenderTransport>& transport) {
    if (!transport) return EndpointKind::other;
    if (std::holds_alternative<SenderTransport::Usb>(transport->route)) return EndpointKind::usb;
    const auto& tcp = std::get<SenderTransport::Tcp>(transport->route);
    return tcp.endpoint.asService() ? EndpointKind::service : EndpointKind::other;
}

// True for QUIC sessions too: the route names the network endpoint, not the protocol in use, so
// the QUIC failure handling asks for this route.
bool isTCP(const std::optional<SenderTransport>& transport) {
    return transport && std::holds_alternative<SenderTransport::Tcp>(transport->route);
}

std::string seconds1(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// The action as its default text; a stop names its class with the program's module and type.
std::string actionText(const TransportProtocolSelector::FailureAction& action) {
    using Kind = TransportProtocolSelector::FailureAction::Kind;
    switch (action.kind) {
        case Kind::retryQUIC: return "retryQUIC";
        case Kind::fallbackToTCP: return "fallbackToTCP";
        case Kind::stop: return "stop(Velkora.QUICFailureClass." + std::string(rawValue(action.stopClass)) + ")";
    }
    return "";
}

}  // namespace

SenderRecoveryCoordinator::SenderRecoveryCoordinator(Scheduler& queue, SenderRecoveryHost& host,
                                                     QUICCooldownStore& cooldowns, QUICDiscoveryHintStore& hints)
    : queue_(queue), host_(host), cooldowns_(cooldowns), hints_(hints) {}

// The generation is read once at the start, so that the end and the log line name the same
// connection.
void SenderRecoveryCoordinator::invalidateSession(std::string_view reason) {
    const uint64_t generation = host_.activeConnectionGeneration();
    host_.endAdmittedSession(generation);
    if (auto* connection = host_.connection()) connection->clearConnectionReady();
    // Moving to another transport keeps the computer awake across the switch; every other end lets it sleep.
    if (reason != "transportSwitch") host_.releaseWakeStabilization();
    host_.log("sessionDebug: invalidated reason=" + std::string(reason) + " generation=" + std::to_string(generation));
}

// The flag is set before the host is told, so a call that comes back from the host, or a later
// failure, does not report a second end.
void SenderRecoveryCoordinator::reportGone(std::string reason) {
    if (goneReported_ || host_.stopped()) return;
    goneReported_ = true;
    host_.log(reason);
    host_.reportDisconnected();
}

void SenderRecoveryCoordinator::handleConnectionLoss(std::string reason) {
    // A device that said it is closing has left; its owner ends the session.
    if (peerLeaving_) {
        if (!host_.stopped()) host_.log("connectDebug: left peer=" + host_.endpointName() + " reason=peerClosing");
        return;
    }
    auto* connection = host_.connection();
    // A direct link on the network route is treated as a cable that was pulled, so it ends the
    // session without using the redial window.
    if (connection && connection->currentPathDirectLink() && isTCP(host_.transport())) {
        reportGone("cable link lost (" + reason + ") — unplugging means disconnect, ending session");
        return;
    }
    applyReconnectPolicy(true);
}

void SenderRecoveryCoordinator::handleOrderlyEnd() {
    // A device that was answered and then closes its connection in order without a word is done and
    // leaving, not lost: nothing is redialled. Any other orderly end (a receiver dropping a connection it
    // found silent, say) is a loss as before, and before a first run the dial goes on as for any loss.
    if (peerLeaving_ || !requestAnswered_ || !host_.everConnected() || host_.stopped())
        return handleConnectionLoss("control EOF");
    reportGone("connectDebug: left peer=" + host_.endpointName() + " reason=endedAfterItsRequests");
}

// False when no loss is noted, and still false at exactly the window's length; only more than that
// has expired.
bool SenderRecoveryCoordinator::graceExpired(Instant now) const {
    auto since = host_.disconnectedSince();
    return since && seconds(now - *since) > kRedialWindowSeconds;
}

// Takes the session from a loss to a planned redial. The checks that may end the session come
// first, then the old connection is torn down, and only then is the timer set. A manual attempt
// skips the checks for a leaving peer and for disabled reconnects.
void SenderRecoveryCoordinator::applyReconnectPolicy(bool automaticRetry) {
    if (host_.stopped() || (automaticRetry && peerLeaving_)) return;
    host_.releaseHeldInput();
    const std::string& peer = host_.endpointName();
    const bool everConnected = host_.everConnected();
    if (automaticRetry && everConnected && !autoReconnectEnabled_) {
        host_.log("reconnectPolicy: automaticRetry suppressed reason=disabled peer=" + peer);
        reportGone("auto-reconnect disabled — not retrying");
        return;
    }
    if (everConnected) {
        const Instant now = queue_.now();
        // Only the first loss sets the start; later failed redials measure against it, so they
        // cannot stretch the window. Before a first connection there is no window, and redials go
        // on without this limit.
        if (!host_.disconnectedSince()) {
            host_.setDisconnectedSince(now);
            host_.log("connectDebug: lost peer=" + peer + " reason=transportDropped");
            host_.postStatus("Connection lost — retrying for " + std::to_string(kRedialWindowSeconds) + "s…");
        } else if (graceExpired(now)) {
            host_.log("connectDebug: lost peer=" + peer + " reason=graceExpired");
            reportGone(deviceGoneReason());
            return;
        }
    }
    host_.log("connectDebug: automaticRetry peer=" + peer);
    invalidateSession("reconnectScheduled");
    host_.clearTransportPath();
    host_.dropUSBBridge();

    auto* connection = host_.connection();
    if (connection) {
        // Age and port state describe the connection that is ending, so they are asked before it
        // is cancelled below.
        if (auto age = connection->liveQUICAge(); age && connection->liveQUICPeerPortClosed()) {
            // The device's program went (killed, crashed): QUIC itself did not fail, and the redial, like
            // the sessions after it, keeps to it.
            host_.log("quic: live session to " + peer + " ended " + seconds1(*age) +
                      "s after hello with the device's port closed — its program went; QUIC stays");
        } else if (age) {
            // Only a fallback verdict on a network route has an effect here; with any other
            // verdict the redial is planned without a cooldown.
            auto action = host_.protocolSelector().actionAfterLiveLoss(*age, host_.networkPreference());
            auto transport = host_.transport();
            if (action.kind == TransportProtocolSelector::FailureAction::Kind::fallbackToTCP && isTCP(transport)) {
                startQUICCooldown(*transport);
                host_.log("quic: live session to " + peer + " died " + seconds1(*age) +
                          "s after hello — secure TCP for the rest of this session (QUIC cooldown 10min)");
            }
        }
    }
    // The number ties the planned redial to this dial: if the generation advances before the timer
    // fires, the redial is out of date. Without a connection it is 0.
    const uint64_t dialGeneration = connection ? connection->cancelConnectionForRedial() : 0;
    host_.resetSendState();

    int delaySeconds = 1;
    // A manual attempt restarts the back-off as its first step and waits 1 s, so an automatic
    // retry after it waits 2 s.
    if (!automaticRetry) {
        redialAttempts_ = 1;
    } else {
        const int n = ++redialAttempts_;
        if (n >= 2) {
            // The delay doubles: the 2nd redial waits 2 s, the 3rd 4 s, the 4th 8 s. The 5th would
            // wait 16 s, but before a first connection it is held to 10 s, and afterwards to the
            // ceiling. Limiting n to 11 keeps the shift at 1024 at most, however long the retries
            // go on.
            delaySeconds = std::min(1 << (std::min(n, 11) - 1), everConnected ? kRedialCeilingSeconds : 10);
            host_.log("connectDebug: redial " + std::to_string(n) + " in " + std::to_string(delaySeconds) +
                      "s peer=" + peer);
        }
    }
    // One redial at a time: two failures reported close together must not lead to two dials.
    if (redialTimer_) redialTimer_->cancel();
    // Kept beside the timer so that redialNow can dial with the same generation.
    redialGeneration_ = dialGeneration;
    std::weak_ptr<SenderRecoveryCoordinator> weak = weak_from_this();
    redialTimer_ = queue_.schedule(std::chrono::seconds(delaySeconds), [weak, dialGeneration] {
        auto self = weak.lock();
        if (!self) return;
        // Dropped before dialling, because a set timer means a redial is pending, and the dial may
        // lead to a new one being planned.
        self->redialTimer_.reset();
        self->host_.redialIfCurrent(dialGeneration);
    });
}

// Brings the pending redial forward and does nothing when none is pending. The attempt count
// stays, so if this dial fails too the back-off goes on from where it was.
void SenderRecoveryCoordinator::redialNow() {
    if (!redialTimer_ || host_.stopped() || !host_.disconnectedSince()) return;
    std::exchange(redialTimer_, nullptr)->cancel();
    host_.log("connectDebug: redial now peer=" + host_.endpointName() + " reason=deviceAsked");
    host_.redialIfCurrent(redialGeneration_);
}

void SenderRecoveryCoordinator::countDialRefusal() {
    if (!host_.everConnected() || host_.stopped()) return;
    // Nothing listens where the device was: its program went. It may be started again within the window,
    // so the redials go on; the window's end gives the session up.
    if (++consecutiveRefusals_ == kRefusalsNoted)
        host_.log("dial refused " + std::to_string(kRefusalsNoted) + "x — receiver app is not running, redialling for up to " +
                  std::to_string(kRedialWindowSeconds) + "s after the loss");
}

// The work is posted, so it has not happened yet when this returns. The transport is copied into
// the task, and the caller's object need not outlive the call.
void SenderRecoveryCoordinator::switchTransport(const SenderTransport& transport) {
    std::weak_ptr<SenderRecoveryCoordinator> weak = weak_from_this();
    queue_.post([weak, transport] {
        auto self = weak.lock();
        if (!self || self->host_.stopped()) return;
        SenderRecoveryHost& host = self->host_;
        const bool usb = std::holds_alternative<SenderTransport::Usb>(transport.route);
        host.log("switching " + host.endpointName() + (usb ? " to USB" : " to WiFi"));
        host.releaseHeldInput();
        // What the selector learned belongs to the old kind of route, so a change of kind starts
        // it afresh and a move within a kind keeps it. The comparison must come before the new
        // transport is set.
        if (endpointKind(host.transport()) != endpointKind(transport)) host.protocolSelector() = {};
        host.setTransport(transport);
        host.setDisconnectedSince(self->queue_.now());  // the grace counts from the switch
        self->invalidateSession("transportSwitch");
        host.clearTransportPath();
        host.dropUSBBridge();
        if (auto* connection = host.connection()) connection->cancelConnectionAndProbes();
        host.resetSendState();
        host.dial();
    });
}

void SenderRecoveryCoordinator::startQUICCooldown(const SenderTransport& transport) {
    // Everything but a discovered service counts as remote, and the cooldown is stored under the
    // peer's identity together with that distinction.
    const bool remote = endpointKind(transport) != EndpointKind::service;
    cooldowns_.startCooldown(transport.tls().peerID, remote, queue_.now());
}

// A failure on a USB route or after the stop is ignored. A closed port after an earlier connection
// is handled as a refused dial without asking the selector; otherwise the selector's verdict
// decides between TCP, another QUIC try and the end.
void SenderRecoveryCoordinator::applyQUICFailurePolicy(const QUICTransportFailure& failure) {
    auto transport = host_.transport();
    if (host_.stopped() || !isTCP(transport)) return;
    const std::string& peer = host_.endpointName();
    // Security failures and protocol violations are kept out of this shortcut, so that a closed
    // port cannot turn them into a plain redial.
    if (failure.peerPortClosed && host_.everConnected() && failure.failureClass != QUICFailureClass::security &&
        failure.failureClass != QUICFailureClass::protocolViolation) {
        // Nothing listens at the device's port any more: its program went (killed, crashed), and QUIC is
        // not to blame. The session redials over QUIC as a refused dial, and no cooldown holds later ones.
        host_.log("quic: nothing listens at " + peer + "'s port — its program went; QUIC stays");
        invalidateSession("quicPeerGone");
        countDialRefusal();
        applyReconnectPolicy(true);
        return;
    }
    const NetworkTransportPreference preference = host_.networkPreference();
    QUICFailureFacts facts{failure.failureClass, failure.established, failure.liveAge};
    const auto action = host_.protocolSelector().actionForFailure(facts, preference);
    host_.log("quic: policy class=" + std::string(rawValue(failure.failureClass)) +
              " established=" + (failure.established ? "true" : "false") +
              " preference=" + std::string(rawValue(preference)) + " action=" + actionText(action));
    using Kind = TransportProtocolSelector::FailureAction::Kind;
    switch (action.kind) {
        case Kind::fallbackToTCP:
            // Started before the reconnect policy runs, so that the cooldown already stands when
            // the redial is planned.
            startQUICCooldown(*transport);
            host_.log("quic: unreachable for " + peer + " — secure TCP for the rest of this session (QUIC cooldown 10min)");
            invalidateSession("quicUnreachable");
            applyReconnectPolicy(true);
            return;
        case Kind::retryQUIC:
            invalidateSession("quicFailed");
            // Only a refused connection counts as a sign that the program is not running; a
            // timeout, for example, is retried without being counted.
            if (failure.error && failure.error->domain == NetworkError::Domain::posix &&
                failure.error->code == ECONNREFUSED)
                countDialRefusal();
            if (preference == NetworkTransportPreference::quic) host_.postStatus("Waiting for " + peer + " over QUIC…");
            applyReconnectPolicy(true);
            return;
        case Kind::stop:
            // Ends the session through the host, with no redial and no fallback to TCP.
            if (action.stopClass == QUICFailureClass::protocolViolation) {
                host_.endOnQUICProtocolViolation(failure.detail);
                return;
            }
            // Limited to a dial that never got established: the wrong address may have come from
            // the hint, so the session survives and redials. Without a hint, or once established,
            // the rejected identity ends the session below.
            if (host_.quicDialUsedDiscoveryHint() && !failure.established) {
                // The hint led to a device with another identity: forget it and keep QUIC off that route.
                hints_.removeHint(transport->tls().peerID);
                startQUICCooldown(*transport);
                host_.forgetDiscoveryHintUse();
                host_.log("SECURITY: the QUIC discovery hint for " + peer + " answered with another identity; hint dropped");
                invalidateSession("quicHintMismatch");
                applyReconnectPolicy(true);
                return;
            }
            invalidateSession("certificateRejected");
            host_.endOnCertificateRejected();
            return;
    }
}

// A withdrawn service alone does not end a session; the connection must be down as well, and no
// redial window may be open.
void SenderRecoveryCoordinator::endWhenReceiverGone() {
    if (host_.stopped() || !host_.everConnected()) return;
    auto* connection = host_.connection();
    if (connection && connection->connectionReady()) return;  // the connection is still up: left alone
    // A device killed mid-session takes its service with it; started again, it is dialled back as long as
    // the window of its loss lasts.
    if (host_.disconnectedSince() && !graceExpired(queue_.now())) {
        host_.log("connectDebug: service withdrawn peer=" + host_.endpointName() + " — redialling within the " +
                  std::to_string(kRedialWindowSeconds) + "s window");
        return;
    }
    // Reached when the connection is down and either no loss was noted or its window has run out.
    reportGone("service withdrawn and connection down — receiver app is gone, ending session");
}

void SenderRecoveryCoordinator::requestManualReconnect() {
    if (host_.stopped()) return;
    host_.log("manual reconnect requested");
    host_.log(std::string("reconnectPolicy: manualAttempt allowed autoReconnect=") +
              (autoReconnectEnabled_ ? "true" : "false"));
    // Restarts the window even if an earlier loss was noted, so an expired one cannot end the
    // session in the policy called next.
    host_.setDisconnectedSince(queue_.now());
    applyReconnectPolicy(false);
}

// Turning it on only stores the setting. Turning it off ends the session when a connection that
// once existed is down and its loss is noted; with a working connection it takes effect at the
// next loss.
void SenderRecoveryCoordinator::setAutoReconnectEnabled(bool enabled) {
    if (host_.stopped()) return;
    autoReconnectEnabled_ = enabled;
    auto* connection = host_.connection();
    const bool redialPending = host_.everConnected() && host_.disconnectedSince() && connection &&
                               !connection->connectionReady();
    if (enabled || !redialPending) return;
    connection->advanceDialGeneration();  // the pending redial will not dial
    host_.dropUSBBridge();
    host_.log("reconnectPolicy: automaticRetry cancelled reason=disabled peer=" + host_.endpointName());
    reportGone("auto-reconnect disabled — ending session");
}

// Clears what belonged to the previous connection. Without this a late timer could redial over the
// new one, an old answered request could make its orderly end look like a leave, and the next loss
// would start with a long delay. The auto-reconnect setting is kept.
void SenderRecoveryCoordinator::noteConnectionReady() {
    if (auto timer = std::exchange(redialTimer_, nullptr)) timer->cancel();
    peerLeaving_ = false;
    requestAnswered_ = false;
    redialAttempts_ = 0;
    consecutiveRefusals_ = 0;
}

}  // namespace velkora
