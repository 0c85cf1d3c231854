#include "devices/sessions/SenderDevices.h"

#include <algorithm>

#include "devices/settings/SenderSettingsStore.h"
#include "foundation/Log.h"

namespace velkora {

SenderDevices::SenderDevices(SenderDevicesOwner& owner, SenderSettingsStore& settings, UserDefaults& defaults, Scheduler& main,
                             std::function<bool()> hasUsablePhysicalDisplay)
    : owner_(owner),
      settings_(settings),
      defaults_(defaults),
      main_(main),
      hasUsablePhysicalDisplay_(std::move(hasUsablePhysicalDisplay)),
      self_(std::make_shared<SenderDevices*>(this)) {}

std::shared_ptr<DeviceSession> SenderDevices::session(const std::string& id) const {
    for (const auto& s : sessions_)
        if (s->id == id) return s;
    return nullptr;
}

bool SenderDevices::contains(const std::shared_ptr<DeviceSession>& session) const {
    return std::find(sessions_.begin(), sessions_.end(), session) != sessions_.end();
}

void SenderDevices::add(std::shared_ptr<DeviceSession> session) {
    auto list = sessions_;
    list.push_back(std::move(session));
    assign(std::move(list));
}

void SenderDevices::assign(std::vector<std::shared_ptr<DeviceSession>> sessions) {
    owner_.willChange();
    sessions_ = std::move(sessions);
    owner_.sessionsChanged(sessions_);
}

void SenderDevices::removeNow(const std::shared_ptr<DeviceSession>& session) {
    if (!contains(session)) return;
    owner_.sessionLeaving(*session);
    if (session->sender) session->sender->stop();
    if (session->authenticated)
        log("deviceUI: activeSession removed peerID=" + session->deviceID.value_or("unknown") + " sessionID=" + session->id);
    auto list = sessions_;
    std::erase(list, session);
    assign(std::move(list));
}

void SenderDevices::removeWhenDone(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<SenderDevices*> weak = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    Scheduler& main = main_;
    session->sender->disconnect([&main, weak, weakSession] {
        main.post([weak, weakSession] {
            auto self = weak.lock();
            auto gone = weakSession.lock();
            if (self && gone) (**self).removeNow(gone);
        });
    });
}

void SenderDevices::disconnectThenRemove(const std::shared_ptr<DeviceSession>& session) {
    if (!session->sender) return removeNow(session);
    removeWhenDone(session);
}

void SenderDevices::endAll() {
    for (const auto& session : sessions_)
        if (session->sender) removeWhenDone(session);
}

void SenderDevices::forEachSender(const std::function<void(SessionSender&)>& step) const {
    for (const auto& s : sessions_)
        if (s->sender) step(*s->sender);
}

std::vector<ActiveDisplayEntry> SenderDevices::activeDisplays() const {
    std::vector<ActiveDisplayEntry> entries;
    for (const auto& s : sessions_) {
        if (!s->authenticated) continue;
        ActiveDisplayEntry entry;
        entry.id = s->id;
        entry.peerID = s->deviceID;
        entry.name = s->name;
        entry.statusText = s->statusLine();
        entry.route = s->route;
        entry.routeLabel = s->connectionRouteLabel();
        entry.mode = s->displayAssignment.mode;
        entry.videoActive = s->videoActive;
        entry.audioActive = s->audioActive;
        entry.videoWidth = s->videoWidth;
        entry.videoHeight = s->videoHeight;
        entry.videoFPS = s->videoFPS;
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

bool SenderDevices::isInputControlActive() const {
    if (!settings_.values().allowInput) return false;
    return std::any_of(sessions_.begin(), sessions_.end(), [](const auto& s) { return s->sender && s->sender->holdsInputGrant(); });
}

void SenderDevices::setStreamingMode(StreamingMode mode) {
    owner_.willChange();
    if (settings_.setStreamingMode(mode)) restartSessionsForStreamingSettings();
}

void SenderDevices::setAdaptiveAutomaticBeta(bool enabled) {
    owner_.willChange();
    if (settings_.setAdaptiveAutomaticBeta(enabled) && settings_.values().streamingMode == StreamingMode::automatic)
        restartSessionsForStreamingSettings();
}

DisplayModeCoordinator& SenderDevices::displayModes() {
    if (!displayModes_) {
        const SenderRoleSettings& s = settings_.values();
        displayModes_.emplace(DisplayModeDefaults{s.mode, s.mirrorDisplayUUID}, s.videoEnabled, defaults_);
    }
    return *displayModes_;
}

DisplayModeOutcome SenderDevices::outcomeOf(const DisplayModeChange& change, const std::string& sessionID) {
    switch (change.kind) {
        case DisplayModeChange::Kind::changed: return change.assignment;
        case DisplayModeChange::Kind::rejected: return change.rejection;
        case DisplayModeChange::Kind::unchanged: break;
    }
    auto live = displayModes().live().find(sessionID);
    if (live == displayModes().live().end()) return DisplayModeRejection::unknownSession;
    return live->second.assignment;
}

void SenderDevices::setMode(CaptureMode mode) {
    owner_.willChange();
    if (!settings_.setMode(mode) || suppressModeRestart_) return;
    displayModes().defaults.mode = mode;
    rebuildSessions(displayModes().applyDefaults());
}

void SenderDevices::setMirrorDisplayUUID(std::optional<std::string> uuid) {
    owner_.willChange();
    if (!settings_.setMirrorDisplayUUID(uuid)) return;
    displayModes().defaults.mirrorDisplayUUID = uuid;
    rebuildSessions(displayModes().applyDefaults());
}

void SenderDevices::rebuildSessions(const std::map<std::string, DeviceDisplayAssignment>& changed) {
    for (const auto& [id, assignment] : changed)  // the map is in ascending order
        if (auto s = session(id)) rebuildSession(s);
}

void SenderDevices::endControlForSessions(const std::optional<std::string>& peerID) {
    for (const auto& s : sessions_)
        if (!peerID || (s->deviceID && *s->deviceID == *peerID)) s->controlAllowedForSession = s->controlHeld = false;
}

void SenderDevices::setAllowInput(bool allow) {
    owner_.willChange();
    if (!settings_.setAllowInput(allow)) return;
    if (!allow) endControlForSessions();
    forEachSender([allow](SessionSender& sender) {
        if (!allow) sender.sendInputReset();
        sender.sendAllowInputState();
    });
}

void SenderDevices::setVideoEnabledSetting(bool enabled) {
    owner_.willChange();
    if (!settings_.setVideoEnabled(enabled)) return;
    forEachSender([enabled](SessionSender& sender) { sender.setDesiredVideoEnabled(enabled); });
}

void SenderDevices::restartIfStreamingSettingsChanged() {
    if (restartLedger_ && *restartLedger_ == settings_.values().restartSettings()) return;
    restartSessionsForStreamingSettings();
}

void SenderDevices::restartSessionsForStreamingSettings() {
    if (sessions_.empty()) return;
    restartLedger_ = settings_.values().restartSettings();
    std::vector<std::pair<ConnectionTarget, std::optional<SessionContinuation>>> noted;
    for (const auto& s : sessions_)
        if (s->target) noted.emplace_back(*s->target, s->continuation());
    forEachSender([](SessionSender& sender) { sender.stop(); });
    assign({});
    for (auto& [target, continuation] : noted) owner_.reconnect(target, std::move(continuation));
    retainLiveAssignments();
    owner_.considerAutoConnect();
}

void SenderDevices::retainLiveAssignments() {
    std::vector<std::string> ids;
    for (const auto& s : sessions_) ids.push_back(s->id);
    displayModes().retainSessions(ids);
}

void SenderDevices::rebuildSession(const std::shared_ptr<DeviceSession>& session) {
    if (!contains(session)) return;
    auto live = displayModes().live().find(session->id);
    if (live == displayModes().live().end()) return;
    const DeviceDisplayAssignment assignment = live->second.assignment;
    if (assignment.isEquivalent(session->displayAssignment)) return;
    log("routeDebug: rebuilding " + session->id + " for " + std::string(settingsRawValue(assignment.mode)) +
        " mirrorSource=" + assignment.mirrorDisplayUUID.value_or("auto") + " \u2014 other sessions untouched");
    session->invitation.mode = assignment.mode == CaptureMode::extend ? InvitationDisplayMode::extend : InvitationDisplayMode::mirror;
    auto continuation = session->continuation();
    removeNow(session);
    if (session->target) owner_.reconnect(*session->target, std::move(continuation));
    retainLiveAssignments();
    owner_.considerAutoConnect();
}

void SenderDevices::rebuildSoon(const std::shared_ptr<DeviceSession>& session) {
    std::weak_ptr<SenderDevices*> weak = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    main_.post([weak, weakSession] {
        auto self = weak.lock();
        auto s = weakSession.lock();
        if (self && s) (**self).rebuildSession(s);
    });
}

bool SenderDevices::checkUsablePhysicalDisplay() const {
    return hasUsablePhysicalDisplay_ ? hasUsablePhysicalDisplay_() : true;
}

bool SenderDevices::canUseMode(CaptureMode mode) const {
    return mode == CaptureMode::mirror ? checkUsablePhysicalDisplay() : settings_.values().videoEnabled;
}

void SenderDevices::applyDisplayModeOutcome(const DisplayModeOutcome& outcome, const std::shared_ptr<DeviceSession>& session) {
    if (!session) return;
    if (std::holds_alternative<DeviceDisplayAssignment>(outcome)) {
        owner_.willChange();
        session->displayModeNotice.reset();
        resendDisplayModesIfChanged(session);
        return;
    }
    DisplayModeRejection rejection = std::get<DisplayModeRejection>(outcome);
    if (rejection == DisplayModeRejection::unknownSession) return;
    log("routeDebug: rejected " + session->id + " mode request \u2014 " + std::string(caseName(rejection)));
    owner_.willChange();
    session->displayModeNotice = rejection == DisplayModeRejection::videoOff
                                     ? "Extend needs video. Turn video back on to extend onto this device."
                                     : "Mirror needs an active physical display. This device keeps its current mode.";
    if (!session->sender) return;
    session->sender->resendDisplayModeState();
    if (rejection == DisplayModeRejection::noPhysicalDisplay) session->sender->sendMirrorUnavailable();
}

void SenderDevices::resendDisplayModesIfChanged(const std::shared_ptr<DeviceSession>& session) {
    auto live = displayModes().live().find(session->id);
    if (live == displayModes().live().end()) return;
    const DeviceDisplayAssignment assignment = live->second.assignment;
    if (assignment.isEquivalent(session->displayAssignment)) {
        session->displayAssignment = assignment;
        if (session->capturePhase == CaptureLifecyclePhase::running) captureRunning(*session);
        if (session->sender) session->sender->resendDisplayModeState();
        return;
    }
    rebuildSoon(session);
}

void SenderDevices::resumeWindowMode(const std::shared_ptr<DeviceSession>& session) {
    ++videoTransitionGeneration_;
    displayModes().videoEnabled = true;
    displayModes().preservingAssignmentsWhileVideoOff = false;
    auto change = displayModes().requestMode(CaptureMode::window, session->id, checkUsablePhysicalDisplay());
    if (change.kind == DisplayModeChange::Kind::rejected) applyDisplayModeOutcome(change.rejection, session);
    else if (change.kind == DisplayModeChange::Kind::changed) rebuildSession(session);
    else if (session->capturePhase == CaptureLifecyclePhase::running) captureRunning(*session);
    // Video comes back on every sender, the rebuilt one included.
    if (!settings_.values().videoEnabled) setVideoEnabledSetting(true);
    else forEachSender([](SessionSender& sender) { sender.setDesiredVideoEnabled(true); });
}

std::optional<DeviceDisplayAssignment::Stored> SenderDevices::displayChoice(const DeviceSession& session) {
    return displayModes().choice(session.id);
}

void SenderDevices::captureRunning(const DeviceSession& session) {
    if (!displayModes().captureRunning(session.id, session.displayAssignment)) return;
    log("routeDebug: stored " + session.id + "'s display choice — its capture runs in " +
        std::string(settingsRawValue(session.displayAssignment.mode)));
}

void SenderDevices::fellBackToMirror(DeviceSession& session) {
    displayModes().fellBackToMirror(session.id);
    session.displayAssignment.mode = CaptureMode::mirror;
}

void SenderDevices::setVideoEnabled(bool enabled, bool preserveCaptureMode) {
    if (enabled) {
        ++videoTransitionGeneration_;
        displayModes().videoEnabled = true;
        displayModes().preservingAssignmentsWhileVideoOff = false;
        if (!settings_.values().videoEnabled) setVideoEnabledSetting(true);
        else forEachSender([](SessionSender& sender) { sender.setDesiredVideoEnabled(true); });
        return;
    }
    if (!settings_.values().videoEnabled || !displayModes().videoEnabled) return;
    uint64_t generation = ++videoTransitionGeneration_;
    bool physical = checkUsablePhysicalDisplay();
    // Every Extend session moves to a mirror of a physical display (when there is one); so does the default.
    auto wereExtended = displayModes().videoDidTurnOff(physical, preserveCaptureMode);
    if (preserveCaptureMode) return setVideoEnabledSetting(false);

    std::vector<std::shared_ptr<DeviceSession>> waitFor;
    if (physical) {
        for (const auto& id : wereExtended)
            if (auto s = session(id)) waitFor.push_back(s);
        suppressModeRestart_ = true;
        setMode(displayModes().defaults.mode);
        suppressModeRestart_ = false;
        for (const auto& s : sessions_) {
            auto live = displayModes().live().find(s->id);
            if (live == displayModes().live().end()) continue;
            s->displayAssignment = live->second.assignment;
            s->mode = live->second.assignment.mode;
        }
    } else {
        for (const auto& s : sessions_)
            if (s->displayAssignment.mode == CaptureMode::extend) waitFor.push_back(s);
    }
    std::erase_if(waitFor, [](const auto& s) { return !s->sender; });
    if (waitFor.empty()) return setVideoEnabledSetting(false);

    auto remaining = std::make_shared<size_t>(waitFor.size());
    std::weak_ptr<SenderDevices*> weak = self_;
    auto completion = [weak, generation, remaining] {
        auto self = weak.lock();
        if (!self || (**self).videoTransitionGeneration_ != generation) return;
        if (--*remaining == 0) (**self).setVideoEnabledSetting(false);
    };
    for (const auto& s : waitFor) {
        if (physical) s->sender->stopCapture(completion);
        else s->sender->turnVideoOffThen(completion);
    }
}

void SenderDevices::bindPeer(const std::shared_ptr<DeviceSession>& session, const std::string& peerID) {
    const DisplayModeChange change = displayModes().bindPeer(session->id, peerID);
    if (change.kind != DisplayModeChange::Kind::changed || session->awaitingLocalApproval) return;
    resendDisplayModesIfChanged(session);
}

void SenderDevices::handleMirrorRequest(CaptureMode mode) {
    if (mode == CaptureMode::mirror || settings_.values().videoEnabled) {
        if (mode != CaptureMode::mirror || checkUsablePhysicalDisplay()) return setMode(mode);
        log("routeDebug: rejected Mirror request \u2014 no usable physical display");
        forEachSender([](SessionSender& sender) {
            sender.resendDisplayModeState();
            sender.sendMirrorUnavailable();
        });
        return;
    }
    forEachSender([](SessionSender& sender) { sender.resendDisplayModeState(); });
}

}  // namespace velkora
