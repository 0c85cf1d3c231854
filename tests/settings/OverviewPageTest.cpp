// The Overview page built from a sender controller around recording senders: the permission banner, the
// idle page with the devices that could be connected, and a section per device using this computer.
#include <gtest/gtest.h>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "settings/sender/OverviewPage.h"
#include "support/FakeCapturePermissions.h"

namespace velkora::testing {
namespace {

// Builds the page afresh on each page() call from the controller and parts. A test therefore
// changes a permission or reports a new state, then calls page() again; a page it already holds
// keeps the old rows.
class OverviewPageTest : public ControllerFixture {
protected:
    OverviewPageTest() {
        moreServices = [this](SenderController::Services& s) {
            listPinnedAsTablets(s);
        };
        // A pointer to the fixture's own object, so a permission flipped in a test shows in the
        // next page().
        parts.permissions = &permissions;
        // Does nothing: the tests look for the Pair button but don't press it.
        parts.pairing.pair = [](const BrowseResult&) {};
        // These three callbacks note which page was asked for, in order, in place of opening one.
        parts.showDevices = [this] { opened.push_back("devices"); };
        parts.showSystem = [this] { opened.push_back("system"); };
        parts.showDisplays = [this] { opened.push_back("displays"); };
    }
    SettingsPage page() { return overviewPage(*controller, parts); }
    static std::vector<std::string> headers(const SettingsPage& shown) {
        std::vector<std::string> list;
        for (const auto& s : shown.sections) list.push_back(s.header);
        return list;
    }
    static std::vector<std::string> titles(const SettingsSection& section) {
        std::vector<std::string> list;
        for (const auto& r : section.rows) list.push_back(r.title);
        return list;
    }
    static std::string value(const SettingsSection& section, const std::string& title) {
        for (const auto& r : section.rows)
            if (r.title == title) return r.value;
        // A marker instead of a failure lets a test assert that a row is absent, as with "<no row
        // Resolution>" below.
        return "<no row " + title + ">";
    }
    static void press(const SettingsSection& section, const std::string& title) {
        // Rows without a press handler are passed over, so a plain text row with the same title
        // doesn't hide the button. The first match ends the search; without one the test fails but
        // goes on.
        for (const auto& r : section.rows)
            if (r.title == title && r.press) return r.press();
        ADD_FAILURE() << "no button " << title;
    }

    FakeCapturePermissions permissions;
    OverviewPageParts parts;
    std::vector<std::string> opened;
};

TEST_F(OverviewPageTest, TheBannerNamesTheMissingPermissions) {
    build();
    const struct {
        bool screen, input;
        std::optional<std::string> missing;
    } cases[] = {
        {true, true, std::nullopt},
        {true, false, "Missing: Remote Control"},
        {false, true, "Missing: Screen Sharing"},
        {false, false, "Missing: Screen Sharing, Remote Control"},
    };
    for (const auto& c : cases) {
        permissions.screenRecording = c.screen;
        permissions.accessibility = c.input;
        SettingsPage shown = page();
        const SettingsRow* line = nullptr;
        // rfind with position 0 matches only at the start of the title, which makes this a prefix
        // test. With both permissions granted no row matches, line stays null and the comparison
        // below is against nullopt.
        for (const auto& r : shown.sections.front().rows)
            if (r.title.rfind("Missing: ", 0) == 0) line = &r;
        EXPECT_EQ(line ? std::optional(line->title) : std::nullopt, c.missing) << c.screen << c.input;
    }
    // The permissions still hold the last case, with both missing, so the banner and its button
    // are on the page.
    press(page().sections.front(), "Review Permissions");
    EXPECT_EQ(opened, (std::vector<std::string>{"system"}));
}

TEST_F(OverviewPageTest, AnIdleComputerListsWhatCouldBeConnected) {
    permissions.screenRecording = permissions.accessibility = true;
    pinned = {"A", "B"};
    build();
    SettingsPage bare = page();
    EXPECT_EQ(headers(bare), (std::vector<std::string>{""})) << "nothing in reach: no device lists and no Open Devices";
    EXPECT_EQ(value(bare.sections[0], "No active display"), "Ready to connect");

    // Tablet A announces the pinned id A and becomes a known device. Kitchen announces no id, so
    // it can't be matched to a pin and is listed as nearby. B is pinned but not announced.
    controller->setDiscovered({receiverResult("Tablet A", std::string("A")), receiverResult("Kitchen", std::nullopt)});
    SettingsPage shown = page();
    EXPECT_EQ(headers(shown), (std::vector<std::string>{"", "Known Devices", "Nearby", ""}));
    // Titles come out flat: each device gives a row with its name, then one with its button.
    EXPECT_EQ(titles(shown.sections[1]), (std::vector<std::string>{"Tablet A", "Connect"})) << "Tablet B is out of reach";
    EXPECT_EQ(titles(shown.sections[2]), (std::vector<std::string>{"Kitchen", "Pair"}));
    press(shown.sections[3], "Open Devices\u2026");
    EXPECT_EQ(opened, (std::vector<std::string>{"devices"}));
    press(shown.sections[1], "Connect");
    EXPECT_EQ(made_.size(), 1u);
}

TEST_F(OverviewPageTest, EachActiveDisplayShowsItsStreamAndControls) {
    permissions.screenRecording = permissions.accessibility = true;
    pinned = {"p", "q"};
    build();
    ASSERT_TRUE(connectPeer("p"));
    // Through this the test plays the sender's side of the connection. The key is "remote:" and
    // the peer's id, and at() throws if connecting registered nothing.
    auto& p = reports_.at("remote:p");
    p.capturePhase(CaptureLifecyclePhase::running);
    SettingsPage one = page();
    // Stops here on a wrong count, because sections[0] is read next.
    ASSERT_EQ(one.sections.size(), 1u) << "no Disconnect All for one display";
    const SettingsSection& section = one.sections[0];
    EXPECT_EQ(value(section, "Video"), "Off");
    EXPECT_EQ(value(section, "Input"), "Disabled");
    EXPECT_EQ(value(section, "Active Connection"), "Unknown");
    EXPECT_EQ(value(section, "Status"), "Authenticated");
    EXPECT_EQ(value(section, "Resolution"), "<no row Resolution>") << "no size yet";
    EXPECT_EQ(section.rows[0].title, "Mirroring") << "a one-line summary without a route";
    EXPECT_EQ(titles(section).back(), "Open Displays\u2026");

    // The first reported size: it adds the Resolution row and a second line to the summary, joined
    // by a newline.
    p.mediaState(true, 1920, 1080, 60);
    p.capturePhase(CaptureLifecyclePhase::paused);
    SettingsPage paused = page();
    EXPECT_EQ(value(paused.sections[0], "Resolution"), "1920 \u00d7 1080");
    EXPECT_EQ(paused.sections[0].rows[0].title, "Paused\n1920 \u00d7 1080");
    press(paused.sections[0], "Resume");
    EXPECT_EQ(callsOf("remote:p").back(), "resume");

    p.capturePhase(CaptureLifecyclePhase::pausing);
    SettingsPage pausing = page();
    for (const auto& r : pausing.sections[0].rows) EXPECT_NE(r.title, "Pause") << "no Pause while pausing";

    // The capture phase is still pausing from the step above, so this shows that a failure takes
    // precedence over it. The last known size stays in the summary.
    p.failed("the device's key changed");
    SettingsPage failed = page();
    EXPECT_EQ(failed.sections[0].rows[0].title, "Connection Lost\n1920 \u00d7 1080") << "whatever its capture phase";

    ASSERT_TRUE(connectPeer("q"));
    SettingsPage two = page();
    // Three sections: Disconnect All, then one each for p and q. The failed p still counts as a
    // display, which is what brings Disconnect All up.
    ASSERT_EQ(two.sections.size(), 3u);
    EXPECT_EQ(titles(two.sections[0]), (std::vector<std::string>{"Disconnect All"}));
    press(two.sections[0], "Disconnect All");
    // Runs the work queued by the disconnect before the session list is checked.
    main.drain();
    EXPECT_TRUE(controller->sessions().empty());
    // Disconnecting by hand also holds back automatic reconnection, for the failed p as well as
    // for q.
    EXPECT_TRUE(controller->autoReconnectSuppressed("p") && controller->autoReconnectSuppressed("q"));
}

}  // namespace
}  // namespace velkora::testing
