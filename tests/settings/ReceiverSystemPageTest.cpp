// The receiver's System page: the name as stored and every edit handed on, the switches, and the blocks
// in their order.
#include <gtest/gtest.h>

#include "PageReading.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/receiver/ReceiverSystemPage.h"
#include "support/MemoryDefaults.h"

namespace velkora {
namespace {

using testing::MemoryDefaults;
using testing::pageRow;
using testing::pageSection;

struct RecordingSystemHost final : ReceiverSystemHost {
    std::vector<std::string> calls;
    void setReceiverName(const std::string& name) override { calls.push_back("name [" + name + "]"); }
    void setAutoReconnectEnabled(bool on) override { calls.push_back(on ? "auto on" : "auto off"); }
};

class ReceiverSystemPageTest : public ::testing::Test {
protected:
    const SettingsPage& page(ReceiverSystemParts parts = {}) {
        if (!parts.diagnostics) parts.diagnostics = &section;
        shown = receiverSystemPage(ReceiverSystemFacts{true, "workstation"}, defaults, host, parts);
        return shown;
    }
    MemoryDefaults defaults;
    StreamDiagnosticsSwitch diagnostics;
    StreamDiagnosticsSection section{{.role = StreamDiagnosticsSection::Role::receiver, .defaults = defaults, .diagnosticsSwitch = diagnostics}};
    RecordingSystemHost host;
    SettingsPage shown;
};

TEST_F(ReceiverSystemPageTest, TheNameShowsAsStoredOrThisComputersOwnAndEveryEditIsHandedOn) {
    EXPECT_EQ(pageRow(page(), "Receiver Name")->value, "workstation");
    defaults.setString("receiverName", "  Den  ");
    EXPECT_EQ(pageRow(page(), "Receiver Name")->value, "  Den  ");
    defaults.setString("receiverName", "");
    EXPECT_EQ(pageRow(page(), "Receiver Name")->value, "") << "a name cleared stays cleared";
    pageRow(page(), "Receiver Name")->edited(" D");
    pageRow(page(), "Auto-Reconnect")->toggled(false);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"name [ D]", "auto off"}));
    EXPECT_FALSE(pageSection(page(ReceiverSystemParts{.nameSection = false}), "Name")) << "left to a field above the page";
}

TEST_F(ReceiverSystemPageTest, ThePerformanceOverlayFollowsTheStoredSetting) {
    EXPECT_FALSE(pageRow(page(), "Performance Overlay")->on);
    pageRow(page(), "Performance Overlay")->toggled(true);
    EXPECT_TRUE(defaults.boolean("showAnalytics", false));
    defaults.setBool("showAnalytics", false);
    EXPECT_FALSE(pageRow(page(), "Performance Overlay")->on) << "a value changed elsewhere shows";
}

TEST_F(ReceiverSystemPageTest, TheStreamingDiagnosticsToggleStoresTheSettingAndSwitchesTheDiagnostics) {
    EXPECT_FALSE(pageRow(page(), "Streaming Diagnostics")->on);
    pageRow(page(), "Streaming Diagnostics")->toggled(true);
    EXPECT_TRUE(defaults.boolean("streamDiagnosticsEnabled", false));
    EXPECT_TRUE(diagnostics.isEnabled());
    EXPECT_TRUE(pageRow(page(), "Streaming Diagnostics")->on);
    pageRow(page(), "Streaming Diagnostics")->toggled(false);
    EXPECT_FALSE(diagnostics.isEnabled());
    defaults.setBool("streamDiagnosticsEnabled", true);  // changed elsewhere: showing the page follows it
    page();
    EXPECT_TRUE(diagnostics.isEnabled());
    EXPECT_EQ(diagnostics.enableEpoch(), 2u);
}

TEST_F(ReceiverSystemPageTest, TheBlocksKeepTheirOrderAndThePartsGivenTakeTheirPlace) {
    auto headers = [](const SettingsPage& built) {
        std::vector<std::string> names;
        for (const auto& s : built.sections) names.push_back(s.header);
        return names;
    };
    EXPECT_EQ(headers(page()),
              (std::vector<std::string>{"Name", "Connection", "App Behavior", "Streaming Diagnostics", "Updates", "About"}));
    EXPECT_NE(pageRow(shown, "Updater unavailable"), nullptr);
    EXPECT_EQ(pageRow(shown, "Velkora Website"), nullptr);

    std::vector<std::string> opened;
    int reveals = 0;
    const auto& full = page({[&] { ++reveals; }, [&](const std::string& url) { opened.push_back(url); }});
    EXPECT_EQ(headers(full), (std::vector<std::string>{"Name", "Connection", "App Behavior", "Streaming Diagnostics",
                                                       "Updates", "Support", "About"}));
    EXPECT_FALSE(pageRow(full, "Version")->value.empty());
    pageRow(full, "Reveal Connection Log in the File Manager")->press();
    pageRow(full, "Velkora Website")->press();
    EXPECT_EQ(reveals, 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace velkora
