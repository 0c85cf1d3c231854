// The Input page built from a sender controller around recording senders: the master switch, the
// Accessibility row of live sessions, and the policy pop-ups with their lock while a device has control.
#include <gtest/gtest.h>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "settings/sender/InputSettingsPage.h"
#include "support/FakeCapturePermissions.h"

namespace velkora::testing {
namespace {

class InputSettingsPageTest : public ControllerFixture {
protected:
    InputSettingsPageTest() {
        // Set in the constructor so that it is in place before a test calls build(). The pinned
        // IDs then appear as devices, "A" as "Tablet A".
        moreServices = [this](SenderController::Services& s) {
            listPinnedAsTablets(s);
        };
    }
    // Builds a new page from the controller on each call, so build() has to come first. A page
    // kept from earlier goes on showing the old state.
    SettingsPage page() { return inputSettingsPage(*controller, &permissions); }
    static std::vector<std::string> headers(const SettingsPage& shown) {
        std::vector<std::string> list;
        for (const auto& s : shown.sections) list.push_back(s.header);
        return list;
    }
    // Relies on the requests section being the last one on the page.
    static const SettingsSection& requests(const SettingsPage& shown) { return shown.sections.back(); }
    static const SettingsRow* row(const SettingsPage& shown, const std::string& title) { return pageRow(shown, title); }
    // Picks a policy by its title on a freshly built page, turning the title's position into the
    // option index. A failed ASSERT leaves only this helper, and the calling test goes on.
    void choose(const std::string& device, const std::string& policy) {
        SettingsPage shown = page();
        const SettingsRow* r = row(shown, device);
        ASSERT_TRUE(r) << device;
        const auto titles = choiceTitles(*r);
        auto at = std::find(titles.begin(), titles.end(), policy);
        ASSERT_NE(at, titles.end());
        r->chose(size_t(at - titles.begin()));
    }
    // With nothing stored this gives an empty object, so it can be compared directly with expected
    // policies.
    nlohmann::json storedPolicies() const { return defaults.value("receiverInputAuthorization.v2").value_or(nlohmann::json::object()); }

    FakeCapturePermissions permissions;
};

TEST_F(InputSettingsPageTest, AFirstStartWithoutDevicesShowsTheSwitchOnAndNoDevices) {
    permissions.accessibility = false;
    build();
    SettingsPage shown = page();
    // The empty header belongs to the section with the master switch.
    EXPECT_EQ(headers(shown), (std::vector<std::string>{"", "Input Requests"})) << "no Current Session without a session";
    EXPECT_TRUE(row(shown, "Allow Input")->on);
    ASSERT_EQ(requests(shown).rows.size(), 1u);
    EXPECT_EQ(requests(shown).rows[0].title, "No paired devices yet.");
    // rfind limited to position 0 is a prefix test; the rest of the footer is left open.
    EXPECT_EQ(requests(shown).footer.rfind("Ask shows a prompt", 0), 0u);
}

TEST_F(InputSettingsPageTest, TheRemoteControlRowShowsWhileASessionIsAuthenticated) {
    build();
    connectPeer("p");
    for (bool granted : {true, false}) {
        permissions.accessibility = granted;
        SettingsPage shown = page();
        EXPECT_EQ(headers(shown), (std::vector<std::string>{"", "Current Session", "Input Requests"}));
        EXPECT_EQ(row(shown, "Remote Control")->value, granted ? "Granted" : "Not Granted");
    }
    // With no permissions object to ask, the row reports the permission as missing.
    EXPECT_EQ(row(inputSettingsPage(*controller, nullptr), "Remote Control")->value, "Not Granted");
}

TEST_F(InputSettingsPageTest, EachDeviceShowsItsStoredPolicyAndAskRemovesItsKey) {
    pinned = {"A", "B", "C"};
    // C gets no entry on purpose: a device without a stored policy must show Ask, option 0.
    defaults.set("receiverInputAuthorization.v2", {{"A", "alwaysAllow"}, {"B", "neverAllow"}});
    build();
    SettingsPage shown = page();
    const std::vector<std::string> policies{"Ask", "Always Allow Requests", "Never Allow Requests"};
    for (auto [device, chosen] : std::vector<std::pair<std::string, size_t>>{{"Tablet A", 1}, {"Tablet B", 2}, {"Tablet C", 0}}) {
        const SettingsRow* r = row(shown, device);
        ASSERT_TRUE(r) << device;
        EXPECT_EQ(choiceTitles(*r), policies);
        EXPECT_EQ(r->chosen, chosen) << device;
        EXPECT_TRUE(r->enabled);
    }
    // Ask is stored as the absence of a key, so B's entry disappears and A's is untouched.
    choose("Tablet B", "Ask");
    EXPECT_EQ(storedPolicies(), (nlohmann::json{{"A", "alwaysAllow"}}));
    // Choosing Ask again, with no key left to remove, must change nothing.
    choose("Tablet B", "Ask");
    EXPECT_EQ(storedPolicies(), (nlohmann::json{{"A", "alwaysAllow"}}));
    EXPECT_EQ(row(page(), "Tablet B")->chosen, 0u);
}

TEST_F(InputSettingsPageTest, WhileADeviceControlsThisComputerOnlyAlwaysAllowRowsCanChange) {
    pinned = {"A", "B", "C"};
    defaults.set("receiverInputAuthorization.v2", {{"A", "alwaysAllow"}, {"B", "neverAllow"}});
    build();
    connectPeer("C");
    // Marks the connected session of C as having control, which is what locks the rows.
    senders.at("remote:C")->inputGrant = true;
    // Kept on purpose: its rows are used again below, after other pages have been built.
    SettingsPage shown = page();
    EXPECT_TRUE(row(shown, "Tablet A")->enabled) << "Always Allow can still be lowered";
    EXPECT_FALSE(row(shown, "Tablet B")->enabled);
    EXPECT_FALSE(row(shown, "Tablet C")->enabled);
    // The footer changes along with the lock, to explain why rows are disabled.
    EXPECT_EQ(requests(shown).footer.rfind("A device currently controlling", 0), 0u);

    // A choice from a view drawn before the device took control is refused by the controller.
    row(shown, "Tablet C")->chose(1);
    // The refused choice was option 1, Always Allow Requests; a new page still shows Ask.
    EXPECT_EQ(row(page(), "Tablet C")->chosen, 0u);
    choose("Tablet A", "Never Allow Requests");
    // A could be lowered during control, and C has no key, so the refused choice left nothing
    // behind in storage.
    EXPECT_EQ(storedPolicies(), (nlohmann::json{{"A", "neverAllow"}, {"B", "neverAllow"}}));

    // With the switch off nothing is locked, even with the session connected.
    row(page(), "Allow Input")->toggled(false);
    // The fallback passed here is true, so a false result proves that the switch was written.
    EXPECT_FALSE(defaults.boolean("allowInput", true));
    SettingsPage off = page();
    EXPECT_FALSE(row(off, "Allow Input")->on);
    for (const char* device : {"Tablet A", "Tablet B", "Tablet C"}) EXPECT_TRUE(row(off, device)->enabled) << device;
    EXPECT_EQ(requests(off).footer.rfind("Ask shows a prompt", 0), 0u);
}

TEST_F(InputSettingsPageTest, TurningInputOffResetsEverySessionsInput) {
    build();
    connectPeer("p");
    // A reference is needed, since a copy would miss the calls made after this point.
    auto& calls = callsOf("remote:p");
    // Drops whatever connecting recorded, so a reset found below can only come from the switch.
    calls.clear();
    row(page(), "Allow Input")->toggled(false);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "inputReset"), calls.end());
}

}  // namespace
}  // namespace velkora::testing
