#include "devices/SenderController.h"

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
      self_(std::make_shared<SenderController*>(this)) {
    if (services_.ensureIdentity) services_.ensureIdentity();
    shell_.start();
    autoConnectPolicy_.knownIdentifiers = settings_.values().knownReceiverIdentifiers;
    autoConnectPolicy_.autoReconnectEnabled = settings_.values().autoReconnectEnabled;
    availability_.start();
    installLoginSessionObservers();
    // From now on the identifiers merged in from the older keys are kept under this one.
    settings_.storeKnownReceiverIdentifiers(autoConnectPolicy_.knownIdentifiers);
    discovery_.startBrowsing();
    startPairingListener();
    if (services_.makeConnectRequestListener) {
        std::weak_ptr<SenderController*> weak = self_;
        connectRequestListener_ = services_.makeConnectRequestListener([weak](ConnectRequest request) {
            if (auto self = weak.lock()) (**self).handleConnectRequest(request);
        });
        if (connectRequestListener_) connectRequestListener_->start();
    }
}

SenderController::SenderController(UserDefaults& defaults, ApplicationHost& host, ReceiverController& receiver, Scheduler& main)
    : SenderController(defaults, host, receiver, main, Services{}) {}

SenderController::~SenderController() {
    if (autoConnectWork_) autoConnectWork_->cancel();
}

void SenderController::withdrawSenderAdvertisement() {
    discovery_.withdrawPairingListener();
    log("roleDebug: sender advertisement withdrawn \u2014 this Mac is a display");
}

void SenderController::endSenderSessions() {
    log("roleDebug: ending " + std::to_string(devices_.sessions().size()) + " sender session(s) \u2014 this Mac becomes a display");
    devices_.endAll();
}

void SenderController::sessionsChanged(const std::vector<std::shared_ptr<DeviceSession>>& sessions) {
    if (lockMonitor_) lockMonitor_->setLockPolling(!sessions.empty());
    if (services_.sessionsChanged) {
        std::set<std::string> ids;
        for (const auto& s : sessions) ids.insert(s->id);
        services_.sessionsChanged(ids);
    }
}

void SenderController::sessionLeaving(const DeviceSession& session) {
    // The device's attempt ends with its session, unless a newer attempt has been recorded since.
    if (session.attempt && autoConnectPolicy_.isCurrent(*session.attempt)) autoConnectPolicy_.forgetAttempt(session.attempt->logicalID);
}

void SenderController::removeSession(const std::weak_ptr<SenderController*>& controller, const std::weak_ptr<DeviceSession>& session) {
    auto self = controller.lock();
    auto gone = session.lock();
    if (!self || !gone) return;
    (**self).devices_.removeNow(gone);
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

void SenderController::endSessionExplicitly(const std::shared_ptr<DeviceSession>& session) {
    if (!session) return;
    willChange();
    log("connectDebug: explicitDisconnect peer=" + session->logicalID);
    for (const auto& id : session->identifiers()) autoConnectPolicy_.suppressedIdentifiers.insert(id);
    autoConnectPolicy_.suppressedIdentifiers.insert(session->peerID);
    log("connectDebug: reconnectSuppressed peer=" + session->logicalID);
    devices_.disconnectThenRemove(session);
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
    autoConnectPolicy_.suppressedIdentifiers.erase(peerID);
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

void SenderController::cancelAutoConnectPass() {
    if (auto work = std::exchange(autoConnectWork_, nullptr)) work->cancel();
}

void SenderController::scheduleAutoConnect() {
    if (autoConnectWork_) autoConnectWork_->cancel();
    std::weak_ptr<SenderController*> weak = self_;
    autoConnectWork_ = main_.schedule(kAutoConnectDebounce, [weak] {
        auto self = weak.lock();
        if (!self) return;
        (**self).autoConnectWork_.reset();
        (**self).considerAutoConnect();
    });
}

}  // namespace velkora
