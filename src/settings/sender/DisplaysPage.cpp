/*
 * Builds the Displays settings page: the default mode, window streaming, the default extend shape
 * and a button that opens the desktop's own display settings. displaysPage puts the sections
 * together, some of them only when the current mode or the number of active displays calls for
 * them. Each control's closure writes through the controller or the user defaults when it is used,
 * so both must outlive the page. The program behind the arrange button is chosen afresh at each
 * build from a fixed list.
 */
#include "settings/sender/DisplaysPage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "devices/controller/SenderController.h"
#include "foundation/UserDefaults.h"
#include "settings/sender/MirrorDisplayPicker.h"
#include "settings/sender/RemoteFilesSection.h"

namespace velkora {

namespace {

// The order here is the order of the choices on screen, and displaysChoiceRow turns a picked index
// back into a value through the same array. A stored shape missing from this list would show with
// nothing chosen.
constexpr std::array kPageShapes{ExtendDisplayShape::automatic, ExtendDisplayShape::r16x10, ExtendDisplayShape::r16x9,
                                 ExtendDisplayShape::r3x2,      ExtendDisplayShape::r4x3,   ExtendDisplayShape::r5x4,
                                 ExtendDisplayShape::r21x9,     ExtendDisplayShape::r32x9,  ExtendDisplayShape::r1x1};
constexpr std::array kPageDesktopSizes{ExtendDesktopSize::standard, ExtendDesktopSize::larger, ExtendDesktopSize::largest};

// In the order they are tried.
const std::array<DisplaySettingsProgram, 4>& displaySettingsPrograms() {
    // Each entry pairs a full path with the arguments that open its display page; the last one
    // needs none. Earlier entries win, so the order is a preference.
    static const std::array<DisplaySettingsProgram, 4> programs{{
        {"/usr/bin/gnome-control-center", {"display"}},
        {"/usr/bin/kcmshell6", {"kcm_kscreen"}},
        {"/usr/bin/systemsettings", {"kcm_kscreen"}},
        {"/usr/bin/arandr", {}},
    }};
    return programs;
}

// The regular-file test matters because a directory normally passes the execute check as well.
// stat follows symbolic links, so a link to a program counts.
bool executableFile(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

SettingsSection outputSection(const DisplayArrangementParts& arrange) {
    // The caller's check, if given, replaces the look at the file system; the fallback also keeps
    // displaySettingsProgram from being handed an empty function.
    const auto program = displaySettingsProgram(arrange.runnable ? arrange.runnable : executableFile);
    SettingsSection section{"Output", {}, ""};
    // Without a program the button stays visible but disabled and gets no press action; the
    // caption further down says what to install.
    SettingsRow button{.kind = SettingsRow::Kind::button, .title = "Arrange Displays\u2026", .enabled = program.has_value()};
    button.toolTip = "Opens the desktop's display settings, where you can position the extended displays relative to this "
                     "computer's screen. Each device shows up as its own display, named after the device.";
    button.anchor = "displays.arrange";
    // The program is copied into the closure, so a press opens the one found at the build without
    // searching again. With no open function the press does nothing.
    if (program) button.press = [program = *program, open = arrange.open] {
        if (open) open(program);
    };
    section.rows.push_back(std::move(button));
    if (!program)
        section.rows.push_back(SettingsRow{
            .kind = SettingsRow::Kind::caption,
            .title = "No display settings are installed. Install GNOME Settings, KDE System Settings or ARandR to arrange "
                     "displays."});
    return section;
}

// Builds a choice row over a fixed list of values. Choices are added in array order, so the index
// reported by the row is the index into `values`.
template <typename Value, size_t N>
SettingsRow displaysChoiceRow(std::string title, const std::array<Value, N>& values, Value shown,
                              std::function<void(Value)> pick) {
    SettingsRow row{.kind = SettingsRow::Kind::choice, .title = std::move(title)};
    for (size_t i = 0; i < N; ++i) {
        row.choices.push_back({label(values[i]), true});
        if (values[i] == shown) row.chosen = i;
    }
    // The array and the callback are kept by value because the row outlives this call. An index
    // past the end is ignored, so it never reads beyond the array.
    row.chose = [values, pick = std::move(pick)](size_t index) {
        if (index < N) pick(values[index]);
    };
    return row;
}

SettingsSection defaultModeSection(SenderController& controller) {
    const SenderRoleSettings& settings = controller.settings();
    // Read once, so that the Mirror choice and the footer's explanation cannot disagree within one
    // build.
    const bool physical = controller.checkUsablePhysicalDisplay();
    SettingsRow mode{.kind = SettingsRow::Kind::choice, .title = "Mode"};
    // Extend can be picked only while video is enabled, Mirror only with a usable physical
    // display. The current mode is still marked as chosen when its choice is disabled.
    mode.choices = {{"Extend", settings.videoEnabled}, {"Mirror", physical}};
    if (settings.mode == CaptureMode::extend) mode.chosen = 0;
    if (settings.mode == CaptureMode::mirror) mode.chosen = 1;
    // The controller decides; the picker follows its mode once it changed.
    mode.chose = [&controller](size_t index) {
        controller.handleMirrorRequest(index == 0 ? CaptureMode::extend : CaptureMode::mirror);
    };
    std::string footer =
        "Applies to devices that haven't chosen their own mode. Each device can Mirror or Extend on its own \u2014 set it "
        "in that device's settings, or from the device itself.";
    if (!physical) footer += "\nMirror requires an active physical display.";
    return SettingsSection{"Default Display Mode", {std::move(mode)}, std::move(footer)};
}

SettingsSection windowsSection(UserDefaults& defaults) {
    // Counts as on until the user has set it. The toggle writes straight to the user defaults and
    // does not go through the controller.
    SettingsRow allow{.kind = SettingsRow::Kind::toggle, .title = "Let devices show individual windows",
                      .on = defaults.boolean("allowWindowStreaming", true)};
    allow.toggled = [&defaults](bool on) { defaults.setBool("allowWindowStreaming", on); };
    return SettingsSection{"Windows", {std::move(allow)},
                           "A connected device can pick windows of this computer to show side by side instead of a whole "
                           "display. Nothing on this computer moves. Applies the next time a device connects."};
}

SettingsSection extendShapeSection(SenderController& controller) {
    const ExtendDisplayShapePreference current = controller.settings().extendShapeDefault;
    // Each control replaces its own field and keeps the other two.
    auto store = [&controller](auto change) {
        // The preference is read again when a control is used, not taken from `current`. If the
        // shape went from 16:10 to 16:9 after this page was built, picking a scaling still keeps
        // 16:9; starting from `current` would put 16:10 back.
        ExtendDisplayShapePreference next = controller.settings().extendShapeDefault;
        change(next);
        // Announced before the new preference is set, so observers are told ahead of the change.
        controller.willChange();
        controller.setExtendShapeDefault(next);
    };
    SettingsSection section{"Extend Shape", {}, "Applies to devices that haven't chosen their own shape yet. Each device "
                                                "remembers whatever shape it (or this computer, in its own device settings) "
                                                "last selected."};
    section.rows.push_back(displaysChoiceRow<ExtendDisplayShape>("Extend Display", kPageShapes, current.shape, [store](auto shape) {
        store([shape](ExtendDisplayShapePreference& p) { p.shape = shape; });
    }));
    // The full-display toggle is offered only for the automatic shape. Picking another shape hides
    // it but leaves its stored value, which shows again on return to automatic.
    if (current.shape == ExtendDisplayShape::automatic) {
        SettingsRow full{.kind = SettingsRow::Kind::toggle, .title = "Use Full Display", .on = current.useFullDisplay};
        full.toggled = [store](bool on) { store([on](ExtendDisplayShapePreference& p) { p.useFullDisplay = on; }); };
        section.rows.push_back(std::move(full));
    }
    section.rows.push_back(displaysChoiceRow<ExtendDesktopSize>("Display Scaling", kPageDesktopSizes, current.desktopSize,
                                                                [store](auto size) {
        store([size](ExtendDisplayShapePreference& p) { p.desktopSize = size; });
    }));
    return section;
}

}  // namespace

// Returns the first program in the list that passes the check: with both kcmshell6 and arandr
// present it is kcmshell6. `runnable` must hold a function, since calling an empty std::function
// throws.
std::optional<DisplaySettingsProgram> displaySettingsProgram(const std::function<bool(const std::string&)>& runnable) {
    for (const auto& program : displaySettingsPrograms())
        if (runnable(program.path)) return program;
    return std::nullopt;
}

// `files` may be null, which drops its section; the picker is a reference and is asked for rows
// only while the default mode is Mirror.
SettingsPage displaysPage(SenderController& controller, UserDefaults& defaults, MirrorDisplayPicker& picker,
                          RemoteFilesSection* files, const DisplayArrangementParts& arrange) {
    SettingsPage page{"Displays", {}};
    page.sections.push_back(defaultModeSection(controller));
    page.sections.push_back(windowsSection(defaults));
    if (files) page.sections.push_back(files->section());
    if (controller.settings().mode == CaptureMode::mirror)
        page.sections.push_back(SettingsSection{"Default Mirror Display", picker.rows(),
                                                "Used by mirroring devices that haven't chosen their own display."});
    const auto active = controller.activeDisplays();
    // Listing the devices' modes starts at two active displays; with one or none the section is
    // left out.
    if (active.size() >= 2) {
        SettingsSection devices{"Connected Devices", {}, ""};
        for (const auto& entry : active)
            devices.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = entry.name, .value = localizedTitle(entry.mode)});
        page.sections.push_back(std::move(devices));
    }
    page.sections.push_back(extendShapeSection(controller));
    page.sections.push_back(outputSection(arrange));
    return page;
}

}  // namespace velkora
