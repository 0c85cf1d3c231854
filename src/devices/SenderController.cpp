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
    log("roleDebug: ending " + std::to_string(sessions_.size()) + " sender session(s) \u2014 this Mac becomes a display");
    for (const auto& session : sessions_) {
        if (!session->sender) continue;
        std::weak_ptr<SenderController*> controller = self_;
        std::weak_ptr<DeviceSession> weakSession = session;
        Scheduler& main = main_;
        session->sender->disconnect([&main, controller, weakSession] {
            main.post([controller, weakSession] { removeSession(controller, weakSession); });
        });
    }
}

void SenderController::addSession(std::shared_ptr<DeviceSession> session) {
    auto list = sessions_;
    list.push_back(std::move(session));
    assignSessions(std::move(list));
}

void SenderController::assignSessions(std::vector<std::shared_ptr<DeviceSession>> sessions) {
    willChange();
    sessions_ = std::move(sessions);
    if (lockMonitor_) lockMonitor_->setLockPolling(!sessions_.empty());
    if (services_.sessionsChanged) {
        std::set<std::string> ids;
        for (const auto& s : sessions_) ids.insert(s->id);
        services_.sessionsChanged(ids);
    }
}

void SenderController::removeSessionNow(const std::shared_ptr<DeviceSession>& session) {
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) return;
    // The device's attempt ends with its session, unless a newer attempt has been recorded since.
    if (session->attempt && autoConnectPolicy_.isCurrent(*session->attempt))
        autoConnectPolicy_.forgetAttempt(session->attempt->logicalID);
    if (session->sender) session->sender->stop();
    if (session->authenticated)
        log("deviceUI: activeSession removed peerID=" + session->deviceID.value_or("unknown") + " sessionID=" + session->id);
    auto list = sessions_;
    std::erase(list, session);
    assignSessions(std::move(list));
}

void SenderController::removeSession(const std::weak_ptr<SenderController*>& controller, const std::weak_ptr<DeviceSession>& session) {
    auto self = controller.lock();
    auto gone = session.lock();
    if (!self || !gone) return;
    (**self).removeSessionNow(gone);
}

std::vector<SenderController::ActiveDisplayEntry> SenderController::activeDisplays() const {
    std::vector<ActiveDisplayEntry> entries;
    for (const auto& s : sessions_) {
        if (!s->authenticated) continue;
        ActiveDisplayEntry entry;
        entry.id = s->id;
        entry.peerID = s->deviceID;
        entry.name = s->name;
        entry.statusText = s->statusLine();
        entry.routeLabel = s->routeLabel;
        entry.mode = s->displayAssignment.mode;
        entry.videoActive = s->videoActive;
        entry.allowInput = settings_.values().allowInput && s->sender && s->sender->holdsInputGrant();
        entry.capturePhase = s->capturePhase;
        entry.failed = s->failed;
        entry.awaitingApproval = !s->invitationAdmitted;
        switch (settings_.values().quality) {
            case StreamQuality::best: entry.bitrateBps = 18'000'000; break;
            case StreamQuality::balanced: entry.bitrateBps = 10'000'000; break;
            case StreamQuality::fast: entry.bitrateBps = 6'000'000; break;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::shared_ptr<DeviceSession> SenderController::session(const std::string& id) const {
    for (const auto& s : sessions_)
        if (s->id == id) return s;
    return nullptr;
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
    std::weak_ptr<SenderController*> controller = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    if (!session->sender) return removeSession(controller, weakSession);
    Scheduler& main = main_;
    session->sender->disconnect([&main, controller, weakSession] {
        main.post([controller, weakSession] { removeSession(controller, weakSession); });
    });
}

void SenderController::reconnectSession(const std::shared_ptr<DeviceSession>& session) {
    if (!session) return;
    std::string peerID = session->peerID;
    removeSession(self_, session);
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
