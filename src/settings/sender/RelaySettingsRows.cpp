/*
 * Builds the relay's rows from the model's snapshot and sends changes back through its hub. The
 * order is fixed: switch, status while enabled, two captions, then the relay ID if there is one to
 * show. The caller owns the RelayIDRowState and passes the same one at each build, since it
 * carries "Copied" from one drawing to the next. The closures refer to the model, the hub and that
 * state, so all three must outlive the rows.
 */
#include "settings/sender/RelaySettingsRows.h"

#include "routes/RelayHub.h"

namespace velkora {

namespace {

SettingsRow caption(std::string text) { return SettingsRow{.kind = SettingsRow::Kind::caption, .title = std::move(text)}; }

}  // namespace

// None while the relay is off, so the page shows no status line then. While it is on, the text
// depends on whether the hub is registered.
std::optional<std::string> relayStatusLine(const RelayHubModel& model) {
    if (!model.snapshot().enabled) return std::nullopt;
    return model.snapshot().registered ? "Connected to Velkora Relay" : "Connecting to Velkora Relay\u2026";
}

std::vector<SettingsRow> relaySettingsRows(RelayHubModel& model, RelayIDRowState& idRow,
                                           const std::function<void(const std::string&)>& copy,
                                           const std::function<void()>& changed) {
    std::vector<SettingsRow> rows;
    RelayHub& hub = model.hub();
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::toggle,
                               .title = "Connect Through Velkora Relay",
                               .on = model.snapshot().enabled,
                               .toggled = [&model, &hub, changed](bool on) {
                                   // The order matters: the hub is set, the model refreshed from
                                   // it, and only then is a redraw asked for. Redrawing before the
                                   // refresh would show the old snapshot.
                                   hub.setEnabled(on);
                                   // The switch and the status follow at once, without the notification.
                                   model.refresh();
                                   if (changed) changed();
                               }});
    if (auto status = relayStatusLine(model)) rows.push_back(caption(*status));
    rows.push_back(caption(hub.role() == RelayRole::sender
                               ? "When a paired iPhone or iPad can't reach this computer directly, it can connect through "
                                 "Velkora's relay server instead: from any network, without Tailscale. Turn this on on "
                                 "that device too."
                               : "When this device can't reach your computer directly, it can connect through Velkora's "
                                 "relay server instead: from any network, without Tailscale. Turn this on on the computer "
                                 "too, in Settings \u2192 Remote Access."));
    rows.push_back(caption("The relay only passes encrypted data along. It can't see your screen, and every connection "
                           "still needs the existing secure pairing. While this is off, Velkora never contacts the relay."));
    std::optional<std::string> relayID;
    // The ID needs the sender's role, an enabled relay and a source for the key. The source is
    // tested before it is called, because calling an empty std::function throws.
    if (hub.role() == RelayRole::sender && model.snapshot().enabled && hub.trust().ownKey) {
        // The key itself may be absent, in which case relayID stays empty and the ID rows are left
        // out.
        if (auto key = hub.trust().ownKey()) relayID = RelayTrust::relayID(*key);
    }
    if (!relayID) {
        idRow = {};  // a row shown again later starts with "Copy"
        return rows;
    }
    idRow.shown = true;
    rows.push_back(SettingsRow{.kind = SettingsRow::Kind::value, .title = "Relay ID", .value = *relayID});
    // Without a clipboard function the ID is still shown, just without its button.
    if (copy) {
        // The title changes after a press, while the accessible name stays the same.
        rows.push_back(SettingsRow{.kind = SettingsRow::Kind::button,
                                   .title = idRow.copied ? "Copied" : "Copy",
                                   .accessibleName = "Copy Relay ID",
                                   .press = [&idRow, copy, changed, id = *relayID] {
                                       copy(id);
                                       // Set before the redraw is asked for, so the new row
                                       // already reads "Copied". Turning the relay off resets it,
                                       // and the next ID row starts over.
                                       idRow.copied = true;
                                       if (changed) changed();
                                   }});
    }
    return rows;
}

}  // namespace velkora
