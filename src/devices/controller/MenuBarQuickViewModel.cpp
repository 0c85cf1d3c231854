#include "devices/controller/MenuBarQuickViewModel.h"

#include "devices/controller/SenderController.h"

namespace velkora {

std::string lockStateHeldBackText(LockStateGap gap) {
    return "Picture held back: this computer\u2019s lock state can\u2019t be read (" + std::string(describe(gap)) + ")";
}

std::vector<QuickViewDisplayRow> quickViewDisplayRows(const SenderController& controller) {
    std::vector<QuickViewDisplayRow> rows;
    const HostLockMonitor* lock = controller.lockMonitor();
    const std::optional<LockStateGap> heldBack = lock ? lock->heldBackFor() : std::nullopt;
    for (const auto& entry : controller.activeDisplays()) {
        QuickViewDisplayRow row;
        row.id = entry.id;
        row.name = entry.name;
        row.status = entry.stateText();
        // A connected session streams nothing while the lock state cannot be read: say why.
        if (heldBack && entry.phase() == CanonicalConnectionPhase::connected) row.status = lockStateHeldBackText(*heldBack);
        row.videoActive = entry.videoActive;
        row.allowInput = entry.allowInput;
        if (auto session = controller.session(entry.id)) {
            row.hasSession = true;
            if (SenderController::canPauseOrResume(*session))
                row.pauseButtonTitle = session->capturePhase == CaptureLifecyclePhase::paused ? "Resume" : "Pause";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void quickViewTogglePause(SenderController& controller, const std::string& id) {
    auto session = controller.session(id);
    if (!session || !session->sender) return;
    if (session->capturePhase == CaptureLifecyclePhase::paused) session->sender->resume();
    else session->sender->pause();
}

void quickViewReconnect(SenderController& controller, const std::string& id) {
    auto session = controller.session(id);
    if (!session) return;
    if (session->failed) controller.reconnectSession(session);
    else if (session->sender) session->sender->reconnectManually();
}

void quickViewDisconnect(SenderController& controller, const std::string& id) {
    if (auto session = controller.session(id)) controller.endSessionExplicitly(session);
}

}  // namespace velkora
