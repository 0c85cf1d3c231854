/*
 * Checks the diagnostics section that the sender's and the receiver's settings share: its toggle,
 * its embedded panel, the button for the performance lab and the export of a report. The fixture
 * builds the section from callbacks that read or count in its own members, so a test sets the
 * stored setting, the recorders or the save location and then looks at the rows or the written
 * file. The stored setting leads: building the section brings the diagnostics switch in step with
 * it, and toggling the row changes both. A section's rows are a picture of one moment, so a test
 * builds them again after a change.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "settings/StreamDiagnosticsSection.h"
#include "support/MemoryDefaults.h"
#include "support/TempHome.h"

namespace velkora::testing {
namespace {

using Role = StreamDiagnosticsSection::Role;
namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string and no error. Parsed as JSON without
// exceptions, that is not an object, so the checks below fail cleanly.
std::string contents(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream read;
    read << in.rdbuf();
    return read.str();
}

class StreamDiagnosticsSectionTest : public ::testing::Test {
protected:
    // Builds a new section in place of the last one, so a reference from an earlier call must not
    // be used afterwards. The stored setting, the switch and the counters belong to the fixture
    // and carry over to the new section.
    StreamDiagnosticsSection& make(Role role) {
        section.emplace(StreamDiagnosticsSection::Parts{
            .role = role,
            .defaults = defaults,
            .diagnosticsSwitch = diagnostics,
            .recorders = [this] { return shown; },
            .chooseReportLocation = [this] {
                ++dialogs;
                return location;
            },
            .wallSeconds = [] { return 1772373959.0; },
            .appVersion = "2.1 (40)",
            .openPerformanceLab = [this] { ++labOpenings; },
            .changed = [this] { ++changes; }});
        return *section;
    }
    // The pointer leads into the given section and lasts as long as it does. Used on a section
    // built in the same expression, it holds until the end of that statement; to keep it longer, a
    // test stores the section first.
    const SettingsRow* row(const SettingsSection& built, const std::string& title) {
        for (const auto& r : built.rows)
            if (r.title == title) return &r;
        return nullptr;
    }
    bool embedsPanel(const SettingsSection& built) {
        for (const auto& r : built.rows)
            if (r.kind == SettingsRow::Kind::embedded) return true;
        return false;
    }

    TempHome home;
    // Made by a function called on the spot, so the folder exists before a test body runs. It uses
    // the temporary home, which therefore has to be declared above it.
    const fs::path folder = [this] {
        fs::create_directories(home / "exports");
        return home / "exports";
    }();
    MemoryDefaults defaults;
    StreamDiagnosticsSwitch diagnostics;
    // Built with the switch, so the switch has to come first among the members.
    StreamDiagnosticsRecorder recorder{StreamDiagnosticsSide::sender, diagnostics, diagnosticsNowMs()};
    // The section's callback reads this list when it is called, so a test may change it after the
    // section is made.
    std::vector<StreamDiagnosticsSection::Recorded> shown;
    // What the save dialog answers: a path to write to, or nothing for a cancelled dialog.
    std::optional<fs::path> location;
    int dialogs = 0;
    int changes = 0;
    int labOpenings = 0;
    std::optional<StreamDiagnosticsSection> section;
};

TEST_F(StreamDiagnosticsSectionTest, OnAFreshHomeEitherSectionShowsOnlyItsToggleOff) {
    for (Role role : {Role::sender, Role::receiver}) {
        const SettingsSection built = make(role).section();
        EXPECT_EQ(built.header, "Streaming Diagnostics");
        ASSERT_TRUE(row(built, "Streaming Diagnostics"));
        EXPECT_FALSE(row(built, "Streaming Diagnostics")->on);
        EXPECT_FALSE(embedsPanel(built));
        EXPECT_FALSE(row(built, StreamDiagnosticsSection::kExportTitle));
        EXPECT_EQ(built.footer.empty(), role == Role::receiver) << "the receiver's words are a caption under the toggle";
    }
    EXPECT_FALSE(diagnostics.isEnabled());
}

TEST_F(StreamDiagnosticsSectionTest, EachTurnOnFromOffStartsAnEpochAndShowingFollowsTheSetting) {
    auto& shownSection = make(Role::sender);
    // Off to on happens twice in these three changes, so the epoch ends at 2 while the page is
    // rebuilt three times. Turning off adds no epoch.
    for (bool on : {true, false, true}) {
        row(shownSection.section(), "Streaming Diagnostics")->toggled(on);
        // The fallback is the opposite of the expected value, so a setting that was not stored
        // fails the check.
        EXPECT_EQ(defaults.boolean("streamDiagnosticsEnabled", !on), on);
        EXPECT_EQ(diagnostics.isEnabled(), on);
    }
    EXPECT_EQ(diagnostics.enableEpoch(), 2u);
    EXPECT_EQ(changes, 3) << "the page is built again after each";
    shownSection.section();
    EXPECT_EQ(diagnostics.enableEpoch(), 2u) << "shown with the setting already on: no new epoch";

    // The same setting on the receiver's page, changed while no section showed.
    defaults.setBool("streamDiagnosticsEnabled", false);
    // Nothing is toggled here. Building the section is what carries the stored "off" into the
    // switch, which was still on from the loop above.
    const SettingsSection receiver = make(Role::receiver).section();
    EXPECT_FALSE(diagnostics.isEnabled());
    EXPECT_FALSE(row(receiver, "Streaming Diagnostics")->on);
}

TEST_F(StreamDiagnosticsSectionTest, OnlyTheSendersSectionOpensThePerformanceLabAndOnlyWhileOn) {
    EXPECT_FALSE(row(make(Role::sender).section(), StreamDiagnosticsSection::kPerformanceLabTitle));
    defaults.setBool("streamDiagnosticsEnabled", true);
    EXPECT_FALSE(row(make(Role::receiver).section(), StreamDiagnosticsSection::kPerformanceLabTitle));
    const SettingsSection built = make(Role::sender).section();
    const SettingsRow* lab = row(built, StreamDiagnosticsSection::kPerformanceLabTitle);
    ASSERT_TRUE(lab);
    EXPECT_TRUE(lab->enabled) << "a run needs no session to be set up";
    lab->press();
    EXPECT_EQ(labOpenings, 1);
}

TEST_F(StreamDiagnosticsSectionTest, TheSendersExportWaitsForASessionTheReceiversNever) {
    defaults.setBool("streamDiagnosticsEnabled", true);
    SettingsSection built = make(Role::sender).section();
    EXPECT_TRUE(embedsPanel(built));
    ASSERT_TRUE(row(built, StreamDiagnosticsSection::kExportTitle));
    EXPECT_FALSE(row(built, StreamDiagnosticsSection::kExportTitle)->enabled) << "no session to describe";
    shown = {{"Tablet 1", &recorder}};
    // The recorder list is the one thing that changed since the disabled button above, so it is
    // what enables the sender's export.
    EXPECT_TRUE(row(make(Role::sender).section(), StreamDiagnosticsSection::kExportTitle)->enabled);

    shown.clear();
    built = make(Role::receiver).section();
    EXPECT_TRUE(embedsPanel(built));
    EXPECT_TRUE(row(built, StreamDiagnosticsSection::kExportTitle)->enabled);
}

TEST_F(StreamDiagnosticsSectionTest, TheExportWritesOneEntryPerRecorderWithItsVerdict) {
    defaults.setBool("streamDiagnosticsEnabled", true);
    shown = {{"Tablet 1", &recorder}};
    location = folder / "report.json";
    make(Role::sender).exportDiagnostics();
    // Parsed without exceptions: unreadable text gives a discarded value, the next check fails and
    // prints what the file holds.
    const auto report = nlohmann::json::parse(contents(*location), nullptr, false);
    ASSERT_TRUE(report.is_object()) << contents(*location);
    ASSERT_EQ(report["sessions"].size(), 1u);
    EXPECT_EQ(report["sessions"][0]["snapshot"]["side"], "sender");
    EXPECT_TRUE(report["sessions"][0]["verdict"].contains("cause"));
    // The fixed clock of 1772373959 seconds falls at 14:05:59 UTC. The report gives the minute
    // with its seconds cut to 00, not rounded up to 14:06.
    EXPECT_EQ(report["generatedAt"], "2026-03-01T14:05:00Z");
    EXPECT_EQ(report["build"]["appVersion"], "2.1 (40)");
    EXPECT_FALSE(section->exportFailed());
    EXPECT_FALSE(section->alert());
    // The loop would pass on an empty folder too, but the report was already read from this path,
    // so together the checks mean that the report is the one entry.
    for (const auto& entry : fs::directory_iterator(folder)) EXPECT_EQ(entry.path(), *location) << "no temporary file left";
}

TEST_F(StreamDiagnosticsSectionTest, ACancelledSaveWritesNothingAndAFailedOneShowsTheAlertUntilOK) {
    defaults.setBool("streamDiagnosticsEnabled", true);
    shown = {{"Tablet 1", &recorder}};
    const fs::path existing = folder / "earlier.json";
    // The unnamed stream is closed at the end of the statement, so the text is on disk before the
    // export starts.
    std::ofstream(existing) << "earlier";
    location.reset();
    auto& exporting = make(Role::sender);
    exporting.exportDiagnostics();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(contents(existing), "earlier");
    EXPECT_FALSE(exporting.alert()) << "a cancel shows nothing";

    // The second round shows that dismissing the alert does not silence the next failure. The
    // write fails because the folder in the path was not created.
    for (int round = 0; round < 2; ++round) {
        location = folder / "missing" / "report.json";
        exporting.exportDiagnostics();
        EXPECT_FALSE(fs::exists(*location));
        const auto alert = exporting.alert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "The diagnostics file could not be saved.");
        ASSERT_EQ(alert->buttons.size(), 1u);
        EXPECT_EQ(alert->buttons[0].title, "OK");
        EXPECT_EQ(alert->buttons[0].role, SettingsAlert::Button::Role::cancel);
        alert->buttons[0].press();
        EXPECT_FALSE(exporting.alert()) << "OK takes it away; a later failure shows it again";
    }

    // Saving over an existing report replaces it.
    location = existing;
    // Parsing succeeds just when the old word is wholly gone: left before or after the new JSON,
    // it would make the text invalid.
    exporting.exportDiagnostics();
    EXPECT_TRUE(nlohmann::json::parse(contents(existing), nullptr, false).is_object());
}

}  // namespace
}  // namespace velkora::testing
