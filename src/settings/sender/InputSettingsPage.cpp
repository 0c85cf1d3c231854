/*
 * Builds the Input page from what the controller reports at the moment of the call and keeps no
 * state of its own. inputSettingsPage puts the master switch first, adds the permission's state
 * while at least one display is active, and ends with one policy pop-up for each known device.
 * Changes travel back through the closures in the rows, which call the controller directly. Those
 * closures hold the controller by reference, so it must outlive the page.
 */
#include "settings/sender/InputSettingsPage.h"

#include <array>
#include <utility>

#include "devices/controller/SenderController.h"
#include "platform/capture/CapturePermissions.h"
#include "settings/window/SettingsCategory.h"

namespace velkora {

namespace {

// The policies in the order the pop-ups list them, with their titles.
constexpr std::array<std::pair<PeerInputRequestPolicy, const char*>, 3> kInputPolicyChoices{{
    {PeerInputRequestPolicy::ask, "Ask"},
    {PeerInputRequestPolicy::alwaysAllow, "Always Allow Requests"},
    {PeerInputRequestPolicy::neverAllow, "Never Allow Requests"},
}};

SettingsRow inputCaption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

// Whether input control is active is read once, so the locked rows and the footer that explains
// them agree within one build.
SettingsSection inputRequestsSection(SenderController& controller) {
    SettingsSection section{.header = "Input Requests"};
    const bool controlled = controller.isInputControlActive();
    const auto devices = controller.knownDevices();
    if (devices.empty()) section.rows.push_back(inputCaption("No paired devices yet."));
    for (const auto& device : devices) {
        SettingsRow row{.kind = SettingsRow::Kind::choice, .title = device.name};
        // The position in kInputPolicyChoices doubles as the option's index, so a device on
        // alwaysAllow gets chosen = 1 and a later pick of 2 maps back to neverAllow.
        for (size_t i = 0; i < kInputPolicyChoices.size(); ++i) {
            row.choices.push_back({kInputPolicyChoices[i].second});
            if (kInputPolicyChoices[i].first == device.inputPolicy) row.chosen = i;
        }
        // While a device controls this computer, no device can be raised to Always Allow; one already
        // there can still be lowered.
        row.enabled = !controlled || device.inputPolicy == PeerInputRequestPolicy::alwaysAllow;
        // The device's ID is copied because the loop variable is gone by the time of a pick. An
        // index past the table is ignored.
        row.chose = [&controller, peer = device.id](size_t picked) {
            if (picked < kInputPolicyChoices.size()) controller.setPeerInputPolicy(kInputPolicyChoices[picked].first, peer);
        };
        section.rows.push_back(std::move(row));
    }
    section.footer = controlled
                         ? "A device currently controlling this computer can't be promoted to Always Allow Requests right "
                           "now \u2014 this prevents a connected device from granting itself permanent access."
                         : "Ask shows a prompt on this computer for every new request. Always Allow Requests skips the "
                           "prompt but still requires the device to explicitly ask each session \u2014 connecting alone "
                           "never turns input on.";
    return section;
}

}  // namespace

SettingsPage inputSettingsPage(SenderController& controller, CapturePermissions* permissions) {
    SettingsPage page{title(SettingsCategory::input), {}};
    SettingsRow allow{.kind = SettingsRow::Kind::toggle, .title = "Allow Input", .on = controller.settings().allowInput};
    allow.toggled = [&controller](bool on) { controller.setAllowInput(on); };
    page.sections.push_back(SettingsSection{
        .rows = {std::move(allow),
                 inputCaption("Master switch for remote control. While off, no connected device can control this "
                              "computer, no matter what it was previously granted.")}});
    // With no active display the section is left out altogether.
    if (!controller.activeDisplays().empty()) {
        // Without a permissions object the row reads "Not Granted", and the null check must come
        // before the call.
        const bool granted = permissions && permissions->accessibilityGranted();
        page.sections.push_back(SettingsSection{
            .header = "Current Session",
            .rows = {SettingsRow{.kind = SettingsRow::Kind::value, .title = "Remote Control", .value = granted ? "Granted" : "Not Granted"}}});
    }
    page.sections.push_back(inputRequestsSection(controller));
    return page;
}

}  // namespace velkora
