/*
 * Lays out the System page from the controller, the permission check and the optional parts in
 * SystemPageParts. systemSettingsPage fixes the order of the sections and hands each helper what
 * it needs; a helper copies current values into rows and attaches handlers that write back.
 * Handlers keep references or raw pointers to the controller, the closed-lid row and the stored
 * defaults, so those must outlive the page, while callbacks are copied in. A handler that changes
 * a stored default writes first and then calls `changed`, so that a page made again reads the new
 * value.
 */
#include "settings/sender/SystemSettingsPage.h"

#include <utility>

#include "devices/controller/SenderController.h"
#include "foundation/UserDefaults.h"
#include "platform/capture/CapturePermissions.h"
#include "power/ClosedLidAvailabilityRow.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/sender/SessionDiscoverySection.h"
#include "settings/sender/StageManagerSettingsSection.h"
#include "settings/window/SettingsCategory.h"
#include "settings/sender/WakeForNetworkAccessRow.h"
#include "shell/UpdateRequired.h"

namespace velkora {

namespace {

SettingsRow systemCaption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

// One permission: granted, missing or not known yet. Its explanation shows until it is granted; this
// desktop has no privacy settings to open, so the row offers no buttons.
void addPermissionRow(std::vector<SettingsRow>& rows, std::string title, std::string detail, bool granted, bool unknown) {
    // Unknown is tested first and hides the granted flag, so a caller that can't tell yet needn't
    // pass a meaningful one.
    const char* state = unknown ? "Unknown" : granted ? "Granted" : "Not Granted";
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = std::move(title), .value = state});
    if (unknown || !granted) rows.push_back(systemCaption(std::move(detail)));
}

// `permissions` may be null: the pointer is tested before each call, and both rows then read "Not
// Granted" with their explanations.
SettingsSection permissionsSection(SenderController& controller, CapturePermissions* permissions,
                                   WakeForNetworkAccessRow* wakeForNetworkAccess) {
    SettingsSection section{.header = "Permissions"};
    addPermissionRow(section.rows, "Screen Sharing", "Required to capture the display.",
                     permissions && permissions->screenRecordingGranted(), false);
    addPermissionRow(section.rows, "Remote Control", "Required for touch input from the device.",
                     permissions && permissions->accessibilityGranted(), false);
    // Known only once something was found on the local network.
    const bool discovered = !controller.discovered().empty();
    addPermissionRow(section.rows, "Local Network",
                     "Required for Wi-Fi mode. If no device appears in the Devices list, make sure this computer's "
                     "firewall lets Velkora use the local network, AND the device allows it too \u2014 and keep the "
                     "Velkora app open there.",
                     discovered, !discovered);
    if (wakeForNetworkAccess) wakeForNetworkAccess->addRows(section.rows);
    return section;
}

SettingsSection appBehaviorSection(SenderController& controller) {
    SettingsSection section{.header = "App Behavior"};
    SettingsRow shown{.kind = SettingsRow::Kind::choice, .title = "Show app in"};
    // Choices are added in the order of allAppPresentations, so the position the pop-up reports is
    // also an index into that array.
    for (size_t i = 0; i < allAppPresentations.size(); ++i) {
        shown.choices.push_back({title(allAppPresentations[i])});
        if (allAppPresentations[i] == controller.presentation()) shown.chosen = i;
    }
    shown.chose = [&controller](size_t picked) {
        // A position outside the list is ignored instead of being used as an index.
        if (picked < allAppPresentations.size()) controller.setPresentation(allAppPresentations[picked]);
    };
    section.rows.push_back(std::move(shown));
    SettingsRow login{.kind = SettingsRow::Kind::toggle, .title = "Start at Login", .on = controller.startAtLoginEnabled()};
    login.toggled = [&controller](bool on) { controller.setStartAtLogin(on); };
    section.rows.push_back(std::move(login));
    // The note is optional, and its caption sits directly below the login switch it explains.
    if (const auto& note = controller.startAtLoginStatusMessage()) section.rows.push_back(systemCaption(*note));
    return section;
}

// Translates the lid row's own dot colours into the page's, which keeps the two enums independent
// of each other. A new colour needs a case here, or it falls through to orange.
SettingsRow::Dot closedLidDot(ClosedLidAvailabilityRow::Dot dot) {
    switch (dot) {
        case ClosedLidAvailabilityRow::Dot::dimmed: return SettingsRow::Dot::dimmed;
        case ClosedLidAvailabilityRow::Dot::green: return SettingsRow::Dot::green;
        case ClosedLidAvailabilityRow::Dot::blue: return SettingsRow::Dot::blue;
        case ClosedLidAvailabilityRow::Dot::orange: return SettingsRow::Dot::orange;
    }
    // Reached only by a value outside the cases above.
    return SettingsRow::Dot::orange;
}

// Staying awake with the lid closed: the switch (or "Unknown" while the setting cannot be read), what the
// setting means now, and the notice with its answers when one is up.
void addClosedLidRows(std::vector<SettingsRow>& rows, ClosedLidAvailabilityRow& lid) {
    // The row's kind and the fields filled in below hang on the same answer: a toggle needs its
    // state and handler, a value row needs its text.
    SettingsRow state{.kind = lid.showsToggle() ? SettingsRow::Kind::toggle : SettingsRow::Kind::value,
                      .title = ClosedLidAvailabilityRow::kTitle};
    state.dot = closedLidDot(lid.dot());
    if (lid.showsToggle()) {
        state.on = lid.toggleOn();
        // The switch can be shown yet not usable, so whether it is on and whether it can be
        // pressed are asked separately.
        state.enabled = lid.toggleEnabled();
        // `lid` is captured by reference here and in the buttons below, so it has to live as long
        // as the page's rows.
        state.toggled = [&lid](bool on) { lid.setToggle(on); };
    } else {
        state.value = "Unknown";
    }
    state.toolTip = lid.accessibilityValue();
    rows.push_back(std::move(state));
    rows.push_back(systemCaption(lid.description()));
    // Present only when the lid row offers an action for its description; the button then carries
    // the title it supplies.
    if (auto button = lid.descriptionButton()) {
        SettingsRow again{.kind = SettingsRow::Kind::button, .title = *button};
        again.press = [&lid] { lid.clickDescriptionButton(); };
        rows.push_back(std::move(again));
    }
    if (auto notice = lid.noticeText()) {
        SettingsRow said = systemCaption(*notice);
        said.warning = true;
        rows.push_back(std::move(said));
        // The lid row knows its answers by position. Each button passes on the index of its title,
        // so the buttons must stay in the order noticeButtons() gives.
        const auto answers = lid.noticeButtons();
        for (size_t i = 0; i < answers.size(); ++i) {
            SettingsRow answer{.kind = SettingsRow::Kind::button, .title = answers[i]};
            // `i` is captured by value, since the loop variable is gone by the time of the press.
            answer.press = [&lid, i] { lid.clickNoticeButton(i); };
            rows.push_back(std::move(answer));
        }
    }
}

SettingsSection availabilitySection(SenderController& controller, std::function<void(const std::string&)> copyText,
                                    ClosedLidAvailabilityRow* lid) {
    SettingsSection section{.header = "Availability"};
    // The wish and its effect are read separately. The switch shows the wish, so it stays on when
    // the system refuses, and the dot and the warning below tell the difference.
    const bool requested = controller.keepHostAvailableRequested();
    const bool active = controller.keepHostAvailableActive();
    SettingsRow keep{.kind = SettingsRow::Kind::toggle, .title = "Keep Computer Available", .on = requested};
    // Green while sleep is held off, orange while asked for but refused.
    keep.dot = active ? SettingsRow::Dot::green : requested ? SettingsRow::Dot::orange : SettingsRow::Dot::dimmed;
    keep.toggled = [&controller](bool on) { controller.setKeepHostAvailableRequested(on); };
    section.rows.push_back(std::move(keep));
    // Asked for and active gives a green dot and no warning; asked for but not active gives orange
    // and this warning; neither gives a dimmed dot alone.
    if (requested && !active) {
        SettingsRow refused = systemCaption("The system didn't allow the sleep-prevention request, so this computer may still sleep.");
        refused.warning = true;
        section.rows.push_back(std::move(refused));
    }
    section.rows.push_back(systemCaption(
        "Prevent this computer from automatically sleeping while Velkora is running, so remote devices can connect "
        "without Wake-on-LAN."));
    // The longer caption points to the lid switch "below", so it is used only when that row
    // exists, and the lid's rows must come after it.
    if (lid) {
        section.rows.push_back(systemCaption(
            "The display can still turn off normally. Closing a laptop's lid without an external display can still put "
            "it to sleep \u2014 Stay Awake with Lid Closed below covers that case."));
        addClosedLidRows(section.rows, *lid);
    } else {
        section.rows.push_back(systemCaption("The display can still turn off normally."));
    }
    // The same from a terminal, for those who prefer it; the program never runs it.
    section.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Prefer Terminal?"});
    section.rows.push_back(systemCaption(kKeepAwakeCommand));
    section.rows.push_back(systemCaption("Press Ctrl-C to stop. Use sleep 3600 in place of sleep infinity to stop after an hour."));
    SettingsRow copy{.kind = SettingsRow::Kind::button, .title = "Copy Command"};
    // The button is shown even without a clipboard callback; the check at the press makes it do
    // nothing then, where calling an empty std::function would throw.
    copy.press = [copyText = std::move(copyText)] {
        if (copyText) copyText(kKeepAwakeCommand);
    };
    section.rows.push_back(std::move(copy));
    return section;
}

constexpr const char* kCatModeUnlockedKey = "catModeUnlocked";
constexpr const char* kCatModeEnabledKey = "catModeEnabled";
constexpr const char* kCatModeTapCountKey = "catModeTapCount";
// Compared with the count that includes the current tap, so a stored 8 is enough for the next tap
// to unlock.
constexpr int kCatModeTaps = 9;

// Cat mode is on only while it is also unlocked.
bool catModeOn(const UserDefaults& defaults) {
    // Both keys count as false when nothing is stored. An enabled flag left behind without the
    // unlocked one has no effect.
    return defaults.boolean(kCatModeEnabledKey, false) && defaults.boolean(kCatModeUnlockedKey, false);
}

SettingsSection aboutSection(const SystemPageParts& parts) {
    // Worked out once, so the header's paw and the Cat Mode switch further down agree.
    const bool catMode = parts.defaults && catModeOn(*parts.defaults);
    SettingsSection section{.header = catMode ? "About \U0001F43E" : "About", .footer = productTagline()};
    // The row is left out both when no callback was given and when the callback has no ID to
    // offer.
    if (auto id = parts.ownShortID ? parts.ownShortID() : std::nullopt) {
        SettingsRow shown{.kind = SettingsRow::Kind::value, .title = "This Computer's ID", .value = *id};
        shown.toolTip = "Shown next to this computer's name on paired devices.";
        section.rows.push_back(std::move(shown));
    }
    if (UserDefaults* defaults = parts.defaults) {
        // With nothing stored the name is shown, so this default has to match that of any other
        // reader of the key.
        const bool on = defaults->boolean("pairedDevices.showUserName", true);
        SettingsRow name{.kind = SettingsRow::Kind::toggle, .title = "Show My Name to Paired Devices", .on = on};
        // The name is needed for the tooltip only; the switch stores a flag and not the name
        // itself.
        const std::string fullName = parts.userFullName ? parts.userFullName().value_or("") : "";
        name.toolTip = on ? "Paired devices show " + fullName +
                                " next to this computer, from their next connection. It's sent only to paired devices over "
                                "their secure connection, never on the network for discovery."
                          : "Paired devices show only this computer's name and ID. Each forgets your name the next time it "
                            "connects.";
        // The callback is copied out of `parts`, which may be a temporary default argument that is
        // gone before the press. The stored defaults are held by pointer and must still exist
        // then.
        name.toggled = [defaults, changed = parts.changed](bool show) {
            defaults->setBool("pairedDevices.showUserName", show);
            if (changed) changed();
        };
        section.rows.push_back(std::move(name));
    }
    SettingsRow version{.kind = SettingsRow::Kind::value, .title = "Version", .value = appVersionString()};
    // Without stored defaults there is nowhere to count taps, so the version stays a plain value
    // that can't be pressed.
    if (UserDefaults* defaults = parts.defaults)
        version.press = [defaults, showNote = parts.showNote, changed = parts.changed] {
            // The tap is counted before the page is made again, so after the unlocking tap the new
            // page already has the Cat Mode row.
            registerVersionTap(*defaults, showNote);
            if (changed) changed();
        };
    section.rows.push_back(std::move(version));
    if (parts.showWhatsNew) {
        SettingsRow news{.kind = SettingsRow::Kind::button, .title = "What's New"};
        news.press = parts.showWhatsNew;
        section.rows.push_back(std::move(news));
    }
    if (parts.openLink) {
        SettingsRow site{.kind = SettingsRow::Kind::button, .title = "Velkora Website"};
        site.press = [open = parts.openLink] { open(productWebPageURL()); };
        section.rows.push_back(std::move(site));
    }
    // Until the unlocking tap the row is absent altogether, not just disabled.
    if (UserDefaults* defaults = parts.defaults; defaults && defaults->boolean(kCatModeUnlockedKey, false)) {
        SettingsRow cat{.kind = SettingsRow::Kind::toggle, .title = "Cat Mode", .on = catMode};
        cat.toggled = [defaults, changed = parts.changed](bool on) {
            // The unlocked flag is read again at the press, so a row from an older page can't turn
            // cat mode on once the unlock is no longer stored.
            defaults->setBool(kCatModeEnabledKey, on && defaults->boolean(kCatModeUnlockedKey, false));
            if (changed) changed();
        };
        section.rows.push_back(std::move(cat));
    }
    return section;
}

}  // namespace

// Counts one tap and unlocks at kCatModeTaps. With 7 stored, the tap writes 8 and returns; with 8
// stored, it writes 9, sets the unlocked flag and shows the note.
void registerVersionTap(UserDefaults& defaults, const std::function<void(const std::string&, const std::string&)>& showNote) {
    const int64_t taps = defaults.integer(kCatModeTapCountKey, 0);
    // Once unlocked, the count is written back unchanged, so it stops growing and the note isn't
    // shown again.
    if (defaults.boolean(kCatModeUnlockedKey, false)) return defaults.setInteger(kCatModeTapCountKey, taps);
    // Stored before the threshold is tested, so taps short of the goal are kept for the next
    // launch.
    defaults.setInteger(kCatModeTapCountKey, taps + 1);
    if (taps + 1 < kCatModeTaps) return;
    // Only the unlocked flag is set. Cat mode itself stays as stored, off by default, until its
    // own switch is used.
    defaults.setBool(kCatModeUnlockedKey, true);
    if (showNote) showNote("Cat Mode unlocked \U0001F43E", "Nice");
}

SettingsPage systemSettingsPage(SenderController& controller, CapturePermissions* permissions,
                                std::function<void(const std::string&)> copyText, const SystemPageParts& parts) {
    SettingsPage page{title(SettingsCategory::system), {}};
    page.sections.push_back(permissionsSection(controller, permissions, parts.wakeForNetworkAccess));
    SettingsRow reconnect{.kind = SettingsRow::Kind::toggle, .title = "Auto-Reconnect", .on = controller.settings().autoReconnectEnabled};
    reconnect.toggled = [&controller](bool on) { controller.setAutoReconnectEnabled(on); };
    // A vector copies its rows out of a braced list even when they are moved into it, so
    // SettingsRow and the handlers it carries must stay copyable.
    page.sections.push_back(SettingsSection{
        .header = "Connection",
        .rows = {std::move(reconnect), systemCaption("Automatically connect and reconnect to paired devices when available.")},
        .footer = "Turning this off only stops automatic connecting \u2014 Connect, Reconnect, and Wake & Connect still "
                  "work, and an active session stays connected."});
    // This section has no rows of its own to fill: the window recognises the embedded row by its
    // title, so the constant must be used here unchanged.
    if (parts.privacyShield)
        page.sections.push_back(SettingsSection{.rows = {SettingsRow{.kind = SettingsRow::Kind::embedded, .title = kPrivacyShieldBlock}}});
    page.sections.push_back(appBehaviorSection(controller));
    // The last use of `copyText` in this function, so it can be moved on into the copy button.
    page.sections.push_back(availabilitySection(controller, std::move(copyText), parts.closedLid));
    if (parts.discovery) page.sections.push_back(parts.discovery->section());
    // Having the part isn't enough here: it also decides for itself whether it is shown at the
    // moment.
    if (parts.stageManager && parts.stageManager->shown()) page.sections.push_back(parts.stageManager->section());
    page.sections.push_back(SettingsSection{.header = "Updates", .rows = {systemCaption("Updater unavailable")}});
    if (parts.revealLogFiles) {
        SettingsRow reveal{.kind = SettingsRow::Kind::button, .title = "Reveal Log Files in the File Manager"};
        reveal.press = parts.revealLogFiles;
        page.sections.push_back(SettingsSection{.header = "Support", .rows = {std::move(reveal)}});
    }
    if (parts.diagnostics) page.sections.push_back(parts.diagnostics->section());
    page.sections.push_back(aboutSection(parts));
    return page;
}

}  // namespace velkora
