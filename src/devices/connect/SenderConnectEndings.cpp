// How a session ends: each ending decides whether its record leaves the list or stays as failed, what
// the user reads, and whether automatic connection may dial the device again. Also the wait of a connect
// a person asked for, which fails the session when the receiver's hello does not come in time.
#include "devices/connect/SenderConnect.h"
#include "devices/connect/ServedDevices.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/settings/SenderSettingsStore.h"
#include "foundation/Log.h"
#include "foundation/text/TextTrim.h"
#include "foundation/UserDefaults.h"
#include "sender/capture/SenderStartErrors.h"

namespace velkora {

std::string explicitConnectTimeoutStatus(const std::string& name, const std::string& lastStatus) {
    std::string text = "Couldn't reach " + name + ". Make sure Velkora is open on it, then try again.";
    const std::string last = trimmed(lastStatus);
    if (last.empty() || last == "Starting\u2026") return text;
    return text + " Last status: " + last;
}

void SenderConnect::addEndingHandlers(SenderHandlers& handlers, const std::weak_ptr<DeviceSession>& weakSession) {
    std::weak_ptr<SenderConnect*> weakConnect = self_;
    // Each ending acts only for a session that is still current.
    auto ending = [weakConnect, weakSession](auto act) {
        return [weakConnect, weakSession, act](auto... values) {
            auto connect = weakConnect.lock();
            auto session = weakSession.lock();
            if (!connect || !session || !(**connect).isCurrentSession(session)) return;
            act(**connect, session, values...);
        };
    };
    handlers.sink.onDisconnected = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s) {
        log("device disconnected \u2014 session " + s->id + " stopped");
        c.endServing(*s);
        c.devices_.removeNow(s);
        c.scheduleAutoConnect();
    });
    handlers.sink.onPeerSleeping = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s) { c.sessionAsleep(s); });
    handlers.sink.onCaptureStoppedByUser = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s) {
        log("session " + s->id + " capture stopped via the system UI \u2014 honoring as disconnect");
        c.owner_.endSessionExplicitly(s);
    });
    handlers.sink.onPeerClosed = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s) {
        log("session " + s->id + " closed by the receiver \u2014 ending");
        log("connectDebug: peerExplicitDisconnect peer=" + s->logicalID);
        c.suppress(s->identifiers());
        log("connectDebug: autoConnectSuppressed peer=" + s->logicalID);
        c.endServing(*s);
        c.devices_.removeNow(s);
    });
    handlers.onTrustFailure = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s, const std::string& text) {
        c.owner_.willChange();
        s->failed = true;
        s->status = text;
        if (s->sender) s->sender->stop();
    });
    handlers.sink.onDisplayIdentityBumped = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s, uint32_t offset) {
        c.settings_.defaults().setInteger("displaySerialBump." + s->id, offset);
        log("display identity for " + s->id + " moved to offset " + std::to_string(offset) +
            " \u2014 macOS saved hostile state for the old one");
    });
    handlers.sink.onFellBackToMirror = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s) {
        c.owner_.willChange();
        c.devices_.fellBackToMirror(*s);
    });
    handlers.onStartFailed = ending([](SenderConnect& c, const std::shared_ptr<DeviceSession>& s, const Error& error) {
        c.startFailed(s, error);
    });
}

void SenderConnect::endServing(const DeviceSession& session) { ServedDevices::forget(settings_.defaults(), sessionPeer(session)); }

void SenderConnect::sessionAsleep(const std::shared_ptr<DeviceSession>& session) {
    log("session " + session->id + " asleep \u2014 display down, waiting for wake");
    devices_.removeNow(session);
    if (!autoConnectPolicy_.autoReconnectEnabled) {
        log("reconnectPolicy: automaticAttempt suppressed reason=disabled peer=" + session->logicalID);
        return;
    }
    if (!session->target) return;
    const ConnectionTarget& target = *session->target;
    if (auto same = devices_.session(sessionKey(target)); same && !same->failed) return;
    // The receiver comes back to the same invitation; one it had admitted is not asked again.
    SessionContinuation continuation{session->invitation, session->awaitingLocalApproval};
    if (session->invitationAdmitted) continuation.invitation.intent = SessionInvitationIntent::automatic;
    const std::string identity = identityKey(target);
    ConnectAttempt request{target, identity, autoConnectPolicy_.replaceAttempt(identity)};
    request.awaitingWake = true;
    request.continuation = std::move(continuation);
    connect(std::move(request));
}

void SenderConnect::startFailed(const std::shared_ptr<DeviceSession>& session, const Error& error) {
    log("sender failed to start: " + senderErrorText(error));
    owner_.willChange();
    session->status = "Failed: " + error.message;
    // Retrying cannot cure this one: the device is left alone until someone connects it again.
    if (error.code == senderstart::kCaptureServiceSilent) suppress(session->identifiers());
    session->failed = true;
    devices_.displayModes().startFailed(session->id);  // a mode that did not start is not the device's
    if (session->sender) session->sender->stop();
}

void SenderConnect::armExplicitConnectWatchdog(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<SenderConnect*> weakConnect = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    main_.schedule(kExplicitConnectLimit, [weakConnect, weakSession] {
        auto connect = weakConnect.lock();
        auto s = weakSession.lock();
        if (!connect || !s || !(**connect).isCurrentSession(s) || s->authenticated || s->failed) return;
        SenderConnect& c = **connect;
        log("connectDebug: explicitConnectTimedOut session=" + s->id + " limit=" +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kExplicitConnectLimit).count()) + "s beforeHello=true");
        c.suppress(s->identifiers());
        c.owner_.willChange();
        s->status = explicitConnectTimeoutStatus(s->name, s->status);
        s->failed = true;
        if (s->sender) s->sender->stop();
    });
}

}  // namespace velkora
