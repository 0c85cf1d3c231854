// The System page built from a sender controller: the permission rows, Start at Login with a real
// autostart entry, and the keep-available switch when the system refuses to block sleep.
#include <gtest/gtest.h>

#include <fstream>

#include "../devices/controller/ControllerFixture.h"
#include "PageReading.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "settings/StreamDiagnosticsSection.h"
#include "power/ClosedLidAvailabilityRow.h"
#include "settings/sender/SessionDiscoverySection.h"
#include "settings/sender/SystemSettingsPage.h"
#include "support/FakeCapturePermissions.h"
#include "support/MemoryDefaults.h"

namespace velkora::testing {
namespace {

// Counts the requests to renew the announcement, which is how the tests tell typing from
// submitting. A change of the section needs no answer here, because the tests build the section
// again themselves.
struct SessionDiscoveryRecorder final : SessionDiscoverySection::Host {
    void updatePairingAdvertisement() override { ++refreshes; }
    void discoverySectionChanged() override {}
    int refreshes = 0;
};

// A closed-lid setting that stays in the state a test puts it in and records the actions asked of it.
struct StillClosedLid final : ClosedLidAvailabilityRow::Host {
    ClosedLidState closedLidState() const override { return state; }
    // Hands out a reference to the member, so a notice that a test sets or dismisses is what the
    // next built page shows.
    const std::optional<ClosedLidNotice>& closedLidNotice() const override { return notice; }
    bool closedLidPreventedSleepBeforeAction() const override { return false; }
    void refreshClosedLidState() override {}
    // Notes the label and leaves the action itself unrun. The state therefore stays as the test
    // set it, and a press can be checked by its label without touching the computer's sleep
    // settings.
    void runClosedLidAction(std::string label, std::function<void(ClosedLidAvailabilityModel&)>) override {
        actions.push_back(std::move(label));
    }
    void askExternalRestore() override {}
    void dismissClosedLidNotice() override { notice.reset(); }
    ClosedLidState state = ClosedLidState::off;
    std::optional<ClosedLidNotice> notice;
    std::vector<std::string> actions;
};

// Builds the System page from the fixture's controller with permissions that a test can grant or
// take away between two pages.
class SystemSettingsPageTest : public ControllerFixture {
protected:
    SettingsPage page() { return systemSettingsPage(*controller, &permissions); }
    static const SettingsSection* section(const SettingsPage& shown, const std::string& header) { return pageSection(shown, header); }
    static const SettingsRow* row(const SettingsPage& shown, const std::string& title) { return pageRow(shown, title); }
    // Compares the start of a caption: rfind with position 0 can match at the very beginning
    // alone. Tests can thus name the first words of a long caption, or of one that ends in a
    // reason they do not know.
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
        // The page reads the permissions when it is built, so one controller serves all the cases
        // and the page is made after both values are set.
        permissions.screenRecording = c.screen;
        permissions.accessibility = c.input;
        SettingsPage shown = page();
        EXPECT_EQ(row(shown, "Screen Sharing")->value, c.shownScreen);
        EXPECT_EQ(row(shown, "Remote Control")->value, c.shownInput);
        // The explanation belongs to a missing permission: it must be there when the permission is
        // not granted and gone when it is. Comparing with the negated value checks both directions
        // in one line.
        EXPECT_EQ(hasCaption(shown, "Required to capture the display."), !c.screen);
        EXPECT_EQ(hasCaption(shown, "Required for touch input from the device."), !c.input);
    }
    // Without a source of permissions the page still builds, and the row reads as not granted.
    EXPECT_EQ(row(systemSettingsPage(*controller, nullptr), "Remote Control")->value, "Not Granted");
}

TEST_F(SystemSettingsPageTest, LocalNetworkIsUnknownUntilSomethingIsDiscovered) {
    build();
    SettingsPage before = page();
    EXPECT_EQ(row(before, "Local Network")->value, "Unknown");
    EXPECT_TRUE(hasCaption(before, "Required for Wi-Fi mode."));
    // A discovered receiver is taken as the proof that the local network can be used. Before that
    // the page cannot tell a refusal from an empty network, so it says Unknown and keeps the
    // explanation.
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
    // The first path can be written; the second has a plain file in the place of its folder. Each
    // round makes its own controller with a login item for its path.
    for (const auto& [target, works] : std::vector<std::pair<std::filesystem::path, bool>>{{entry, true}, {blocked / "velkora.desktop", false}}) {
        const std::filesystem::path path = target;
        SCOPED_TRACE(path.string());
        moreServices = [path](SenderController::Services& s) {
            s.loginItem = std::make_shared<AutostartLoginItem>(path, std::filesystem::path("/usr/bin/velkora"));
        };
        build();
        row(page(), "Start at Login")->toggled(true);
        // Runs what the toggle left on the main queue. The page has to be built after this, or it
        // could miss the outcome of the change.
        main.drain();
        SettingsPage shown = page();
        // After a failed write the switch must read off although it was just turned on: it shows
        // the entry, not the wish. The switch, the file and the caption have to agree on this.
        EXPECT_EQ(row(shown, "Start at Login")->on, works);
        EXPECT_EQ(std::filesystem::exists(path), works);
        EXPECT_EQ(hasCaption(shown, "Couldn't update Start at Login: "), !works);
    }
}

TEST_F(SystemSettingsPageTest, ARefusedSleepBlockKeepsTheSwitchOnWithAWarning) {
    // Held by reference in the service below, so changing it after build() changes the system's
    // answer without a new controller.
    bool refuse = true;
    moreServices = [&refuse](SenderController::Services& s) {
        // Keeps the fixture's own function before it is replaced. Calling s.takeKeepAvailableBlock
        // from inside the replacement would call the replacement again.
        auto granted = s.takeKeepAvailableBlock;
        s.takeKeepAvailableBlock = [&refuse, granted]() -> Result<int> {
            if (refuse) return failure("inhibitor refused", EPERM);
            return granted();
        };
    };
    build();
    const std::string warning = "The system didn't allow the sleep-prevention request";
    EXPECT_FALSE(hasCaption(page(), warning));
    // Turned off, the row has a dimmed dot and no warning, since nothing has been asked of the
    // system yet.
    EXPECT_EQ(row(page(), "Keep Computer Available")->dot, SettingsRow::Dot::dimmed);
    row(page(), "Keep Computer Available")->toggled(true);
    SettingsPage refused = page();
    // The switch shows what the person asked for and the dot shows whether the block is held. A
    // refusal therefore leaves the switch on, with an orange dot and a warning beside it.
    EXPECT_TRUE(row(refused, "Keep Computer Available")->on);
    EXPECT_TRUE(hasCaption(refused, warning));
    EXPECT_EQ(row(refused, "Keep Computer Available")->dot, SettingsRow::Dot::orange) << "asked for, not held";
    EXPECT_TRUE(row(refused, "The system didn't allow the sleep-prevention request, so this computer may still sleep.")->warning);

    refuse = false;
    // The block is asked for when the switch is turned on, so allowing it is not enough by itself.
    // Turning the switch off and on makes the second request, which is then granted.
    row(page(), "Keep Computer Available")->toggled(false);
    row(page(), "Keep Computer Available")->toggled(true);
    EXPECT_FALSE(hasCaption(page(), warning)) << "the block is held";
    EXPECT_EQ(row(page(), "Keep Computer Available")->dot, SettingsRow::Dot::green);
}

TEST_F(SystemSettingsPageTest, CopyCommandCopiesExactlyTheTerminalCommand) {
    build();
    std::vector<std::string> copied;
    // The page gets its clipboard as a function. Collecting the texts in a list shows both what
    // was copied and that one press copies once.
    SettingsPage shown = systemSettingsPage(*controller, &permissions, [&](const std::string& text) { copied.push_back(text); });
    ASSERT_TRUE(row(shown, "Copy Command"));
    EXPECT_TRUE(row(shown, "systemd-inhibit --what=sleep sleep infinity")) << "the command is shown as it is copied";
    row(shown, "Copy Command")->press();
    // Compared with the very words of the row checked above, so the command that is shown and the
    // one that is copied cannot drift apart.
    EXPECT_EQ(copied, std::vector<std::string>{"systemd-inhibit --what=sleep sleep infinity"});
}

TEST_F(SystemSettingsPageTest, TheSectionsComeInOrderWithoutAnUpdater) {
    build();
    std::vector<std::string> headers;
    for (const auto& s : page().sections) headers.push_back(s.header);
    // The order when no optional part is given. The sections for discovery, log files and
    // diagnostics are absent, but Updates stays and says that there is no updater.
    EXPECT_EQ(headers, (std::vector<std::string>{"Permissions", "Connection", "App Behavior", "Availability", "Updates", "About"}));
    EXPECT_EQ(section(page(), "Updates")->rows.at(0).title, "Updater unavailable");
    EXPECT_EQ(choiceTitles(*row(page(), "Show app in")), (std::vector<std::string>{"Tray", "Task Bar", "Task Bar and Tray"}));
}

TEST_F(SystemSettingsPageTest, EveryPartGivenTakesItsPlaceInOrder) {
    build();
    // Each host is declared before the part that is built with it, so it also outlives that part
    // at the end of the test.
    SessionDiscoveryRecorder discoveryHost;
    SessionDiscoverySection discovery(defaults, discoveryHost);
    StillClosedLid lidHost;
    ClosedLidAvailabilityRow lid(lidHost);
    int revealed = 0;
    StreamDiagnosticsSwitch diagnostics;
    // Names just the setting and the switch; the other parts keep their initial values, which is
    // enough to place the section on the page.
    StreamDiagnosticsSection diagnosticsSection({.defaults = defaults, .diagnosticsSwitch = diagnostics});
    // The parts are pointers to locals of this test, and a null one leaves its place on the page
    // out, as the test above shows.
    SystemPageParts parts{.privacyShield = true, .closedLid = &lid, .discovery = &discovery, .defaults = &defaults,
                          .revealLogFiles = [&] { ++revealed; }, .diagnostics = &diagnosticsSection};
    SettingsPage shown = systemSettingsPage(*controller, &permissions, {}, parts);
    std::vector<std::string> headers;
    for (const auto& s : shown.sections) headers.push_back(s.header);
    // Ten sections against six without parts. The added ones are the privacy shield's block, which
    // has no header, then discovery, Support and the diagnostics. The closed-lid part adds no
    // section of its own and is looked for as a row below.
    EXPECT_EQ(headers, (std::vector<std::string>{"Permissions", "Connection", "", "App Behavior", "Availability",
                                                 "Other People on This Computer", "Updates", "Support",
                                                 "Streaming Diagnostics", "About"}));
    EXPECT_EQ(shown.sections[2].rows.at(0).kind, SettingsRow::Kind::embedded);
    EXPECT_EQ(shown.sections[2].rows.at(0).title, kPrivacyShieldBlock);
    EXPECT_TRUE(row(shown, ClosedLidAvailabilityRow::kTitle));
    row(shown, "Reveal Log Files in the File Manager")->press();
    EXPECT_EQ(revealed, 1);
}

// The toggle shows the stored setting, stores each change and switches the diagnostics with it; showing the
// page puts the switch in step with a setting changed elsewhere.
TEST_F(SystemSettingsPageTest, TheStreamingDiagnosticsToggleStoresTheSettingAndSwitchesTheDiagnostics) {
    build();
    // Starts off, so the epoch of 1 checked below comes from the one turn-on in this test.
    StreamDiagnosticsSwitch diagnostics(false);
    StreamDiagnosticsSection shownSection({.defaults = defaults, .diagnosticsSwitch = diagnostics});
    SystemPageParts parts{.defaults = &defaults, .diagnostics = &shownSection};
    EXPECT_FALSE(row(systemSettingsPage(*controller, &permissions, {}, parts), "Streaming Diagnostics")->on);
    row(systemSettingsPage(*controller, &permissions, {}, parts), "Streaming Diagnostics")->toggled(true);
    EXPECT_TRUE(defaults.boolean("streamDiagnosticsEnabled", false));
    EXPECT_TRUE(diagnostics.isEnabled());
    EXPECT_EQ(diagnostics.enableEpoch(), 1u);
    EXPECT_TRUE(row(systemSettingsPage(*controller, &permissions, {}, parts), "Streaming Diagnostics")->on);

    defaults.setBool("streamDiagnosticsEnabled", false);
    // The page is thrown away: building it is what reads the stored setting and turns the switch
    // off.
    systemSettingsPage(*controller, &permissions, {}, parts);
    EXPECT_FALSE(diagnostics.isEnabled());
    EXPECT_EQ(diagnostics.enableEpoch(), 1u) << "turning off keeps the epoch";
    EXPECT_FALSE(section(systemSettingsPage(*controller, &permissions, {}, parts), "Streaming Diagnostics")->footer.empty());
}

TEST_F(SystemSettingsPageTest, TheClosedLidRowsFollowTheSettingsState) {
    build();
    StillClosedLid lidHost;
    ClosedLidAvailabilityRow lid(lidHost);
    struct Case {
        ClosedLidState state;
        SettingsRow::Kind kind;
        bool on, enabled;
        SettingsRow::Dot dot;
        std::optional<std::string> button;
    };
    // A state set from outside reads as on but cannot be toggled here; a button offers the way
    // back. The unknown state shows as a value row instead of a toggle, because neither on nor off
    // would be true, and its button asks again.
    for (const Case& c : std::vector<Case>{
             {ClosedLidState::off, SettingsRow::Kind::toggle, false, true, SettingsRow::Dot::dimmed, std::nullopt},
             {ClosedLidState::onByDROX, SettingsRow::Kind::toggle, true, true, SettingsRow::Dot::green, std::nullopt},
             {ClosedLidState::onExternally, SettingsRow::Kind::toggle, true, false, SettingsRow::Dot::blue, "Turn Sleep Back On\u2026"},
             {ClosedLidState::unknown, SettingsRow::Kind::value, false, true, SettingsRow::Dot::orange, "Check Again"},
         }) {
        SCOPED_TRACE(std::string(rawValue(c.state)));
        lidHost.state = c.state;
        // The closed-lid part is the one optional part given, so the button and caption looked for
        // below come from it or from the page's fixed rows.
        SettingsPage shown = systemSettingsPage(*controller, &permissions, {}, SystemPageParts{.closedLid = &lid});
        const SettingsRow* shownRow = row(shown, ClosedLidAvailabilityRow::kTitle);
        ASSERT_TRUE(shownRow);
        EXPECT_EQ(shownRow->kind, c.kind);
        EXPECT_EQ(shownRow->on, c.on);
        EXPECT_EQ(shownRow->enabled, c.enabled);
        EXPECT_EQ(shownRow->dot, c.dot);
        EXPECT_TRUE(hasCaption(shown, lid.description()));
        EXPECT_EQ(c.button ? row(shown, *c.button) != nullptr : false, c.button.has_value());
    }
    // A question from the setting shows with its two answers, the first of which acts.
    lidHost.state = ClosedLidState::onExternally;
    // Put in place by the test, since the recording host asks no question itself. The page reads
    // the notice when it is built.
    lidHost.notice = ClosedLidNotice::of(ClosedLidNotice::Kind::confirmExternalRestore);
    SettingsPage asked = systemSettingsPage(*controller, &permissions, {}, SystemPageParts{.closedLid = &lid});
    ASSERT_TRUE(row(asked, "Cancel"));
    // The host records the label and changes nothing, so the list proves that this answer reached
    // it once. Cancel is checked for being there and is not pressed.
    row(asked, "Turn Sleep Back On")->press();
    EXPECT_EQ(lidHost.actions, std::vector<std::string>{"external restore"});
}

TEST_F(SystemSettingsPageTest, TheSessionNameIsStoredAsTypedAndTheListingSwitchNeedsANonBlankName) {
    build();
    SessionDiscoveryRecorder host;
    SessionDiscoverySection discovery(defaults, host);
    // Returns a copy of the row from a section built for this call. The copy is needed because the
    // section is gone when the function returns, and building again means that the next read shows
    // what was stored.
    auto nameRow = [&] { return discovery.section().rows.at(0); };
    auto listRow = [&] { return discovery.section().rows.at(1); };
    EXPECT_EQ(nameRow().kind, SettingsRow::Kind::text);
    EXPECT_EQ(nameRow().placeholder, "For example, Alex");
    // Spaces and a tab alone count as blank, so they leave the listing switch disabled. " Studio "
    // is usable, and its outer spaces are stored too: the check for a blank name does not change
    // the text.
    for (const auto& [typed, usable] : std::vector<std::pair<std::string, bool>>{{"", false}, {"  \t", false}, {" Studio ", true}}) {
        nameRow().edited(typed);
        EXPECT_EQ(defaults.optionalString("sessionDiscovery.label"), typed) << "stored exactly as typed";
        EXPECT_EQ(listRow().enabled, usable) << "[" << typed << "]";
    }
    EXPECT_EQ(host.refreshes, 0) << "typing alone leaves the announcement";
    // Submitting the name is what renews the announcement, so that it is not renewed at each key
    // typed. This is the first of the five renewals counted here.
    nameRow().submitted();
    EXPECT_EQ(host.refreshes, 1);
    listRow().toggled(true);
    EXPECT_TRUE(defaults.boolean("sessionDiscovery.enabled", false));
    listRow().toggled(false);
    EXPECT_EQ(host.refreshes, 3) << "each change of the switch announces again";
    // Brings the count to 4. Clearing the name next is typing and adds none.
    listRow().toggled(true);
    nameRow().edited("");
    EXPECT_TRUE(listRow().on) << "a cleared name keeps the stored switch, shown on";
    // The switch keeps its stored value and is merely disabled, so it shows the same choice when a
    // usable name is typed again.
    EXPECT_FALSE(listRow().enabled);
    discovery.disappear();
    // The sum is one submitted name, three changes of the switch, and one renewal when the section
    // disappears.
    EXPECT_EQ(host.refreshes, 5);
}

TEST_F(SystemSettingsPageTest, TheAboutSectionShowsTheIDWhenThereIsAKeyAndTheNameSwitch) {
    build();
    for (const auto& id : std::vector<std::optional<std::string>>{std::nullopt, "0A1F"}) {
        // The ID is copied into the function, so each page gets the value of its own round.
        SystemPageParts parts{.defaults = &defaults, .ownShortID = [id] { return id; },
                              .userFullName = [] { return std::optional<std::string>("Ana Lima"); }};
        SettingsPage shown = systemSettingsPage(*controller, &permissions, {}, parts);
        const SettingsRow* idRow = row(shown, "This Computer's ID");
        // Without a key there must be no row at all, not a row with an empty value. Comparing two
        // optionals covers both rounds in one check.
        EXPECT_EQ(idRow ? std::optional(idRow->value) : std::nullopt, id);
        EXPECT_TRUE(row(shown, "Version"));
    }
    SystemPageParts parts{.defaults = &defaults, .userFullName = [] { return std::optional<std::string>("Ana Lima"); }};
    SettingsPage before = systemSettingsPage(*controller, &permissions, {}, parts);
    const SettingsRow* name = row(before, "Show My Name to Paired Devices");
    ASSERT_TRUE(name);
    // Nothing is stored yet, so this is the default. The tooltip names what paired devices would
    // see, and must stop doing so once the switch is off.
    EXPECT_TRUE(name->on) << "shown unless turned off";
    EXPECT_NE(name->toolTip.find("Ana Lima"), std::string::npos);
    name->toggled(false);
    // The fallback is true, so the check fails if turning the switch off stored nothing.
    EXPECT_FALSE(defaults.boolean("pairedDevices.showUserName", true));
    SettingsPage after = systemSettingsPage(*controller, &permissions, {}, parts);
    // The pointer is taken again from the new page; the old one leads to a row that still shows
    // the state before the change.
    name = row(after, "Show My Name to Paired Devices");
    EXPECT_FALSE(name->on);
    EXPECT_EQ(name->toolTip.find("Ana Lima"), std::string::npos);
}

TEST_F(SystemSettingsPageTest, TheNinthTapOnVersionUnlocksCatModeOnceAndForAll) {
    // Stored on but never unlocked: no paw and no switch.
    defaults.setBool("catModeEnabled", true);
    build();
    std::vector<std::string> notes;
    int changes = 0;
    SystemPageParts parts{.defaults = &defaults,
                          .showNote = [&](const std::string& title, const std::string& button) { notes.push_back(title + " | " + button); },
                          .changed = [&] { ++changes; }};
    // The page is built again at each call, because a tap changes the stored count and not the
    // rows of a page already shown.
    auto shown = [&] { return systemSettingsPage(*controller, &permissions, {}, parts); };
    auto tap = [&] {
        // Kept in a variable so that the row and its handler last while the press runs, even
        // though the handler asks for a new page.
        SettingsPage now = shown();
        row(now, "Version")->press();
    };
    EXPECT_TRUE(section(shown(), "About"));
    // Eight taps must leave no trace on the page: no note and no switch. The ninth, below, shows
    // the note and unlocks the mode.
    for (int i = 0; i < 8; ++i) tap();
    EXPECT_TRUE(notes.empty());
    EXPECT_FALSE(row(shown(), "Cat Mode"));
    tap();
    EXPECT_EQ(notes, std::vector<std::string>{"Cat Mode unlocked \U0001F43E | Nice"});
    SettingsPage unlocked = shown();
    ASSERT_TRUE(row(unlocked, "Cat Mode"));
    EXPECT_TRUE(row(unlocked, "Cat Mode")->on) << "the stored choice counts once unlocked";
    // The paw in the header follows the switch, not the unlock: turning the mode off below brings
    // the plain header back although the mode stays unlocked.
    EXPECT_TRUE(section(unlocked, "About \U0001F43E"));
    row(unlocked, "Cat Mode")->toggled(false);
    EXPECT_TRUE(section(shown(), "About"));
    tap();
    // The tenth tap leaves the stored count at 9 and shows no second note.
    EXPECT_EQ(defaults.integer("catModeTapCount", 0), 9) << "taps after the unlock count no more";
    EXPECT_EQ(notes.size(), 1u);
    // Eight taps, the ninth, the switch turned off and the tap after it make 11. The tap that no
    // longer counts toward the unlock still asks for a new page.
    EXPECT_EQ(changes, 11) << "every tap and the switch make the page again";
}

}  // namespace
}  // namespace velkora::testing
