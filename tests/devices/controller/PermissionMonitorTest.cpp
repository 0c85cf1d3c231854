// The settings pages' view of the two permissions, polled every 3 seconds and announced when they change,
// and the privacy pane link.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

#include "devices/host/PermissionMonitor.h"
#include "support/FakeCapturePermissions.h"
#include "support/ManualScheduler.h"

namespace velkora::testing {
namespace {

using namespace std::chrono_literals;

TEST(PermissionMonitor, AChangedPermissionShowsAtTheNextTick) {
    ManualScheduler main;
    FakeCapturePermissions permissions;
    permissions.screenRecording = true;
    permissions.accessibility = false;
    int readings = 0;
    PermissionMonitor monitor(permissions, main, [&] { ++readings; });
    EXPECT_TRUE(monitor.screenRecordingGranted());
    EXPECT_FALSE(monitor.accessibilityGranted());
    EXPECT_EQ(readings, 1);

    permissions.accessibility = true;
    permissions.screenRecording = false;
    main.advance(2999ms);
    EXPECT_FALSE(monitor.accessibilityGranted());
    main.advance(1ms);
    EXPECT_TRUE(monitor.accessibilityGranted());
    EXPECT_FALSE(monitor.screenRecordingGranted()) << "taken away is noticed the same way";
    EXPECT_EQ(readings, 2);
}

// Each tick reads both answers again; the pages hear of a reading only when it changes what the monitor
// holds, and hear of it while the monitor still holds the answers it replaces.
TEST(PermissionMonitor, AnnouncesOnlyReadingsThatChangeAnAnswer) {
    struct Step {
        bool screenRecording;
        bool accessibility;
        bool announced;
    };
    const Step steps[] = {
        {true, false, false},  // nothing changed
        {true, false, false},
        {true, true, true},    // accessibility granted
        {true, true, false},
        {false, true, true},   // screen recording taken away
        {false, true, false},
        {true, false, true},   // both at once: one announcement
        {true, false, false},
    };
    ManualScheduler main;
    FakeCapturePermissions permissions;
    permissions.screenRecording = true;
    permissions.accessibility = false;
    std::vector<std::pair<bool, bool>> heldWhenAnnounced;
    PermissionMonitor* watched = nullptr;
    PermissionMonitor monitor(permissions, main, [&] {
        if (watched) heldWhenAnnounced.emplace_back(watched->screenRecordingGranted(), watched->accessibilityGranted());
    });
    watched = &monitor;
    std::pair<bool, bool> held{true, false};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        permissions.screenRecording = step.screenRecording;
        permissions.accessibility = step.accessibility;
        heldWhenAnnounced.clear();
        main.advance(PermissionMonitor::kInterval);
        const std::vector<std::pair<bool, bool>> expected =
            step.announced ? std::vector{held} : std::vector<std::pair<bool, bool>>{};
        EXPECT_EQ(heldWhenAnnounced, expected) << "tick " << i + 1;
        EXPECT_EQ(monitor.screenRecordingGranted(), step.screenRecording) << "tick " << i + 1;
        EXPECT_EQ(monitor.accessibilityGranted(), step.accessibility) << "tick " << i + 1;
        held = {step.screenRecording, step.accessibility};
    }
}

TEST(PermissionMonitor, StopsPollingWhenGone) {
    ManualScheduler main;
    FakeCapturePermissions permissions;
    int readings = 0;
    { PermissionMonitor monitor(permissions, main, [&] { ++readings; }); }
    permissions.accessibility = false;
    main.advance(10s);
    EXPECT_EQ(readings, 1);
}

struct RecordingOpener final : SettingsPaneOpener {
    void open(const std::string& url) override { opened.push_back(url); }
    std::vector<std::string> opened;
};

TEST(PrivacySettingsPane, TheAnchorFollowsTheBaseAddressAsItIs) {
    const std::string base = "x-apple.systempreferences:com.apple.preference.security?";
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
