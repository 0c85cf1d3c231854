#pragma once
// The device's "windowAction": what it asks of this computer's windows and programs (minimise, close,
// bring forward, open a program, the strip of staged windows and the overview of all windows). It keeps
// when the device's last strip switch failed, which the workspace state reports for a while. Runs on the
// engine's queue; holds no lock. Closes run on the close queue, switch answers come back through the
// engine's way back.
#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "foundation/Executor.h"
#include "platform/desktop/HostWindows.h"
#include "workspace/engine/session/DesktopModeHooks.h"
#include "workspace/engine/windows/WindowRequestHost.h"

namespace velkora {

class WindowActionRequests {
public:
    static constexpr double kStageSwitchFailure = 8.0;  // seconds a failed strip switch is reported

    struct Services {
        std::shared_ptr<StageManagerCoordinating> stageManager;  // none: every switch fails
        // Opens the application the device names; none: nothing is opened.
        std::function<void(const std::string& bundle, WindowControlCheck current)> launchApp;
        // Minimises a listed window; none: windows stay where they are.
        std::function<void(const WindowCatalogEntry& window, WindowControlCheck current)> minimise;
        // Brings a minimised window back into view; none: it stays.
        std::function<void(const WindowCatalogEntry& window)> bringBack;
        // This computer's windows, raised and closed; none: nothing is raised or closed.
        std::shared_ptr<HostWindows> windows;
        // Where closes run.
        std::shared_ptr<Scheduler> closeQueue;
        std::function<void(std::string_view)> log;  // handed to the closes
    };

    WindowActionRequests(WindowRequestHost& host, Services services);

    // A "windowAction"; without `control` it is only logged. `current` is asked again right before each
    // step that acts.
    void handle(const nlohmann::json& message, bool control, const WindowControlCheck& current);
    // The last strip switch failed less than kStageSwitchFailure seconds before `now`.
    bool stageSwitchFailed(double now) const;

private:
    // The listed window "window" and "gen" name, when both are valid and agree with the listing.
    std::optional<WindowCatalogEntry> actionWindow(const nlohmann::json& message) const;
    void activateWindow(const nlohmann::json& message, const WindowControlCheck& current);
    void noteStageManagerSwitch(bool switched);

    WindowRequestHost& host_;
    const Services services_;
    std::optional<double> stageManagerFailedAt_;  // when the device's last strip switch failed
};

}  // namespace velkora
