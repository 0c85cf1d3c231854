#include "workspace/engine/windows/WindowActionRequests.h"

#include <nlohmann/json.hpp>

#include "foundation/text/Graphemes.h"
#include "foundation/WireJSON.h"
#include "workspace/engine/windows/WindowCloser.h"

namespace velkora {
namespace {

// The most characters of an action the device names that a log line shows.
constexpr size_t kMaxLoggedActionCharacters = 64;

}  // namespace

WindowActionRequests::WindowActionRequests(WindowRequestHost& host, Services services)
    : host_(host), services_(std::move(services)) {}

std::optional<WindowCatalogEntry> WindowActionRequests::actionWindow(const nlohmann::json& message) const {
    const auto window = wire::readInteger(message, "window");
    const auto generation = wire::readInteger(message, "gen");
    if (!window || *window < 0 || *window > int64_t(UINT32_MAX) || !generation || *generation < 0) return std::nullopt;
    return host_.listed(uint32_t(*window), uint64_t(*generation));
}

void WindowActionRequests::handle(const nlohmann::json& message, bool control, const WindowControlCheck& current) {
    if (!control) {
        // The action is the device's text: its start names it.
        const std::string action = wire::readString(message, "action").value_or("?");
        const std::string shown = firstGraphemes(action, kMaxLoggedActionCharacters);
        return host_.log("workspace: window action " + shown + (shown.size() < action.size() ? "\u2026" : "") +
                         " ignored: this session has no control");
    }
    const auto action = wire::readString(message, "action");
    if (!action) return;
    if (*action == "stageManager") {
        const bool on = wire::readBoolean(message, "on").value_or(true);
        if (!services_.stageManager) return noteStageManagerSwitch(false);
        services_.stageManager->requestSwitch(on, [this, back = host_.wayBack()](bool switched) {
            back.postUnlessStopped([this, switched] { noteStageManagerSwitch(switched); });
        });
    } else if (*action == "missionControl") {
        // This desktop has no overview of all windows to leave: even an asked exit has nothing to do.
    } else if (*action == "launch") {
        const auto bundle = wire::readString(message, "bundle");
        if (!bundle) return;
        if (services_.launchApp) services_.launchApp(*bundle, current);
        host_.followUpListings();
    } else if (*action == "activate") {
        activateWindow(message, current);
    } else if (*action == "minimize") {
        const auto window = actionWindow(message);
        if (!window) return;
        if (services_.minimise) services_.minimise(*window, current);
        host_.followUpListings();
    } else if (*action == "close") {
        const auto window = actionWindow(message);
        if (!window) return;
        // What came of it shows in the following listings.
        WindowCloser::close(services_.windows, services_.closeQueue, {window->pid, window->title, window->frame, current},
                            services_.log, {});
        host_.followUpListings();
    }
}

void WindowActionRequests::activateWindow(const nlohmann::json& message, const WindowControlCheck& current) {
    if (!current() || host_.missionControlOpen() || !current()) return;
    const auto window = actionWindow(message);
    if (!window) return;
    if (window->availability == WindowAvailability::offscreen && !window->inStageStrip) {
        if (!services_.bringBack) return;
        services_.bringBack(*window);
        host_.followUpListings();
        return;
    }
    if (services_.windows && current()) services_.windows->activate(window->windowID);
}

void WindowActionRequests::noteStageManagerSwitch(bool switched) {
    if (switched) stageManagerFailedAt_.reset();
    else stageManagerFailedAt_ = host_.now();
    host_.followUpListings();
    host_.sendStateNow();
}

bool WindowActionRequests::stageSwitchFailed(double now) const {
    return stageManagerFailedAt_ && now - *stageManagerFailedAt_ < kStageSwitchFailure;
}

}  // namespace velkora
