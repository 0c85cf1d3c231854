/*
 * Assembles the System page from a snapshot of facts, the stored defaults and a set of optional
 * parts, adding sections in the order they appear on screen. A part that is missing takes its
 * section or row with it, so the same function serves the receiver's own window and the embedded
 * page. Edits of the name and of Auto-Reconnect go to the host, while the overlay switch writes to
 * the defaults directly. Host and defaults are held by reference in the callbacks and must outlive
 * the page.
 */
#include "settings/receiver/ReceiverSystemPage.h"

#include <nlohmann/json.hpp>

#include "foundation/BundleInfo.h"
#include "foundation/UserDefaults.h"
#include "settings/receiver/DisplayRolePage.h"
#include "settings/StreamDiagnosticsSection.h"
#include "settings/receiver/ReceiverRows.h"
#include "shell/UpdateRequired.h"

namespace velkora {

namespace {

// The short version alone; "dev" for a build without one.
std::string receiverVersionText() { return formatAppVersion(BundleInfo::main().string("CFBundleShortVersionString"), std::nullopt); }

}  // namespace

SettingsPage receiverSystemPage(const ReceiverSystemFacts& facts, UserDefaults& defaults, ReceiverSystemHost& host,
                                const ReceiverSystemParts& parts) {
    SettingsPage page{"System", {}};

    // Where a name field already stands above this page, a second one would edit the same name
    // twice.
    if (parts.nameSection) {
        SettingsRow name = receiverNameField(defaults, facts.defaultName, [&host](const std::string& text) { host.setReceiverName(text); });
        page.sections.push_back(SettingsSection{"Name", {std::move(name)}, "How this computer appears in the other computer's Devices list."});
    }

    page.sections.push_back(SettingsSection{
        "Connection",
        {receiverToggleRow("Auto-Reconnect", facts.autoReconnectEnabled, [&host](bool on) { host.setAutoReconnectEnabled(on); }),
         receiverCaptionRow("Automatically reconnect to paired devices after connection interruptions.")},
        "Turning this off only stops automatic reconnecting — Connect, Reconnect, and Wake & Connect still work, and "
        "this computer keeps listening for a connection either way."});

    page.sections.push_back(SettingsSection{
        "App Behavior",
        {receiverToggleRow("Performance Overlay", defaults.boolean("showAnalytics", false),
                           [&defaults](bool on) { defaults.setBool("showAnalytics", on); }),
         receiverCaptionRow("FPS, bitrate, frame timing, and latency graphs at the bottom of the video window while streaming."),
         receiverCaptionRow("Closing this window keeps Velkora Receiver running and available as a display. While a "
                            "stream is on screen this computer stays awake; if its screen sleeps, the other computer is "
                            "told and reconnects after it wakes.")},
        ""});

    // The section object is only borrowed through a pointer; its rows are asked for again each
    // time the page is built.
    if (parts.diagnostics) page.sections.push_back(parts.diagnostics->section());

    page.sections.push_back(SettingsSection{"Updates", {receiverCaptionRow("Updater unavailable")}, ""});
    // An empty function means log files can't be revealed here, and the whole Support section goes
    // with it.
    if (parts.revealLogFiles)
        page.sections.push_back(SettingsSection{
            "Support", {receiverButtonRow("Reveal Connection Log in the File Manager", parts.revealLogFiles)}, ""});

    SettingsSection about{"About", {receiverValueRow("Version", receiverVersionText())}, productTagline()};
    // Only the link row is optional; the version is shown regardless. The function is copied into
    // the callback because `parts` is just a reference and may be gone when the button is pressed.
    if (parts.openLink)
        about.rows.push_back(receiverButtonRow("Velkora Website", [open = parts.openLink] { open(productWebPageURL()); }));
    page.sections.push_back(std::move(about));
    return page;
}

}  // namespace velkora
