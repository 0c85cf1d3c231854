/*
 * Builds a section with one switch and a caption below it. The switch's state is read from the
 * endpoint store once, while the section is built; a later flip writes through a fresh store over
 * the same settings and role, then calls the callback.
 */
#include "settings/AutomaticRemoteAccessToggle.h"

#include "discovery/AutomaticRemoteEndpointStore.h"

namespace velkora {

SettingsSection automaticRemoteAccessToggle(UserDefaults& defaults, bool receiverKeys, AutomaticRemoteAccessPeers peers,
                                            std::function<void()> changed) {
    SettingsRow toggle;
    toggle.kind = SettingsRow::Kind::toggle;
    toggle.title = peers == AutomaticRemoteAccessPeers::computers ? "Share Tailscale Addresses with Paired Computers"
                                                                  : "Share Tailscale Addresses with Paired Devices";
    toggle.on = AutomaticRemoteEndpointStore(defaults, receiverKeys).isEnabled();
    // The settings are held by reference and must outlive the row. The callback runs after the
    // store is written, so a page rebuilt from it reads the new state.
    toggle.toggled = [&defaults, receiverKeys, changed = std::move(changed)](bool on) {
        AutomaticRemoteEndpointStore(defaults, receiverKeys).setEnabled(on);
        if (changed) changed();
    };
    SettingsRow explanation;
    explanation.kind = SettingsRow::Kind::caption;
    explanation.title =
        "After a connection, this device and the other one tell each other their Tailscale addresses, so Remote "
        "Access can reach it later without typing one. Only addresses are shared. They never grant trust: every "
        "connection still needs the existing secure pairing. Turning this off forgets the addresses others shared.";
    return SettingsSection{"", {std::move(toggle), std::move(explanation)}, ""};
}

}  // namespace velkora
