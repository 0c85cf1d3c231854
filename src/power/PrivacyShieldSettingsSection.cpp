/*
 * Reads and stores the shield's settings and passes each change on to the live shield. Changes are
 * written to the defaults first, then to the shield's latch if the covers are up, and update()
 * then makes the shield act on them. Turning a kind off takes two steps: setEnabled() only notes
 * which kind is meant, and confirmTurnOff() carries it out, after an owner check when the covers
 * are showing.
 */
#include "power/PrivacyShieldSettingsSection.h"

#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "power/PrivacyShield.h"

namespace velkora {
namespace {

const char* keyOf(bool remote) { return remote ? "privacyShield.remote" : "privacyShield.local"; }

// Adds the kinds now switched on to the kinds the shield covers for while it is up.
void widenShieldLatch(PrivacyShield& shield, const UserDefaults& defaults) {
    // There is a latch only while the covers are up; without one the shield reads the stored
    // settings itself.
    auto latch = shield.latch();
    if (!latch) return;
    // Kinds are added and never taken away: a latch for remote only, with remote now off and local
    // on, comes to cover both.
    latch->remote = latch->remote || shield.enabledForSession(true);
    latch->local = latch->local || defaults.boolean("privacyShield.local", false);
    shield.setLatch(latch);
}

// Stores the kind as off. Confirmed by the owner, the shield stops covering for it at once; otherwise a
// shield that is up keeps covering for it.
void turnOff(PrivacyShield& shield, UserDefaults& defaults, bool remote, bool confirmed) {
    // Stored before the latch is touched, since the new latch is built from the stored values.
    defaults.setBool(keyOf(remote), false);
    if (shield.latch()) {
        if (confirmed)
            shield.setLatch(PrivacyShield::Latch{shield.enabledForSession(true), defaults.boolean("privacyShield.local", false)});
        else widenShieldLatch(shield, defaults);
    }
    shield.update();
}

}  // namespace

PrivacyShieldSettingsSection::PrivacyShieldSettingsSection(UserDefaults& defaults, PrivacyShield& shield)
    : defaults_(defaults), shield_(shield) {}

PrivacyShieldSettingsSection::~PrivacyShieldSettingsSection() = default;

bool PrivacyShieldSettingsSection::remoteOn() const { return defaults_.boolean("privacyShield.remote", true); }
bool PrivacyShieldSettingsSection::localOn() const { return defaults_.boolean("privacyShield.local", false); }
// An absent key shows 5, the interval the shield itself falls back to.
int PrivacyShieldSettingsSection::relockMinutes() const { return int(defaults_.integer("privacyShield.relockMinutes", 5)); }

std::string PrivacyShieldSettingsSection::relockChoiceText(int minutes) {
    return std::to_string(minutes) + " min without use at this computer";
}

void PrivacyShieldSettingsSection::changed() {
    if (onChange) onChange();
}

void PrivacyShieldSettingsSection::setEnabled(bool remote, bool on) {
    if (!on) {
        // Nothing is stored yet, so remoteOn() and localOn() still report the kind as on while the
        // question is open.
        confirmingOff_ = remote;
        return changed();
    }
    defaults_.setBool(keyOf(remote), true);
    widenShieldLatch(shield_, defaults_);
    shield_.update();
    changed();
}

void PrivacyShieldSettingsSection::setRelockMinutes(int minutes) {
    defaults_.setInteger("privacyShield.relockMinutes", minutes);
    widenShieldLatch(shield_, defaults_);
    // A shorter time can act at once: a reveal 6 minutes without input ends here when 15 is
    // changed to 5.
    shield_.update();
    changed();
}

std::string PrivacyShieldSettingsSection::confirmationTitle() const {
    if (!confirmingOff_) return {};
    return *confirmingOff_ ? "Turn off the Privacy Shield for remote connections?"
                           : "Turn off the Privacy Shield for local connections?";
}

std::string PrivacyShieldSettingsSection::confirmationMessage() const {
    return shield_.showing() ? "If that turns the cover off now, your computer asks for its login password, at this computer."
                             : "Your computer's screens will show what those devices do.";
}

std::string PrivacyShieldSettingsSection::failureCaption() const {
    return authFailed_ ? "Not turned off: the owner wasn't confirmed at this computer." : "";
}

void PrivacyShieldSettingsSection::cancelTurnOff() {
    confirmingOff_.reset();
    changed();
}

void PrivacyShieldSettingsSection::confirmTurnOff(InputOrigin origin) {
    if (!confirmingOff_) return;
    // A device that controls this computer could otherwise switch the shield off for its later sessions.
    if (origin != InputOrigin::thisComputer) {
        log("privacy shield: ignored a Turn Off click that didn't come from this computer's own input");
        return;
    }
    // Copied because confirmingOff_ is cleared below, before the owner has answered.
    const bool remote = *confirmingOff_;
    if (shield_.showing()) {
        std::weak_ptr<int> alive = lifetime_;
        // The owner's answer counts even when the section has gone meanwhile.
        shield_.confirmOwner([this, alive, remote, &shield = shield_, &defaults = defaults_](bool confirmed) {
            if (confirmed) {
                turnOff(shield, defaults, remote, true);
                // A hold left by a device that disconnected would keep the covers up whatever the
                // latch says, so the owner's confirmation ends it too.
                shield.setHeld(false);
                shield.update();
            }
            if (!alive.lock()) return;
            authFailed_ = !confirmed;
            changed();
        });
    } else {
        // No password was given, so should a latch exist after all, it is only widened and the
        // kind stays covered.
        turnOff(shield_, defaults_, remote, false);
    }
    // The question closes on the click; a refused check is reported later through
    // failureCaption().
    confirmingOff_.reset();
    changed();
}

}  // namespace velkora
