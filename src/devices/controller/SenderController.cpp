#include "devices/controller/SenderController.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"

namespace velkora {

SenderController::SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main,
                                   Services services)
    : defaults_(defaults),
      host_(host),
      main_(main),
      services_(std::move(services)),
      settings_(defaults),
      availability_(*this, settings_, host, main, std::move(static_cast<HostAvailability::Services&>(services_))),
      shell_(*this, defaults, host, receiver, std::move(static_cast<AppShellState::Services&>(services_))),
      // Copied: forgetting a device and the login-session watch read the hint store and the console too.
      discovery_(*this, defaults, main, static_cast<const SenderDiscovery::Services&>(services_)),
      devices_(*this, settings_, defaults, main, services_.hasUsablePhysicalDisplay),
      // Copied: the device rows, dial requests and forgetting read the pins, endpoints and cable devices too.
      connect_(*this, devices_, settings_, main, static_cast<const SenderConnect::Services&>(services_), services_.pinnedPeers),
      consent_(*this, devices_, connect_, settings_, defaults, main, std::move(static_cast<SessionConsent::Services&>(services_)),
               services_.isPinned, services_.hasRemoteEndpoint),
      permissions_(*this, devices_, defaults, static_cast<const DevicePermissions::Services&>(services_)),
      rows_(connect_, devices_, settings_, defaults, services_.isPinned, services_.pinnedPeers, services_.interfaces),
      forgetting_(*this, devices_, connect_, consent_, settings_, defaults,
                  static_cast<const DeviceForgetting::Services&>(services_), services_.isPinned, services_.quicHints),
      loginWatch_(*this, main, static_cast<const LoginSessionWatch::Services&>(services_), services_.console),
      sessionApprovalPrompt_(std::make_shared<SessionApprovalPromptModel>(main)),
      inputRequests_(*this, defaults, main),
      self_(std::make_shared<SenderController*>(this)) {
    sessionApprovalPrompt_->onDecision = [this](const PendingSessionApproval& approval, SenderApprovalDecision decision) {
        answerSessionApproval(approval, decision);
    };
    sessionApprovalPrompt_->onPending = [this] {
        if (services_.showSessionApprovalPanel) services_.showSessionApprovalPanel(sessionApprovalPrompt_);
    };
    inputRequests_.prompt()->onPending = [this](const PendingInputControlRequest&) {
        if (services_.showControlRequestPanel) services_.showControlRequestPanel(inputRequests_.prompt());
    };
    if (services_.ensureIdentity) services_.ensureIdentity();
    shell_.start();
    availability_.start();
    loginWatch_.start(!devices_.sessions().empty());
    // From now on the identifiers merged in from the older keys are kept under this one.
    connect_.rememberKnownReceivers();
    discovery_.startBrowsing();
    startPairingListener();
    consent_.startListening();
    // Gone, the controller counts as a device in control: "Always Allow" is then neither offered nor stored.
    if (services_.clipboard)
        services_.clipboard->setAnySessionHasEffectiveInput([weak = std::weak_ptr<SenderController*>(self_)] {
            auto self = weak.lock();
            return !self || (**self).isInputControlActive();
        });
}

SenderController::SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main)
    : SenderController(defaults, host, receiver, main, Services{}) {}

SenderController::~SenderController() = default;

void SenderController::withdrawSenderAdvertisement() {
    discovery_.withdrawPairingListener();
    log("roleDebug: sender advertisement withdrawn \u2014 this Mac is a display");
}

void SenderController::endSenderSessions() {
    log("roleDebug: ending " + std::to_string(devices_.sessions().size()) + " sender session(s) \u2014 this Mac becomes a display");
    devices_.endAll();
}

void SenderController::sessionsChanged(const std::vector<std::shared_ptr<DeviceSession>>& sessions) {
    loginWatch_.sessionsChanged(!sessions.empty());
    std::set<std::string> ids;
    for (const auto& s : sessions) ids.insert(s->id);
    if (services_.clipboard) services_.clipboard->prune(ids);
    if (services_.sessionsChanged) services_.sessionsChanged(ids);
    if (services_.livePeersChanged) {
        std::set<std::string> peers;
        for (const auto& s : sessions) peers.insert(sessionPeer(*s));
        services_.livePeersChanged(peers);
    }
}

void SenderController::removeSession(const std::weak_ptr<SenderController*>& controller, const std::weak_ptr<DeviceSession>& session) {
    auto self = controller.lock();
    auto gone = session.lock();
    if (!self || !gone) return;
    (**self).devices_.removeNow(gone);
}

void SenderController::handleBrowseResults(std::vector<BrowseResult> results) {
    setDiscovered(filterBrowseResults(std::move(results), ownReceiverExclusion(defaults_), [](const BrowseResult& r) {
        return r.txt ? &*r.txt : nullptr;
    }));
    handleReceiverDialRequests(connect_.discovered());
    if (services_.receiversChanged) services_.receiversChanged();
    watchWithdrawnReceivers();
    scheduleAutoConnect();
}

std::string SenderController::toolbarStatus() const {
    std::vector<StatusEntry> entries;
    for (const auto& e : activeDisplays()) entries.push_back(e.statusEntry());
    return toolbarStatusText(entries);
}

bool SenderController::canPauseOrResume(const DeviceSession& session) {
    return session.capturePhase == CaptureLifecyclePhase::running || session.capturePhase == CaptureLifecyclePhase::recovering ||
           session.capturePhase == CaptureLifecyclePhase::paused;
}

bool SenderController::peerTakesQUIC(const std::string& peerID) const {
    QUICDiscoveryHintStore none;
    return peerSupportsQUIC(peerID, defaults_, services_.quicHints ? *services_.quicHints : none);
}

void SenderController::setTransportPreference(NetworkTransportPreference preference, const std::string& peerID) {
    QUICDiscoveryHintStore none;
    if (!acceptPreferenceChoice(preference, peerID, defaults_, services_.quicHints ? *services_.quicHints : none)) return;
    willChange();
    for (const auto& s : devices_.sessions())
        if (s->sender && sessionPeer(*s) == peerID) s->sender->applyTransportPreference(preference);
}

void SenderController::revokeSessionControl(const std::string& peerID) {
    devices_.endControlForSessions(peerID);
    for (const auto& s : devices_.sessions())
        if (s->sender && s->deviceID && *s->deviceID == peerID && s->authenticated) s->sender->revokeInputGrant();
}

void SenderController::inputControlCarried(const DeviceSession& session) {
    inputRequests_.carried({session.id, session.deviceID, session.name}, [this, id = session.id] {
        if (auto s = devices_.session(id); s && s->sender) s->sender->grantCarriedControl();
    });
}

bool SenderController::redeemLockScreenHandoff(const std::string& sessionID, const std::string& peerID) {
    const std::optional<bool> redeemed = lockScreenHandoffs_.redeem(peerID);
    if (!redeemed) return false;
    // The ticket is used up: the sender no longer counts on it at the lock screen.
    if (auto session = devices_.session(sessionID); session && session->sender)
        session->sender->setLockScreenPermit(peerpolicy::inputPolicy(defaults_, peerID),
                                             peerpolicy::lockScreenControlAllowed(defaults_, peerID),
                                             lockScreenHandoffs_.matches(peerID));
    return *redeemed;
}

void SenderController::endSessionExplicitly(const std::shared_ptr<DeviceSession>& session) {
    if (!session) return;
    willChange();
    log("connectDebug: explicitDisconnect peer=" + session->logicalID);
    auto identifiers = session->identifiers();
    identifiers.insert(session->peerID);
    connect_.suppress(identifiers);
    log("connectDebug: reconnectSuppressed peer=" + session->logicalID);
    connect_.endServing(*session);
    devices_.disconnectThenRemove(session);
}

void SenderController::disconnectAll() {
    // Each ending changes the list: work on a copy.
    const auto sessions = devices_.sessions();
    for (const auto& session : sessions) endSessionExplicitly(session);
}

void SenderController::reconnectSession(const std::shared_ptr<DeviceSession>& session) {
    if (!session) return;
    std::string peerID = session->peerID;
    devices_.removeNow(session);
    // A session made by a connect dials its own target again, as an explicit attempt.
    if (session->target) {
        startExplicitSession(*session->target, SessionRole::sender, false);
        return;
    }
    connect_.liftSuppression(peerID);
    if (services_.connectToDevice) services_.connectToDevice(peerID);
    else log("ERROR: reconnect to " + session->name + " requested, but this build cannot connect to devices yet");
}

SenderController::ObserverID SenderController::observeWillChange(std::function<void()> observer) {
    ObserverID id = nextObserver_++;
    willChangeObservers_.emplace_back(id, std::move(observer));
    return id;
}

void SenderController::unobserveWillChange(ObserverID id) {
    std::erase_if(willChangeObservers_, [id](const auto& entry) { return entry.first == id; });
}

void SenderController::willChange() {
    auto observers = willChangeObservers_;
    for (auto& [id, observer] : observers) observer();
}

void SenderController::startPairingListener() {
    if (shell_.roleState().receiverEnabled) return;
    discovery_.startPairingListener();
}

}  // namespace velkora
