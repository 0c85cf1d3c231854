// The settings pages' view of the two permissions, polled every 3 seconds, and the privacy pane link.
#include <gtest/gtest.h>

#include "devices/PermissionMonitor.h"
#include "support/FakeCapturePermissions.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

// The getters give the last reading, not the live state, so a change stays hidden until the
// monitor polls again.
TEST(PermissionMonitor, AChangedPermissionShowsAtTheNextTick) {
    ManualScheduler main;
    FakeCapturePermissions permissions;
    permissions.screenRecording = true;
    permissions.accessibility = false;
    int readings = 0;
    PermissionMonitor monitor(permissions, main, [&] { ++readings; });
    EXPECT_TRUE(monitor.screenRecordingGranted());
    EXPECT_FALSE(monitor.accessibilityGranted());
    // Building the monitor reads once and calls back at once, before the scheduler has moved.
    EXPECT_EQ(readings, 1);

    permissions.accessibility = true;
    permissions.screenRecording = false;
    // One millisecond short of the 3 second tick the old answer must still stand; the next
    // millisecond completes it.
    main.advance(2999ms);
    EXPECT_FALSE(monitor.accessibilityGranted());
    main.advance(1ms);
    EXPECT_TRUE(monitor.accessibilityGranted());
    EXPECT_FALSE(monitor.screenRecordingGranted()) << "taken away is noticed the same way";
    // Every tick reads again and tells the pages, changed or not.
    main.advance(6s);
    // One reading at construction, one at 3 s, and two more at 6 s and 9 s make 4.
    EXPECT_EQ(readings, 4);
}

TEST(PermissionMonitor, StopsPollingWhenGone) {
    ManualScheduler main;
    FakeCapturePermissions permissions;
    int readings = 0;
    { PermissionMonitor monitor(permissions, main, [&] { ++readings; }); }
    // Ten seconds would hold three ticks, at 3, 6 and 9 s. The count stays at the single reading
    // made by the constructor.
    main.advance(10s);
    EXPECT_EQ(readings, 1);
}

struct RecordingOpener final : SettingsPaneOpener {
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

TEST(PrivacySettingsPane, TheAnchorFollowsTheBaseAddressAsItIs) {
    const std::string base = "x-apple.systempreferences:com.apple.preference.security?";
    // An empty list means that open is not called at all, which differs from the empty anchor,
    // where the bare base address is opened.
    const std::pair<std::string, std::vector<std::string>> rows[] = {
        {"Privacy_Accessibility", {base + "Privacy_Accessibility"}},
        {"Privacy_ScreenCapture", {base + "Privacy_ScreenCapture"}},
        {"", {base}},
        {"Privacy Local", {}},  // no address: nothing is opened
    };
    for (const auto& [anchor, opened] : rows) {
        RecordingOpener opener;
        openPrivacySettingsPane(anchor, opener);
        EXPECT_EQ(opener.opened, opened) << anchor;
    }
}

}  // namespace
}  // namespace velkora::testing
