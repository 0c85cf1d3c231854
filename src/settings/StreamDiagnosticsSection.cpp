/*
 * Builds the diagnostics section from the stored setting and the recorders of the moment, and
 * exports their report. The page is not changed in place: a new setting, a failed save or a
 * dismissed alert ends in `changed`, after which the owner asks for `section` and `alert` again.
 * The callbacks in the rows and the alert hold `this`, so the section object must outlive the
 * pages built from it.
 */
#include "settings/StreamDiagnosticsSection.h"

#include "diagnostics/StreamDiagnosticsExport.h"
#include "diagnostics/StreamDiagnosticsRecorder.h"
#include "diagnostics/StreamDiagnosticsSwitch.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

constexpr const char* kToggleTitle = "Streaming Diagnostics";
constexpr const char* kSenderFooter =
    "Measures each stage of the stream on this computer (capture, encode, send) and what the device reports back, and "
    "names the stage that limits it when the evidence is clear. Off by default. The export holds aggregate numbers "
    "only: no window titles, app names, device names, addresses or screen content, and nothing is sent anywhere.";
constexpr const char* kReceiverCaption =
    "Measures each stage of the stream on this computer and names the stage that limits it when the evidence is "
    "clear. Turn it on on the sending computer too. Exports hold aggregate numbers only.";

}  // namespace

// Read from the defaults at each call and not cached here, so a change made elsewhere is seen at
// the next build.
bool StreamDiagnosticsSection::enabled() const { return StreamDiagnosticsSwitch::storedSetting(parts_.defaults); }

// The setting is written before `changed` runs, so the rebuilt page already finds the new value
// and shows or drops the rows below the toggle.
void StreamDiagnosticsSection::store(bool on) {
    parts_.diagnosticsSwitch.store(parts_.defaults, on);
    if (parts_.changed) parts_.changed();
}

SettingsSection StreamDiagnosticsSection::section() {
    // Comes first, so that the switch already agrees with the setting when the rows below are made
    // from it.
    parts_.diagnosticsSwitch.followStoredSetting(parts_.defaults);
    const bool on = enabled();
    SettingsSection section{.header = "Streaming Diagnostics"};
    SettingsRow toggle{.kind = SettingsRow::Kind::toggle, .title = kToggleTitle, .on = on};
    toggle.toggled = [this](bool value) { store(value); };
    section.rows.push_back(std::move(toggle));
    // The sender's explanation stands under the whole section, the receiver's directly under the
    // toggle and so above its panel.
    if (parts_.role == Role::sender) section.footer = kSenderFooter;
    else section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::caption, .title = kReceiverCaption});
    // While off, the section is the toggle and its explanation: nothing to watch, nothing to
    // export.
    if (!on) return section;

    // For an embedded row the title is the key by which the window finds the place to draw in;
    // changing one side alone loses the panels.
    const char* block = parts_.role == Role::sender ? kSenderDiagnosticsBlock : kReceiverDiagnosticsBlock;
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::embedded, .title = block});
    SettingsRow exporting{.kind = SettingsRow::Kind::button, .title = kExportTitle};
    // The sender's report needs a session to describe; the receiver's always has its own recorder.
    exporting.enabled = parts_.role == Role::receiver || !timeline().empty();
    exporting.press = [this] { exportDiagnostics(); };
    section.rows.push_back(std::move(exporting));
    if (parts_.role == Role::sender) {
        SettingsRow lab{.kind = SettingsRow::Kind::button, .title = kPerformanceLabTitle};
        // Takes a copy of the function instead of `this`; an empty one makes the press do nothing.
        lab.press = [open = parts_.openPerformanceLab] {
            if (open) open();
        };
        section.rows.push_back(std::move(lab));
    }
    return section;
}

void StreamDiagnosticsSection::exportDiagnostics() {
    // The report describes the moment of the press, not the moment the file is written.
    std::vector<StreamDiagnosticsSnapshot> snapshots;
    // An entry may come without a recorder; it is left out of the report.
    for (const Recorded& recorded : timeline())
        if (recorded.recorder) snapshots.push_back(recorded.recorder->currentSnapshot());
    // Without a clock the report carries time 0.
    const double now = parts_.wallSeconds ? parts_.wallSeconds() : 0;
    const auto report = StreamDiagnosticsExport::make(std::move(snapshots), StreamDiagnosticsBuildInfo::current(parts_.appVersion), now);
    const auto location = parts_.chooseReportLocation ? parts_.chooseReportLocation() : std::nullopt;
    // No location and an empty path both count as a cancel: no file, no alert.
    if (!location || location->empty()) return;
    const auto bytes = encodeDiagnosticsExport(report);
    // An encoding that gives nothing counts as a failed save too; the `&&` keeps the empty result
    // from being dereferenced.
    const bool saved = bytes && paths::writeFileAtomically(*location, *bytes).ok();
    if (saved) return;
    // Set before `changed`, so that the rebuild it asks for finds the alert up.
    exportFailed_ = true;
    if (parts_.changed) parts_.changed();
}

std::optional<SettingsAlert> StreamDiagnosticsSection::alert() {
    if (!exportFailed_) return std::nullopt;
    SettingsAlert alert{.title = kFailureTitle};
    // Clears the flag first for the same reason: the rebuild must no longer find a failure.
    alert.buttons.push_back(SettingsAlert::Button{"OK", SettingsAlert::Button::Role::cancel, [this] {
                                                      exportFailed_ = false;
                                                      if (parts_.changed) parts_.changed();
                                                  }});
    return alert;
}

}  // namespace velkora
