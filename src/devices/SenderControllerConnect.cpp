// Creating device sessions and carrying their senders' reports back to the records.
#include <algorithm>

#include "devices/SenderController.h"
#include "foundation/Log.h"

namespace velkora {

namespace {

// Turns a connection attempt into a device session record with a running sender, and writes that
// sender's reports back into the record. connect refuses first, then prepares the invitation and
// display assignment, fills the record, creates the sender, and only then lists the record and
// starts the sender. reportsFor supplies callbacks that hold the controller and the record weakly,
// so a late report finds nothing to change once either is gone. identityKey gives the different
// routes of one device a common key, and the attempt stored in the record tells a current session
// from a superseded one.
std::string targetName(const ConnectionTarget& target) {
    struct Name {
        std::string operator()(const UsbTarget& t) const { return t.udid.value_or("USB device"); }
        std::string operator()(const WifiTarget& t) const { return t.result.service ? t.result.service->name : "Device"; }
        std::string operator()(const RemoteTarget& t) const { return t.peerID; }
        std::string operator()(const RemoteCallbackTarget& t) const { return t.peerID; }
    };
    return std::visit(Name{}, target);
}

// A Wi-Fi target yields a peer only if its advertisement carries an "id" entry. A USB target
// yields none here; identityKey resolves it through the stored install IDs instead.
std::optional<std::string> targetPeer(const ConnectionTarget& target) {
    if (auto* remote = std::get_if<RemoteTarget>(&target)) return remote->peerID;
    if (auto* callback = std::get_if<RemoteCallbackTarget>(&target)) return callback->peerID;
    if (auto* wifi = std::get_if<WifiTarget>(&target)) return wifi->result.txtValue("id");
    return std::nullopt;
}

}  // namespace

// Routes of one device meet under the same key when its install ID is known. If the stored table
// maps UDID U to P, the USB target gives "install:P", and so does a Wi-Fi result advertising id P.
// Without a peer or a stored install ID the route's own session key is used, and the routes then
// count as separate devices.
std::string SenderController::identityKey(const ConnectionTarget& target) const {
    if (auto peer = targetPeer(target)) return "install:" + *peer;
    if (auto* usb = std::get_if<UsbTarget>(&target); usb && usb->udid) {
        const auto& installs = settings_.values().installIDByUDID;
        if (auto it = installs.find(*usb->udid); it != installs.end()) return "install:" + it->second;
    }
    return sessionKey(target);
}

// A session is current only while it is still listed and the attempt it was created with is the
// one the policy holds; a record without an attempt is not current.
bool SenderController::isCurrentSession(const std::shared_ptr<DeviceSession>& session) const {
    if (!devices_.contains(session)) return false;
    return session->attempt && autoConnectPolicy_.isCurrent(*session->attempt);
}

// Prefers the ID proven by authentication, then the one the dial was aimed at, then the record's
// peerID, which may be no more than the logical ID.
std::string SenderController::sessionPeer(const DeviceSession& session) {
    if (session.deviceID) return *session.deviceID;
    if (session.intendedPeerID) return *session.intendedPeerID;
    return session.peerID;
}

// Takes the streaming settings as they are at this moment, so the new sender starts from one
// consistent set. It changes nothing in the controller.
NewSenderSession SenderController::newSenderSession(const ConnectAttempt& request, const std::string& key,
                                                    const std::string& name, const DeviceDisplayAssignment& assignment,
                                                    const SessionInvitation& invitation, bool needsApproval) const {
    const SenderRoleSettings& s = settings_.values();
    NewSenderSession made;
    made.target = request.target;
    made.sessionID = key;
    made.name = name;
    made.assignment = assignment;
    made.desiredVideoEnabled = s.videoEnabled;
    made.streamingProfile = s.effectiveStreamingProfile();
    made.customFPS = s.effectiveCustomFPS();
    made.streamingPriority = s.effectiveStreamingPriority();
    made.codecPreference = s.effectiveCodecPreference();
    made.quality = s.effectiveQuality();
    made.streamingMode = s.streamingMode;
    made.extendShapePreference = s.extendShapeDefault;
    made.invitation = invitation;
    made.needsSenderApproval = needsApproval;
    return made;
}

// Returns true only when a new sender was started. False covers both a refusal and a live session
// already holding the key, so callers cannot read it as "the device is not connected".
bool SenderController::connect(ConnectAttempt request) {
    std::string key = sessionKey(request.target);
    // A computer acting as a display must not send as well. The attempt is forgotten so that it
    // does not block an automatic connect after the role is switched back.
    if (shell_.roleState().receiverEnabled) {
        log("roleDebug: sender session to " + key + " refused \u2014 this Mac is being used as a display");
        autoConnectPolicy_.forgetAttempt(request.attempt.logicalID);
        return false;
    }
    auto existing = session(key);
    if (existing && !existing->failed) return false;
    // Pairing holds back automatic connects only; an explicit one goes through.
    if (!request.explicitConnect && autoConnectPolicy_.pairingIdentifiers.contains(request.logicalID)) {
        log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
        return false;
    }
    if (!services_.makeSender) return false;

    // A continuation keeps its earlier invitation and approval need, so resuming a session does
    // not turn it into a new request. Otherwise the intent follows explicitConnect: true gives
    // manual, false gives automatic.
    SessionInvitation invitation =
        request.continuation ? request.continuation->invitation
                             : SessionInvitation::fresh(request.initiator, request.explicitConnect ? SessionInvitationIntent::manual
                                                                                                   : SessionInvitationIntent::automatic);
    bool needsApproval = request.continuation ? request.continuation->needsSenderApproval : request.needsApproval;
    DeviceDisplayAssignment assignment = displayModes().registerSession(key, targetPeer(request.target));
    std::string name = targetName(request.target);

    auto record = std::make_shared<DeviceSession>();
    record->id = key;
    record->logicalID = request.logicalID;
    record->intendedPeerID = targetPeer(request.target);
    // Until authentication reports the real device ID, the record needs some peer value; without
    // an intended peer that is the logical ID.
    record->peerID = record->intendedPeerID.value_or(request.logicalID);
    record->attempt = request.attempt;
    record->target = request.target;
    record->name = name;
    record->capturePhase = CaptureLifecyclePhase::recovering;
    record->displayAssignment = assignment;
    record->mode = assignment.mode;
    record->invitation = invitation;
    record->isContinuation = request.continuation.has_value();
    record->awaitingLocalApproval = needsApproval;
    if (auto* usb = std::get_if<UsbTarget>(&request.target)) {
        record->onUSB = true;
        record->usbUDID = usb->udid;
    }
    if (auto* wifi = std::get_if<WifiTarget>(&request.target); wifi && wifi->result.service)
        record->wifiServiceName = wifi->result.service->name;
    // The record is complete before the sender is made, because the report callbacks are bound to
    // it. The record holds the sender, so the callbacks keep only a weak reference to the record
    // and do not keep it alive.
    record->sender = services_.makeSender(newSenderSession(request, key, name, assignment, invitation, needsApproval),
                                          reportsFor(record));
    if (!record->sender) {
        // Nothing was started: the attempt ends, so another route of the device may still be tried.
        if (autoConnectPolicy_.isCurrent(request.attempt)) autoConnectPolicy_.forgetAttempt(request.attempt.logicalID);
        devices_.retainLiveAssignments();
        return false;
    }

    // The failed predecessor goes only now, once a new sender exists; had creation failed, its
    // record and status would still be shown. It must go before the new record is added, since
    // both have the same key.
    if (existing) removeSessionNow(existing);
    addSession(record);
    record->sender->start();
    return true;
}

// Leaves early when a live session holds the key, before replaceAttempt runs; replacing the
// attempt first would make that session's own attempt outdated.
void SenderController::reconnect(const ConnectionTarget& target, std::optional<SessionContinuation> continuation) {
    auto existing = session(sessionKey(target));
    if (existing && !existing->failed) return;
    std::string identity = identityKey(target);
    ConnectAttempt request{target, identity, autoConnectPolicy_.replaceAttempt(identity)};
    request.continuation = std::move(continuation);
    connect(std::move(request));
}

// Builds the callbacks through one wrapper that does the lifetime check and the change
// announcement, so each callback below only has to write its fields.
SenderReports SenderController::reportsFor(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<SenderController*> weakController = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    // Each report finds the controller and its record, or does nothing once either is gone.
    auto onRecord = [weakController, weakSession](auto apply) {
        return [weakController, weakSession, apply](auto... values) {
            auto controller = weakController.lock();
            auto record = weakSession.lock();
            if (!controller || !record) return;
            (**controller).willChange();
            apply(**controller, *record, values...);
        };
    };
    SenderReports reports;
    reports.status = onRecord([](SenderController&, DeviceSession& s, std::string text) { s.status = std::move(text); });
    // Video counts as active in the running phase alone; any other phase, recovering included,
    // switches it off.
    reports.capturePhase = onRecord([](SenderController&, DeviceSession& s, CaptureLifecyclePhase phase) {
        s.capturePhase = phase;
        s.videoActive = phase == CaptureLifecyclePhase::running;
    });
    reports.route = onRecord([](SenderController&, DeviceSession& s, ConnectionRoute route,
                                std::optional<ConnectionPathDescription> path) {
        s.route = route;
        s.pathDescription = path;
        s.routeLabel = std::string(rawValue(route));
        s.onUSB = route == ConnectionRoute::usb;
    });
    // Replaces the provisional peer value with the authenticated ID and keeps the old name if the
    // reported one is empty. Adding the ID to the known identifiers is what lets
    // considerAutoConnect pick this device later without a person's action.
    reports.authenticated = onRecord([](SenderController& c, DeviceSession& s, std::string deviceID, std::string name) {
        s.deviceID = deviceID;
        s.peerID = deviceID;
        if (!name.empty()) s.name = std::move(name);
        s.authenticated = true;
        c.autoConnectPolicy_.knownIdentifiers.insert("install:" + deviceID);
    });
    reports.admitted = onRecord([](SenderController&, DeviceSession& s) {
        s.invitationAdmitted = true;
        s.awaitingApproval = false;
    });
    // Marks the record and keeps it listed, so the reason stays readable in its status. A later
    // connect under the same key replaces it.
    reports.failed = onRecord([](SenderController&, DeviceSession& s, std::string reason) {
        s.failed = true;
        s.status = std::move(reason);
    });
    return reports;
}

}  // namespace velkora
