/*
 * Lays out the System page from top to bottom: permissions, connection, app behavior,
 * availability, updates. Values are read from the controller and the permission check once, while
 * the page is built; the rows' callbacks write back to the controller and do not touch the page.
 * What a change does to the other rows therefore shows only when the page is built again. The
 * callbacks hold the controller by reference, so it must outlive the page.
 */
#include "settings/SystemSettingsPage.h"

#include <utility>

#include "devices/SenderController.h"
#include "platform/CapturePermissions.h"
#include "settings/SettingsCategory.h"

namespace velkora {

namespace {

SettingsRow systemCaption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

// One permission: granted, missing or not known yet. Its explanation shows until it is granted; this
// desktop has no privacy settings to open, so the row offers no buttons.
void addPermissionRow(std::vector<SettingsRow>& rows, std::string title, std::string detail, bool granted, bool unknown) {
    // `unknown` wins over `granted`: with both true the row would read "Unknown".
    const char* state = unknown ? "Unknown" : granted ? "Granted" : "Not Granted";
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = std::move(title), .value = state});
    if (unknown || !granted) rows.push_back(systemCaption(std::move(detail)));
}

// Two kinds of evidence meet here: the first two permissions are asked of the system check, the
// third is inferred from what discovery has found.
SettingsSection permissionsSection(SenderController& controller, CapturePermissions* permissions) {
    SettingsSection section{.header = "Permissions"};
    // Without a permission check this reads "Not Granted", not "Unknown", since the last argument
    // is fixed to false.
    addPermissionRow(section.rows, "Screen Recording", "Required to capture the display.",
                     permissions && permissions->screenRecordingGranted(), false);
    addPermissionRow(section.rows, "Accessibility", "Required for touch input from the device.",
                     permissions && permissions->accessibilityGranted(), false);
    // Known only once something was found on the local network.
    const bool discovered = !controller.discovered().empty();
    // One fact feeds both flags, so this row reads "Granted" or "Unknown" but never "Not Granted".
    // With one device discovered it is granted and the explanation goes; with none, the permission
    // may be missing or there may simply be no device, so the explanation stays.
    addPermissionRow(section.rows, "Local Network",
                     "Required for Wi-Fi mode. If no device appears in the Devices list, make sure this computer's "
                     "firewall lets Velkora use the local network, AND the device allows it too \u2014 and keep the "
                     "Velkora app open there.",
                     discovered, !discovered);
    return section;
}

// How the program shows itself, and whether it starts at login together with the controller's note
// on that, if it has one.
SettingsSection appBehaviorSection(SenderController& controller) {
    SettingsSection section{.header = "App Behavior"};
    SettingsRow shown{.kind = SettingsRow::Kind::choice, .title = "Show app in"};
    // Choices are added in the order of `allAppPresentations`, so a choice's index is also the
    // index into that array; `chose` relies on this to turn the pick back into a presentation.
    for (size_t i = 0; i < allAppPresentations.size(); ++i) {
        shown.choices.push_back({title(allAppPresentations[i])});
        if (allAppPresentations[i] == controller.presentation()) shown.chosen = i;
    }
    shown.chose = [&controller](size_t picked) {
        // An index past the end is ignored instead of read from the array.
        if (picked < allAppPresentations.size()) controller.setPresentation(allAppPresentations[picked]);
    };
    section.rows.push_back(std::move(shown));
    SettingsRow login{.kind = SettingsRow::Kind::toggle, .title = "Start at Login", .on = controller.startAtLoginEnabled()};
    login.toggled = [&controller](bool on) { controller.setStartAtLogin(on); };
    section.rows.push_back(std::move(login));
    // The note is the controller's own text about starting at login; without one there is no row.
    if (const auto& note = controller.startAtLoginStatusMessage()) section.rows.push_back(systemCaption(*note));
    return section;
}

SettingsSection availabilitySection(SenderController& controller, std::function<void(const std::string&)> copyText) {
    SettingsSection section{.header = "Availability"};
    // What the user asked for and what the system granted are separate. The toggle shows the
    // request, so it stays on when the system refuses; requested true with active false adds the
    // caption saying so, while requested false adds nothing.
    const bool requested = controller.keepHostAvailableRequested();
    const bool active = controller.keepHostAvailableActive();
    SettingsRow keep{.kind = SettingsRow::Kind::toggle, .title = "Keep Computer Available", .on = requested};
    keep.toggled = [&controller](bool on) { controller.setKeepHostAvailableRequested(on); };
    section.rows.push_back(std::move(keep));
    if (requested && !active)
        section.rows.push_back(systemCaption("The system didn't allow the sleep-prevention request, so this computer may still sleep."));
    section.rows.push_back(systemCaption(
        "Prevent this computer from automatically sleeping while Velkora is running, so remote devices can connect "
        "without Wake-on-LAN."));
    section.rows.push_back(systemCaption("The display can still turn off normally."));
    // The same from a terminal, for those who prefer it; the program never runs it.
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Prefer Terminal?"});
    // The text shown and the text copied are the same constant, so the two can't drift apart.
    section.rows.push_back(systemCaption(kKeepAwakeCommand));
    section.rows.push_back(systemCaption("Press Ctrl-C to stop. Use sleep 3600 in place of sleep infinity to stop after an hour."));
    SettingsRow copy{.kind = SettingsRow::Kind::button, .title = "Copy Command"};
    // The function is moved into the callback, which then owns it. The button shows even without a
    // clipboard function; pressing it then does nothing.
    copy.press = [copyText = std::move(copyText)] {
        if (copyText) copyText(kKeepAwakeCommand);
    };
    section.rows.push_back(std::move(copy));
    return section;
}

}  // namespace

SettingsPage systemSettingsPage(SenderController& controller, CapturePermissions* permissions,
                                std::function<void(const std::string&)> copyText) {
    SettingsPage page{title(SettingsCategory::system), {}};
    page.sections.push_back(permissionsSection(controller, permissions));
    // Switching it calls the controller alone; as the footer says, it governs automatic connecting
    // and leaves the manual buttons working.
    SettingsRow reconnect{.kind = SettingsRow::Kind::toggle, .title = "Auto-Reconnect", .on = controller.settings().autoReconnectEnabled};
    reconnect.toggled = [&controller](bool on) { controller.setAutoReconnectEnabled(on); };
    page.sections.push_back(SettingsSection{
        .header = "Connection",
        .rows = {std::move(reconnect), systemCaption("Automatically connect and reconnect to paired devices when available.")},
        .footer = "Turning this off only stops automatic connecting \u2014 Connect, Reconnect, and Wake & Connect still "
                  "work, and an active session stays connected."});
    page.sections.push_back(appBehaviorSection(controller));
    // The last use of `copyText`, so it may be moved on.
    page.sections.push_back(availabilitySection(controller, std::move(copyText)));
    // Fixed text: no updater is asked for its state.
    page.sections.push_back(SettingsSection{.header = "Updates", .rows = {systemCaption("Updater unavailable")}});
    return page;
}

}  // namespace velkora
