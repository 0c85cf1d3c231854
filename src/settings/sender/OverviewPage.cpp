/*
 * Assembles the Overview page anew at each call, in one of two shapes. A permission banner comes
 * first when something is missing. With no active display, the page offers known devices that have
 * a resolved target, then nearby ones; otherwise it gives each active display a section with its
 * stream's state and buttons. Nothing is cached: the buttons call the controller, the session
 * actions or the callbacks in OverviewPageParts, and the controller must outlive the page because
 * closures refer to it.
 */
#include "settings/sender/OverviewPage.h"

#include <memory>
#include <string>
#include <utility>

#include "devices/controller/SenderController.h"
#include "platform/capture/CapturePermissions.h"
#include "settings/sender/SessionActions.h"

namespace velkora {

namespace {

SettingsRow overviewValue(std::string title, std::string value) {
    return SettingsRow{.kind = SettingsRow::Kind::value, .title = std::move(title), .value = std::move(value)};
}
SettingsRow overviewButton(std::string title, std::function<void()> press) {
    return SettingsRow{.kind = SettingsRow::Kind::button, .title = std::move(title), .press = std::move(press)};
}
SettingsRow overviewCaption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

std::string videoSize(const ActiveDisplayEntry& e) { return std::to_string(e.videoWidth) + " \u00d7 " + std::to_string(e.videoHeight); }

// Adds nothing when both permissions are granted. Without a permissions object both count as
// missing, and the line reads "Missing: Screen Sharing, Remote Control".
void addPermissionBanner(const OverviewPageParts& parts, std::vector<SettingsSection>& sections) {
    const bool screen = parts.permissions && parts.permissions->screenRecordingGranted();
    const bool input = parts.permissions && parts.permissions->accessibilityGranted();
    if (screen && input) return;
    std::string missing;
    if (!screen) missing = "Screen Sharing";
    // The comma goes in only if Screen Sharing was added before; with that one granted, the text
    // is just "Remote Control".
    if (!input) missing += std::string(missing.empty() ? "" : ", ") + "Remote Control";
    SettingsSection banner;
    banner.rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "More Permissions Required", .dot = SettingsRow::Dot::orange});
    banner.rows.push_back(overviewCaption("Velkora needs Screen Sharing and Remote Control permissions to work fully."));
    banner.rows.push_back(overviewCaption("Missing: " + missing));
    banner.rows.push_back(overviewButton("Review Permissions", parts.showSystem));
    sections.push_back(std::move(banner));
}

// One device using this computer: what its stream carries and the buttons for it.
SettingsSection activeDisplaySection(SenderController& controller, const ActiveDisplayEntry& e, const OverviewPageParts& parts) {
    SettingsSection section{.header = e.name};
    // Both sides must be above zero, so a stream whose size isn't known yet shows neither a size
    // in the summary nor a Resolution row.
    const bool sized = e.videoWidth > 0 && e.videoHeight > 0;
    std::string summary = e.stateText();
    if (sized) summary += "\n" + videoSize(e);
    section.rows.push_back(overviewCaption(summary));
    section.rows.push_back(overviewValue("Video", e.videoActive ? "Streaming" : "Off"));
    section.rows.push_back(overviewValue("Audio", e.audioActive ? "Streaming" : "Off"));
    section.rows.push_back(overviewValue("Input", e.allowInput ? "Enabled" : "Disabled"));
    if (sized) section.rows.push_back(overviewValue("Resolution", videoSize(e)));
    section.rows.push_back(overviewValue("Video Bitrate", std::to_string(e.bitrateBps / 1'000'000) + " Mbps"));
    // An entry without a route label still gets its row, reading "Unknown".
    section.rows.push_back(overviewValue("Active Connection", e.routeLabel.value_or("Unknown")));
    section.rows.push_back(overviewValue("Status", "Authenticated"));
    // An entry may have no session under its ID. Its state rows stay, but Pause or Resume,
    // Reconnect and Disconnect are left out, as there is nothing for them to act on.
    if (auto session = controller.session(e.id)) {
        // Each button decides from the session's state when it is pressed, not when it was drawn.
        if (SenderController::canPauseOrResume(*session))
            section.rows.push_back(overviewButton(session->capturePhase == CaptureLifecyclePhase::paused ? "Resume" : "Pause",
                                                  pauseOrResumeAction(session)));
        section.rows.push_back(overviewButton("Reconnect", reconnectAction(controller, session)));
        section.rows.push_back(overviewButton("Disconnect", disconnectAction(controller, session)));
    }
    section.rows.push_back(overviewButton("Open Displays\u2026", parts.showDisplays));
    return section;
}

}  // namespace

SettingsPage overviewPage(SenderController& controller, const OverviewPageParts& parts) {
    SettingsPage page{.title = "Overview"};
    addPermissionBanner(parts, page.sections);
    // The list is taken once, so the choice between the two shapes and the sections drawn below
    // rest on the same entries.
    const auto displays = controller.activeDisplays();
    if (displays.empty()) {
        page.sections.push_back(SettingsSection{.rows = {overviewValue("No active display", "Ready to connect")}});
        // Filled only with devices that have a resolved target; the others are passed over, since
        // Connect would have nowhere to go.
        SettingsSection known{.header = "Known Devices"};
        for (const auto& device : controller.knownDevices())
            if (device.resolvedTarget) {
                known.rows.push_back(overviewValue(device.name, ""));
                // The target is copied into the closure because the button is pressed long after
                // the loop variable is gone.
                known.rows.push_back(overviewButton("Connect", [&controller, target = *device.resolvedTarget] {
                    controller.connectExplicitly(target);
                }));
            }
        SettingsSection nearby{.header = "Nearby"};
        addNearbyDeviceRows(controller, parts.pairing, nearby.rows);
        // Must be worked out before the two moves below: a vector that has been moved from is
        // empty, and the test would then miss the devices just added.
        const bool listsDevices = !known.rows.empty() || !nearby.rows.empty();
        if (!known.rows.empty()) page.sections.push_back(std::move(known));
        if (!nearby.rows.empty()) page.sections.push_back(std::move(nearby));
        // Left out when neither section has rows, which leaves just the "No active display" line
        // and perhaps the banner.
        if (listsDevices) page.sections.push_back(SettingsSection{.rows = {overviewButton("Open Devices\u2026", parts.showDevices)}});
        // Returning here keeps the active-display part below free of the empty case.
        return page;
    }
    // A single display has its own Disconnect button, so this one appears from two displays on.
    if (displays.size() >= 2)
        page.sections.push_back(SettingsSection{.rows = {overviewButton("Disconnect All", [&controller] { controller.disconnectAll(); })}});
    for (const auto& entry : displays) page.sections.push_back(activeDisplaySection(controller, entry, parts));
    return page;
}

}  // namespace velkora
