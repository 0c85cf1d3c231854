#include <gtest/gtest.h>

#include "settings/sender/StageManagerSettingsSection.h"
#include "stagemanager/StageManagerController.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora {
namespace {

using testing::ManualExecutor;
using testing::ManualScheduler;
using Kind = StageManagerSettingsSection::SetupPhase::Kind;
namespace installer = StageManagerShortcutInstaller;
namespace keys = stagemanager_keys;

// Held as std::string so that the tests can join them to literals with +.
const std::string kOffShortcutName = installer::kOffName, kOnShortcutName = installer::kOnName;

// Answers one preference, the one for Stage Manager itself, and reports each other one as unset.
// Files to open are only noted in `opened`, and opening them counts as a success.
struct Desk final : StageManagerSystem {
    bool on = false;
    std::vector<std::filesystem::path> opened;
    std::optional<bool> preference(Domain domain, std::string_view key) override {
        if (domain == Domain::windowManager && key == "GloballyEnabled") return on;
        return std::nullopt;
    }
    std::string toolPath() override { return "/nonexistent"; }
    bool openFile(const std::filesystem::path& file) override {
        opened.push_back(file);
        return true;
    }
    bool openShortcutsApp() override { return false; }
    bool present() const override { return true; }
};

struct Fixture {
    testing::TempHome home;
    testing::MemoryDefaults defaults;
    std::shared_ptr<Desk> desk = std::make_shared<Desk>();
    std::shared_ptr<ManualScheduler> queue = std::make_shared<ManualScheduler>();
    ManualScheduler main;
    ManualExecutor background;
    std::string listing;  // what the shortcuts tool lists; a failed listing while unset
    double wall = 5000;
    std::vector<std::vector<std::string>> prepared;
    int changes = 0;
    // The controller and the section stand after all they point to. Members are destroyed in
    // reverse order, so these two go first, while the defaults, schedulers and desk still exist.
    // Their callbacks also hold `this`, so a Fixture must stay where it was built.
    std::shared_ptr<StageManagerController> controller;
    std::unique_ptr<StageManagerSettingsSection> section;

    // `listed` is the tool's output, one shortcut name per line, and unset it makes the listing
    // fail. It is copied into the callback, so the listing is the same for the whole test and a
    // missing shortcut never turns up.
    explicit Fixture(bool present = true, std::optional<std::string> listed = std::nullopt) {
        StageManagerController::Services services;
        services.queue = queue;
        services.defaults = &defaults;
        services.system.present = present;
        services.system.isOn = [this] { return desk->on; };
        services.system.dockSettings = [] { return DockSettings{}; };
        services.system.runShortcuts = [listed](const std::vector<std::string>& arguments) {
            // Only "list" can succeed. Other commands fail with -1, as does the listing without a
            // text.
            if (arguments[0] == "list") return listed ? ToolRun{0, *listed, ""} : ToolRun{-1, "", "not there"};
            return ToolRun{-1, "", "not there"};
        };
        // Returns at once, so a pause costs the test no real time.
        services.system.pause = [](double) {};
        services.now = [this] { return wall; };
        services.main = &main;
        controller = StageManagerController::make(std::move(services));
        StageManagerSettingsSection::Parts parts;
        parts.controller = controller;
        parts.system = desk;
        parts.defaults = &defaults;
        parts.main = &main;
        parts.background = &background;
        parts.now = [this] { return wall; };
        parts.changed = [this] { ++changes; };
        // Notes which names were asked for and returns made-up paths without writing a file. That
        // is enough because the desk never reads what it is told to open.
        parts.prepare = [this](const std::vector<std::string>& names, const DockSettings&) {
            prepared.push_back(names);
            installer::Prepared done;
            for (const auto& name : names) done.signedFiles.push_back("/tmp/" + name + ".shortcut");
            return done;
        };
        section = std::make_unique<StageManagerSettingsSection>(std::move(parts));
    }
    void settle() {
        // Work on one queue may post to another, so the rounds go on until one runs nothing at
        // all. The sum matters: with || a busy first queue would keep the others from being
        // drained in that round.
        while (queue->drain() + main.drain() + background.drain() > 0) {}
    }
    // Both clocks move on.
    void wait(double seconds) {
        // The wall clock moves first, so work that comes due in advance() already reads the new
        // time.
        wall += seconds;
        queue->advance(fromSeconds(seconds));
        main.advance(fromSeconds(seconds));
        settle();
    }
    // Records that the shortcuts were made for the Dock the fixture reports. With both shortcuts
    // listed, this makes the difference between "Ready" and "Found, but not made for your Dock
    // settings".
    void recordDock() {
        defaults.setInteger(keys::kShortcutFormat, 2);
        defaults.setBool(keys::kShortcutShowDock, true);
        defaults.setBool(keys::kShortcutShowRecentApps, true);
    }
    // Builds the section anew on each call and returns a pointer into `shown`. Ask again after
    // each press or toggle, because an older pointer is no longer valid and would show the old
    // state.
    const SettingsRow* row(const std::string& title) {
        shown = section->section();
        for (const auto& r : shown.rows)
            if (r.title == title) return &r;
        return nullptr;
    }
    // Compares the whole text and only caption rows, so the same words in another kind of row
    // don't count.
    bool hasCaption(const std::string& text) {
        shown = section->section();
        for (const auto& r : shown.rows)
            if (r.kind == SettingsRow::Kind::caption && r.title == text) return true;
        return false;
    }
    SettingsSection shown;
};

TEST(StageManagerSettingsSection, ADesktopWithoutStageManagerHasNoSectionAndOffersNothing) {
    Fixture f(false);
    f.section->appear();
    f.settle();
    EXPECT_FALSE(f.section->shown());
    EXPECT_FALSE(f.section->guidePage());
    EXPECT_FALSE(f.section->alert());
    // The unnamed Fixture lives until the end of this statement, long enough for the call on its
    // section.
    EXPECT_TRUE(Fixture().section->shown()) << "a desktop that has it shows the section";
}

TEST(StageManagerSettingsSection, NoListingYetIsNotSetUpWithTheSwitchOff) {
    Fixture f;
    // The consent is stored beforehand to show that it alone doesn't turn the row on. The
    // shortcuts must be set up too.
    f.defaults.setBool(keys::kOffDuringWindowMode, true);
    f.section->appear();
    f.settle();
    EXPECT_EQ(f.row("Switching from Velkora")->value, "Not set up");
    ASSERT_TRUE(f.row("Set Up Automatically"));
    EXPECT_TRUE(f.row("Set Up Automatically")->enabled);
    // The pointer may be kept for the checks below because no other row() call comes between them.
    const SettingsRow* toggle = f.row("Turn Off During Window Mode");
    ASSERT_TRUE(toggle);
    EXPECT_FALSE(toggle->enabled);
    EXPECT_FALSE(toggle->on) << "shown off even with the stored consent";
}

TEST(StageManagerSettingsSection, TurningTheSwitchOnAsksFirstAndOffDoesNot) {
    Fixture f(true, kOffShortcutName + "\n" + kOnShortcutName + "\n");
    f.recordDock();
    f.section->appear();
    f.settle();
    EXPECT_EQ(f.row("Switching from Velkora")->value, "Ready");
    EXPECT_TRUE(f.row("Open in Shortcuts"));
    ASSERT_TRUE(f.row("Turn Off During Window Mode")->enabled);
    // The callback only raises the alert. The setting is written by the alert's first button, and
    // the second leaves the key absent.
    f.row("Turn Off During Window Mode")->toggled(true);
    EXPECT_FALSE(f.defaults.contains(keys::kOffDuringWindowMode)) << "nothing is stored before the answer";
    auto alert = f.section->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title, "Turn off Stage Manager while a device uses Window mode?");
    alert->buttons[1].press();  // Cancel
    EXPECT_FALSE(f.section->alert());
    EXPECT_FALSE(f.defaults.contains(keys::kOffDuringWindowMode));
    f.row("Turn Off During Window Mode")->toggled(true);
    f.section->alert()->buttons[0].press();
    EXPECT_TRUE(f.defaults.boolean(keys::kOffDuringWindowMode, false));
    EXPECT_TRUE(f.row("Turn Off During Window Mode")->on);
    f.row("Turn Off During Window Mode")->toggled(false);
    EXPECT_FALSE(f.section->alert());
    // Read with true as the fallback, so a false result must have been stored and not just
    // missing.
    EXPECT_FALSE(f.defaults.boolean(keys::kOffDuringWindowMode, true));
}

TEST(StageManagerSettingsSection, OldShortcutsMustBeDeletedBeforeASetUp) {
    // On is listed but no Dock record exists, so it counts as an old shortcut that would stand in
    // the way of a new one with the same name.
    Fixture f(true, kOnShortcutName + "\n");
    f.section->appear();
    f.settle();
    EXPECT_TRUE(f.hasCaption("To set them up again, first delete \u201C" + kOnShortcutName +
                             "\u201D in Shortcuts (Velkora never deletes shortcuts), then click Set Up Automatically."));
    f.row("Set Up Automatically")->press();
    f.settle();
    EXPECT_EQ(f.section->setup().kind, Kind::idle);
    // The press leads nowhere while the old shortcut is there: no file is prepared and the phase
    // stays idle.
    EXPECT_TRUE(f.prepared.empty());
}

TEST(StageManagerSettingsSection, TheAutomaticSetUpPreparesWhatIsMissingAndWaitsForIt) {
    // Off is there and made for this Dock; On is missing.
    Fixture f(true, kOffShortcutName + "\n");
    f.recordDock();
    f.section->appear();
    f.settle();
    EXPECT_EQ(f.row("Switching from Velkora")->value, "\u201C" + kOnShortcutName + "\u201D missing");
    f.row("Set Up Automatically")->press();
    f.settle();
    // Off is usable as it is, so only On is prepared, and its file alone is opened.
    EXPECT_EQ(f.prepared, std::vector<std::vector<std::string>>{{kOnShortcutName}});
    EXPECT_EQ(f.desk->opened, std::vector<std::filesystem::path>{"/tmp/" + kOnShortcutName + ".shortcut"});
    ASSERT_EQ(f.section->setup().kind, Kind::waiting);
    // While waiting, the button has another title and is disabled, so a second set-up can't be
    // started from it.
    EXPECT_EQ(f.row("Setting Up\u2026")->enabled, false);
    EXPECT_TRUE(f.hasCaption("Shortcuts is asking you to add \u201C" + kOnShortcutName +
                             "\u201D. Click Add Shortcut there; Velkora notices when it's done."));
    // Nobody adds it: after 180 s the set-up has failed and can be tried again.
    for (int i = 0; i < 95 && f.section->setup().kind == Kind::waiting; ++i) f.wait(2);
    EXPECT_EQ(f.section->setup().kind, Kind::failed);
    EXPECT_TRUE(f.hasCaption("Not added yet. Click Set Up Automatically to show them again."));
    EXPECT_TRUE(f.row("Set Up Automatically")->enabled);
}

TEST(StageManagerSettingsSection, TheGuideTellsTheDocksSettingsAndConfirmsHandMadeShortcuts) {
    // Both shortcuts are listed but recordDock() is left out, which is the state of shortcuts made
    // by hand.
    Fixture f(true, kOffShortcutName + "\n" + kOnShortcutName + "\n");
    f.section->appear();
    f.settle();
    EXPECT_FALSE(f.section->guidePage());
    f.row("How It Works\u2026")->press();
    auto guide = f.section->guidePage();
    ASSERT_TRUE(guide);
    // Asks for the page on each call, so the second list shows what the press has changed.
    const auto titles = [&] {
        std::vector<std::string> out;
        const auto page = f.section->guidePage();
        for (const auto& s : page->sections)
            for (const auto& r : s.rows) out.push_back(r.title);
        return out;
    };
    auto shown = titles();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Found, but not made for your Dock settings"), shown.end());
    const auto made = std::find(shown.begin(), shown.end(), "I Made Them as Shown");
    ASSERT_NE(made, shown.end());
    // The row may be in any section of the guide, so all of them are searched by title. The check
    // above has made sure that it exists, otherwise the loop would press nothing without a word.
    for (const auto& s : guide->sections)
        for (const auto& r : s.rows)
            if (r.title == "I Made Them as Shown") r.press();
    f.settle();
    shown = titles();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Both shortcuts found"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "I Made Them as Shown"), shown.end());
    guide->back();
    f.settle();
    EXPECT_FALSE(f.section->guidePage());
    // The confirmation has the same effect as the record made by recordDock(): the shortcuts now
    // count as made for this Dock.
    EXPECT_EQ(f.row("Switching from Velkora")->value, "Ready");
}

}  // namespace
}  // namespace velkora
