/*
 * Decides which devices this computer opens a session to, opens it, and keeps its record in step
 * with what the running sender reports. Explicit starts, reconnects and the debounced automatic
 * pass all end in connect, which refuses, moves a live session to a better route, or builds a
 * record and its sender. The sender reports back through handlersFor, and the device's hello goes
 * to handleHello, which learns the device's identity and triggers another pass. Identity keys
 * ("install:" and an ID) and route keys from sessionKey together show that a cable, a Wi-Fi result
 * and a remote address belong to one device. The attempts in autoConnectPolicy_ tell a current
 * session from a superseded one.
 */
#include "devices/connect/SenderConnect.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "devices/connect/ServedDevices.h"
#include "devices/consent/PeerPolicyStore.h"
#include "devices/sessions/SenderDevices.h"
#include "devices/settings/SenderSettingsStore.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "wire/ControlMessageParse.h"
#include <nlohmann/json.hpp>

namespace velkora {

namespace {

const char* text(bool value) { return value ? "true" : "false"; }

// True when the two sets share at least one identifier; an empty set on either side gives false.
// Sessions, suppressions and pairings are matched this way because one device goes by several keys
// at once.
bool meets(const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&](const auto& id) { return b.contains(id); });
}

// A device reached at a remote address is named as it was paired: the label of its pin.
std::string pinnedLabel(const SenderConnect::PinnedPeers& pinnedPeers, const std::string& peerID) {
    // An empty function is allowed here and leads to the generic label, as does a peer without a
    // pin.
    if (pinnedPeers)
        for (const auto& [peer, label] : pinnedPeers())
            if (peer == peerID) return label;
    return "Remote device";
}

// A cable target names no peer itself, since it carries a UDID and not an install ID. Both remote
// kinds yield one; a Wi-Fi result does so when its TXT record has an "id".
std::optional<std::string> targetPeer(const ConnectionTarget& target) {
    if (auto* remote = std::get_if<RemoteTarget>(&target)) return remote->peerID;
    if (auto* callback = std::get_if<RemoteCallbackTarget>(&target)) return callback->peerID;
    if (auto* wifi = std::get_if<WifiTarget>(&target)) return wifi->result.txtValue("id");
    return std::nullopt;
}

// The peer a session is meant for: the one its logical identity names, else the TXT "id" of its result.
std::optional<std::string> intendedPeer(const std::string& logicalID, const ConnectionTarget& target) {
    constexpr std::string_view prefix = "install:";
    // For example "install:A1" gives "A1". A logical identity that is merely a route key has no
    // such prefix and falls through to the browse result.
    if (logicalID.starts_with(prefix)) return logicalID.substr(prefix.size());
    if (auto* wifi = std::get_if<WifiTarget>(&target)) return wifi->result.txtValue("id");
    return std::nullopt;
}

// A browse result may come without a service, so callers have to deal with a missing name.
std::optional<std::string> serviceNameOf(const BrowseResult& result) {
    if (!result.service) return std::nullopt;
    return result.service->name;
}

// The display serial bump stored for a session key: below 1 reads as 0, above 32 bits as the largest.
uint32_t storedDisplaySerialBump(const UserDefaults& defaults, const std::string& key) {
    auto value = defaults.value("displaySerialBump." + key);
    if (!value || !value->is_number_integer()) return 0;
    const int64_t stored = value->get<int64_t>();
    // Both bounds are applied before the cast: -3 would otherwise turn into a huge serial bump,
    // and 4294967296 would wrap round to 0.
    if (stored < 1) return 0;
    return static_cast<uint32_t>(std::min<int64_t>(stored, 4294967295LL));
}

}  // namespace

// Goes from the surest identity to the weakest: what the device said in its hello, then the peer
// the session was made for, then peerID, which can be a mere logical key until a hello arrives.
std::string sessionPeer(const DeviceSession& session) {
    if (session.deviceID) return *session.deviceID;
    if (session.intendedPeerID) return *session.intendedPeerID;
    return session.peerID;
}

// The 32-bit FNV-1a hash of the key, so one key gives the same display serial on each run and no
// table has to be stored. An empty key gives the starting value, 2166136261.
uint32_t displaySerialForKey(const std::string& key) {
    uint32_t hash = 0x811C9DC5u;
    // Read as unsigned char: where char is signed, a byte above 127 would be sign-extended and
    // change the upper bits, giving non-ASCII names different serials on different platforms.
    for (unsigned char byte : key) {
        hash ^= byte;
        hash *= 16777619u;
    }
    // Zero is kept out of the results, at the price of sharing 1 with a key that hashes to 1.
    return hash == 0 ? 1 : hash;
}

// A lower rank is a better route. The two wireless kinds tie at 1, so connect does not move a
// session between them.
int routeRank(ConnectionRoute route) {
    switch (route) {
        case ConnectionRoute::usb: return 0;
        case ConnectionRoute::awdl:
        case ConnectionRoute::lan: return 1;
        case ConnectionRoute::remote: return 2;
        case ConnectionRoute::relay: return 3;
    }
    // Reached for a value outside the enumerators, which then ranks with the worst.
    return 3;
}

ConnectionRoute expectedRoute(const ConnectionTarget& target, const std::function<bool(uint16_t)>& relayPort) {
    if (std::holds_alternative<UsbTarget>(target)) return ConnectionRoute::usb;
    if (std::holds_alternative<RemoteTarget>(target)) return ConnectionRoute::remote;
    if (const auto* callback = std::get_if<RemoteCallbackTarget>(&target))
        return callback->host == "127.0.0.1" && relayPort && relayPort(callback->port) ? ConnectionRoute::relay
                                                                                       : ConnectionRoute::remote;
    // What is left must be a Wi-Fi target, as std::get throws for any other alternative; a new
    // kind of target needs its own case above. The interface name, when the result has one, is
    // what the classification goes by.
    std::vector<std::string> interfaces;
    const auto& result = std::get<WifiTarget>(target).result;
    if (result.service && result.service->interfaceName) interfaces.push_back(*result.service->interfaceName);
    return classifyConnectionRoute(false, false, interfaces, std::nullopt);
}

// self_ is a shared pointer to this object's raw address. Callbacks keep weak copies of it, which
// expire when the object is destroyed, so they can tell that it is gone without owning it.
SenderConnect::SenderConnect(SenderConnectOwner& owner, SenderDevices& devices, SenderSettingsStore& settings, Scheduler& main,
                             Services services, PinnedPeers pinnedPeers)
    : owner_(owner),
      devices_(devices),
      settings_(settings),
      main_(main),
      services_(std::move(services)),
      pinnedPeers_(std::move(pinnedPeers)),
      self_(std::make_shared<SenderConnect*>(this)) {
    // The policy works on its own copies of these two settings. Code that changes one of them has
    // to bring the other into line, as setAutoReconnectEnabled and handleHello do.
    autoConnectPolicy_.knownIdentifiers = settings_.values().knownReceiverIdentifiers;
    autoConnectPolicy_.autoReconnectEnabled = settings_.values().autoReconnectEnabled;
}

SenderConnect::~SenderConnect() {
    // The scheduled pass also checks its weak pointer, so cancelling here spares the scheduler a
    // callback that would do nothing.
    if (autoConnectWork_) autoConnectWork_->cancel();
}

void SenderConnect::rememberKnownReceivers() { settings_.storeKnownReceiverIdentifiers(autoConnectPolicy_.knownIdentifiers); }

// The attempt is forgotten only while it is still the current one. A session already replaced
// under the same logical identity would otherwise wipe out its successor's attempt.
void SenderConnect::sessionLeaving(const DeviceSession& session) {
    if (session.attempt && autoConnectPolicy_.isCurrent(*session.attempt)) autoConnectPolicy_.forgetAttempt(session.attempt->logicalID);
}

// Holds automatic connects back from these identifiers. The entries live in the policy alone, are
// not written to the settings, and lapse in considerAutoConnect.
void SenderConnect::suppress(const std::set<std::string>& identifiers) {
    autoConnectPolicy_.suppressedIdentifiers.insert(identifiers.begin(), identifiers.end());
}

// The key that ties one device's routes together. A cable device whose UDID is stored with install
// ID "A" gives "install:A", the same as a Wi-Fi result with TXT "id" of "A". With no identity
// known, the route's own key stands in, and the routes then look like different devices.
std::string SenderConnect::identityKey(const ConnectionTarget& target) const {
    if (auto peer = targetPeer(target)) return "install:" + *peer;
    if (auto* usb = std::get_if<UsbTarget>(&target); usb && usb->udid) {
        const auto& installs = settings_.values().installIDByUDID;
        if (auto it = installs.find(*usb->udid); it != installs.end()) return "install:" + it->second;
    }
    return sessionKey(target);
}

// Current means still listed and still holding the newest attempt for its identity. Late reports
// from a replaced session fail this test and must not reach the owner's prompts.
bool SenderConnect::isCurrentSession(const std::shared_ptr<DeviceSession>& session) const {
    if (!devices_.contains(session)) return false;
    return session->attempt && autoConnectPolicy_.isCurrent(*session->attempt);
}

// Takes the streaming settings as they stand now. The transport, the display serial with its bump,
// and awaitingWake are not set here; connect fills them in before it makes the sender.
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
    made.autoReconnectEnabled = s.autoReconnectEnabled;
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

// Finishes the attempt and returns false in one expression, so a refusal in connect cannot leave
// its attempt open. An open attempt would make considerAutoConnect pass the device over.
bool SenderConnect::refuse(const AutoConnectPolicy::Attempt& attempt) {
    autoConnectPolicy_.finishAttempt(attempt);
    return false;
}

// The route the sender reported wins over the one expected from the target. A session with neither
// ranks as relay, the worst, so that any better route may take it over.
ConnectionRoute SenderConnect::sessionRoute(const DeviceSession& session) const {
    if (session.route) return *session.route;
    return session.target ? expectedRoute(*session.target, services_.isRelayPort) : ConnectionRoute::relay;
}

std::optional<std::string> SenderConnect::installIDOf(const std::string& udid) const {
    const auto& installs = settings_.values().installIDByUDID;
    if (auto it = installs.find(udid); it != installs.end()) return it->second;
    return std::nullopt;
}

// A cable can be dialled only for a device whose install ID is stored, because the TLS setup is
// looked up by that ID. A cable device not yet identified therefore gives no transport, and
// connect refuses it.
std::optional<SenderTransport> SenderConnect::makeTransport(const ConnectionTarget& target) const {
    if (const auto* usb = std::get_if<UsbTarget>(&target)) {
        if (!usb->udid || !services_.dialsCable || !services_.tlsFor) return std::nullopt;
        auto installID = installIDOf(*usb->udid);
        if (!installID) return std::nullopt;
        auto tls = services_.tlsFor(*installID);
        if (!tls) return std::nullopt;
        return SenderTransport{SenderTransport::Usb{usb->udid, std::move(*tls)}};
    }
    return services_.networkTransport ? services_.networkTransport(target) : std::nullopt;
}

// The name shown until something better is known. The last line is meant for the two remote kinds,
// for which targetPeer yields a peer; its dereference relies on that.
std::string SenderConnect::targetName(const ConnectionTarget& target) const {
    if (const auto* usb = std::get_if<UsbTarget>(&target)) {
        if (usb->udid)
            for (const auto& device : usbDevices())
                if (device.udid == *usb->udid) return device.name.value_or("iPhone / iPad");
        return "iPhone / iPad";
    }
    if (const auto* wifi = std::get_if<WifiTarget>(&target)) return serviceNameOf(wifi->result).value_or("Wi-Fi device");
    return pinnedLabel(pinnedPeers_, *targetPeer(target));
}

// Moves a live session to another route without rebuilding it. The record keeps its id, logical
// identity and target, so after a move onUSB and usbUDID, not target, say whether it runs over the
// cable.
void SenderConnect::migrateSession(const std::shared_ptr<DeviceSession>& session, const ConnectionTarget& target,
                                   SenderTransport transport) {
    owner_.willChange();
    if (const auto* usb = std::get_if<UsbTarget>(&target)) {
        session->onUSB = true;
        session->usbUDID = usb->udid;
        // Ties the UDID to the device's install ID, so that identityKey gives the cable and the
        // Wi-Fi result the same key from now on.
        if (session->deviceID && usb->udid) settings_.storeInstallID(*usb->udid, *session->deviceID);
    } else {
        session->onUSB = false;
        if (const auto* wifi = std::get_if<WifiTarget>(&target)) session->wifiServiceName = serviceNameOf(wifi->result);
    }
    if (session->sender) session->sender->switchTransport(std::move(transport));
}

// Returns true when a session was started or an existing one moved, false when the request was
// refused. Refusals finish the attempt. The transport is obtained before anything is registered or
// changed, so a missing one leaves the live session and the display assignments as they were.
bool SenderConnect::connect(ConnectAttempt request) {
    const std::string key = sessionKey(request.target);
    // Both keys are checked because a pairing may have been noted under the identity or under the
    // route.
    const std::set<std::string> identifiers{identityKey(request.target), key};
    if (owner_.isDisplay()) {
        log("roleDebug: sender session to " + key + " refused \u2014 this Mac is being used as a display");
        return refuse(request.attempt);
    }
    // A pairing with the device holds back every connect to it, asked for or not.
    if (meets(identifiers, autoConnectPolicy_.pairingIdentifiers)) {
        log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
        return refuse(request.attempt);
    }
    // A live session under the same key keeps its place. A failed one is removed first, since the
    // new record will use the same id.
    if (auto sameKey = devices_.session(key)) {
        if (!sameKey->failed) return refuse(request.attempt);
        devices_.removeNow(sameKey);
    }
    // Here the device may be live on a different route. A cable (0) offered to a session on Wi-Fi
    // (1) goes on to the move; Wi-Fi offered to a session on the cable is refused, as is an equal
    // rank. Relay is refused whatever the session runs on.
    if (auto existing = existingSession(request.target)) {
        const ConnectionRoute newRoute = expectedRoute(request.target, services_.isRelayPort);
        if (newRoute == ConnectionRoute::relay || routeRank(newRoute) >= routeRank(sessionRoute(*existing))) {
            log("routeDebug: connect attempt to " + key + " ignored \u2014 " + existing->id + " already owns " +
                existing->logicalID + " at an equal/better route");
            return refuse(request.attempt);
        }
        auto transport = makeTransport(request.target);
        if (!transport) return refuse(request.attempt);
        log("routeDebug: better route available for " + existing->logicalID + " \u2014 migrating " + existing->id + " to " + key);
        migrateSession(existing, request.target, std::move(*transport));
        // The moved session goes on under its own attempt, so the one opened for this request is
        // finished here.
        autoConnectPolicy_.finishAttempt(request.attempt);
        return true;
    }
    auto transport = makeTransport(request.target);
    if (!transport || !services_.makeSender) return refuse(request.attempt);

    const std::string name = targetName(request.target);
    const std::optional<std::string> peer = intendedPeer(request.logicalID, request.target);
    // From here on the key has a display assignment, and a way out that adds no record has to tidy
    // up, as the failed makeSender does below.
    DeviceDisplayAssignment assignment = devices_.displayModes().registerSession(key, peer);
    // A continuation counts only for connects nobody asked for. An explicit connect starts with a
    // fresh invitation even when a continuation was passed along.
    const bool carried = request.continuation && !request.explicitConnect;
    SessionInvitation invitation =
        carried ? request.continuation->invitation
                : SessionInvitation::fresh(request.initiator, request.explicitConnect ? SessionInvitationIntent::manual
                                                                                      : SessionInvitationIntent::automatic);
    // A fresh invitation takes the mode the display assignment chose. A carried one keeps the mode
    // already agreed on with the device.
    if (!carried) invitation.mode = assignment.mode == CaptureMode::extend ? InvitationDisplayMode::extend : InvitationDisplayMode::mirror;
    const bool needsApproval = carried ? request.continuation->needsSenderApproval : request.needsApproval;

    // The record comes before its sender because the handlers given to makeSender need a record to
    // point to.
    auto record = std::make_shared<DeviceSession>();
    record->id = key;
    record->logicalID = request.logicalID;
    record->intendedPeerID = peer;
    // Until the hello names the device, the logical identity stands in, so peerID may hold a key
    // such as "install:A" and not a bare ID.
    record->peerID = peer.value_or(request.logicalID);
    record->attempt = request.attempt;
    record->target = request.target;
    record->name = name;
    record->capturePhase = CaptureLifecyclePhase::recovering;
    record->displayAssignment = assignment;
    record->mode = assignment.mode;
    record->invitation = invitation;
    record->isContinuation = carried;
    record->awaitingLocalApproval = needsApproval;
    // Carries over both the permission for this session and the control the device held, which
    // onConnectionAdmitted uses to give control back.
    if (carried) {
        record->controlAllowedForSession = request.continuation->controlAllowedForSession;
        record->controlHeld = request.continuation->controlHeld;
    }
    if (auto* usb = std::get_if<UsbTarget>(&request.target)) {
        record->onUSB = true;
        record->usbUDID = usb->udid;
    }
    if (auto* wifi = std::get_if<WifiTarget>(&request.target)) record->wifiServiceName = serviceNameOf(wifi->result);

    NewSenderSession made = newSenderSession(request, key, name, assignment, invitation, needsApproval);
    made.transport = std::move(*transport);
    // Derived from the key, so a session rebuilt for the same route presents the same serial; the
    // stored bump goes along as a separate value.
    made.displaySerial = displaySerialForKey(key);
    made.displaySerialBump = storedDisplaySerialBump(settings_.defaults(), key);
    made.awaitingWake = request.awaitingWake;
    record->sender = services_.makeSender(made, handlersFor(record));
    if (!record->sender) {
        // The assignment was registered above, but this record never joins the device list, so the
        // assignments are brought back in line with the live sessions.
        devices_.retainLiveAssignments();
        return refuse(request.attempt);
    }
    // Added before start: a report that arrives during start would otherwise fail isCurrentSession
    // and be dropped.
    devices_.add(record);
    // A session waiting for its device to wake may rightly stay silent for long, so no watchdog is
    // armed for it.
    if (request.explicitConnect && !request.awaitingWake) armExplicitConnectWatchdog(record);
    record->sender->start();
    return true;
}

// Tries the target again without a person asking. A live session under the same key makes this a
// no-op. The continuation carries the old session's invitation, approval state and control into
// the new record; connect's result is not passed on.
void SenderConnect::reconnect(const ConnectionTarget& target, std::optional<SessionContinuation> continuation) {
    auto existing = devices_.session(sessionKey(target));
    if (existing && !existing->failed) return;
    std::string identity = identityKey(target);
    ConnectAttempt request{target, identity, autoConnectPolicy_.replaceAttempt(identity)};
    request.continuation = std::move(continuation);
    connect(std::move(request));
}

// Builds the callbacks through which a sender reports to its record. They hold weak pointers: the
// record owns the sender the handlers are made for, so a strong capture could keep the two alive
// through each other.
SenderHandlers SenderConnect::handlersFor(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<SenderConnect*> weakConnect = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    // Each handler finds this object and its record, or does nothing once either is gone.
    auto onRecord = [weakConnect, weakSession](auto apply) {
        // The locked record stays alive until apply returns, even when apply ends the session and
        // the device list lets go of it. Arguments are taken by value, so handlers work on their
        // own copies.
        return [weakConnect, weakSession, apply](auto... values) {
            auto connect = weakConnect.lock();
            auto record = weakSession.lock();
            if (!connect || !record) return;
            apply(**connect, *record, values...);
        };
    };
    // The plain reports: a change announced, then the field written, even when it holds the value already.
    auto writes = [onRecord](auto write) {
        return onRecord([write](SenderConnect& c, DeviceSession& s, auto... values) {
            c.owner_.willChange();
            write(s, values...);
        });
    };
    SenderHandlers handlers;
    SenderStatusSink& sink = handlers.sink;
    sink.onStatus = onRecord([](SenderConnect& c, DeviceSession& s, const std::string& text) {
        // Senders may repeat a status; leaving here spares the owner a needless change and the log
        // a duplicate line.
        if (text == s.status) return;
        c.owner_.willChange();
        s.status = text;
        log("status[" + s.id + "]: " + text);
    });
    sink.onStats = writes([](DeviceSession& s, int64_t frames, double mbps) {
        s.framesSent = frames;
        s.mbps = mbps;
    });
    sink.onMediaState = writes([](DeviceSession& s, bool video, bool audio, int64_t width, int64_t height, int64_t fps) {
        s.videoActive = video;
        s.audioActive = audio;
        s.videoWidth = width;
        s.videoHeight = height;
        s.videoFPS = fps;
    });
    // Not one of the plain reports, because reaching the running phase must also be passed on to
    // the device list, after the phase is written.
    sink.onCaptureLifecycleChanged = onRecord([](SenderConnect& c, DeviceSession& s, CaptureLifecyclePhase phase) {
        c.owner_.willChange();
        s.capturePhase = phase;
        if (phase == CaptureLifecyclePhase::running) c.devices_.captureRunning(s);
    });
    sink.onNetworkProtocol = writes([](DeviceSession& s, std::optional<NetworkTransportProtocol> protocol) {
        s.networkProtocol = protocol;
    });
    // controlHeld is set here and not cleared when the grant ends, so it outlives a lost
    // connection. The clearing happens in inputRequest.
    sink.onSessionInputGrantChanged = writes([](DeviceSession& s, bool granted) {
        s.sessionInputGranted = granted;
        // A grant that ends goes with its connection, or the owner took it: only the device's own giving
        // back (its withdrawn request) clears what it holds.
        if (granted) s.controlHeld = true;
    });
    sink.onExtendShapeChanged = writes([](DeviceSession& s, ExtendDisplayShapePreference shape) { s.extendShapePreference = shape; });
    sink.onMaxFPSChanged = writes([](DeviceSession& s, ReceiverMaxFPSPreference preference) { s.maxFPSPreference = preference; });
    // The reported route replaces the expected one in sessionRoute. An empty report makes that
    // method fall back to the target again.
    handlers.onTransportPath = writes([](DeviceSession& s, std::optional<ConnectionRoute> route) { s.route = route; });
    handlers.onTransportPathDescription = writes([](DeviceSession& s, std::optional<ConnectionPathDescription> path) {
        s.pathDescription = path;
    });
    // Three outcomes: a refusal ends the session, admission clears the waiting state for good, and
    // any other progress is stored for display. The refusal leaves first because invitationRefused
    // makes its own announcement.
    sink.onInvitationProgress = onRecord([](SenderConnect& c, DeviceSession& s, SessionInvitationProgress progress) {
        if (progress.kind == SessionInvitationProgress::Kind::refused) return c.invitationRefused(s, progress.refusal);
        c.owner_.willChange();
        if (progress.kind != SessionInvitationProgress::Kind::admitted) {
            s.invitationProgress = progress;
            return;
        }
        s.invitationProgress.reset();
        s.invitationAdmitted = true;
        s.awaitingApproval = false;
    });
    // Locks by hand instead of using onRecord, since both isCurrentSession and the owner need the
    // shared pointer and not a plain reference.
    sink.onOwnerRequest = [weakConnect, weakSession](const OwnerRequest& request) {
        auto connect = weakConnect.lock();
        auto record = weakSession.lock();
        if (connect && record && (**connect).isCurrentSession(record)) (**connect).owner_.deviceRequested(record, request);
    };
    // Hands the clipboard service one parsed control message with the sender's identity and a way
    // to answer. Without the service, or when the text does not parse, the message is dropped.
    handlers.clipboard = onRecord([](SenderConnect& c, DeviceSession& s, uint64_t generation, std::string message,
                                     ClipboardPeerRef::Send send) {
        if (!c.services_.clipboard) return;
        std::optional<std::string> peer = s.deviceID;
        // An empty ID is turned into no ID, so that the service does not take "" for a peer's
        // identity.
        if (peer && peer->empty()) peer.reset();
        auto parsed = wire::parseControlMessage(std::string_view(message));
        if (!parsed) return;
        c.services_.clipboard->handleMessage({s.id, std::move(peer), s.name, generation, std::move(send)}, *parsed);
    });
    // The session's new connection (another route, or the session rebuilt for another mode): the control
    // the device held comes back with it where nobody would have been asked for it.
    sink.onConnectionAdmitted = onRecord([](SenderConnect& c, DeviceSession& s) {
        if (s.controlHeld) c.owner_.inputControlCarried(s);
    });
    // Clears up what a connection's authority allowed: input control, the clipboard peer and open
    // files requests. controlHeld stays as it is, which lets onConnectionAdmitted restore control
    // on the next connection.
    sink.onInputAuthorityReset = onRecord([](SenderConnect& c, DeviceSession& s) {
        c.owner_.inputControlWithdrawn(s);
        if (c.services_.clipboard) c.services_.clipboard->peerLeft(s.id);
        if (c.services_.withdrawFilesRequests) c.services_.withdrawFilesRequests(s.id);
    });
    // True asks for control and leaves the reply to the owner. False is the device giving control
    // back, so controlHeld is cleared and a new connection will not restore it.
    handlers.inputRequest = onRecord([](SenderConnect& c, DeviceSession& s, bool asked, InputRequestReply reply) {
        if (asked) return c.owner_.inputControlRequested(s, std::move(reply));
        s.controlHeld = false;
        c.owner_.inputControlWithdrawn(s);
    });
    // The owner is asked only for the current session: a files question of another one is dropped, its
    // arrangement answered "unavailable".
    handlers.filesConsent = [weakConnect, weakSession](FilesConsentRequest request) {
        auto connect = weakConnect.lock();
        auto record = weakSession.lock();
        if (!connect || !record || !(**connect).isCurrentSession(record) || !(**connect).services_.filesConsent) return;
        // Session and name are filled in from this computer's own record, overwriting whatever the
        // request held, so the question shows the name the session is listed under.
        request.sessionID = record->id;
        request.name = record->name;
        (**connect).services_.filesConsent->requestFilesConsent(std::move(request));
    };
    // Each path settles done: either the panel takes it over, or it is answered at once when the
    // panel, the record or this object is missing.
    handlers.confirmArrangement = [weakConnect, weakSession](const DisplayArrangementConfirmationRequest& question,
                                                             const std::map<DisplayID, std::string>& names,
                                                             DisplayArrangementConfirming::Completion done) {
        auto connect = weakConnect.lock();
        auto record = weakSession.lock();
        DisplayArrangementPanelPresenter* panel = connect ? (**connect).services_.arrangementPanel : nullptr;
        if (!panel || !record || !(**connect).isCurrentSession(record)) return done(DisplayArrangementDecision::unavailable);
        panel->showArrangementPanel(question, record->name, names, std::move(done));
    };
    // Needs no record, because a panel must still be closable after its session has gone; the
    // token alone identifies it.
    handlers.dismissArrangement = [weakConnect](uint64_t token) {
        auto connect = weakConnect.lock();
        if (connect && (**connect).services_.arrangementPanel) (**connect).services_.arrangementPanel->dismissArrangementPanel(token);
    };
    addEndingHandlers(handlers, weakSession);
    // Reports the device with whether it was reached at a remote address. That is read from the
    // target the session was made with, not from the route it runs on now.
    handlers.onWelcomed = onRecord([](SenderConnect& c, DeviceSession& s) {
        const bool remote = s.target && (std::holds_alternative<RemoteTarget>(*s.target) ||
                                         std::holds_alternative<RemoteCallbackTarget>(*s.target));
        if (c.services_.deviceWelcomed) c.services_.deviceWelcomed(sessionPeer(s), remote);
    });
    handlers.onHello = [weakConnect, weakSession](const DeviceHello& hello) {
        auto connect = weakConnect.lock();
        auto record = weakSession.lock();
        if (connect && record) (**connect).handleHello(record, hello);
    };
    return handlers;
}

// A refused invitation fails its session with a readable reason, and keeps automatic connects away from
// the device until a person connects to it.
void SenderConnect::invitationRefused(DeviceSession& s, SessionInvitationResult result) {
    owner_.willChange();
    owner_.invitationRefused(s);
    s.invitationProgress.reset();  // a refused session waits for nobody
    log("sessionInvite: session " + s.id + " refused result=" + std::string(rawValue(result)));
    // All the session's identifiers are suppressed, so the next automatic pass does not try the
    // same device again by another route.
    suppress(s.identifiers());
    s.failed = true;
    s.awaitingApproval = false;
    // Results other than blocked and cancelled are worded as a decline.
    s.status = result == SessionInvitationResult::blocked     ? s.name + " isn't accepting connections from this computer."
               : result == SessionInvitationResult::cancelled ? s.name + " cancelled the request."
                                                              : s.name + " declined the connection.";
    log("status[" + s.id + "]: " + s.status);
    // Stopped last, when the record is already marked failed and carries its message, so whatever
    // stopping triggers finds a failed session.
    if (s.sender) s.sender->stop();
}

// A session that needs the owner's approval asks once, when the device that said hello is the paired
// device the session was made for, named as its pairing names it.
void SenderConnect::askOwnerOnce(DeviceSession& s, const DeviceHello& hello) {
    // intendedPeerID is known to be set at the comparison, so a hello without an ID counts as
    // different and leaves here. The dereferences of hello.id further down depend on that.
    if (!s.awaitingLocalApproval || s.approvalPromptPresented || !s.intendedPeerID || hello.id != s.intendedPeerID) return;
    std::optional<std::string> label;
    if (pinnedPeers_)
        for (const auto& [peer, name] : pinnedPeers_())
            if (peer == *hello.id) {
                label = name;
                break;
            }
    // A peer without a pin is not put to the owner. The presented flag is still unset at this
    // point, so a later hello can ask once the pin exists.
    if (!label) return;
    s.approvalPromptPresented = true;
    PendingSessionApproval approval;
    // The approval goes by the invitation's ID; honorRequestedMode uses the same ID to change the
    // mode of the waiting approval.
    approval.id = s.invitation.id;
    approval.peerID = *hello.id;
    approval.peerName = *label;
    approval.localRole = "sender";
    approval.mode = s.displayAssignment.mode == CaptureMode::extend ? "extend" : "mirror";
    // Seconds since the system clock's epoch, with fractions.
    approval.createdAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    owner_.askLocalApproval(std::move(approval));
}

// A receiver that asked for the session may name the mode it wants: honoured when this computer can show
// it, before the session is admitted. While the owner has yet to answer, the mode goes to the waiting
// approval, and the owner's answer decides.
void SenderConnect::honorRequestedMode(const std::shared_ptr<DeviceSession>& session, const std::optional<std::string>& requested) {
    DeviceSession& s = *session;
    // Applies only to sessions the receiver began and only before admission. A mode other than
    // "mirror" or "extend" is ignored below, not treated as an error.
    if (s.invitation.initiator != SessionRole::receiver || !requested || s.invitationAdmitted) return;
    std::optional<CaptureMode> mode;
    if (*requested == "mirror") mode = CaptureMode::mirror;
    if (*requested == "extend") mode = CaptureMode::extend;
    if (!mode) return;
    if (s.awaitingLocalApproval) return owner_.requestApprovalMode(s.invitation.id, *mode);
    // Nothing to do when the session already has the mode; a mode this computer cannot show is
    // passed over and the session keeps its own.
    if (s.displayAssignment.mode == *mode || !devices_.canUseMode(*mode)) return;
    log("sessionInvite: honoring receiver-requested mode " + *requested + " for " + s.logicalID);
    s.invitation.mode = *mode == CaptureMode::extend ? InvitationDisplayMode::extend : InvitationDisplayMode::mirror;
    // The change is made through the display modes first, and its outcome is then applied to this
    // session, so the assignment and the running capture follow one decision.
    const DisplayModeChange change = devices_.displayModes().requestMode(*mode, s.id, devices_.checkUsablePhysicalDisplay());
    devices_.applyDisplayModeOutcome(devices_.outcomeOf(change, s.id), session);
}

// Takes in what the device says about itself. The identity comes first because the approval, the
// peer binding, the stored identities and the pairing below all use it. A hello for a superseded
// session is ignored as a whole.
void SenderConnect::handleHello(const std::shared_ptr<DeviceSession>& session, const DeviceHello& hello) {
    if (!isCurrentSession(session)) return;
    owner_.willChange();
    DeviceSession& s = *session;
    s.deviceID = hello.id;
    s.deviceKind = hello.device;
    // A hello without an ID leaves peerID at its earlier value, while deviceID above becomes
    // empty.
    if (hello.id) s.peerID = *hello.id;
    // The device's own input and lock-screen choices reach its sender, with whether the device's switch
    // to Mirror left it a hand-off of lock-screen control.
    if (hello.id && s.sender)
        s.sender->setLockScreenPermit(peerpolicy::inputPolicy(settings_.defaults(), *hello.id),
                                      peerpolicy::lockScreenControlAllowed(settings_.defaults(), *hello.id),
                                      owner_.lockScreenHandoffMatches(*hello.id));
    s.authenticated = true;
    log("deviceUI: activeSession added peerID=" + hello.id.value_or("unknown") + " route=" +
        (s.route ? std::string(rawValue(*s.route)) : std::string("pending")));
    // Asked first, so a mode the same hello names reaches the approval.
    askOwnerOnce(s, hello);
    s.receiverProtocolVersion = hello.protocolVersion();
    if (hello.id) devices_.bindPeer(session, *hello.id);
    honorRequestedMode(session, hello.requestedMode);

    // Written even when the hello leaves it out, so an old limit does not linger. The fields below
    // go through copy, which keeps the last known value when nothing was reported.
    s.receiverMaxFPS = hello.maxFPS;
    auto copy = [](auto& field, const auto& reported) {
        if (reported) field = *reported;
    };
    copy(s.receiverTrayEnabled, hello.trayEnabled);
    copy(s.receiverKeyboardButtonEnabled, hello.keyboardButtonEnabled);
    copy(s.receiverFunctionTrayEnabled, hello.functionTrayEnabled);
    copy(s.receiverInputMode, hello.inputMode);
    copy(s.receiverTrackpadSensitivity, hello.trackpadSensitivity);
    copy(s.receiverHapticsEnabled, hello.hapticsEnabled);
    copy(s.receiverAvoidNotch, hello.avoidNotch);
    copy(s.receiverPinchTarget, hello.pinchTarget);
    copy(s.receiverRotateTarget, hello.rotateTarget);
    copy(s.receiverSnapRotation, hello.snapRotation);
    copy(s.receiverAppGestureCommands, hello.appGestureCommands);
    copy(s.receiverAVSyncOffsetMs, hello.avSyncOffsetMs);
    // Set once either of these two fields was reported, and not taken back by a later hello that
    // lacks them.
    if (hello.functionTrayEnabled || hello.inputMode) s.receiverPreferencesReported = true;

    if (hello.id) {
        // Makes the device eligible for automatic connects, since considerAutoConnect passes over
        // candidates with no known identifier. Storing it keeps that across restarts.
        autoConnectPolicy_.knownIdentifiers.insert("install:" + *hello.id);
        settings_.storeKnownReceiverIdentifiers(autoConnectPolicy_.knownIdentifiers);
        if (const auto* usb = s.target ? std::get_if<UsbTarget>(&*s.target) : nullptr; usb && usb->udid)
            settings_.storeInstallID(*usb->udid, *hello.id);
        // A device that asked to be dialled back is dialled there again should this program stop.
        if (const auto* callback = s.target ? std::get_if<RemoteCallbackTarget>(&*s.target) : nullptr)
            ServedDevices::record(settings_.defaults(), *hello.id, {callback->host, callback->port});
    }
    // A device on the cable that this computer has not paired with is paired over the cable, once.
    if (s.onUSB && s.usbUDID && hello.id && hello.pp && *hello.pp >= 13 && !s.usbPairingAttempted &&
        !(services_.isPinned && services_.isPinned(*hello.id))) {
        // Set before the work is posted, so a second hello arriving in the meantime does not start
        // another pairing. It is set even when no pairing service is there.
        s.usbPairingAttempted = true;
        if (services_.pairOverCable) {
            std::weak_ptr<SenderConnect*> weak = self_;
            // Posted so that pairing starts after this hello has been dealt with. The object may
            // be gone by then, hence the weak pointer; UDID and peer are copied, so the record is
            // not needed.
            main_.post([weak, udid = *s.usbUDID, peer = *hello.id] {
                if (auto self = weak.lock(); self && (**self).services_.pairOverCable) (**self).services_.pairOverCable(udid, peer);
            });
        }
    }
    // The ID just learned can reveal that this session and another serve the same device, or that
    // its cable is attached. The pass scheduled next then starts from the settled list.
    reconcileUSBTwin();
    scheduleAutoConnect();
}

// Opens the attempt for a connect a person asked for. The policy is given the attempt of the first
// live session found under either key, so it knows what the new one follows.
AutoConnectPolicy::Attempt SenderConnect::beginExplicitAttempt(const ConnectionTarget& target) {
    std::string identity = identityKey(target);
    std::string key = sessionKey(target);
    std::set<std::string> identifiers{identity, key};
    // Looked up before the attempt begins, and for the log only: connect does not check
    // suppressions, so a refusal in the past does not stop an explicit start.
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
    // The policy's set is stored again here, so that the settings agree with it after the attempt
    // has begun.
    settings_.storeKnownReceiverIdentifiers(autoConnectPolicy_.knownIdentifiers);
    return attempt;
}

// Absorbed means a live session under this route key already serves the target. That is checked
// before an attempt is opened, as a new attempt would make the live session no longer current.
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

// Finds the device's live session on whichever route, by identity or by route key. Failed sessions
// do not count, so they do not block a new one.
std::shared_ptr<DeviceSession> SenderConnect::existingSession(const ConnectionTarget& target) const {
    std::set<std::string> keys{identityKey(target), sessionKey(target)};
    for (const auto& s : devices_.sessions())
        if (!s->failed && meets(keys, s->identifiers())) return s;
    return nullptr;
}

// Returns true after it has removed the candidate and false when it leaves it alone, so the call
// has a side effect. What it removes is a live session this computer opened automatically, not a
// continuation, that the device has yet to admit; an explicit connect starts over in its place.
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

// Clears a waiting automatic session out of the way, then starts explicitly in every case. A
// session that was kept is then either absorbed, when it has the same route key, or weighed
// against the new route in connect.
bool SenderConnect::connectExplicitly(const ConnectionTarget& target) {
    auto candidate = devices_.session(sessionKey(target));
    // A failed session under the key is passed over in favour of a live one on another route.
    if (!candidate || candidate->failed) candidate = existingSession(target);
    if (candidate && !shouldKeepExistingSession(candidate))
        log("connectDebug: explicitConnectKeptExistingSession session=" + candidate->id + " authenticated=" +
            text(candidate->authenticated) + " admitted=" + text(candidate->invitationAdmitted));
    auto started = startExplicitSession(target, SessionRole::sender, false);
    return started != ExplicitStart::refused;
}

// Each call pushes the pass back by the full delay, so a burst of changes ends in a single pass,
// kAutoConnectDebounce after the last one.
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
    // The member is emptied before the cancel, so nothing run by the cancel finds the old work
    // still stored.
    if (auto work = std::exchange(autoConnectWork_, nullptr)) work->cancel();
}

// Lists every target in reach, despite the name: cable devices at priority 0, Wi-Fi results at 1,
// remote addresses at 2. One device can appear several times, with the same logical identity when
// its install ID is known for each route.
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
        // Kept in a variable because begin and end must come from one and the same list. The set
        // then drops duplicates.
        const auto listed = services_.remoteEndpointPeers();
        for (const auto& peer : std::set<std::string>(listed.begin(), listed.end())) {
            if (!services_.isPinned(peer) || !services_.hasRemoteEndpoint(peer)) continue;
            ConnectionTarget target = RemoteTarget{peer};
            std::string identity = identityKey(target);
            candidates.push_back({target, identity, {identity, sessionKey(target)}, 2});
        }
    }
    // The devices served when this program last stopped, at the address each was reached at.
    if (services_.isPinned) {
        for (const auto& [peer, address] : ServedDevices::load(settings_.defaults())) {
            if (!services_.isPinned(peer)) continue;
            ConnectionTarget target = RemoteCallbackTarget{peer, address.host, address.port};
            std::string identity = identityKey(target);
            candidates.push_back({target, identity, {identity, sessionKey(target)}, 2});
        }
    }
    // Cheapest route first, then by key, so that the order does not depend on how devices were
    // discovered. considerAutoConnect relies on the cable coming ahead of the same device's other
    // routes.
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.priority != b.priority) return a.priority < b.priority;
        return sessionKey(a.target) < sessionKey(b.target);
    });
    return candidates;
}

// One automatic pass: drop twin sessions, gather candidates, let lapsed suppressions go, then
// connect or move one candidate at a time. The service's own autoConnect hook runs even when
// automatic connects are switched off or this computer is a display.
void SenderConnect::considerAutoConnect() {
    if (services_.autoConnect) services_.autoConnect();
    if (!settings_.values().autoConnectEnabled || owner_.isDisplay()) return;
    reconcileUSBTwin();
    auto candidates = remoteAutoConnectTargets();
    const auto attached = usbDevices();

    // A suppression lapses once its device is no longer in reach.
    std::set<std::string> inReach;
    // Has to be gathered from all candidates before anything is erased: a device that left Wi-Fi
    // but is still on the cable remains suppressed through the identity both share.
    for (const auto& c : candidates) inReach.insert(c.identifiers.begin(), c.identifiers.end());
    std::erase_if(autoConnectPolicy_.suppressedIdentifiers, [&](const auto& id) { return !inReach.contains(id); });

    // Holds logical identities already settled in this pass. If the cable cannot be dialled,
    // connect returns false and the identity stays out, so the same device's Wi-Fi candidate gets
    // its turn. Once a route succeeds or is ruled out, the device's other routes are skipped.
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
            // The device list was read after the candidates were, so the cable may be missing from
            // it; the candidate is then treated as having no session on its route.
            if (device != attached.end()) {
                cableDevice = *device;
                onRoute = usbSession(*device);
            }
        }
        // A session already on the cable passes through here too, since migrateToUSB does nothing
        // for it. Either way the device is served and needs no new connect.
        if (onRoute && cableDevice) {
            migrateToUSB(onRoute, cableDevice->udid);
            handled.insert(candidate.logicalID);
            continue;
        }
        // Without a session on this very route, any live session sharing an identifier still rules
        // out a new connect. Better routes for such sessions are taken by the cable case above,
        // not here.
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
        // All must hold: no live session, automatic reconnects on, no attempt under way for this
        // identity, a device known from before, and neither pairing nor suppression in force.
        const bool connects = mayConnect && policy.autoReconnectEnabled && !policy.attempts.contains(candidate.logicalID) &&
                              meets(candidate.identifiers, policy.knownIdentifiers) && !pairing && !suppressed;
        if (!connects) {
            if (pairing) log("pairDebug: media auto-connect suppressed reason=pairingInProgress");
            else if (!policy.autoReconnectEnabled)
                log("reconnectPolicy: automaticAttempt suppressed reason=disabled peer=" + candidate.logicalID);
            handled.insert(candidate.logicalID);
            continue;
        }
        if (std::holds_alternative<RemoteCallbackTarget>(candidate.target))
            log("connectDebug: autoConnect redialing served peer=" + candidate.logicalID);
        // replaceAttempt gives this request the current attempt for the identity, which is what
        // isCurrentSession will later compare the new session's attempt with.
        ConnectAttempt request{candidate.target, candidate.logicalID, autoConnectPolicy_.replaceAttempt(candidate.logicalID)};
        if (connect(std::move(request))) handled.insert(candidate.logicalID);
    }
}

void SenderConnect::setAutoReconnectEnabled(bool enabled) {
    if (enabled != settings_.values().autoReconnectEnabled) owner_.willChange();
    // When the store reports false, the policy and the running senders are left untouched.
    if (!settings_.setAutoReconnectEnabled(enabled)) return;
    log(std::string("reconnectPolicy: autoReconnect enabled=") + text(enabled));
    autoConnectPolicy_.autoReconnectEnabled = enabled;
    devices_.forEachSender([enabled](SessionSender& sender) { sender.cancelAutomaticRetry(enabled); });
    // Switching on is followed by a pass, because devices that were passed over while it was off
    // may still be in reach.
    if (!enabled) return;
    log("reconnectPolicy: reenabled reevaluatingAvailability");
    scheduleAutoConnect();
}

// Replaces the whole list of results. It starts no automatic pass itself; that takes a call to
// scheduleAutoConnect.
void SenderConnect::setDiscovered(std::vector<BrowseResult> results) {
    owner_.willChange();
    discovered_ = std::move(results);
}

// Device identities are compared when both sides know theirs; names only when one of them is missing, so
// one device's session never moves onto another device of the same name.
bool SenderConnect::matchesCableDevice(const BrowseResult& result, const UsbmuxDevice& device) const {
    auto recorded = installIDOf(device.udid);
    auto advertised = result.txtValue("id");
    // With "A" stored for the cable and "B" advertised, the answer is no even if both devices are
    // called "iPad".
    if (recorded && advertised) return *recorded == *advertised;
    auto name = serviceNameOf(result);
    return name && device.name && *name == *device.name;
}

// Finds the live session that already serves this Wi-Fi result: first the one opened for the
// service name, then one opened over the cable for the same device. The second search keeps a
// cabled device from getting another session over Wi-Fi.
std::shared_ptr<DeviceSession> SenderConnect::wifiSession(const BrowseResult& result) const {
    auto name = serviceNameOf(result);
    if (name)
        if (auto keyed = devices_.session("wifi:" + *name); keyed && !keyed->failed) return keyed;
    const auto attached = usbDevices();
    auto advertised = result.txtValue("id");
    for (const auto& s : devices_.sessions()) {
        const auto* usb = s->target ? std::get_if<UsbTarget>(&*s->target) : nullptr;
        if (s->failed || !usb) continue;
        // With both identities known they decide alone. The continue matters: falling through
        // would let an equal name match a different device.
        if (advertised && s->deviceID) {
            if (*advertised == *s->deviceID) return s;
            continue;
        }
        if (usb->udid) {
            auto device = std::find_if(attached.begin(), attached.end(), [&](const auto& d) { return d.udid == *usb->udid; });
            if (device != attached.end() && matchesCableDevice(result, *device)) return s;
        }
        // Last resort, by name. The service name noted on the record is preferred over its display
        // name, which may come from the cable.
        if (name && *name == s->wifiServiceName.value_or(s->name)) return s;
    }
    return nullptr;
}

// The counterpart of wifiSession: the live session opened for this cable, else one opened over
// Wi-Fi for the same device, which the caller can then move onto the cable.
std::shared_ptr<DeviceSession> SenderConnect::usbSession(const UsbmuxDevice& device) const {
    if (auto keyed = devices_.session("usb:" + device.udid); keyed && !keyed->failed) return keyed;
    auto recorded = installIDOf(device.udid);
    for (const auto& s : devices_.sessions()) {
        const auto* wifi = s->target ? std::get_if<WifiTarget>(&*s->target) : nullptr;
        if (s->failed || !wifi) continue;
        // The ID from the hello outranks the advertised one, which serves until the device has
        // said hello.
        auto known = s->deviceID ? s->deviceID : wifi->result.txtValue("id");
        if (recorded && known) {
            if (*recorded == *known) return s;
            continue;
        }
        auto name = serviceNameOf(wifi->result);
        if (name && device.name && *name == *device.name) return s;
    }
    return nullptr;
}

// Moves a session onto the cable, leaving its record and id in place. Nothing happens for a null
// session or one already on the cable.
void SenderConnect::migrateToUSB(const std::shared_ptr<DeviceSession>& session, const std::string& udid) {
    if (!session || session->onUSB) return;
    // Must come before makeTransport, which looks up the install ID stored for this UDID. For a
    // cable not used before, the lookup would otherwise find nothing and the move would fail.
    if (session->deviceID) {
        owner_.willChange();
        settings_.storeInstallID(udid, *session->deviceID);
    }
    auto transport = makeTransport(UsbTarget{udid});
    // Without a route over the cable the session goes on where it runs.
    if (!transport) return;
    log("cable attached for " + session->id + " \u2014 migrating to USB");
    owner_.willChange();
    session->onUSB = true;
    session->usbUDID = udid;
    if (session->sender) session->sender->switchTransport(std::move(*transport));
}

// Leaves one session per device when a cable is attached. A Wi-Fi session whose device is on a
// cable is moved there, and its cable twin, if any, is ended first; a Wi-Fi session that cannot be
// moved but duplicates a cable session is dropped.
void SenderConnect::reconcileUSBTwin() {
    const auto attached = usbDevices();
    // The devices on a cable with a live session there, and the identities those sessions learned.
    std::set<std::string> cableIDs;
    for (const auto& s : devices_.sessions())
        if (!s->failed && s->deviceID && s->target && std::holds_alternative<UsbTarget>(*s->target)) cableIDs.insert(*s->deviceID);
    // Cables with a live session under their own key, with the ID the session learned or else the
    // one stored for the UDID. The name comparison further down needs to know whether that ID is
    // missing.
    std::vector<std::pair<UsbmuxDevice, std::optional<std::string>>> cabled;
    for (const auto& device : attached)
        if (auto t = devices_.session("usb:" + device.udid); t && !t->failed)
            cabled.emplace_back(device, t->deviceID ? t->deviceID : installIDOf(device.udid));

    // A copy, because removeNow changes the device list while this loop runs. The contains check
    // skips sessions removed earlier in the same loop.
    const auto snapshot = devices_.sessions();
    for (const auto& s : snapshot) {
        const auto* wifi = s->target ? std::get_if<WifiTarget>(&*s->target) : nullptr;
        if (!wifi || !devices_.contains(s)) continue;
        auto device = std::find_if(attached.begin(), attached.end(),
                                   [&](const auto& d) { return matchesCableDevice(wifi->result, d); });
        if (device != attached.end() && !s->onUSB && !s->failed) {
            // The Wi-Fi session is the one kept, so the cable's own session has to give up the
            // device before the transport is switched.
            if (auto t = devices_.session("usb:" + device->udid); t && t != s) {
                log("ending newly matched USB twin " + t->id + " before migration");
                devices_.removeNow(t);
            }
            log("cable attached for " + s->id + " \u2014 preserving session while migrating to USB");
            migrateToUSB(s, device->udid);
            continue;
        }
        auto known = s->deviceID ? s->deviceID : wifi->result.txtValue("id");
        auto name = serviceNameOf(wifi->result);
        // By identity first: the ID from the hello or the advertised one matches that of a live
        // cable session.
        bool twin = (s->deviceID && cableIDs.contains(*s->deviceID)) ||
                    (wifi->result.txtValue("id") && cableIDs.contains(*wifi->result.txtValue("id")));
        // Names count only when one side's ID is unknown. A session known as "A" and a cable known
        // as "B", both named "iPad", stay separate; if the cable's ID is missing, the equal name
        // makes them twins.
        for (const auto& [cable, cableID] : cabled)
            if (!twin && !(known && cableID) && name && cable.name == *name) twin = true;
        if (!twin) continue;
        log("two sessions for one device \u2014 keeping the cable, dropping " + s->id);
        devices_.removeNow(s);
    }
}

}  // namespace velkora
