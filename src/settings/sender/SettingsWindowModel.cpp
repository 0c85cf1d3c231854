/*
 * Ties the stream diagnostics section to the window: it supplies the sender's recorders, the clock
 * and the owner's choices, and passes the section's changes on as the controller's announcements.
 */
#include "settings/sender/SettingsWindowModel.h"

#include <chrono>

#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "shell/UpdateRequired.h"

namespace velkora {

// Reads services_ and dereferences its defaults, so the services must be stored, with defaults
// present, before this is called; setPageServices() keeps that order.
StreamDiagnosticsSection::Parts SettingsWindowModel::diagnosticsParts() {
    return StreamDiagnosticsSection::Parts{
        .role = StreamDiagnosticsSection::Role::sender,
        .defaults = *services_.defaults,
        .diagnosticsSwitch = StreamDiagnosticsSwitch::shared(),
        .recorders =
            [&controller = controller_] {
                // Gathered afresh on each call, so sessions that came, failed or lost their sender
                // since are accounted for. A sender without a recorder adds no entry.
                std::vector<StreamDiagnosticsSection::Recorded> shown;
                for (const auto& session : controller.sessions())
                    if (!session->failed && session->sender)
                        if (StreamDiagnosticsRecorder* recorder = session->sender->diagnostics())
                            shown.push_back({session->name, recorder});
                return shown;
            },
        .chooseReportLocation = services_.chooseDiagnosticsReportLocation,
        .wallSeconds = [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); },
        .appVersion = appVersionString(),
        .openPerformanceLab = services_.openPerformanceLab,
        .changed = [this] { controller_.willChange(); }};
}

}  // namespace velkora
