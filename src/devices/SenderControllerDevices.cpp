// The devices the settings window and menus list, and what their buttons do beyond a plain connect:
// cable devices and their sessions (moving a session onto the cable, one session per device), the
// paired devices with their connection state, a connect with a chosen mode, the Forget question, and
// the check that ends sessions whose receiver left the local network.
#include <algorithm>

#include "devices/PeerPolicyStore.h"
#include "devices/SenderController.h"
#include "devices/UsbDeviceRoutes.h"
#include "foundation/Log.h"

namespace velkora {

namespace {

bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const auto& id) { return b.contains(id); });
}

const std::string* udidOf(const std::optional<ConnectionTarget>& target) {
    const auto* usb = target ? std::get_if<UsbTarget>(&*target) : nullptr;
    return usb && usb->udid ? &*usb->udid : nullptr;
}

}  // namespace

std::shared_ptr<DeviceSession> SenderController::usbSession(const UsbmuxDevice& device) const {
    if (auto keyed = session("usb:" + device.udid); keyed && !keyed->failed) return keyed;
    for (const auto& s : devices_.sessions())
        if (s->usbUDID == device.udid) return s;
    return nullptr;
}

void SenderController::migrateToUSB(const std::shared_ptr<DeviceSession>& session, const UsbmuxDevice& device) {
    if (!session || session->failed) return;
    if (session->onUSB && session->usbUDID == device.udid) return;  // already on this cable
    willChange();
    if (session->deviceID && settings_.values().installIDByUDID.count(device.udid) == 0)
        settings_.storeInstallID(device.udid, *session->deviceID);
    std::string peer = sessionPeer(*session);
    auto transport = services_.usbTransport ? services_.usbTransport(device.udid, peer) : std::nullopt;
    if (!transport || !session->sender) {
        // Without a route over the cable the session stays where it runs.
        log("connectDebug: migrateToUSB kept " + session->id + " on its route \u2014 no USB route for usb:" + device.udid);
        return;
    }
    log("connectDebug: migrateToUSB session=" + session->id + " usb=" + device.udid);
    session->onUSB = true;
    session->usbUDID = device.udid;
    session->sender->switchTransport(std::move(*transport));
}

void SenderController::reconcileUSBTwin() {
    for (const auto& device : usbDevices()) {
        auto cable = usbSession(device);
        if (!cable || cable->failed) continue;
        auto ids = cable->identifiers();
        std::vector<std::shared_ptr<DeviceSession>> twins;
        for (const auto& s : devices_.sessions())
            if (s != cable && !s->failed && meets(ids, s->identifiers())) twins.push_back(s);
        for (const auto& twin : twins) {
            // The running session is kept: an admitted twin moves onto the cable in place of an attempt
            // that has not been admitted yet; otherwise the twin ends.
            if (twin->invitationAdmitted && !cable->invitationAdmitted && services_.usbTransport) {
                log("connectDebug: usbTwin moves " + twin->id + " to the cable, ending " + cable->id);
                removeSessionNow(cable);
                migrateToUSB(twin, device);
                break;
            }
            log("connectDebug: usbTwin keeps " + cable->id + ", ending " + twin->id);
            removeSessionNow(twin);
        }
    }
}

std::shared_ptr<DeviceSession> SenderController::sessionForEntry(const DeviceEntry& entry) const {
    if (entry.usbTarget) {
        if (auto keyed = session(sessionKey(*entry.usbTarget))) return keyed;
        if (const auto* udid = udidOf(entry.usbTarget))
            for (const auto& device : usbDevices())
                if (device.udid == *udid)
                    if (auto s = usbSession(device)) return s;
    }
    if (const auto* wifi = entry.wifiTarget ? std::get_if<WifiTarget>(&*entry.wifiTarget) : nullptr) return wifiSession(wifi->result);
    return nullptr;
}

std::optional<ConnectionTarget> SenderController::knownDeviceTarget(const std::string& peerID) const {
    const auto& installs = settings_.values().installIDByUDID;
    std::vector<std::string> udids;
    for (const auto& device : usbDevices()) {
        auto it = installs.find(device.udid);
        if (it != installs.end() && it->second == peerID) udids.push_back(device.udid);
    }
    if (!udids.empty()) return UsbTarget{*std::min_element(udids.begin(), udids.end())};
    for (const auto& result : discovered_)
        if (result.txtValue("id") == peerID) return WifiTarget{result};
    return std::nullopt;
}

std::vector<SenderController::KnownDeviceEntry> SenderController::knownDevices() const {
    using State = KnownDeviceConnection::State;
    std::vector<KnownDeviceEntry> entries;
    if (!services_.pinnedPeers) return entries;
    for (const auto& [peer, label] : services_.pinnedPeers()) {
        // The peer's sessions: by the device its hello named, else by the peer the session was meant for.
        std::vector<std::shared_ptr<DeviceSession>> mine;
        for (const auto& s : devices_.sessions())
            if ((s->deviceID ? s->deviceID : s->intendedPeerID) == peer) mine.push_back(s);
        auto first = [&](auto test) -> std::shared_ptr<DeviceSession> {
            auto found = std::find_if(mine.begin(), mine.end(), [&](const auto& s) { return !s->failed && test(*s); });
            return found == mine.end() ? nullptr : *found;
        };
        KnownDeviceConnection connection;
        if (mine.empty()) {
            connection.state = State::idle;
        } else if (auto s = first([](const DeviceSession& d) { return d.authenticated && d.invitationAdmitted; })) {
            connection = {State::connected, s->id, {}, false};
        } else if (auto s = first([](const DeviceSession& d) { return d.authenticated; })) {
            connection = {State::awaitingApproval, s->id, {}, false};
        } else if (auto s = first([](const DeviceSession&) { return true; })) {
            bool automatic = !s->isContinuation && !s->invitationAdmitted && s->invitation.initiator == SessionRole::sender &&
                             s->invitation.intent == SessionInvitationIntent::automatic;
            connection = {State::connecting, s->id, s->status, automatic};
        } else {
            connection = {State::failed, mine.back()->id, mine.back()->status, false};
        }
        KnownDeviceEntry entry;
        entry.id = peer;
        entry.name = label;
        entry.connection = connection;
        const bool live = connection.state == State::connecting || connection.state == State::awaitingApproval ||
                          connection.state == State::connected;
        if (live) entry.activeSessionID = connection.sessionID;
        if (connection.state == State::idle || connection.state == State::failed ||
            (connection.state == State::connecting && connection.automatic))
            entry.resolvedTarget = knownDeviceTarget(peer);
        entry.inputPolicy = peerpolicy::inputPolicy(defaults_, peer);
        entries.push_back(std::move(entry));
    }
    return entries;
}

void SenderController::handleExplicitConnect(const ConnectionTarget& target, CaptureMode mode) {
    const std::string key = sessionKey(target);
    auto candidate = session(key);
    if (!candidate) candidate = existingSession(target);
    if (candidate && !candidate->failed && !shouldKeepExistingSession(candidate)) {
        // The device is connected: the press only changes its mode.
        auto change = displayModes().requestMode(mode, candidate->id, checkUsablePhysicalDisplay());
        applyDisplayModeOutcome(outcomeOf(change, candidate->id), candidate);
        return;
    }
    if (canUseMode(mode)) {
        // The chosen mode becomes the device's own, and the new session starts in it.
        const std::string identity = identityKey(target);
        if (identity.rfind("install:", 0) == 0) {
            const std::string peer = identity.substr(8);
            auto stored = DeviceDisplayAssignment::load(defaults_, peer);
            DeviceDisplayAssignment::save(defaults_, peer, mode, stored.mirrorSource);
        }
        displayModes().setSessionMode(mode, key);
    }
    startExplicitSession(target, SessionRole::sender, false);
    devices_.retainLiveAssignments();
}

void SenderController::requestForget(const std::string& peerID, const std::string& name) {
    log("trustDebug: forgetButtonTapped peerID=" + peerID);
    willChange();
    pendingForget_ = ForgetConfirmation{peerID, name};
    log("trustDebug: confirmationPresented peerID=" + peerID);
    if (services_.confirmForget) services_.confirmForget(peerID, name);
}

void SenderController::watchWithdrawnReceivers() {
    for (const auto& s : devices_.sessions()) {
        // A remote session never has a result on the local network; its own recovery looks after it.
        const bool remote = s->target && (std::holds_alternative<RemoteTarget>(*s->target) ||
                                          std::holds_alternative<RemoteCallbackTarget>(*s->target));
        if (s->onUSB || remote || wifiResultFor(*s, discovered_)) continue;
        std::weak_ptr<SenderController*> weakController = self_;
        std::weak_ptr<DeviceSession> weakSession = s;
        main_.schedule(kWithdrawnReceiverGrace, [weakController, weakSession] {
            auto controller = weakController.lock();
            auto record = weakSession.lock();
            if (!controller || !record) return;
            SenderController& c = **controller;
            if (!c.devices_.contains(record)) return;
            if (wifiResultFor(*record, c.discovered_)) return;  // it came back
            if (record->sender) record->sender->endWhenReceiverGone();
        });
    }
}

}  // namespace velkora
