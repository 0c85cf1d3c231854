// The relay rows of the Remote Access page over a hub whose client runs on in-memory connections.
#include <gtest/gtest.h>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "routes/relay/RelayHubParts.h"
#include "routes/RelayHub.h"
#include "settings/sender/RelaySettingsRows.h"
#include "settings/sender/RemoteAccessPage.h"
#include "support/TlsTestIdentities.h"

namespace velkora::testing {
namespace {

// Runs a RelayHub over in-memory connections and reads the relay rows that the page, or
// relaySettingsRows() itself, builds from it. A test makes the hub first and then the page, since
// the page is handed a plain pointer to the hub. Each shown() builds the page's rows anew, so a
// test acts through a row's callback and then asks for a fresh page to see the effect.
// relay.settle() followed by relay.confirmRegistration() takes an enabled hub from connecting to
// connected.
class RelaySettingsRowsTest : public ControllerFixture {
protected:
    RelaySettingsRowsTest() { build(); }
    // The page goes before the hub it points to, and both go while relay, whose queue and routes
    // the hub was given, still stands.
    ~RelaySettingsRowsTest() override {
        page.reset();
        hub.reset();
    }
    // Passing nullopt as the configuration gives a hub without a relay. The trust callbacks read
    // identity and ownKey when called, so a test may change those members first; no peer is pinned
    // or paired.
    void makeHub(RelayRole role, std::optional<RelayConfiguration> configuration = RelayConfiguration{"relay.test", 443, {}}) {
        RelayTrust trust;
        trust.identity = [this] { return identity; };
        trust.ownKey = [this] { return ownKey; };
        trust.pin = [](const std::string&) { return std::nullopt; };
        trust.pairedKeys = [] { return std::vector<std::string>{}; };
        hub = std::make_unique<RelayHub>(role, configuration, trust, relay.defaults, "relayEnabled.test", relay.queue,
                                         relay.networkFactory(), relay.routes);
    }
    void makePage() {
        // The page gets the fixture's defaults while the hub keeps its switch in relay.defaults,
        // so the hub's setting has to be looked up there.
        page.emplace(RemoteAccessPage::Parts{*controller, defaults, {}, {}, nullptr, [this] { ++redraws; }, {}, hub.get()});
    }
    SettingsPage shown() {
        return page->page([this](const std::string& text) { copied.push_back(text); });
    }
    // An absent section and one without rows both give an empty list.
    std::vector<std::string> relayTitles() {
        SettingsPage now = shown();
        const SettingsSection* section = pageSection(now, "Velkora Relay");
        std::vector<std::string> out;
        if (section)
            for (const auto& row : section->rows) out.push_back(row.title);
        return out;
    }
    RelayHubParts relay;
    std::shared_ptr<const TlsIdentity> identity = newIdentity();
    std::optional<std::string> ownKey = keyOf(identity);
    std::unique_ptr<RelayHub> hub;
    std::optional<RemoteAccessPage> page;
    std::vector<std::string> copied;
    int redraws = 0;

    static inline const std::string kSwitch = "Connect Through Velkora Relay";
    static inline const std::string kExplains =
        "The relay only passes encrypted data along. It can't see your screen, and every connection still needs the "
        "existing secure pairing. While this is off, Velkora never contacts the relay.";
};

TEST_F(RelaySettingsRowsTest, TheSwitchShowsConnectingAtOnceThenConnectedAndOffTakesStatusAndIDAway) {
    makeHub(RelayRole::sender);
    makePage();
    SettingsPage now = shown();
    // The four sections of a page without a relay plus this one make five; the assertion guards
    // the index below.
    ASSERT_EQ(now.sections.size(), 5u);
    EXPECT_EQ(now.sections[1].header, "Velkora Relay");
    const std::string macCaption =
        "When a paired iPhone or iPad can't reach this computer directly, it can connect through Velkora's relay server "
        "instead: from any network, without Tailscale. Turn this on on that device too.";
    EXPECT_EQ(relayTitles(), (std::vector<std::string>{kSwitch, macCaption, kExplains}));

    pageRow(now, kSwitch)->toggled(true);
    // settle() has not run yet, so the connecting line must come from the hub's state as it is
    // read now.
    EXPECT_EQ(relayTitles(), (std::vector<std::string>{kSwitch, "Connecting to Velkora Relay\u2026", macCaption, kExplains,
                                                       "Relay ID", "Copy"}))
        << "at once, before the hub's notification";
    EXPECT_TRUE(pageRow(shown(), kSwitch)->on);
    const std::string relayID = *RelayTrust::relayID(*ownKey);
    EXPECT_EQ(pageRow(shown(), "Relay ID")->value, relayID);

    relay.settle();
    relay.confirmRegistration();
    // At least one redraw is asked for, as the exact number is no part of the rule.
    EXPECT_GE(redraws, 1);
    EXPECT_TRUE(pageRow(shown(), "Connected to Velkora Relay"));

    pageRow(shown(), "Copy")->press();
    EXPECT_EQ(copied, std::vector<std::string>{relayID});
    EXPECT_TRUE(pageRow(shown(), "Copied"));

    // The Copy row reads "Copied" at this point, which is what makes the last check of this test
    // meaningful.
    pageRow(shown(), kSwitch)->toggled(false);
    EXPECT_EQ(relayTitles(), (std::vector<std::string>{kSwitch, macCaption, kExplains}));
    relay.settle();
    pageRow(shown(), kSwitch)->toggled(true);
    EXPECT_TRUE(pageRow(shown(), "Copy")) << "a new relay ID row starts with Copy";
}

// Registration is over before the page exists, so no later notification can supply the status: the
// page has to read it when first built.
TEST_F(RelaySettingsRowsTest, AHubAlreadyRegisteredShowsConnectedOnFirstDisplay) {
    makeHub(RelayRole::sender);
    hub->setEnabled(true);
    relay.settle();
    relay.confirmRegistration();
    makePage();
    EXPECT_TRUE(pageRow(shown(), "Connected to Velkora Relay"));
}

TEST_F(RelaySettingsRowsTest, WithoutARelayTheSectionIsAbsentAndTheSwitchFallsBackToOff) {
    makeHub(RelayRole::sender, std::nullopt);
    makePage();
    EXPECT_FALSE(pageSection(shown(), "Velkora Relay"));
    RelayHubModel model(*hub);
    RelayIDRowState idRow;
    // The page offers no switch to press here, so the rows are built straight from the model.
    // Turning the switch on must leave the hub disabled and write nothing.
    auto rows = relaySettingsRows(model, idRow, {}, {});
    rows.front().toggled(true);
    EXPECT_FALSE(model.snapshot().enabled);
    EXPECT_FALSE(relay.defaults.contains("relayEnabled.test"));
}

// The hub is enabled and ownKey is valid, which for a sender would bring the Relay ID and Copy
// rows. Comparing the whole list proves they are absent for this role.
TEST_F(RelaySettingsRowsTest, TheReceiverRoleShowsItsCaptionAndNoRelayID) {
    makeHub(RelayRole::receiver);
    hub->setEnabled(true);
    RelayHubModel model(*hub);
    RelayIDRowState idRow;
    std::vector<std::string> titles;
    for (const auto& row : relaySettingsRows(model, idRow, [](const std::string&) {}, {})) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{
                          kSwitch, "Connecting to Velkora Relay\u2026",
                          "When this device can't reach your computer directly, it can connect through Velkora's relay "
                          "server instead: from any network, without Tailscale. Turn this on on the computer too, in "
                          "Settings \u2192 Remote Access.",
                          kExplains}));
}

TEST_F(RelaySettingsRowsTest, NoOwnKeyMeansNoRelayIDRow) {
    // A key is present here but no relay ID can be made from it. The hub is enabled below so that
    // the missing row is due to the key and not to the switch.
    ownKey = std::string("not a key");
    makeHub(RelayRole::sender);
    hub->setEnabled(true);
    makePage();
    EXPECT_FALSE(pageRow(shown(), "Relay ID"));
}

}  // namespace
}  // namespace velkora::testing
