// Setting changes and what they do to running sessions: restarts for new streaming settings, rebuilds
// of single sessions for a new display, answers to display-mode requests and video on and off.
#include <algorithm>

#include "devices/SenderController.h"
#include "foundation/Log.h"

namespace velkora {

void SenderController::forEachSender(const std::function<void(SessionSender&)>& step) const {
    for (const auto& s : sessions_)
        if (s->sender) step(*s->sender);
}

void SenderController::setStreamingMode(StreamingMode mode) {
    willChange();
    if (settings_.setStreamingMode(mode)) restartSessionsForStreamingSettings();
}

void SenderController::setAdaptiveAutomaticBeta(bool enabled) {
    willChange();
    if (settings_.setAdaptiveAutomaticBeta(enabled) && settings_.values().streamingMode == StreamingMode::automatic)
        restartSessionsForStreamingSettings();
}

DisplayModeCoordinator& SenderController::displayModes() {
    if (!displayModes_) {
        const SenderRoleSettings& s = settings_.values();
        displayModes_.emplace(DisplayModeDefaults{s.mode, s.mirrorDisplayUUID}, s.videoEnabled, defaults_);
    }
    return *displayModes_;
}

DisplayModeOutcome SenderController::outcomeOf(const DisplayModeChange& change, const std::string& sessionID) {
    switch (change.kind) {
        case DisplayModeChange::Kind::changed: return change.assignment;
        case DisplayModeChange::Kind::rejected: return change.rejection;
        case DisplayModeChange::Kind::unchanged: break;
    }
    auto live = displayModes().live().find(sessionID);
    if (live == displayModes().live().end()) return DisplayModeRejection::unknownSession;
    return live->second.assignment;
}

void SenderController::setMode(CaptureMode mode) {
    willChange();
    if (!settings_.setMode(mode) || suppressModeRestart_) return;
    displayModes().defaults.mode = mode;
    rebuildSessions(displayModes().applyDefaults());
}

void SenderController::setMirrorDisplayUUID(std::optional<std::string> uuid) {
    willChange();
    if (!settings_.setMirrorDisplayUUID(uuid)) return;
    displayModes().defaults.mirrorDisplayUUID = uuid;
    rebuildSessions(displayModes().applyDefaults());
}

void SenderController::rebuildSessions(const std::map<std::string, DeviceDisplayAssignment>& changed) {
    for (const auto& [id, assignment] : changed)  // the map is in ascending order
        if (auto s = session(id)) rebuildSession(s);
}

void SenderController::setAllowInput(bool allow) {
    willChange();
    if (!settings_.setAllowInput(allow)) return;
    forEachSender([allow](SessionSender& sender) {
        if (!allow) sender.sendInputReset();
        sender.sendAllowInputState();
    });
}

void SenderController::setVideoEnabledSetting(bool enabled) {
    willChange();
    if (!settings_.setVideoEnabled(enabled)) return;
    forEachSender([enabled](SessionSender& sender) { sender.setDesiredVideoEnabled(enabled); });
}

void SenderController::restartIfStreamingSettingsChanged() {
    if (restartLedger_ && *restartLedger_ == streamingRestartSettings()) return;
    restartSessionsForStreamingSettings();
}

void SenderController::restartSessionsForStreamingSettings() {
    if (sessions_.empty()) return;
    restartLedger_ = streamingRestartSettings();
    std::vector<std::pair<ConnectionTarget, std::optional<SessionContinuation>>> noted;
    for (const auto& s : sessions_)
        if (s->target) noted.emplace_back(*s->target, s->continuation());
    forEachSender([](SessionSender& sender) { sender.stop(); });
    assignSessions({});
    for (auto& [target, continuation] : noted) reconnectTarget(target, std::move(continuation));
    retainLiveAssignments();
    considerAutoConnect();
}

void SenderController::reconnectTarget(const ConnectionTarget& target, std::optional<SessionContinuation> continuation) {
    auto existing = session(sessionKey(target));
    if (existing && !existing->failed) return;
    std::string identity = identityKey(target);
    ConnectAttempt request{target, identity, autoConnectPolicy_.replaceAttempt(identity)};
    request.continuation = std::move(continuation);
    connect(std::move(request));
}

void SenderController::retainLiveAssignments() {
    std::vector<std::string> ids;
    for (const auto& s : sessions_) ids.push_back(s->id);
    displayModes().retainSessions(ids);
}

void SenderController::rebuildSession(const std::shared_ptr<DeviceSession>& session) {
    if (std::find(sessions_.begin(), sessions_.end(), session) == sessions_.end()) return;
    auto live = displayModes().live().find(session->id);
    if (live == displayModes().live().end()) return;
    const DeviceDisplayAssignment assignment = live->second.assignment;
    if (assignment.isEquivalent(session->displayAssignment)) return;
    log("routeDebug: rebuilding " + session->id + " for " + std::string(settingsRawValue(assignment.mode)) +
        " mirrorSource=" + assignment.mirrorDisplayUUID.value_or("auto") + " \u2014 other sessions untouched");
    session->invitation.mode = assignment.mode == CaptureMode::extend ? InvitationDisplayMode::extend : InvitationDisplayMode::mirror;
    auto continuation = session->continuation();
    removeSessionNow(session);
    if (session->target) reconnectTarget(*session->target, std::move(continuation));
    retainLiveAssignments();
    considerAutoConnect();
}

bool SenderController::checkUsablePhysicalDisplay() const {
    return services_.hasUsablePhysicalDisplay ? services_.hasUsablePhysicalDisplay() : true;
}

bool SenderController::canUseMode(CaptureMode mode) const {
    return mode == CaptureMode::mirror ? checkUsablePhysicalDisplay() : settings_.values().videoEnabled;
}

void SenderController::applyDisplayModeOutcome(const DisplayModeOutcome& outcome, const std::shared_ptr<DeviceSession>& session) {
    if (!session) return;
    if (auto* assignment = std::get_if<DeviceDisplayAssignment>(&outcome)) {
        willChange();
        session->displayModeNotice.reset();
        resendDisplayModesIfChanged(session);
        return;
    }
    DisplayModeRejection rejection = std::get<DisplayModeRejection>(outcome);
    if (rejection == DisplayModeRejection::unknownSession) return;
    log("routeDebug: rejected " + session->id + " mode request \u2014 " + std::string(caseName(rejection)));
    willChange();
    session->displayModeNotice = rejection == DisplayModeRejection::videoOff
                                     ? "Extend needs video. Turn video back on to extend onto this device."
                                     : "Mirror needs an active physical display. This device keeps its current mode.";
    if (!session->sender) return;
    session->sender->resendDisplayModeState();
    if (rejection == DisplayModeRejection::noPhysicalDisplay) session->sender->sendMirrorUnavailable();
}

void SenderController::resendDisplayModesIfChanged(const std::shared_ptr<DeviceSession>& session) {
    auto live = displayModes().live().find(session->id);
    if (live == displayModes().live().end()) return;
    const DeviceDisplayAssignment assignment = live->second.assignment;
    if (assignment.isEquivalent(session->displayAssignment)) {
        session->displayAssignment = assignment;
        if (session->sender) session->sender->resendDisplayModeState();
        return;
    }
    std::weak_ptr<SenderController*> weak = self_;
    std::weak_ptr<DeviceSession> weakSession = session;
    main_.post([weak, weakSession] {
        auto self = weak.lock();
        auto s = weakSession.lock();
        if (self && s) (**self).rebuildSession(s);
    });
}

void SenderController::resumeWindowMode(const std::shared_ptr<DeviceSession>& session) {
    ++videoTransitionGeneration_;
    displayModes().videoEnabled = true;
    displayModes().preservingAssignmentsWhileVideoOff = false;
    auto change = displayModes().requestMode(CaptureMode::window, session->id, checkUsablePhysicalDisplay());
    if (change.kind == DisplayModeChange::Kind::rejected) applyDisplayModeOutcome(change.rejection, session);
    else if (change.kind == DisplayModeChange::Kind::changed) rebuildSession(session);
    // Video comes back on every sender, the rebuilt one included.
    if (!settings_.values().videoEnabled) setVideoEnabledSetting(true);
    else forEachSender([](SessionSender& sender) { sender.setDesiredVideoEnabled(true); });
}

std::optional<DeviceDisplayAssignment::Stored> SenderController::storedDisplayAssignment(const DeviceSession& session) {
    auto live = displayModes().live().find(session.id);
    if (live == displayModes().live().end() || !live->second.peerID) return std::nullopt;
    return DeviceDisplayAssignment::load(defaults_, *live->second.peerID);
}

void SenderController::setVideoEnabled(bool enabled, bool preserveCaptureMode) {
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
    std::weak_ptr<SenderController*> weak = self_;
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

}  // namespace velkora
