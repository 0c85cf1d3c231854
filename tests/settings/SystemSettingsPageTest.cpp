// The System page built from a sender controller: the permission rows, Start at Login with a real
// autostart entry, and the keep-available switch when the system refuses to block sleep.
#include <gtest/gtest.h>

#include <fstream>

#include "../devices/ControllerFixture.h"
#include "PageReading.h"
#include "settings/SystemSettingsPage.h"
#include "support/FakeCapturePermissions.h"

namespace velkora::testing {
namespace {

class SystemSettingsPageTest : public ControllerFixture {
protected:
    SettingsPage page() { return systemSettingsPage(*controller, &permissions); }
    static const SettingsSection* section(const SettingsPage& shown, const std::string& header) { return pageSection(shown, header); }
    static const SettingsRow* row(const SettingsPage& shown, const std::string& title) { return pageRow(shown, title); }
    static bool hasCaption(const SettingsPage& shown, const std::string& start) {
        for (const auto& s : shown.sections)
            for (const auto& r : s.rows)
                if (r.kind == SettingsRow::Kind::caption && r.title.rfind(start, 0) == 0) return true;
        return false;
    }

    FakeCapturePermissions permissions;
};

TEST_F(SystemSettingsPageTest, PermissionRowsShowTheirStateAndExplainWhatIsMissing) {
    build();
    struct Case {
        bool screen, input;
        std::string shownScreen, shownInput;
    };
    for (const Case& c : std::vector<Case>{{true, true, "Granted", "Granted"}, {false, true, "Not Granted", "Granted"},
                                           {true, false, "Granted", "Not Granted"}}) {
        permissions.screenRecording = c.screen;
        permissions.accessibility = c.input;
        SettingsPage shown = page();
        EXPECT_EQ(row(shown, "Screen Recording")->value, c.shownScreen);
        EXPECT_EQ(row(shown, "Accessibility")->value, c.shownInput);
        EXPECT_EQ(hasCaption(shown, "Required to capture the display."), !c.screen);
        EXPECT_EQ(hasCaption(shown, "Required for touch input from the device."), !c.input);
    }
    EXPECT_EQ(row(systemSettingsPage(*controller, nullptr), "Accessibility")->value, "Not Granted");
}

TEST_F(SystemSettingsPageTest, LocalNetworkIsUnknownUntilSomethingIsDiscovered) {
    build();
    SettingsPage before = page();
    EXPECT_EQ(row(before, "Local Network")->value, "Unknown");
    EXPECT_TRUE(hasCaption(before, "Required for Wi-Fi mode."));
    controller->setDiscovered({receiverResult("Tab", "P")});
    SettingsPage after = page();
    EXPECT_EQ(row(after, "Local Network")->value, "Granted");
    EXPECT_FALSE(hasCaption(after, "Required for Wi-Fi mode."));
}

TEST_F(SystemSettingsPageTest, StartAtLoginWritesTheAutostartEntryAndShowsAFailure) {
    const auto entry = home.path() / "autostart" / "velkora.desktop";
    // A file where the autostart folder should be: the entry cannot be written.
    const auto blocked = home.path() / "blocked";
    std::ofstream(blocked) << "not a folder";
    for (const auto& [target, works] : std::vector<std::pair<std::filesystem::path, bool>>{{entry, true}, {blocked / "velkora.desktop", false}}) {
        const std::filesystem::path path = target;
        SCOPED_TRACE(path.string());
        moreServices = [path](SenderController::Services& s) {
            s.loginItem = std::make_shared<AutostartLoginItem>(path, std::filesystem::path("/usr/bin/velkora"));
        };
        build();
        row(page(), "Start at Login")->toggled(true);
        main.drain();
        SettingsPage shown = page();
        EXPECT_EQ(row(shown, "Start at Login")->on, works);
        EXPECT_EQ(std::filesystem::exists(path), works);
        EXPECT_EQ(hasCaption(shown, "Couldn't update Start at Login: "), !works);
    }
}

TEST_F(SystemSettingsPageTest, ARefusedSleepBlockKeepsTheSwitchOnWithAWarning) {
    bool refuse = true;
    moreServices = [&refuse](SenderController::Services& s) {
        auto granted = s.takeKeepAvailableBlock;
        s.takeKeepAvailableBlock = [&refuse, granted]() -> Result<int> {
            if (refuse) return failure("inhibitor refused", EPERM);
            return granted();
        };
    };
    build();
    const std::string warning = "The system didn't allow the sleep-prevention request";
    EXPECT_FALSE(hasCaption(page(), warning));
    row(page(), "Keep Computer Available")->toggled(true);
    SettingsPage refused = page();
    EXPECT_TRUE(row(refused, "Keep Computer Available")->on);
    EXPECT_TRUE(hasCaption(refused, warning));

    refuse = false;
    row(page(), "Keep Computer Available")->toggled(false);
    row(page(), "Keep Computer Available")->toggled(true);
    EXPECT_FALSE(hasCaption(page(), warning)) << "the block is held";
}

TEST_F(SystemSettingsPageTest, CopyCommandCopiesExactlyTheTerminalCommand) {
    build();
    std::vector<std::string> copied;
    SettingsPage shown = systemSettingsPage(*controller, &permissions, [&](const std::string& text) { copied.push_back(text); });
    ASSERT_TRUE(row(shown, "Copy Command"));
    EXPECT_TRUE(row(shown, "systemd-inhibit --what=sleep sleep infinity")) << "the command is shown as it is copied";
    row(shown, "Copy Command")->press();
    EXPECT_EQ(copied, std::vector<std::string>{"systemd-inhibit --what=sleep sleep infinity"});
}

TEST_F(SystemSettingsPageTest, TheSectionsComeInOrderWithoutAnUpdater) {
    build();
    std::vector<std::string> headers;
    for (const auto& s : page().sections) headers.push_back(s.header);
    EXPECT_EQ(headers, (std::vector<std::string>{"Permissions", "Connection", "App Behavior", "Availability", "Updates"}));
    EXPECT_EQ(section(page(), "Updates")->rows.at(0).title, "Updater unavailable");
    EXPECT_EQ(choiceTitles(*row(page(), "Show app in")), (std::vector<std::string>{"Menu Bar", "Dock", "Dock & Menu Bar"}));
}

}  // namespace
}  // namespace velkora::testing
