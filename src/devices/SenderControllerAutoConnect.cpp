// Connecting by itself and at a person's press: the debounced automatic pass over the devices in reach
// (on the local link, or paired with an address saved for reaching them from afar),
// the auto-reconnect switch, the device rows, and the Connect, Disconnect and default-mode choices.
#include <algorithm>

#include "devices/SenderController.h"
#include "foundation/Log.h"

namespace velkora {

namespace {
// Ranks the reachable devices by route and starts at most one connection per device identity in a
// pass. remoteAutoConnectTargets builds the candidates, and considerAutoConnect checks them
// against the live sessions and the policy's identifier sets before handing one to connect. A
// device can be known by several keys, so the checks compare sets of identifiers and not single
// ids. The device rows come from the same USB and discovery lists, joined with the sessions that
// neither list accounts for. A person's choice enters through connectExplicitly, which first
// clears away an automatic attempt that was not yet admitted.
const char* text(bool value) { return value ? "true" : "false"; }

// True when the sets share at least one identifier; an empty set on either side gives false.
bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const auto& id) { return b.contains(id); });
}
}  // namespace

// Looks first for a live session under the service's own key, then for the first record carrying
// the service name, which covers a session opened under another key. The second search does not
// test for failure, so a failed record can be returned here; callers that need a live session must
// check that themselves.
std::shared_ptr<DeviceSession> SenderController::wifiSession(const BrowseResult& result) const {
    if (!result.service) return nullptr;
    const std::string& name = result.service->name;
    if (auto keyed = session("wifi:" + name); keyed && !keyed->failed) return keyed;
    for (const auto& s : devices_.sessions())
        if (s->wifiServiceName == name) return s;
    return nullptr;
}

// Collects cable, local network and saved remote routes alike, not just remote ones. One device
// may appear several times under the same logical ID, for example once with priority 0 for its
// cable and once with priority 1 for Wi-Fi; considerAutoConnect relies on this to fall back from
// one route to the next.
std::vector<SenderController::AutoConnectCandidate> SenderController::remoteAutoConnectTargets() const {
    std::vector<AutoConnectCandidate> candidates;
    for (const auto& device : usbDevices()) {
        ConnectionTarget target = UsbTarget{device.udid};
        std::string identity = identityKey(target);
        candidates.push_back({target, identity, {identity, sessionKey(target)}, 0});
    }
    for (const auto& result : discovered_) {
        ConnectionTarget target = WifiTarget{result};
        std::string identity = identityKey(target);
        candidates.push_back({target, identity, {identity, sessionKey(target)}, 1});
    }
    // Remote routes need all three services; a peer must be both pinned and have a saved endpoint
    // to become a candidate.
    if (services_.remoteEndpointPeers && services_.isPinned && services_.hasRemoteEndpoint) {
        for (const auto& peer : services_.remoteEndpointPeers()) {
            if (!services_.isPinned(peer) || !services_.hasRemoteEndpoint(peer)) continue;
            ConnectionTarget target = RemoteTarget{peer};
            std::string identity = identityKey(target);
            candidates.push_back({target, identity, {identity, sessionKey(target)}, 2});
        }
    }
    // Lower numbers come first: cable 0, Wi-Fi 1, remote 2. Equal priorities are ordered by
    // session key, so the result does not depend on the order in which devices were discovered.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return sessionKey(a.target) < sessionKey(b.target);
    });
    return candidates;
}

// One automatic pass. The plugged-in hook runs first and regardless of the settings; the rest
// stops when automatic connecting is off or this computer is in the receiver role.
void SenderController::considerAutoConnect() {
    if (services_.autoConnect) services_.autoConnect();
    if (!settings_.values().autoConnectEnabled || shell_.roleState().receiverEnabled) return;
    reconcileUSBTwin();
    auto candidates = remoteAutoConnectTargets();
    const auto attached = usbDevices();

    // A suppression lapses once its device is no longer in reach.
    std::set<std::string> inReach;
    // Both the identity and the route key of a candidate count as in reach, so a suppression
    // stored under either form survives as long as the device is visible on some route.
    for (const auto& c : candidates) inReach.insert(c.identifiers.begin(), c.identifiers.end());
    std::erase_if(autoConnectPolicy_.suppressedIdentifiers, [&](const auto& id) { return !inReach.contains(id); });

    // Logical IDs that are settled for this pass. Once a device's best route is settled, its later
    // candidates are skipped; if connect returns false the ID stays out, and the next route of the
    // same device gets its turn.
    std::set<std::string> handled;
    for (const auto& candidate : candidates) {
        if (handled.contains(candidate.logicalID)) continue;
        bool mayConnect = false;
        // The session already on the candidate's own route: a cable device's moves onto the cable.
        std::shared_ptr<DeviceSession> onRoute;
        std::optional<UsbmuxDevice> cableDevice;
        if (const auto* wifi = std::get_if<WifiTarget>(&candidate.target)) {
            onRoute = wifiSession(wifi->result);
        } else if (const auto* usb = std::get_if<UsbTarget>(&candidate.target); usb && usb->udid) {
            auto device = std::find_if(attached.begin(), attached.end(), [&](const auto& d) { return d.udid == *usb->udid; });
            if (device != attached.end()) {
                cableDevice = *device;
                onRoute = usbSession(*device);
            }
        }
        // A session found for an attached cable device is handed to migrateToUSB instead of being
        // opened a second time, and the device is then done for this pass.
        if (onRoute && cableDevice) {
            migrateToUSB(onRoute, *cableDevice);
            handled.insert(candidate.logicalID);
            continue;
        }
        // Without a session on this route, a session on another route still blocks the connect if
        // it has not failed and shares an identifier. When onRoute is set, mayConnect stays false,
        // so a failed Wi-Fi record found by wifiSession is not replaced by the automatic pass
        // either.
        if (!onRoute) {
            const auto& sessions = devices_.sessions();
            mayConnect = std::none_of(sessions.begin(), sessions.end(), [&](const auto& s) {
                return !s->failed && meets(candidate.identifiers, s->identifiers());
            });
        }
        const AutoConnectPolicy& policy = autoConnectPolicy_;
        const bool suppressed = meets(candidate.identifiers, policy.suppressedIdentifiers);
        if (suppressed) log("connectDebug: autoConnect skipped suppressed peer=" + candidate.logicalID);
        const bool pairing = meets(candidate.identifiers, policy.pairingIdentifiers);
        // An automatic connect needs a device that is already known, no attempt registered for its
        // logical ID, Auto-Reconnect on, and neither pairing nor suppression in force for any of
        // its identifiers.
        const bool connects = mayConnect && policy.autoReconnectEnabled && !policy.attempts.contains(candidate.logicalID) &&
                              meets(candidate.identifiers, policy.knownIdentifiers) && !pairing && !suppressed;
        if (!connects) {
            if (pairing) log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
            else if (!policy.autoReconnectEnabled)
                log("reconnectPolicy: automaticAttempt suppressed reason=disabled peer=" + candidate.logicalID);
            // A refusal settles the device as a whole: if the cable candidate is turned down here,
            // a Wi-Fi candidate with the same logical ID is not examined in this pass.
            handled.insert(candidate.logicalID);
            continue;
        }
        // The attempt is registered before connecting so that the new session's record can carry
        // it; isCurrentSession later compares that record with the policy.
        ConnectAttempt request{candidate.target, candidate.logicalID, autoConnectPolicy_.replaceAttempt(candidate.logicalID)};
        if (connect(std::move(request))) handled.insert(candidate.logicalID);
    }
}

// Announces the change before storing it, as the observers expect, and does so only when the value
// differs. The policy holds its own copy of the switch, which considerAutoConnect reads, so both
// must be updated together. Turning the switch on also schedules a new pass, since devices passed
// over while it was off may now qualify.
void SenderController::setAutoReconnectEnabled(bool enabled) {
    if (enabled != settings_.values().autoReconnectEnabled) willChange();
    if (!settings_.setAutoReconnectEnabled(enabled)) return;
    log(std::string("reconnectPolicy: autoReconnect enabled=") + text(enabled));
    autoConnectPolicy_.autoReconnectEnabled = enabled;
    forEachSender([enabled](SessionSender& sender) { sender.cancelAutomaticRetry(enabled); });
    if (!enabled) return;
    log("reconnectPolicy: reenabled reevaluatingAvailability");
    scheduleAutoConnect();
}

// Builds the rows in three passes: attached devices merged with their network twin, then the
// remaining network services, then sessions that no earlier row covers. A device named "Desk iPad"
// on a cable and also advertised as "Desk iPad" thus gives one row with both targets, and its
// service name in usedNames keeps the second pass from adding another.
std::vector<SenderController::DeviceEntry> SenderController::deviceEntries() const {
    std::vector<DeviceEntry> entries;
    std::set<std::string> covered;
    std::set<std::string> usedNames;
    const auto& installs = settings_.values().installIDByUDID;
    for (const auto& device : usbDevices()) {
        // Its twin on the local network: the result naming the device's install identity, else the
        // service named like the device.
        auto install = installs.find(device.udid);
        // Both tests are made on each result in turn, so the first discovered result that passes
        // either one is taken as the twin.
        auto twin = std::find_if(discovered_.begin(), discovered_.end(), [&](const BrowseResult& r) {
            auto id = r.txtValue("id");
            if (id && install != installs.end() && *id == install->second) return true;
            return device.name && r.service && r.service->name == *device.name;
        });
        const BrowseResult* result = twin == discovered_.end() ? nullptr : &*twin;
        if (result && result->service) usedNames.insert(result->service->name);
        ConnectionTarget usb = UsbTarget{device.udid};
        covered.insert(sessionKey(usb));
        std::optional<ConnectionTarget> wifi;
        if (result) {
            wifi = WifiTarget{*result};
            covered.insert(sessionKey(*wifi));
        }
        // The session on the cable may have been opened under a different key, so its own id is
        // marked as covered too; otherwise the last pass would list the device again.
        if (auto s = usbSession(device)) covered.insert(s->id);
        std::string name;
        if (device.name) name = *device.name;
        else if (result && result->service) name = result->service->name;
        else if (auto s = session("usb:" + device.udid)) name = s->name;
        else name = "iPhone / iPad";
        entries.push_back({"device:" + device.udid, name, usb, wifi});
    }
    for (const auto& result : discovered_) {
        // Results without a service have no name to show or to key a row by, so they get no row.
        if (!result.service || usedNames.contains(result.service->name)) continue;
        ConnectionTarget target = WifiTarget{result};
        covered.insert(sessionKey(target));
        if (auto s = wifiSession(result)) covered.insert(s->id);
        entries.push_back({"service:" + result.service->name, result.service->name, std::nullopt, target});
    }
    // Sessions whose device is no longer listed, or was reached by a remote route, still get a
    // row. It has no targets, so its route label is empty.
    for (const auto& s : devices_.sessions())
        if (!covered.contains(s->id)) entries.push_back({s->id, s->name, std::nullopt, std::nullopt});
    return entries;
}

std::string SenderController::DeviceEntry::routeLabel() const {
    if (usbTarget && wifiTarget) return "USB \u00b7 Wi-Fi";
    if (usbTarget) return "USB";
    if (wifiTarget) return "Wi-Fi";
    return "";
}

// Finds the pinned identity behind a row, taking the session's authenticated ID first, then the
// advertised one, then the install ID stored for the cable's UDID. Each is accepted only if
// pinned, so an unpinned ID in one place does not stop the search in the next. Without the pinning
// service the result is empty.
std::optional<std::string> SenderController::peerID(const DeviceEntry& entry) const {
    auto pinned = [&](const std::optional<std::string>& peer) { return peer && services_.isPinned && services_.isPinned(*peer); };
    if (auto s = sessionForEntry(entry); s && pinned(s->deviceID)) return s->deviceID;
    if (const auto* wifi = entry.wifiTarget ? std::get_if<WifiTarget>(&*entry.wifiTarget) : nullptr)
        if (auto txt = wifi->result.txtValue("id"); pinned(txt)) return txt;
    if (const auto* usb = entry.usbTarget ? std::get_if<UsbTarget>(&*entry.usbTarget) : nullptr; usb && usb->udid) {
        const auto& installs = settings_.values().installIDByUDID;
        if (auto it = installs.find(*usb->udid); it != installs.end() && pinned(it->second)) return it->second;
    }
    return std::nullopt;
}

// Matches by identity as well as by route key, so a live session to the same device over a
// different route is found too. Failed sessions are passed over.
std::shared_ptr<DeviceSession> SenderController::existingSession(const ConnectionTarget& target) const {
    std::set<std::string> keys{identityKey(target), sessionKey(target)};
    for (const auto& s : devices_.sessions())
        if (!s->failed && meets(keys, s->identifiers())) return s;
    return nullptr;
}

// Returns true when it has removed the candidate, and false when the candidate stays. Removal is
// limited to a live attempt that this side started automatically, that is not a continuation and
// that the receiver has not admitted; manual, receiver-started and admitted sessions are left
// alone.
bool SenderController::shouldKeepExistingSession(const std::shared_ptr<DeviceSession>& candidate) {
    bool automaticWaiting = !candidate->failed && !candidate->invitationAdmitted && !candidate->isContinuation &&
                            candidate->invitation.initiator == SessionRole::sender &&
                            candidate->invitation.intent == SessionInvitationIntent::automatic;
    if (!automaticWaiting) return false;
    log("connectDebug: explicitConnectReplacedAutomaticAttempt session=" + candidate->id + " authenticated=" +
        text(candidate->authenticated));
    removeSessionNow(candidate);
    return true;
}

// Looks up the exact route first and falls back to any live session of the same device when that
// record is missing or failed. The explicit start is requested in either case, whether the
// candidate was removed or kept, and a false result means that the start was refused.
bool SenderController::connectExplicitly(const ConnectionTarget& target) {
    auto candidate = session(sessionKey(target));
    if (!candidate || candidate->failed) candidate = existingSession(target);
    if (candidate && !shouldKeepExistingSession(candidate))
        log("connectDebug: explicitConnectKeptExistingSession session=" + candidate->id + " authenticated=" +
            text(candidate->authenticated) + " admitted=" + text(candidate->invitationAdmitted));
    auto started = startExplicitSession(target, SessionRole::sender, false);
    return started != ExplicitStart::refused;
}

}  // namespace velkora
