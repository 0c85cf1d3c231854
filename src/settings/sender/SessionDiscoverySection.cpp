/*
 * Draws the session's name and its separate listing as two rows and writes each change straight to
 * the defaults. Typing only stores the name and redraws; the announcement is renewed by submitting
 * the name, by a real change of the switch, or by disappear().
 */
#include "settings/sender/SessionDiscoverySection.h"

#include "foundation/text/TextTrim.h"
#include "foundation/UserDefaults.h"

namespace velkora {

namespace {

constexpr const char* kDiscoveryEnabledKey = "sessionDiscovery.enabled";
constexpr const char* kDiscoveryLabelKey = "sessionDiscovery.label";

// A name of nothing but white space counts as none: "  " keeps the switch disabled, though the
// field still shows what was typed.
bool blankLabel(const std::string& label) { return trimmedView(label).empty(); }

}  // namespace

SettingsSection SessionDiscoverySection::section() {
    const std::string label = defaults_.optionalString(kDiscoveryLabelKey).value_or("");
    SettingsRow name{.kind = SettingsRow::Kind::text, .title = "Your Session's Name", .value = label};
    name.placeholder = "For example, Alex";
    name.edited = [this](const std::string& text) { setLabel(text); };
    name.submitted = [this] { submitLabel(); };
    // A switch without a name shows what is stored but cannot change.
    SettingsRow listed{.kind = SettingsRow::Kind::toggle, .title = "List My Session Separately",
                       .on = defaults_.boolean(kDiscoveryEnabledKey, false), .enabled = !blankLabel(label)};
    listed.toggled = [this](bool on) { setEnabled(on); };
    return SettingsSection{
        "Other People on This Computer", {std::move(name), std::move(listed)},
        "When several people are logged in to this computer at once, devices list this computer once, with each "
        "person's session under it. Each session pairs on its own, and a session that's switched out shows as "
        "unavailable."};
}

void SessionDiscoverySection::setLabel(const std::string& label) {
    defaults_.setString(kDiscoveryLabelKey, label);
    // The redraw after each edit lets the switch become usable with the first visible character
    // and unusable again when the name is emptied.
    host_.discoverySectionChanged();
}

void SessionDiscoverySection::setEnabled(bool enabled) {
    // Setting the value already stored announces nothing. Otherwise the store comes first, since
    // the host announces from the stored settings.
    if (enabled == defaults_.boolean(kDiscoveryEnabledKey, false)) return;
    defaults_.setBool(kDiscoveryEnabledKey, enabled);
    host_.updatePairingAdvertisement();
    host_.discoverySectionChanged();
}

}  // namespace velkora
