#pragma once
// Whether this program may capture the screen and post input, as the settings pages show it: the answers
// are read at once and again every 3 seconds, so a permission granted (or taken away) while the settings
// window is open shows without reopening it. The pages read the last answers through the monitor. Main
// actor only; the monitor never asks the user for anything.
#include <functional>
#include <memory>

#include "foundation/Executor.h"
#include "platform/capture/CapturePermissions.h"

namespace velkora {

class PermissionMonitor final : public CapturePermissions {
public:
    static constexpr Duration kInterval = std::chrono::seconds(3);

    // Reads both answers now and polls from then on; `changing` announces a reading that differs from the
    // answers held, before it is stored. A reading that changes nothing is not announced.
    PermissionMonitor(CapturePermissions& permissions, Scheduler& main, std::function<void()> changing = nullptr);
    ~PermissionMonitor() override;
    PermissionMonitor(const PermissionMonitor&) = delete;
    PermissionMonitor& operator=(const PermissionMonitor&) = delete;

    bool screenRecordingGranted() override { return screenRecording_; }
    bool accessibilityGranted() override { return accessibility_; }
    // Reads both answers again, Screen Recording first.
    void refresh();

private:
    void scheduleTick();

    CapturePermissions& permissions_;
    Scheduler& main_;
    std::function<void()> changing_;
    bool screenRecording_ = false;
    bool accessibility_ = false;
    Timer timer_;
    std::shared_ptr<PermissionMonitor*> self_;
};

// Where a privacy pane of the system's settings is opened by its address. This desktop has no such panes:
// its opener opens nothing.
class SettingsPaneOpener {
public:
    virtual ~SettingsPaneOpener() = default;
    virtual void open(const std::string& url) = 0;
};

class NoSettingsPaneOpener final : public SettingsPaneOpener {
public:
    void open(const std::string&) override {}
};

// Hands the opener the address of the privacy pane named by `anchor` ("Privacy_ScreenCapture",
// "Privacy_Accessibility", "Privacy_LocalNetwork"), the anchor appended as it is.
void openPrivacySettingsPane(const std::string& anchor, SettingsPaneOpener& opener);

}  // namespace velkora
