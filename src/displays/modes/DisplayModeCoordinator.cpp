#include "displays/modes/DisplayModeCoordinator.h"

#include <algorithm>

#include "foundation/UserDefaults.h"

namespace velkora {

std::string_view caseName(DisplayModeRejection rejection) {
    switch (rejection) {
    case DisplayModeRejection::videoOff: return "videoOff";
    case DisplayModeRejection::noPhysicalDisplay: return "noPhysicalDisplay";
    case DisplayModeRejection::unknownSession: return "unknownSession";
    }
    return "unknownSession";
}

DeviceDisplayAssignment::Stored DisplayModeCoordinator::stored(const std::optional<std::string>& peerID) const {
    if (!peerID) return {};
    return DeviceDisplayAssignment::load(*store_, *peerID);
}

DeviceDisplayAssignment::Stored DisplayModeCoordinator::choiceOf(const LiveSession& session) const {
    return session.unstored ? *session.unstored : stored(session.peerID);
}

std::optional<DeviceDisplayAssignment::Stored> DisplayModeCoordinator::choice(const std::string& sessionID) const {
    auto found = live_.find(sessionID);
    if (found == live_.end() || !found->second.peerID) return std::nullopt;
    return choiceOf(found->second);
}

DeviceDisplayAssignment DisplayModeCoordinator::assignment(std::optional<CaptureMode> mode,
                                                           const std::optional<MirrorSourcePreference>& mirrorSource) const {
    DeviceDisplayAssignment a;
    a.mode = modesAllowed() ? mode.value_or(defaults.mode) : CaptureMode::mirror;
    if (!mirrorSource)
        a.mirrorDisplayUUID = defaults.mirrorDisplayUUID;
    else if (mirrorSource->kind == MirrorSourcePreference::Kind::display)
        a.mirrorDisplayUUID = mirrorSource->uuid;
    a.modeIsDeviceChoice = mode.has_value();
    a.mirrorSourceIsDeviceChoice = mirrorSource.has_value();
    return a;
}

DeviceDisplayAssignment DisplayModeCoordinator::assignment(const std::optional<std::string>& peerID) const {
    auto choice = stored(peerID);
    return assignment(choice.mode, choice.mirrorSource);
}

DeviceDisplayAssignment DisplayModeCoordinator::registerSession(const std::string& sessionID,
                                                                const std::optional<std::string>& peerID) {
    auto found = live_.find(sessionID);
    if (found != live_.end()) {
        if (!found->second.peerID) found->second.peerID = peerID;
        return found->second.assignment;
    }
    auto derived = assignment(peerID);
    live_[sessionID] = {peerID, derived, std::nullopt};
    return derived;
}

void DisplayModeCoordinator::retainSessions(const std::vector<std::string>& sessionIDs) {
    std::erase_if(live_, [&](const auto& entry) {
        return std::find(sessionIDs.begin(), sessionIDs.end(), entry.first) == sessionIDs.end();
    });
}

DisplayModeChange DisplayModeCoordinator::bindPeer(const std::string& sessionID, const std::string& peerID) {
    auto found = live_.find(sessionID);
    if (found == live_.end()) return DisplayModeChange::rejected(DisplayModeRejection::unknownSession);
    if (found->second.peerID) return DisplayModeChange::unchanged();
    const auto old = found->second.assignment;
    found->second = {peerID, assignment(peerID), std::nullopt};
    if (found->second.assignment.isEquivalent(old)) return DisplayModeChange::unchanged();
    return DisplayModeChange::changed(found->second.assignment);
}

DisplayModeChange DisplayModeCoordinator::requestMode(CaptureMode mode, const std::string& sessionID,
                                                      bool hasPhysicalDisplay) {
    auto found = live_.find(sessionID);
    if (found == live_.end()) return DisplayModeChange::rejected(DisplayModeRejection::unknownSession);
    if (!videoEnabled && mode != CaptureMode::mirror) return DisplayModeChange::rejected(DisplayModeRejection::videoOff);
    if (mode == CaptureMode::mirror && !hasPhysicalDisplay)
        return DisplayModeChange::rejected(DisplayModeRejection::noPhysicalDisplay);
    return apply(mode, choiceOf(found->second).mirrorSource, sessionID);
}

DisplayModeChange DisplayModeCoordinator::selectMirrorDisplay(const std::optional<MirrorSourcePreference>& preference,
                                                              const std::string& sessionID) {
    auto found = live_.find(sessionID);
    if (found == live_.end()) return DisplayModeChange::rejected(DisplayModeRejection::unknownSession);
    return apply(choiceOf(found->second).mode, preference, sessionID);
}

DisplayModeChange DisplayModeCoordinator::useHostDefaultMode(const std::string& sessionID) {
    auto found = live_.find(sessionID);
    if (found == live_.end()) return DisplayModeChange::rejected(DisplayModeRejection::unknownSession);
    return apply(std::nullopt, choiceOf(found->second).mirrorSource, sessionID);
}

DisplayModeChange DisplayModeCoordinator::apply(std::optional<CaptureMode> mode,
                                                const std::optional<MirrorSourcePreference>& mirrorSource,
                                                const std::string& sessionID) {
    auto found = live_.find(sessionID);
    if (found == live_.end()) return DisplayModeChange::rejected(DisplayModeRejection::unknownSession);
    // The device's choice is stored once the session's capture runs in it (captureRunning).
    if (found->second.peerID) found->second.unstored = DeviceDisplayAssignment::Stored{mode, mirrorSource};
    const DeviceDisplayAssignment next = assignment(mode, mirrorSource);
    const auto old = found->second.assignment;
    found->second.assignment = next;
    if (next.isEquivalent(old)) return DisplayModeChange::unchanged();
    return DisplayModeChange::changed(next);
}

void DisplayModeCoordinator::setSessionMode(CaptureMode mode, const std::string& sessionID,
                                            const std::optional<std::string>& peerID) {
    auto found = live_.find(sessionID);
    LiveSession entry;
    if (found != live_.end()) {
        entry = found->second;
    } else {
        entry.assignment.mirrorDisplayUUID = defaults.mirrorDisplayUUID;
        entry.assignment.mirrorSourceIsDeviceChoice = false;
    }
    if (!entry.peerID) entry.peerID = peerID;
    if (entry.peerID) {
        entry.unstored = DeviceDisplayAssignment::Stored{mode, choiceOf(entry).mirrorSource};
        entry.assignment = assignment(entry.unstored->mode, entry.unstored->mirrorSource);
    } else {
        entry.assignment.mode = modesAllowed() ? mode : CaptureMode::mirror;
        entry.assignment.modeIsDeviceChoice = true;
    }
    live_[sessionID] = entry;
}

bool DisplayModeCoordinator::captureRunning(const std::string& sessionID, const DeviceDisplayAssignment& running) {
    auto found = live_.find(sessionID);
    if (found == live_.end() || !found->second.peerID || !found->second.unstored) return false;
    if (!found->second.assignment.isEquivalent(running)) return false;  // the session has yet to switch
    DeviceDisplayAssignment::save(*store_, *found->second.peerID, found->second.unstored->mode,
                                  found->second.unstored->mirrorSource);
    found->second.unstored.reset();
    return true;
}

void DisplayModeCoordinator::startFailed(const std::string& sessionID) {
    auto found = live_.find(sessionID);
    if (found == live_.end() || !found->second.unstored) return;
    found->second.unstored.reset();
    found->second.assignment = assignment(found->second.peerID);
}

void DisplayModeCoordinator::fellBackToMirror(const std::string& sessionID) {
    auto found = live_.find(sessionID);
    if (found == live_.end()) return;
    found->second.unstored.reset();
    found->second.assignment.mode = CaptureMode::mirror;
}

std::map<std::string, DeviceDisplayAssignment> DisplayModeCoordinator::applyDefaults() {
    std::map<std::string, DeviceDisplayAssignment> changed;
    for (auto& [sessionID, session] : live_) {
        DeviceDisplayAssignment next;
        if (session.peerID) {
            const auto choice = choiceOf(session);
            next = assignment(choice.mode, choice.mirrorSource);
        } else {
            next = session.assignment;
            next.mode = !modesAllowed()                          ? CaptureMode::mirror
                        : session.assignment.modeIsDeviceChoice ? session.assignment.mode
                                                                 : defaults.mode;
            next.mirrorDisplayUUID = defaults.mirrorDisplayUUID;
            next.mirrorSourceIsDeviceChoice = false;
        }
        if (!next.isEquivalent(session.assignment)) changed[sessionID] = next;
        session.assignment = next;
    }
    return changed;
}

std::vector<std::string> DisplayModeCoordinator::videoDidTurnOff(bool hasPhysicalDisplay, bool preserve) {
    videoEnabled = false;
    preservingAssignmentsWhileVideoOff = preserve;
    std::vector<std::string> wereExtended;
    if (preserve || !hasPhysicalDisplay) return wereExtended;
    defaults.mode = CaptureMode::mirror;
    for (auto& [sessionID, session] : live_) {  // the map keeps session IDs in ascending order
        if (session.peerID) {
            auto choice = stored(session.peerID);
            if (choice.mode == CaptureMode::extend)
                DeviceDisplayAssignment::save(*store_, *session.peerID, CaptureMode::mirror, choice.mirrorSource);
            if (session.unstored && session.unstored->mode == CaptureMode::extend) session.unstored->mode = CaptureMode::mirror;
        }
        if (session.assignment.mode == CaptureMode::extend) wereExtended.push_back(sessionID);
        DeviceDisplayAssignment next;
        if (session.peerID) {
            const auto choice = choiceOf(session);
            next = assignment(choice.mode, choice.mirrorSource);
        } else {
            next = session.assignment;
            next.mirrorDisplayUUID = defaults.mirrorDisplayUUID;
            next.mirrorSourceIsDeviceChoice = false;
        }
        next.mode = CaptureMode::mirror;
        session.assignment = next;
    }
    return wereExtended;
}

}  // namespace velkora
