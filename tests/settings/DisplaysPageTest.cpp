// The Displays page and its default mirror display picker, as models: what they show for the controller's
// state and what a person's choices store.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devices/controller/SenderController.h"
#include "receiver/role/ReceiverController.h"
#include "settings/sender/DisplaysPage.h"
#include "settings/sender/MirrorDisplayPicker.h"
#include "support/ManualScheduler.h"
#include "support/MemoryDefaults.h"
#include "support/SessionHostFakes.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

// Logical and pixel size start out equal, so a candidate built here counts as unscaled until a
// test overwrites the sizes. Passing nullopt as uuid makes a display that has no persistent
// identity.
MirrorDisplayCandidate displayCandidate(uint32_t id, std::optional<std::string> uuid, std::string name, bool main = false) {
    MirrorDisplayCandidate c;
    c.displayID = id;
    c.persistentID = std::move(uuid);
    c.name = std::move(name);
    c.logicalWidth = c.pixelWidth = 1920;
    c.logicalHeight = c.pixelHeight = 1080;
    c.isMain = main;
    return c;
}

TEST(MirrorCandidateTextTest, LabelsDetailsAndListIdentities) {
    MirrorDisplayCandidate retina = displayCandidate(1, "A-1", "Built-in", true);
    // The fraction is cut off, not rounded: 1512.7 has to read as 1512 in the text below, not
    // 1513. The pixel width of 3024 is larger than the logical width, which is what brings in the
    // HiDPI note.
    retina.logicalWidth = 1512.7;
    retina.logicalHeight = 982;
    retina.pixelWidth = 3024;
    retina.pixelHeight = 1964;
    EXPECT_EQ(mirrorCandidateLabel(retina), "Built-in (Main)");
    EXPECT_EQ(mirrorCandidateDetail(retina), "1512\u00D7982 logical \u00B7 3024\u00D71964 backing \u00B7 HiDPI");

    MirrorDisplayCandidate plain = displayCandidate(3, std::nullopt, "HDMI-1");
    EXPECT_EQ(mirrorCandidateLabel(plain), "HDMI-1");
    EXPECT_EQ(mirrorCandidateDetail(plain), "1920\u00D71080 logical \u00B7 1920\u00D71080 backing") << "equal widths: no HiDPI";
    // Without a persistent ID the list identity falls back to "id:" plus the display ID, here 3.
    // With one, as for the other candidate, the persistent ID is used unchanged.
    EXPECT_EQ(mirrorCandidateListID(plain), "id:3");
    EXPECT_EQ(mirrorCandidateListID(retina), "A-1");

    // The note follows this flag and not the name, which is still "HDMI-1".
    plain.likelyVirtual = true;
    EXPECT_EQ(mirrorCandidateDetail(plain), "1920\u00D71080 logical \u00B7 1920\u00D71080 backing \u00B7 possibly virtual");

    struct NameCase {
        const char* name;
        bool virtualName;
    };
    // The word is found in capitals as well as in mixed case, and the second name shows that a
    // match may start later than the first character.
    for (const NameCase& c : {NameCase{"VIRTUAL-1", true}, {"My BetterDisplay", true}, {"Virtual Screen", true},
                              {"DP-2", false}, {"Dell U2720Q", false}})
        EXPECT_EQ(likelyVirtualDisplayName(c.name), c.virtualName) << c.name;
}

// A host that keeps the choice itself and holds each listing until the test answers it.
struct RecordingPickerHost : MirrorDisplayPicker::Host {
    // Work posted here runs only when a test drains it, so a test decides when a listing reaches
    // the picker.
    ManualScheduler main;
    std::optional<std::string> stored;
    // Each write is recorded, including one of nullopt, so a test can tell "the choice was
    // removed" from "nothing was stored". The value in stored alone could not show that.
    std::vector<std::optional<std::string>> stores;
    std::vector<std::function<void(std::vector<MirrorDisplayCandidate>)>> listings;
    int changes = 0;

    std::optional<std::string> mirrorDisplayUUID() const override { return stored; }
    // The copy into stored has to come before the move. In the opposite order stored would be
    // copied from a moved-from value.
    void setMirrorDisplayUUID(std::optional<std::string> uuid) override {
        stored = uuid;
        stores.push_back(std::move(uuid));
    }
    void listCandidates(std::function<void(std::vector<MirrorDisplayCandidate>)> done) override {
        listings.push_back(std::move(done));
    }
    Scheduler& mainThread() override { return main; }
    void pickerChanged() override { ++changes; }
};

class MirrorDisplayPickerTest : public ::testing::Test {
protected:
    // Declared before the picker, which is built on this host and must be destroyed ahead of it.
    RecordingPickerHost host;
    MirrorDisplayPicker picker{host};
    // Automatic takes option 0 in the picker, so a display's option is its position here plus one:
    // UUID-SIDE is option 2 and the display without a UUID is option 3.
    const std::vector<MirrorDisplayCandidate> listed{displayCandidate(10, "UUID-MAIN", "eDP-1", true),
                                                     displayCandidate(11, "UUID-SIDE", "DP-1"),
                                                     displayCandidate(12, std::nullopt, "VIRTUAL-1")};

    // Answers from a second thread and joins it, then drains the main queue, so the result has
    // been handed over and applied when this returns. The callback is copied and stays in
    // host.listings, which lets a test answer the same listing again. An index with no listing
    // makes at() throw.
    void answer(size_t listing = 0) {
        std::thread([done = host.listings.at(listing), list = listed] { done(list); }).join();
        host.main.drain();
    }
};

TEST_F(MirrorDisplayPickerTest, ShowsTheStoredChoiceOnceTheDisplaysAreListed) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool answered;
        // Index of the chosen option, where 0 is Automatic. The attached UUID-SIDE therefore
        // expects 2.
        size_t shown;
        std::vector<std::string> below;  // the line under the picker, if any
        // Compared only when there is a line under the picker; for the cases without one it has no
        // effect.
        bool warning;
    };
    const std::string unavailable = "Selected display isn't currently available \u2014 using Automatic until it reconnects.";
    const std::vector<Case> cases{
        {"automatic", std::nullopt, true, 0, {}, false},
        {"stored, still listing", "UUID-GONE", false, 0, {}, false},
        {"stored, not attached", "UUID-GONE", true, 0, {unavailable}, true},
        {"stored and attached", "UUID-SIDE", true, 2, {"1920\u00D71080 logical \u00B7 1920\u00D71080 backing"}, false},
    };
    for (const Case& c : cases) {
        host.stored = c.stored;
        // answer() takes listing 0, so callbacks from the previous case must go first or it would
        // answer an old one.
        host.listings.clear();
        picker.appear();
        ASSERT_EQ(host.listings.size(), 1u);
        // Left unanswered, the stored UUID-GONE must show as Automatic with no warning, because it
        // is not yet known whether that display is attached.
        if (c.answered) answer();
        auto rows = picker.rows();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows[0].chosen, c.shown) << c.name;
        std::vector<std::string> below;
        // Row 0 is the picker itself; the rows after it are the text lines below.
        for (size_t i = 1; i < rows.size(); ++i) below.push_back(rows[i].title);
        EXPECT_EQ(below, c.below) << c.name;
        if (rows.size() > 1) EXPECT_EQ(rows[1].warning, c.warning) << c.name;
    }
    EXPECT_TRUE(host.stores.empty()) << "showing never stores";
}

TEST_F(MirrorDisplayPickerTest, OffersAutomaticThenEachDisplayWithoutAUUIDDisabled) {
    picker.appear();
    EXPECT_EQ(picker.rows()[0].choices.size(), 1u) << "only Automatic while listing";
    answer();
    // Showing the picker and receiving its listing add up to exactly one change notice.
    EXPECT_EQ(host.changes, 1);
    auto options = picker.rows()[0].choices;
    ASSERT_EQ(options.size(), 4u);
    std::vector<std::string> titles;
    for (const auto& o : options) titles.push_back(o.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Automatic", "eDP-1 (Main)", "DP-1", "VIRTUAL-1"}));
    EXPECT_TRUE(options[2].enabled);
    // The choice is stored as a UUID, so a display that has none is listed but cannot be picked.
    EXPECT_FALSE(options[3].enabled);
}

TEST_F(MirrorDisplayPickerTest, OnlyAPickThatDiffersFromTheShownOptionStores) {
    picker.appear();
    answer();
    // The rows are read again for each pick, so the choice is compared with what is shown at that
    // moment.
    picker.rows()[0].chose(2);
    EXPECT_EQ(host.stored, "UUID-SIDE");
    picker.rows()[0].chose(2);
    EXPECT_EQ(host.stores.size(), 1u) << "the stored display again changes nothing";
    // This is a real change, from option 2 to option 0, and it writes nullopt through the host.
    picker.rows()[0].chose(0);
    EXPECT_EQ(host.stored, std::nullopt) << "Automatic removes the choice";

    // A chosen display that is not attached shows Automatic; picking Automatic keeps the choice.
    host.stored = "UUID-GONE";
    // Two stores have been recorded by now. Clearing them makes the check below count the next
    // pick alone.
    host.stores.clear();
    // UUID-GONE is not among the listed displays, so option 0 is already the one shown and picking
    // it is no change. If it did store, a display that is only unplugged would lose its place as
    // the choice.
    picker.rows()[0].chose(0);
    EXPECT_TRUE(host.stores.empty());
    EXPECT_EQ(host.stored, "UUID-GONE");
}

TEST_F(MirrorDisplayPickerTest, EachShowingListsAgainAndDropsAnEarlierListing) {
    picker.appear();
    answer(0);
    // Adds a second callback at index 1, while the first at index 0 can still be called.
    picker.appear();
    EXPECT_EQ(picker.rows()[0].choices.size(), 1u) << "a new showing starts from an empty list";
    answer(0);  // the first showing's listing, answered again late
    EXPECT_EQ(picker.rows()[0].choices.size(), 1u);
    // Only the listing asked for by the latest showing fills the options: Automatic plus three
    // displays.
    answer(1);
    EXPECT_EQ(picker.rows()[0].choices.size(), 4u);
}

TEST_F(MirrorDisplayPickerTest, AListingThatArrivesAfterThePickerWentStoresNothing) {
    // Held by pointer so that the test can destroy the picker while its listing is still open.
    auto gone = std::make_unique<MirrorDisplayPicker>(host);
    gone->appear();
    auto done = host.listings.back();
    gone.reset();
    done(listed);
    // The late callback still posts its one task to the main queue. That task has to notice that
    // the picker is gone and leave the host alone, hence no change below.
    EXPECT_EQ(host.main.drain(), 1u);
    EXPECT_EQ(host.changes, 0);
}

class DisplaysPageTest : public ::testing::Test {
protected:
    TempHome home;
    ManualScheduler main;
    MemoryDefaults defaults;
    QuietHost host;
    ReceiverController receiver{main, std::make_unique<ReceiverOwnershipLock>()};
    // Read through the lambda below on each query, so a test can change it after the controller
    // has been built. It is declared ahead of the controller so that it has its value by then.
    bool physical = true;
    // The services come from a lambda that is called on the spot, because the controller takes
    // them in its constructor.
    SenderController controller{defaults, host, receiver, main, [this] {
                                    SenderController::Services services;
                                    services.hasUsablePhysicalDisplay = [this] { return physical; };
                                    return services;
                                }()};
    RecordingPickerHost pickerHost;
    MirrorDisplayPicker picker{pickerHost};
    std::vector<std::string> calls;

    // Builds a new page from the current state on each call. A page kept from earlier does not
    // show later changes.
    SettingsPage page() { return displaysPage(controller, defaults, picker); }
    // Returns a pointer into the given page, or null if no section has that header. With a
    // temporary page() the pointer is good only to the end of the full expression; tests that need
    // it longer keep the page in a variable.
    static const SettingsSection* section(const SettingsPage& page, const std::string& header) {
        for (const auto& s : page.sections)
            if (s.header == header) return &s;
        return nullptr;
    }
    // Searches the sections in order and returns the first row with this title. The pointer lives
    // no longer than the page, as with section().
    static const SettingsRow* row(const SettingsPage& page, const std::string& title) {
        for (const auto& s : page.sections)
            for (const auto& r : s.rows)
                if (r.title == title) return &r;
        return nullptr;
    }
};

TEST_F(DisplaysPageTest, WindowStreamingIsOnUntilTurnedOff) {
    ASSERT_TRUE(row(page(), "Let devices show individual windows"));
    // Nothing is stored yet, so this is the default.
    EXPECT_TRUE(row(page(), "Let devices show individual windows")->on);
    row(page(), "Let devices show individual windows")->toggled(false);
    EXPECT_EQ(defaults.value("allowWindowStreaming"), nlohmann::json(false));
    EXPECT_FALSE(row(page(), "Let devices show individual windows")->on);
}

TEST_F(DisplaysPageTest, TheModePickerFollowsTheControllerAndItsLimits) {
    struct Case {
        const char* name;
        CaptureMode mode;
        bool video;
        bool physical;
        // Option 0 is Extend and option 1 is Mirror. Window mode matches neither, so no option is
        // chosen.
        std::optional<size_t> shown;
        bool extendEnabled, mirrorEnabled, mirrorSection, footerLine;
    };
    const std::string missing = "Mirror requires an active physical display.";
    // Turning video off disables Extend alone, and losing the physical display disables Mirror
    // alone. Only the latter adds the explanation to the footer. The mirror display section
    // follows the selected mode and stays even with video off.
    for (const Case& c : {Case{"mirror", CaptureMode::mirror, true, true, 1, true, true, true, false},
                          Case{"extend", CaptureMode::extend, true, true, 0, true, true, false, false},
                          Case{"window", CaptureMode::window, true, true, std::nullopt, true, true, false, false},
                          Case{"video off", CaptureMode::mirror, false, true, 1, false, true, true, false},
                          Case{"no physical display", CaptureMode::extend, true, false, 0, true, false, false, true}}) {
        physical = c.physical;
        controller.setMode(c.mode);
        controller.setVideoEnabledSetting(c.video);
        const SettingsPage shown = page();
        const SettingsRow* mode = row(shown, "Mode");
        ASSERT_TRUE(mode) << c.name;
        EXPECT_EQ(mode->chosen, c.shown) << c.name;
        EXPECT_EQ(mode->choices.at(0).enabled, c.extendEnabled) << c.name;
        EXPECT_EQ(mode->choices.at(1).enabled, c.mirrorEnabled) << c.name;
        EXPECT_EQ(section(shown, "Default Mirror Display") != nullptr, c.mirrorSection) << c.name;
        // Searches within the footer, so other text may stand beside the explanation.
        EXPECT_EQ(section(shown, "Default Display Mode")->footer.find(missing) != std::string::npos, c.footerLine) << c.name;
    }
}

TEST_F(DisplaysPageTest, ConnectedDevicesShowOnlyWithTwoOrMore) {
    EXPECT_FALSE(section(page(), "Connected Devices"));
    for (const char* id : {"1", "2"}) {
        auto s = recordedSession(id, CaptureLifecyclePhase::running, calls);
        // Both sessions are admitted and running; what differs between the two checks is their
        // number.
        s->invitationAdmitted = true;
        s->displayAssignment.mode = CaptureMode::extend;
        controller.addSession(s);
        // Checked between the two additions, so one device is shown to be too few and the second
        // brings the section in.
        if (std::string(id) == "1") EXPECT_FALSE(section(page(), "Connected Devices")) << "one device";
    }
    const SettingsPage shown = page();
    const SettingsSection* devices = section(shown, "Connected Devices");
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->rows.size(), 2u);
    EXPECT_EQ(devices->rows[0].title, "Tablet 1");
    EXPECT_EQ(devices->rows[0].value, "Extend");
}

// "Arrange Displays…" opens the first display settings of the fixed list that can be run; with none it
// is off and the page says why.
TEST_F(DisplaysPageTest, ArrangeDisplaysOpensTheFirstDisplaySettingsInstalled) {
    using Program = DisplaySettingsProgram;
    struct Case {
        const char* name;
        // The exact paths for which the probe below answers yes.
        std::set<std::string> installed;
        std::optional<Program> opened;
    };
    // Each of the first three cases also installs a program from further down the list, so
    // together they fix the order: GNOME, kcmshell6, systemsettings, ARandR. The look-alike case
    // shows that the whole path counts and not just the file name.
    const Case cases[] = {
        {"everything", {"/usr/bin/gnome-control-center", "/usr/bin/kcmshell6", "/usr/bin/arandr"},
         Program{"/usr/bin/gnome-control-center", {"display"}}},
        {"KDE's module", {"/usr/bin/kcmshell6", "/usr/bin/systemsettings"}, Program{"/usr/bin/kcmshell6", {"kcm_kscreen"}}},
        {"KDE's System Settings", {"/usr/bin/systemsettings", "/usr/bin/arandr"}, Program{"/usr/bin/systemsettings", {"kcm_kscreen"}}},
        {"ARandR alone", {"/usr/bin/arandr"}, Program{"/usr/bin/arandr", {}}},
        {"a look-alike elsewhere", {"/usr/local/bin/arandr", "/bin/gnome-control-center"}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    const std::string reason = "No display settings are installed. Install GNOME Settings, KDE System Settings or ARandR to "
                               "arrange displays.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Program> opened;
        // Stands in for the file check and the launch, so the test depends on nothing installed on
        // the machine and starts no program.
        DisplayArrangementParts parts{[&](const std::string& path) { return c.installed.contains(path); },
                                      [&](const Program& program) { opened.push_back(program); }};
        const SettingsPage shown = displaysPage(controller, defaults, picker, nullptr, parts);
        const SettingsSection* output = section(shown, "Output");
        ASSERT_TRUE(output);
        ASSERT_EQ(&shown.sections.back(), output);
        const SettingsRow& arrange = output->rows.at(0);
        EXPECT_EQ(arrange.title, "Arrange Displays\u2026");
        EXPECT_EQ(arrange.anchor, "displays.arrange");
        EXPECT_EQ(arrange.enabled, c.opened.has_value());
        EXPECT_EQ(row(shown, reason) != nullptr, !c.opened);
        // A disabled row may carry no action, and calling an empty std::function would throw.
        if (arrange.press) arrange.press();
        // Compares the whole list, so one press must run exactly one program, with the right
        // arguments, or none.
        EXPECT_EQ(opened, c.opened ? std::vector{*c.opened} : std::vector<Program>{});
    }
}

TEST_F(DisplaysPageTest, ShapeControlsReplaceOneFieldEach) {
    row(page(), "Use Full Display")->toggled(true);
    row(page(), "Display Scaling")->chose(1);
    // The second change keeps the first one's field, and the shape is written as "automatic"
    // although it was never picked.
    EXPECT_EQ(defaults.value("extendShapeDefault"),
              nlohmann::json({{"shape", "automatic"}, {"useFullDisplay", true}, {"desktopSize", "larger"}}));
    row(page(), "Extend Display")->chose(2);
    EXPECT_FALSE(row(page(), "Use Full Display")) << "a fixed shape hides the switch";
    EXPECT_EQ(row(page(), "Extend Display")->choices[2].title, "16:9");
    row(page(), "Extend Display")->chose(0);
    ASSERT_TRUE(row(page(), "Use Full Display"));
    // Going to 16:9 and back hides the switch but must not reset useFullDisplay, and the scaling
    // choice survives as well.
    EXPECT_TRUE(row(page(), "Use Full Display")->on) << "the switch comes back with its value";
    EXPECT_EQ(row(page(), "Display Scaling")->chosen, 1u);
}

}  // namespace
}  // namespace velkora::testing
