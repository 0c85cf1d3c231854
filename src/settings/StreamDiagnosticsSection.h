#pragma once
// The Streaming Diagnostics section of either role's System page: the toggle of the stored setting
// "streamDiagnosticsEnabled", which keeps the diagnostics switch in step with it; while it is on, the
// live panels (drawn by the window, which asks `timeline` once a second) and the export of the report;
// and the alert of a failed save. The sender's section shows one group per device session that has not
// failed; the receiver's one panel of its own recorder, whether or not a stream runs. Main actor only.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "settings/SettingsPage.h"

namespace velkora {

class StreamDiagnosticsRecorder;
class StreamDiagnosticsSwitch;
class UserDefaults;

// The names under which the window draws the live panels into the page.
inline constexpr const char* kSenderDiagnosticsBlock = "Streaming Diagnostics Sessions";
inline constexpr const char* kReceiverDiagnosticsBlock = "Streaming Diagnostics Panel";

class StreamDiagnosticsSection {
public:
    enum class Role { sender, receiver };
    // One recorder shown, good until control returns to the loop.
    struct Recorded {
        std::string title;  // the session's name; empty for the receiver's own
        StreamDiagnosticsRecorder* recorder = nullptr;
    };
    struct Parts {
        Role role = Role::sender;
        UserDefaults& defaults;
        StreamDiagnosticsSwitch& diagnosticsSwitch;
        // The recorders shown and exported now, in the order shown.
        std::function<std::vector<Recorded>()> recorders;
        // The save dialog: where the report goes; none when cancelled.
        std::function<std::optional<std::filesystem::path>()> chooseReportLocation;
        // Seconds since 1970 now.
        std::function<double()> wallSeconds;
        // The application's version text.
        std::string appVersion;
        // The sender's "Performance Lab…" button: opens the one lab window.
        std::function<void()> openPerformanceLab;
        // The page must be built again (the setting or the alert changed).
        std::function<void()> changed;
    };
    static constexpr const char* kNoSessionText = "No device is streaming.";
    static constexpr const char* kExportTitle = "Export Diagnostics\u2026";
    static constexpr const char* kPerformanceLabTitle = "Performance Lab\u2026";
    static constexpr const char* kFailureTitle = "The diagnostics file could not be saved.";

    explicit StreamDiagnosticsSection(Parts parts) : parts_(std::move(parts)) {}
    StreamDiagnosticsSection(const StreamDiagnosticsSection&) = delete;
    StreamDiagnosticsSection& operator=(const StreamDiagnosticsSection&) = delete;

    Role role() const { return parts_.role; }
    bool enabled() const;
    // The section as the page shows it; building it puts the switch in step with the stored setting.
    SettingsSection section();
    // What the live panels show now: the sender's sessions that have not failed, or the receiver's own
    // recorder.
    std::vector<Recorded> timeline() const { return parts_.recorders ? parts_.recorders() : std::vector<Recorded>{}; }
    // Snapshots every recorder shown now, asks where to save, writes the report whole or not at all; a
    // failure shows the alert, a cancel nothing.
    void exportDiagnostics();
    bool exportFailed() const { return exportFailed_; }
    // The failure alert while it is up; its one button takes it away.
    std::optional<SettingsAlert> alert();

private:
    void store(bool on);

    Parts parts_;
    bool exportFailed_ = false;
};

}  // namespace velkora
