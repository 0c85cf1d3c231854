#include "devices/SenderConnect.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "devices/SenderDevices.h"
#include "devices/SenderSettingsStore.h"
#include "foundation/Log.h"

namespace velkora {

namespace {

const char* text(bool value) { return value ? "true" : "false"; }

bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const auto& id) { return b.contains(id); });
}

// A device reached at a remote address is named as it was paired: the label of its pin.
std::string pinnedLabel(const SenderConnect::PinnedPeers& pinnedPeers, const std::string& peerID) {
    if (pinnedPeers)
        for (const auto& [peer, label] : pinnedPeers())
            if (peer == peerID) return label;
    return "Remote device";
}

std::string targetName(const ConnectionTarget& target, const SenderConnect::PinnedPeers& pinnedPeers) {
    struct Name {
        const SenderConnect::PinnedPeers& pinned;
        std::string operator()(const UsbTarget& t) const { return t.udid.value_or("USB device"); }
        std::string operator()(const WifiTarget& t) const { return t.result.service ? t.result.service->name : "Device"; }
        std::string operator()(const RemoteTarget& t) const { return pinnedLabel(pinned, t.peerID); }
        std::string operator()(const RemoteCallbackTarget& t) const { return pinnedLabel(pinned, t.peerID); }
    };
    return std::visit(Name{pinnedPeers}, target);
}

std::optional<std::string> targetPeer(const ConnectionTarget& target) {
    if (auto* remote = std::get_if<RemoteTarget>(&target)) return remote->peerID;
    if (auto* callback = std::get_if<RemoteCallbackTarget>(&target)) return callback->peerID;
    if (auto* wifi = std::get_if<WifiTarget>(&target)) return wifi->result.txtValue("id");
    return std::nullopt;
}

}  // namespace

std::string sessionPeer(const DeviceSession& session) {
    if (session.deviceID) return *session.deviceID;
    if (session.intendedPeerID) return *session.intendedPeerID;
    return session.peerID;
}

SenderConnect::SenderConnect(SenderConnectOwner& owner, SenderDevices& devices, SenderSettingsStore& settings, Scheduler& main,
                             Services services, PinnedPeers pinnedPeers)
    : owner_(owner),
      devices_(devices),
      settings_(settings),
      main_(main),
      services_(std::move(services)),
      pinnedPeers_(std::move(pinnedPeers)),
      self_(std::make_shared<SenderConnect*>(this)) {
    autoConnectPolicy_.knownIdentifiers = settings_.values().knownReceiverIdentifiers;
    autoConnectPolicy_.autoReconnectEnabled = settings_.values().autoReconnectEnabled;
}

SenderConnect::~SenderConnect() {
    if (autoConnectWork_) autoConnectWork_->cancel();
}

void SenderConnect::rememberKnownReceivers() { settings_.storeKnownReceiverIdentifiers(autoConnectPolicy_.knownIdentifiers); }

void SenderConnect::sessionLeaving(const DeviceSession& session) {
    if (session.attempt && autoConnectPolicy_.isCurrent(*session.attempt)) autoConnectPolicy_.forgetAttempt(session.attempt->logicalID);
}

void SenderConnect::suppress(const std::set<std::string>& identifiers) {
    autoConnectPolicy_.suppressedIdentifiers.insert(identifiers.begin(), identifiers.end());
}

std::string SenderConnect::identityKey(const ConnectionTarget& target) const {
    if (auto peer = targetPeer(target)) return "install:" + *peer;
    if (auto* usb = std::get_if<UsbTarget>(&target); usb && usb->udid) {
        const auto& installs = settings_.values().installIDByUDID;
        if (auto it = installs.find(*usb->udid); it != installs.end()) return "install:" + it->second;
    }
    return sessionKey(target);
}

bool SenderConnect::isCurrentSession(const std::shared_ptr<DeviceSession>& session) const {
    if (!devices_.contains(session)) return false;
    return session->attempt && autoConnectPolicy_.isCurrent(*session->attempt);
}

NewSenderSession SenderConnect::newSenderSession(const ConnectAttempt& request, const std::string& key, const std::string& name,
                                                 const DeviceDisplayAssignment& assignment, const SessionInvitation& invitation,
                                                 bool needsApproval) const {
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

bool SenderConnect::connect(ConnectAttempt request) {
    std::string key = sessionKey(request.target);
    if (owner_.isDisplay()) {
        log("roleDebug: sender session to " + key + " refused \u2014 this Mac is being used as a display");
        autoConnectPolicy_.forgetAttempt(request.attempt.logicalID);
        return false;
    }
    auto existing = devices_.session(key);
    if (existing && !existing->failed) return false;
    if (!request.explicitConnect && autoConnectPolicy_.pairingIdentifiers.contains(request.logicalID)) {
        log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
        return false;
    }
    if (!services_.makeSender) return false;

    SessionInvitation invitation =
        request.continuation ? request.continuation->invitation
                             : SessionInvitation::fresh(request.initiator, request.explicitConnect ? SessionInvitationIntent::manual
                                                                                                   : SessionInvitationIntent::automatic);
    bool needsApproval = request.continuation ? request.continuation->needsSenderApproval : request.needsApproval;
    DeviceDisplayAssignment assignment = devices_.displayModes().registerSession(key, targetPeer(request.target));
    std::string name = targetName(request.target, pinnedPeers_);

    auto record = std::make_shared<DeviceSession>();
    record->id = key;
    record->logicalID = request.logicalID;
    record->intendedPeerID = targetPeer(request.target);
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
    record->sender = services_.makeSender(newSenderSession(request, key, name, assignment, invitation, needsApproval),
                                          reportsFor(record));
    if (!record->sender) {
        // Nothing was started: the attempt ends, so another route of the device may still be tried.
        if (autoConnectPolicy_.isCurrent(request.attempt)) autoConnectPolicy_.forgetAttempt(request.attempt.logicalID);
        devices_.retainLiveAssignments();
        return false;
    }

    if (existing) devices_.removeNow(existing);
    devices_.add(record);
    record->sender->start();
    return true;
}

void SenderConnect::reconnect(const ConnectionTarget& target, std::optional<SessionContinuation> continuation) {
    auto existing = devices_.session(sessionKey(target));
    if (existing && !existing->failed) return;
    std::string identity = identityKey(target);
    ConnectAttempt request{target, identity, autoConnectPolicy_.replaceAttempt(identity)};
    request.continuation = std::move(continuation);
    connect(std::move(request));
}

SenderReports SenderConnect::reportsFor(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<SenderConnect*> weakConnect = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    // Each report finds this object and its record, or does nothing once either is gone.
    auto onRecord = [weakConnect, weakSession](auto apply) {
        return [weakConnect, weakSession, apply](auto... values) {
            auto connect = weakConnect.lock();
            auto record = weakSession.lock();
            if (!connect || !record) return;
            (**connect).owner_.willChange();
            apply(**connect, *record, values...);
        };
    };
    SenderReports reports;
    reports.status = onRecord([](SenderConnect&, DeviceSession& s, std::string text) { s.status = std::move(text); });
    reports.capturePhase = onRecord([](SenderConnect&, DeviceSession& s, CaptureLifecyclePhase phase) {
        s.capturePhase = phase;
        s.videoActive = phase == CaptureLifecyclePhase::running;
    });
    reports.route = onRecord([](SenderConnect&, DeviceSession& s, ConnectionRoute route,
                                std::optional<ConnectionPathDescription> path) {
        s.route = route;
        s.pathDescription = path;
        s.routeLabel = std::string(rawValue(route));
        s.onUSB = route == ConnectionRoute::usb;
    });
    // The hello says what kind of device it is ("Mac"); the session keeps the name it was made with.
    reports.authenticated = onRecord([](SenderConnect& c, DeviceSession& s, std::string deviceID, std::string deviceKind) {
        s.deviceID = deviceID;
        s.peerID = deviceID;
        if (!deviceKind.empty()) s.deviceKind = std::move(deviceKind);
        s.authenticated = true;
        if (!deviceID.empty())
            if (auto listed = c.devices_.session(s.id); listed.get() == &s) c.devices_.bindPeer(listed, deviceID);
        c.autoConnectPolicy_.knownIdentifiers.insert("install:" + deviceID);
    });
    reports.welcomed = onRecord([](SenderConnect& c, DeviceSession& s, bool remote) {
        if (c.services_.deviceWelcomed) c.services_.deviceWelcomed(sessionPeer(s), remote);
    });
    reports.admitted = onRecord([](SenderConnect&, DeviceSession& s) {
        s.invitationAdmitted = true;
        s.awaitingApproval = false;
    });
    reports.clipboard = onRecord([](SenderConnect& c, DeviceSession& s, uint64_t generation, std::string message,
                                    ClipboardPeerRef::Send send) {
        if (!c.services_.clipboard) return;
        std::optional<std::string> peer = s.deviceID;
        if (peer && peer->empty()) peer.reset();
        c.services_.clipboard->handleMessage({s.id, std::move(peer), s.name, generation, std::move(send)},
                                             nlohmann::json::parse(message, nullptr, false));
    });
    reports.inputAuthorityReset = onRecord([](SenderConnect& c, DeviceSession& s) {
        if (c.services_.clipboard) c.services_.clipboard->peerLeft(s.id);
    });
    reports.failed = onRecord([](SenderConnect&, DeviceSession& s, std::string reason) {
        s.failed = true;
        s.status = std::move(reason);
    });
    return reports;
}

AutoConnectPolicy::Attempt SenderConnect::beginExplicitAttempt(const ConnectionTarget& target) {
    std::string identity = identityKey(target);
    std::string key = sessionKey(target);
    std::set<std::string> identifiers{identity, key};
    bool suppressed = std::any_of(identifiers.begin(), identifiers.end(),
                                  [&](const auto& id) { return autoConnectPolicy_.suppressedIdentifiers.contains(id); });
    if (suppressed) log("connectDebug: explicitConnectClearedSuppression peer=" + identity);
    std::optional<AutoConnectPolicy::Attempt> prior;
    for (const auto& s : devices_.sessions()) {
        auto ids = s->identifiers();
        if (!s->failed && (ids.contains(identity) || ids.contains(key))) {
            prior = s->attempt;
            break;
        }
    }
    auto attempt = autoConnectPolicy_.beginAttempt(identity, identifiers, prior);
    settings_.storeKnownReceiverIdentifiers(autoConnectPolicy_.knownIdentifiers);
    return attempt;
}

ExplicitStart SenderConnect::startExplicitSession(const ConnectionTarget& target, SessionRole initiator, bool needsApproval) {
    if (auto live = devices_.session(sessionKey(target)); live && !live->failed) {
        log("connectDebug: explicitConnectAbsorbedByExistingSession session=" + live->id + " authenticated=" +
            text(live->authenticated));
        return ExplicitStart::absorbed;
    }
    std::string identity = identityKey(target);
    ConnectAttempt request{target, identity, beginExplicitAttempt(target)};
    request.explicitConnect = true;
    request.initiator = initiator;
    request.needsApproval = needsApproval;
    return connect(std::move(request)) ? ExplicitStart::started : ExplicitStart::refused;
}

std::shared_ptr<DeviceSession> SenderConnect::existingSession(const ConnectionTarget& target) const {
    std::set<std::string> keys{identityKey(target), sessionKey(target)};
    for (const auto& s : devices_.sessions())
        if (!s->failed && meets(keys, s->identifiers())) return s;
    return nullptr;
}

bool SenderConnect::shouldKeepExistingSession(const std::shared_ptr<DeviceSession>& candidate) {
    bool automaticWaiting = !candidate->failed && !candidate->invitationAdmitted && !candidate->isContinuation &&
                            candidate->invitation.initiator == SessionRole::sender &&
                            candidate->invitation.intent == SessionInvitationIntent::automatic;
    if (!automaticWaiting) return false;
    log("connectDebug: explicitConnectReplacedAutomaticAttempt session=" + candidate->id + " authenticated=" +
        text(candidate->authenticated));
    devices_.removeNow(candidate);
    return true;
}

bool SenderConnect::connectExplicitly(const ConnectionTarget& target) {
    auto candidate = devices_.session(sessionKey(target));
    if (!candidate || candidate->failed) candidate = existingSession(target);
    if (candidate && !shouldKeepExistingSession(candidate))
        log("connectDebug: explicitConnectKeptExistingSession session=" + candidate->id + " authenticated=" +
            text(candidate->authenticated) + " admitted=" + text(candidate->invitationAdmitted));
    auto started = startExplicitSession(target, SessionRole::sender, false);
    return started != ExplicitStart::refused;
}

void SenderConnect::scheduleAutoConnect() {
    if (autoConnectWork_) autoConnectWork_->cancel();
    std::weak_ptr<SenderConnect*> weak = self_;
    autoConnectWork_ = main_.schedule(kAutoConnectDebounce, [weak] {
        auto self = weak.lock();
        if (!self) return;
        (**self).autoConnectWork_.reset();
        (**self).considerAutoConnect();
    });
}

void SenderConnect::cancelAutoConnectPass() {
    if (auto work = std::exchange(autoConnectWork_, nullptr)) work->cancel();
}

std::vector<AutoConnectCandidate> SenderConnect::remoteAutoConnectTargets() const {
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
    if (services_.remoteEndpointPeers && services_.isPinned && services_.hasRemoteEndpoint) {
        for (const auto& peer : services_.remoteEndpointPeers()) {
            if (!services_.isPinned(peer) || !services_.hasRemoteEndpoint(peer)) continue;
            ConnectionTarget target = RemoteTarget{peer};
            std::string identity = identityKey(target);
            candidates.push_back({target, identity, {identity, sessionKey(target)}, 2});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return sessionKey(a.target) < sessionKey(b.target);
    });
    return candidates;
}

void SenderConnect::considerAutoConnect() {
    if (services_.autoConnect) services_.autoConnect();
    if (!settings_.values().autoConnectEnabled || owner_.isDisplay()) return;
    reconcileUSBTwin();
    auto candidates = remoteAutoConnectTargets();
    const auto attached = usbDevices();

    // A suppression lapses once its device is no longer in reach.
    std::set<std::string> inReach;
    for (const auto& c : candidates) inReach.insert(c.identifiers.begin(), c.identifiers.end());
    std::erase_if(autoConnectPolicy_.suppressedIdentifiers, [&](const auto& id) { return !inReach.contains(id); });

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
        if (onRoute && cableDevice) {
            migrateToUSB(onRoute, *cableDevice);
            handled.insert(candidate.logicalID);
            continue;
        }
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
        const bool connects = mayConnect && policy.autoReconnectEnabled && !policy.attempts.contains(candidate.logicalID) &&
                              meets(candidate.identifiers, policy.knownIdentifiers) && !pairing && !suppressed;
        if (!connects) {
            if (pairing) log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
            else if (!policy.autoReconnectEnabled)
                log("reconnectPolicy: automaticAttempt suppressed reason=disabled peer=" + candidate.logicalID);
            handled.insert(candidate.logicalID);
            continue;
        }
        ConnectAttempt request{candidate.target, candidate.logicalID, autoConnectPolicy_.replaceAttempt(candidate.logicalID)};
        if (connect(std::move(request))) handled.insert(candidate.logicalID);
    }
}

void SenderConnect::setAutoReconnectEnabled(bool enabled) {
    if (enabled != settings_.values().autoReconnectEnabled) owner_.willChange();
    if (!settings_.setAutoReconnectEnabled(enabled)) return;
    log(std::string("reconnectPolicy: autoReconnect enabled=") + text(enabled));
    autoConnectPolicy_.autoReconnectEnabled = enabled;
    devices_.forEachSender([enabled](SessionSender& sender) { sender.cancelAutomaticRetry(enabled); });
    if (!enabled) return;
    log("reconnectPolicy: reenabled reevaluatingAvailability");
    scheduleAutoConnect();
}

void SenderConnect::setDiscovered(std::vector<BrowseResult> results) {
    owner_.willChange();
    discovered_ = std::move(results);
}

std::shared_ptr<DeviceSession> SenderConnect::wifiSession(const BrowseResult& result) const {
    if (!result.service) return nullptr;
    const std::string& name = result.service->name;
    if (auto keyed = devices_.session("wifi:" + name); keyed && !keyed->failed) return keyed;
    for (const auto& s : devices_.sessions())
        if (s->wifiServiceName == name) return s;
    return nullptr;
}

std::shared_ptr<DeviceSession> SenderConnect::usbSession(const UsbmuxDevice& device) const {
    if (auto keyed = devices_.session("usb:" + device.udid); keyed && !keyed->failed) return keyed;
    for (const auto& s : devices_.sessions())
        if (s->usbUDID == device.udid) return s;
    return nullptr;
}

void SenderConnect::migrateToUSB(const std::shared_ptr<DeviceSession>& session, const UsbmuxDevice& device) {
    if (!session || session->failed) return;
    if (session->onUSB && session->usbUDID == device.udid) return;  // already on this cable
    owner_.willChange();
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

void SenderConnect::reconcileUSBTwin() {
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
                devices_.removeNow(cable);
                migrateToUSB(twin, device);
                break;
            }
            log("connectDebug: usbTwin keeps " + cable->id + ", ending " + twin->id);
            devices_.removeNow(twin);
        }
    }
}

}  // namespace velkora
