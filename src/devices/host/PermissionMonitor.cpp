/*
 * Caches two permission answers and renews them on a timer that is set again after each reading. A
 * tick that runs after the monitor is gone finds its weak pointer expired and ends the chain.
 */
#include "devices/host/PermissionMonitor.h"

#include <string>
#include <string_view>

namespace velkora {

PermissionMonitor::PermissionMonitor(CapturePermissions& permissions, Scheduler& main, std::function<void()> changing)
    : permissions_(permissions), main_(main), changing_(std::move(changing)), self_(std::make_shared<PermissionMonitor*>(this)) {
    // Both answers start as false, so a permission already granted calls changing_ from within the
    // constructor.
    refresh();
    scheduleTick();
}

PermissionMonitor::~PermissionMonitor() {
    if (timer_) timer_->cancel();
}

void PermissionMonitor::refresh() {
    const bool screenRecording = permissions_.screenRecordingGranted();
    const bool accessibility = permissions_.accessibilityGranted();
    if (screenRecording == screenRecording_ && accessibility == accessibility_) return;
    if (changing_) changing_();
    screenRecording_ = screenRecording;
    accessibility_ = accessibility;
}

void PermissionMonitor::scheduleTick() {
    std::weak_ptr<PermissionMonitor*> weak = self_;
    timer_ = main_.schedule(kInterval, [weak] {
        auto self = weak.lock();
        if (!self) return;
        (**self).refresh();
        (**self).scheduleTick();
    });
}

// One bad character drops the whole request: "Privacy_ScreenCapture" passes, an anchor with a
// space does not. An empty anchor passes.
void openPrivacySettingsPane(const std::string& anchor, SettingsPaneOpener& opener) {
    // An anchor that would not make an address is ignored.
    for (unsigned char c : anchor)
        if (c <= 0x20 || c >= 0x7f || std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos) return;
    opener.open("x-apple.systempreferences:com.apple.preference.security?" + anchor);
}

}  // namespace velkora
