// The workspace engine's window actions: what the device asks of this computer's windows and programs
// through "windowAction" (minimise, close, bring forward, open a program, the strip of staged windows and
// the overview of all windows).
#include "foundation/WireJSON.h"
#include "workspace/engine/WindowCloser.h"
#include "workspace/engine/WindowWorkspaceEngine.h"

namespace velkora {

std::optional<WindowCatalogEntry> WindowWorkspaceEngine::actionWindow(const nlohmann::json& message) const {
    const auto window = wire::readInteger(message, "window");
    const auto generation = wire::readInteger(message, "gen");
    if (!window || *window < 0 || *window > int64_t(UINT32_MAX) || !generation || *generation < 0) return std::nullopt;
    const auto listed = catalog_.find(uint32_t(*window));
    if (listed == catalog_.end() || listed->second.generation != uint64_t(*generation)) return std::nullopt;
    return listed->second;
}

void WindowWorkspaceEngine::windowAction(const nlohmann::json& message, const CurrencyCheck& current) {
    const auto action = wire::readString(message, "action");
    if (!action) return;
    if (*action == "stageManager") {
        const bool on = wire::readBoolean(message, "on").value_or(true);
        if (!services_.stageManager) return noteStageManagerSwitch(false);
        services_.stageManager->requestSwitch(on, [weak = weak_from_this(), queue = queue_](bool switched) {
            queue->post([weak, switched] {
                if (auto engine = weak.lock(); engine && !engine->stopped_) engine->noteStageManagerSwitch(switched);
            });
        });
    } else if (*action == "missionControl") {
        // This desktop has no overview of all windows to leave: even an asked exit has nothing to do.
    } else if (*action == "launch") {
        const auto bundle = wire::readString(message, "bundle");
        if (!bundle) return;
        if (services_.launchApp) services_.launchApp(*bundle, current);
        scheduleFollowUpRefreshes();
    } else if (*action == "activate") {
        activateWindow(message, current);
    } else if (*action == "minimize") {
        const auto window = actionWindow(message);
        if (!window) return;
        if (services_.minimise) services_.minimise(*window, current);
        scheduleFollowUpRefreshes();
    } else if (*action == "close") {
        const auto window = actionWindow(message);
        if (!window) return;
        // What came of it shows in the following listings.
        WindowCloser::close(services_.windows, services_.closeQueue ? services_.closeQueue : WindowCloser::sharedQueue(),
                            {window->pid, window->title, window->frame, current}, services_.log, {});
        scheduleFollowUpRefreshes();
    }
}

void WindowWorkspaceEngine::activateWindow(const nlohmann::json& message, const CurrencyCheck& current) {
    if (!current() || missionControlOpen_ || !current()) return;
    const auto window = actionWindow(message);
    if (!window) return;
    if (window->availability == WindowAvailability::offscreen && !window->inStageStrip) {
        if (!services_.bringBack) return;
        services_.bringBack(*window);
        scheduleFollowUpRefreshes();
        return;
    }
    if (services_.windows && current()) services_.windows->activate(window->windowID);
}

void WindowWorkspaceEngine::noteStageManagerSwitch(bool switched) {
    if (switched) stageManagerFailedAt_.reset();
    else stageManagerFailedAt_ = now();
    scheduleFollowUpRefreshes();
    sendWorkspaceState(true);
}

}  // namespace velkora
