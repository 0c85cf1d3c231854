#include "settings/window/ToolbarStatus.h"

#include "devices/controller/MenuBarQuickViewModel.h"
#include "devices/controller/SenderController.h"
#include "settings/receiver/ReceiverSettingsWindowModel.h"

namespace velkora {

namespace {

std::vector<ToolbarQuickAction> quickActionsFor(SenderController& controller, const DeviceSession& session) {
    std::vector<ToolbarQuickAction> actions;
    const CanonicalConnectionPhase phase = canonicalPhase(session.failed, !session.invitationAdmitted, session.capturePhase);
    SenderController* owner = &controller;
    const std::string id = session.id;
    if (SenderController::canPauseOrResume(session) &&
        (phase == CanonicalConnectionPhase::connected || phase == CanonicalConnectionPhase::paused)) {
        const bool paused = session.capturePhase == CaptureLifecyclePhase::paused;
        actions.push_back({paused ? "play.fill" : "pause.fill", paused ? "Resume streaming" : "Pause streaming",
                           paused ? "Resume" : "Pause", false, [owner, id] { quickViewTogglePause(*owner, id); }});
    }
    if (phase == CanonicalConnectionPhase::reconnecting || phase == CanonicalConnectionPhase::lost)
        actions.push_back({"arrow.clockwise", "Reconnect", "Reconnect", false, [owner, id] { quickViewReconnect(*owner, id); }});
    actions.push_back({"xmark.circle", "Disconnect", "Disconnect", true, [owner, id] { quickViewDisconnect(*owner, id); }});
    return actions;
}

}  // namespace

StatusDotColor statusDotColor(CanonicalConnectionPhase phase) {
    switch (phase) {
        case CanonicalConnectionPhase::connected: return StatusDotColor::green;
        case CanonicalConnectionPhase::awaitingApproval: return StatusDotColor::orange;
        case CanonicalConnectionPhase::paused: return StatusDotColor::secondary;
        case CanonicalConnectionPhase::reconnecting: return StatusDotColor::yellow;
        case CanonicalConnectionPhase::lost: return StatusDotColor::red;
        case CanonicalConnectionPhase::idle: return StatusDotColor::dimmedSecondary;
    }
    return StatusDotColor::dimmedSecondary;
}

ToolbarStatus toolbarStatus(SenderController& controller, const ReceiverController* receiver) {
    ToolbarStatus status;
    if (receiver && controller.receiverModeEnabled()) {
        const ReceiverToolbarStatus shown = receiverToolbarStatus(*receiver);
        status.dot = shown.dot;
        status.text = shown.title;
        status.accessibleName = "Status: " + status.text;
        return status;
    }
    status.dot = statusDotColor(controller.connectionPhase());
    status.text = controller.toolbarStatus();
    status.accessibleName = "Status: " + status.text;
    const auto displays = controller.activeDisplays();
    if (displays.size() == 1)
        if (auto session = controller.session(displays.front().id)) status.quickActions = quickActionsFor(controller, *session);
    return status;
}

}  // namespace velkora
